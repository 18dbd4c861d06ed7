// SPDX-License-Identifier: MIT
// Association establishment, negotiation and release.

#include "dicom/buffer/Buffer.h"
#include "dicom/net/AssociatePDU.h"
#include "dicom/net/PDUTypes.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/net/UniqueIDCounter.h"
#include "dicom/object/ReportError.h"

namespace {

// The maximum PDU length each side announces.
constexpr uint32_t AnnouncedMaximumLength = 16384;
// Presentation context IDs are the odd numbers 1 to 255.
constexpr uint32_t MaxPresentationContexts = AssociatePDU::MaxContexts;
// Transfer syntax UIDs of this many characters or fewer are passed over by the acceptor.
constexpr uint32_t ShortestIgnoredLength = 16;

// Answers to a proposed presentation context.
constexpr uint8_t Acceptance = 0;
constexpr uint8_t AbstractSyntaxNotSupported = 3;
constexpr uint8_t TransferSyntaxesNotSupported = 4;

// A-ASSOCIATE-RJ codes: rejected permanently by the service user, and the reasons.
constexpr uint8_t RejectedPermanent = 1;
constexpr uint8_t ServiceUser = 1;
constexpr uint8_t NoReasonGiven = 1;
constexpr uint8_t ApplicationContextNotSupported = 2;
constexpr uint8_t CallingAENotRecognized = 3;
constexpr uint8_t CalledAENotRecognized = 7;
// A-ASSOCIATE-RJ for a request that memory cannot hold now: rejected transient by the service
// provider (presentation related), local limit exceeded.
constexpr uint8_t RejectedTransient = 2;
constexpr uint8_t ServiceProviderPresentation = 3;
constexpr uint8_t LocalLimitExceeded = 2;

bool IDInUse(const PDU_Service& service, uint8_t id) {
    const Array<PresentationContext>& contexts = service.RQPresentationContexts;
    for (uint32_t i = 0; i < contexts.Count; ++i)
        if (contexts.Get(i)->PresentationContextID == id) return true;
    return false;
}

// One context per proposed abstract syntax. Each keeps the odd ID it took from UniqueIDCounter
// when it was made; should that ID be in use already in this request (the counter's low 8 bits
// wrapped while other threads drew from it), the next odd one is taken.
bool ProposeContexts(PDU_Service& service) {
    service.AAssociateRQ::ClearPresentationContexts();
    for (uint32_t i = 0; i < service.ProposedSyntaxes.Count; ++i) {
        PresentationContext context;
        context.SetAbstractSyntax(*service.ProposedSyntaxes.Get(i));
        service.ProposeTransferSyntaxes(context);
        while (IDInUse(service, context.PresentationContextID))
            context.PresentationContextID = uint8_t(NextOddUniqueID());
        if (!service.AAssociateRQ::AddPresentationContext(context)) return false;
    }
    return true;
}

// What a side says of itself in its user information.
UserInformationItem OwnUserInformation(PDU_Service& service) {
    UserInformationItem information;
    information.MaxLength.MaximumLength = AnnouncedMaximumLength;
    service.GetImplementationClassUID(information.ImpClass);
    service.GetImplementationVersionName(information.ImpVersion);
    return information;
}

// Keeps the contexts the acceptor took; true when there is at least one. When memory runs out
// on the way, ACOutOfMemory is set after the report.
bool KeepAcceptedContexts(PDU_Service& service) {
    while (service.AcceptedContexts.Count)
        service.AcceptedContexts.RemoveAt(0);
    const Array<PresentationContextAccept>& answers = service.ACPresentationContexts;
    for (uint32_t i = 0; i < answers.Count; ++i) {
        const PresentationContextAccept& answer = *answers.Get(i);
        if (answer.Result != Acceptance || service.AcceptedContexts.Add(answer)) continue;
        ReportBufferShortage(uint32_t(sizeof(Array<PresentationContextAccept>::Node)));
        service.ACOutOfMemory = 1;
        return false;
    }
    service.IndexAcceptedContexts();
    return service.AcceptedContexts.Count > 0;
}

// Writes an association PDU: its items are sent one by one, and leave the connection together,
// so that the peer takes the PDU in one piece rather than a segment per item.
template <class Write> void WriteGathered(PDU_Service& service, Write write) {
    service.Connection.GatherSends(true);
    write();
    service.Connection.GatherSends(false);
}

// Reads the body of an association PDU, which must arrive whole within the read time-out of
// its first byte.
template <class Body> int32_t ReadWhole(PDU_Service& service, Body body) {
    WholeRead whole(service.Connection);
    return body();
}

// The acceptor's answer to the request just sent.
int32_t ReadAssociateAnswer(PDU_Service& service) {
    uint8_t type = 0;
    const bool got = service.Buffer::Read(&type, 1);
    if (got && type == PDUType::AssociateAC) {
        const int32_t read =
            ReadWhole(service, [&] { return service.AAssociateAC::ReadBody(service); });
        if (read && KeepAcceptedContexts(service)) return 1;
        // An answer that memory could not hold ends the association the peer now has.
        if (service.ACOutOfMemory) {
            service.Abort();
            return 0;
        }
        if (!read) return 0;
        // The association is up, with nothing it can carry: it is released, not dropped.
        service.Close();
        return 0;
    }
    if (got && type == PDUType::AssociateRJ)
        ReadWhole(service, [&] { return service.AAssociateRJ::ReadBody(service); });
    service.Connection.Close();
    return 0;
}

// The request of a requestor: its type byte (not examined), then the body; a connection cut
// meanwhile by whoever watches it has none.
int32_t ReadRequest(PDU_Service& service) {
    service.Connection.AwaitMessage();
    const bool read = service.Buffer::Read(&service.RQType, 1) &&
                      ReadWhole(service, [&] { return service.AAssociateRQ::ReadBody(service); });
    return service.Connection.MessageRead() && read;
}

int32_t Reject(PDU_Service& service, uint8_t reason, const char* message) {
    service.AAssociateRJ::Result = RejectedPermanent;
    service.AAssociateRJ::Source = ServiceUser;
    service.AAssociateRJ::Reason = reason;
    service.AAssociateRJ::Write(service);
    service.Connection.CloseAfterLastWord();
    ReportError(4, message, 0);
    return 0;
}

// The AC starts as an echo of the request: its titles, application context and user information.
void PrepareAnswer(PDU_Service& service) {
    service.AAssociateAC::SetCalledAE(service.RQCalledAE);
    service.AAssociateAC::SetCallingAE(service.RQCallingAE);
    service.ACApplicationContext = service.RQApplicationContext;
    service.ACUserInformation = service.RQUserInformation;
    service.AAssociateAC::ClearPresentationContexts();
    while (service.AcceptedContexts.Count)
        service.AcceptedContexts.RemoveAt(0);
}

// Counts kept for the report of a negotiation that found nothing.
struct Candidates {
    uint32_t TransferSyntaxes = 0;
    uint32_t Accepted = 0;
};

// The answer to one proposed context. lastAccepted is the transfer syntax most recently taken,
// which a negative answer carries too.
PresentationContextAccept Judge(PDU_Service& service, PresentationContext& context,
                                TransferSyntax& lastAccepted, Candidates& counts) {
    PresentationContextAccept answer;
    answer.PresentationContextID = context.PresentationContextID;
    answer.Result = TransferSyntaxesNotSupported;
    counts.TransferSyntaxes += context.TrnSyntax.Count;
    for (uint32_t i = 0; i < context.TrnSyntax.Count; ++i) {
        TransferSyntax syntax = context.TrnSyntax.Get(i);
        if (syntax.Value.Length <= ShortestIgnoredLength) continue;
        if (!service.AcceptTransferSyntax(syntax)) continue;
        lastAccepted = syntax;
        answer.Result = Acceptance;
        ++counts.Accepted;
        break;
    }
    answer.TrnSyntax = lastAccepted;
    if (!service.AcceptAbstractSyntax(context.AbsSyntax))
        answer.Result = AbstractSyntaxNotSupported;
    return answer;
}

// A request beyond the limits (more than 1 MiB, more than 128 contexts) is refused at once,
// unread beyond the point where it went over; true when it was.
bool RefusedBeyondLimits(PDU_Service& service) {
    if (!service.RQBeyondLimits) return false;
    ReportError(4, "A-ASSOCIATE-RQ over 1 MiB or 128 presentation contexts refused", 0);
    service.RejectAssociation(RejectedPermanent, ServiceUser, NoReasonGiven);
    return true;
}

int32_t RejectForNow(PDU_Service& service) {
    return service.RejectAssociation(RejectedTransient, ServiceProviderPresentation,
                                     LocalLimitExceeded);
}

// A request that the budget or memory could not hold is refused for now, unread beyond the
// point where it ran out (a shortage has been reported where it was met; a spent budget is
// reported once a burst); true when it was. Else as RefusedBeyondLimits.
bool RefusedUnread(PDU_Service& service) {
    if (service.BudgetSpent) {
        if (service.Budget->FirstRefusal())
            ReportError(3, "%d bytes held by requests being read: association refused",
                        uint32_t(service.Budget->Total));
        RejectForNow(service);
        return true;
    }
    if (service.RQOutOfMemory) {
        RejectForNow(service);
        return true;
    }
    return RefusedBeyondLimits(service);
}

} // namespace

int32_t PDU_Service::Connect(const char* host, const char* port) {
    PDataTF::Length = 0;
    if (!ProposedSyntaxes.Count || ProposedSyntaxes.Count > MaxPresentationContexts) return 0;
    if (!ProposeContexts(*this)) return 0;
    RQUserInformation = OwnUserInformation(*this);
    if (!Connection.Open(host, port)) return 0;
    WriteGathered(*this, [this] { AAssociateRQ::Write(*this); });
    return ReadAssociateAnswer(*this);
}

int32_t PDU_Service::Listen(const char* port) {
    PDataTF::Length = 0;
    if (Connection.Connected) Connection.Close();
    if (!Connection.Listen(port) || !Connection.Accept()) return 0;
    if (!ReadRequest(*this)) {
        RefusedUnread(*this);
        return 0;
    }
    if (InterogateAAssociateRQ()) return 1;
    Connection.Close();
    return 0;
}

int32_t PDU_Service::AdoptSocket(int handle) {
    if (Connection.Connected) {
        ReportError(3, "link is not connected", 0);
        Connection.Close();
    }
    Connection.Adopt(handle);
    BeginReserving();
    const int32_t established = AnswerAdoptedRequest();
    EndReserving();
    return established;
}

int32_t PDU_Service::AnswerAdoptedRequest() {
    if (!ReadRequest(*this) && RefusedUnread(*this)) return 0;
    if (InterogateAAssociateRQ()) return 1;
    ReportError(3, "InterogateAAssociateRQ failed", 0);
    Connection.Close();
    return 0;
}

int32_t PDU_Service::RejectAssociation(uint8_t result, uint8_t source, uint8_t reason) {
    AAssociateRJ::Result = result;
    AAssociateRJ::Source = source;
    AAssociateRJ::Reason = reason;
    AAssociateRJ::Write(*this);
    Connection.CloseAfterLastWord();
    return 0;
}

int32_t PDU_Service::InterogateAAssociateRQ() {
    if (!AcceptCallingAE(RQCallingAE))
        return Reject(*this, CallingAENotRecognized, "Calling party not accepted");
    if (!AcceptCalledAE(RQCalledAE))
        return Reject(*this, CalledAENotRecognized, "Called party not accepted");
    if (!AcceptApplicationContext(RQApplicationContext))
        return Reject(*this, ApplicationContextNotSupported, "AppContext Not-Supported");
    PrepareAnswer(*this);
    TransferSyntax lastAccepted;
    Candidates counts;
    for (uint32_t i = 0; i < RQPresentationContexts.Count; ++i) {
        const PresentationContextAccept answer =
            Judge(*this, *RQPresentationContexts.Get(i), lastAccepted, counts);
        if ((answer.Result != Acceptance || AcceptedContexts.Add(answer)) &&
            AAssociateAC::AddPresentationContext(answer))
            continue;
        ReportBufferShortage(uint32_t(sizeof(Array<PresentationContextAccept>::Node)));
        return RejectForNow(*this);
    }
    IndexAcceptedContexts();
    if (!AcceptedContexts.Count) {
        ReportError(4, "No valid presentation contexts/transfer syntax found in %d candidates",
                    counts.TransferSyntaxes);
        ReportError(4, "In %d presentation contexts", RQPresentationContexts.Count);
        ReportError(4, "#Possible transfer syntaxes: %d", counts.Accepted);
        WriteGathered(*this, [this] { AAssociateAC::Write(*this); });
        return 0;
    }
    ACUserInformation = OwnUserInformation(*this);
    WriteGathered(*this, [this] { AAssociateAC::Write(*this); });
    return 1;
}

int32_t PDU_Service::Close() {
    PDataTF::Length = 0;
    if (Connection.Connected) {
        AReleaseRQ::Write(*this);
        // The answer is waited for as a message of the peer: one that never comes is no
        // progress.
        Connection.AwaitMessage();
        AReleaseRP::Read(*this);
        Connection.MessageRead();
    }
    Connection.Close();
    return 1;
}
