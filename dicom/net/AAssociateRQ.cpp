// SPDX-License-Identifier: MIT
#include "dicom/net/AAssociateRQ.h"

#include "dicom/buffer/Buffer.h"
#include "dicom/net/AssociatePDU.h"

namespace {

AssociatePDU Fields(AAssociateRQ& rq) {
    return AssociatePDU{rq.RQType,
                        rq.RQReserved1,
                        rq.RQLength,
                        rq.RQProtocolVersion,
                        rq.RQReserved2,
                        rq.RQCalledAE,
                        rq.RQCallingAE,
                        rq.RQReserved3,
                        rq.RQApplicationContext,
                        rq.RQUserInformation,
                        rq.RQBeyondLimits,
                        rq.RQOutOfMemory};
}

} // namespace

AAssociateRQ::AAssociateRQ() {
    // Gives the uninitialized title arrays their 16 spaces and terminating zero byte.
    AssociatePDU::SetTitle(RQCalledAE, nullptr);
    AssociatePDU::SetTitle(RQCallingAE, nullptr);
}

AAssociateRQ::~AAssociateRQ() = default;

int32_t AAssociateRQ::SetCalledAE(const char* title) {
    AssociatePDU::SetTitle(RQCalledAE, title);
    return 1;
}

int32_t AAssociateRQ::SetCallingAE(const char* title) {
    AssociatePDU::SetTitle(RQCallingAE, title);
    return 1;
}

int32_t AAssociateRQ::ClearPresentationContexts() {
    while (RQPresentationContexts.Count)
        RQPresentationContexts.RemoveAt(0);
    return 1;
}

int32_t AAssociateRQ::AddPresentationContext(PresentationContext& context) {
    if (!RQPresentationContexts.Add(context)) return 0;
    RQPresentationContexts.Tail->Data.TrnSyntax.OwnsStorage = context.TrnSyntax.OwnsStorage;
    context.TrnSyntax.OwnsStorage = 0;
    return 1;
}

uint32_t AAssociateRQ::Size() {
    return Fields(*this).Size(RQPresentationContexts);
}

int32_t AAssociateRQ::Write(Buffer& link) {
    return Fields(*this).Write(link, RQPresentationContexts);
}

int32_t AAssociateRQ::Read(Buffer& link) {
    // The type byte is stored without being checked; 0 here means that it could not be read.
    if (!link.Read(&RQType, 1)) return 0;
    return ReadBody(link);
}

int32_t AAssociateRQ::ReadBody(Buffer& link) {
    auto readContext = [this](PDUReader& pdu) {
        PresentationContext context;
        if (!context.ReadBody(pdu)) return 0;
        if (AddPresentationContext(context)) return 1;
        ReportBufferShortage(uint32_t(sizeof(Array<PresentationContext>::Node)));
        pdu.FailOutOfMemory();
        return 0;
    };
    return Fields(*this).ReadBody(link, PresentationContextType, readContext);
}
