// SPDX-License-Identifier: MIT
#include "dicom/net/AAssociateAC.h"

#include "dicom/buffer/Buffer.h"
#include "dicom/net/AssociatePDU.h"

namespace {

AssociatePDU Fields(AAssociateAC& ac) {
    return AssociatePDU{ac.ACType,
                        ac.ACReserved1,
                        ac.ACLength,
                        ac.ACProtocolVersion,
                        ac.ACReserved2,
                        ac.ACCalledAE,
                        ac.ACCallingAE,
                        ac.ACReserved3,
                        ac.ACApplicationContext,
                        ac.ACUserInformation,
                        ac.ACBeyondLimits,
                        ac.ACOutOfMemory};
}

} // namespace

AAssociateAC::AAssociateAC() {
    // The title arrays have no initializer; a null title fills them with spaces, so they are valid
    // text before any setter runs.
    AssociatePDU::SetTitle(ACCalledAE, nullptr);
    AssociatePDU::SetTitle(ACCallingAE, nullptr);
}

AAssociateAC::~AAssociateAC() = default;

int32_t AAssociateAC::SetCalledAE(const char* title) {
    AssociatePDU::SetTitle(ACCalledAE, title);
    return 1;
}

int32_t AAssociateAC::SetCallingAE(const char* title) {
    AssociatePDU::SetTitle(ACCallingAE, title);
    return 1;
}

int32_t AAssociateAC::ClearPresentationContexts() {
    // Takes the first answer until Count reaches 0; an empty list is left as it is.
    while (ACPresentationContexts.Count)
        ACPresentationContexts.RemoveAt(0);
    return 1;
}

int32_t AAssociateAC::AddPresentationContext(const PresentationContextAccept& answer) {
    return ACPresentationContexts.Add(answer) ? 1 : 0;
}

uint32_t AAssociateAC::Size() {
    return Fields(*this).Size(ACPresentationContexts);
}

int32_t AAssociateAC::Write(Buffer& link) {
    return Fields(*this).Write(link, ACPresentationContexts);
}

int32_t AAssociateAC::Read(Buffer& link) {
    // The type byte is stored but not compared with the AC type. A caller that has already taken
    // it from the link calls ReadBody instead.
    if (!link.Read(&ACType, 1)) return 0;
    return ReadBody(link);
}

int32_t AAssociateAC::ReadBody(Buffer& link) {
    ClearPresentationContexts();
    auto readContext = [this](PDUReader& pdu) {
        PresentationContextAccept answer;
        if (!answer.ReadBody(pdu)) return 0;
        if (AddPresentationContext(answer)) return 1;
        ReportBufferShortage(uint32_t(sizeof(Array<PresentationContextAccept>::Node)));
        pdu.FailOutOfMemory();
        return 0;
    };
    return Fields(*this).ReadBody(link, PresentationContextAcceptType, readContext);
}
