// SPDX-License-Identifier: MIT
#include "dicom/net/PDU_Service.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "dicom/object/IdleMemory.h"

namespace {

// Prepares one end of an association, supplies the default answers of its negotiation hooks and
// looks up presentation contexts. Stream calls go straight to Connection. Proposals gather in
// ProposedSyntaxes and the request's contexts in RQPresentationContexts, while the accepted
// answers are found by ID through an index that is rebuilt when the list's head or count has
// changed. MatchPresentationContext joins the two sides: the abstract syntax comes from the
// request, the transfer syntax from the answer.
const char* const ImplicitLittleEndian = "1.2.840.10008.1.2";
const char* const ImplementationClassUID = "2.25.84719305527100936281447731902";
const char* const ImplementationVersionName = "3.2.09/WIN32";

// Once a stalled reading was ended to make room in a spent budget: how often, and how long at
// most, the budget is tried again while its reader wakes and gives its reservation back.
constexpr auto RoomRetry = std::chrono::milliseconds(5);
constexpr int RoomRetries = 20;

void CopyTitle(char* out, const char* title) {
    // Copies exactly 16 characters without looking for a terminator, so title must hold that many
    // and out needs 17 bytes.
    std::memcpy(out, title, 16);
    out[16] = '\0';
}

} // namespace

PDU_Service::PDU_Service() {
    InputByteOrder = BigEndian;
    OutputByteOrder = BigEndian;
    // The abort is encoded in advance into a member array, and the connection is then given that
    // array and its size.
    AAbortRQ::Encode(TimeOutAbort);
    Connection.TimeOutNotice = TimeOutAbort;
    Connection.TimeOutNoticeSize = AAbortRQ::Size;
}

PDU_Service::~PDU_Service() {
    // A reading that an exception ended gives its reservation back too.
    EndReserving();
    if (Connection.Connected) Close();
    ResetProposedSyntaxes();
    AttachRTC(nullptr, 0);
    IdleMemory::NoteWorkEnded();
}

int32_t PDU_Service::ReadBlock(void* data, int32_t max) {
    if (!Reserving) return Connection.ReadBytes(data, max);
    if (!ReserveBeforeReading(uint32_t(max))) return -1;
    const int32_t got = Connection.ReadBytes(data, max);
    if (got > 0) ReservedRead += uint32_t(got);
    return got;
}

bool PDU_Service::ReserveBeforeReading(uint32_t max) {
    const uint64_t needed = (ReservedRead + max) * RequestCost;
    if (needed <= Reserved) return true;
    if (!Budget->Reserve(needed - Reserved) && !ReserveAfterRoomMade(needed - Reserved)) {
        BudgetSpent = 1;
        return false;
    }
    Reserved = needed;
    return true;
}

bool PDU_Service::ReserveAfterRoomMade(uint64_t bytes) {
    if (!Budget->MakeRoom()) return false;
    for (int i = 0; i < RoomRetries; ++i) {
        std::this_thread::sleep_for(RoomRetry);
        if (Budget->Reserve(bytes)) return true;
    }
    return false;
}

void PDU_Service::BeginReserving() {
    Reserving = Budget != nullptr;
    Reserved = 0;
    ReservedRead = 0;
    BudgetSpent = 0;
}

void PDU_Service::EndReserving() {
    if (Reserved) Budget->Release(Reserved);
    Reserving = false;
    Reserved = 0;
}

int32_t PDU_Service::SendBlock(const void* data, uint32_t n) {
    return Connection.SendBytes(data, n);
}

int32_t PDU_Service::SendPieces(const BufferPiece* pieces, uint32_t count) {
    return Connection.SendPieces(pieces, count);
}

int32_t PDU_Service::AcceptCallingAE(const char*) {
    return 1;
}

int32_t PDU_Service::AcceptCalledAE(const char*) {
    return 1;
}

int32_t PDU_Service::AcceptApplicationContext(ApplicationContextItem&) {
    return 1;
}

int32_t PDU_Service::AcceptAbstractSyntax(AbstractSyntax&) {
    return 1;
}

int32_t PDU_Service::ProposeTransferSyntaxes(PresentationContext& context) {
    context.AddTransferSyntax(TransferSyntax(ImplicitLittleEndian));
    return 1;
}

int32_t PDU_Service::GetImplementationClassUID(ImplementationClassItem& item) {
    item.Value.Set(ImplementationClassUID);
    return 1;
}

int32_t PDU_Service::GetImplementationVersionName(ImplementationVersionItem& item) {
    item.Value.Set(ImplementationVersionName);
    return 1;
}

int32_t PDU_Service::FollowsElements(uint8_t contextID) {
    UID syntax;
    // A context for which no transfer syntax is found yields 0, the same as one with another
    // syntax.
    return GetContextTransferSyntax(contextID, syntax) && syntax == ImplicitLittleEndian;
}

int32_t PDU_Service::AcceptTransferSyntax(TransferSyntax& item) {
    return item.Value == ImplicitLittleEndian ? 1 : 0;
}

int32_t PDU_Service::ProposeAbstractSyntax(const UID& uid) {
    for (uint32_t i = 0; i < ProposedSyntaxes.Count; ++i)
        if (ProposedSyntaxes.Get(i)->Value == uid) return 1;
    ProposedSyntaxes.Add(AbstractSyntax(uid));
    return 1;
}

int32_t PDU_Service::CloneProposedContext(const UID& first, const UID& second) {
    const PresentationContext* original = nullptr;
    for (uint32_t i = 0; i < RQPresentationContexts.Count; ++i) {
        const PresentationContext* context = RQPresentationContexts.Get(i);
        if (context->AbsSyntax.Value == second) return 1;
        if (!original && context->AbsSyntax.Value == first) original = context;
    }
    if (!original) return 0;
    PresentationContext clone;
    clone.PresentationContextID = original->PresentationContextID;
    clone.SetAbstractSyntax(AbstractSyntax(second));
    for (uint32_t i = 0; i < original->TrnSyntax.Count; ++i)
        if (!clone.AddTransferSyntax(original->TrnSyntax.Get(i))) return 0;
    return AAssociateRQ::AddPresentationContext(clone);
}

int32_t PDU_Service::SetApplicationContext(const UID& uid) {
    RQApplicationContext.Value = uid;
    return 1;
}

int32_t PDU_Service::SetCallingAE(const char* title) {
    // The qualified name is needed: an unqualified call would find this same method and recurse
    // without end.
    return AAssociateRQ::SetCallingAE(title);
}

int32_t PDU_Service::SetCalledAE(const char* title) {
    return AAssociateRQ::SetCalledAE(title);
}

int32_t PDU_Service::GetCallingAE(char* out) {
    // The titles come from the AC fields, not from those set by SetCallingAE and SetCalledAE on
    // the request.
    CopyTitle(out, ACCallingAE);
    return 1;
}

int32_t PDU_Service::GetCalledAE(char* out) {
    CopyTitle(out, ACCalledAE);
    return 1;
}

int32_t PDU_Service::ResetProposedSyntaxes() {
    while (ProposedSyntaxes.Count)
        ProposedSyntaxes.RemoveAt(0);
    return 1;
}

int32_t PDU_Service::AttachRTC(RTC* dictionary, int32_t owns) {
    // Attaching the same pointer again must not destroy it; only the ownership flag changes then.
    // Deletion has to come before Dictionary is overwritten, while the old pointer and its flag
    // are still known.
    if (OwnsDictionary && Dictionary != dictionary) delete Dictionary;
    Dictionary = dictionary;
    OwnsDictionary = owns;
    return 1;
}

uint8_t PDU_Service::FindPresentationContext(const UID& abstractSyntax) {
    for (uint32_t i = 0; i < RQPresentationContexts.Count; ++i) {
        const PresentationContext* context = RQPresentationContexts.Get(i);
        if (context->AbsSyntax.Value == abstractSyntax) return context->PresentationContextID;
    }
    // 0 can stand for none because valid context IDs are odd numbers from 1.
    return 0;
}

uint8_t PDU_Service::MatchPresentationContext(const UID& abstractSyntax,
                                              const UID& transferSyntax) {
    for (uint32_t i = 0; i < RQPresentationContexts.Count; ++i) {
        const PresentationContext* context = RQPresentationContexts.Get(i);
        if (context->AbsSyntax.Value != abstractSyntax) continue;
        const PresentationContextAccept* accepted = AcceptedContext(context->PresentationContextID);
        // A context that was refused, or accepted with another transfer syntax, does not end the
        // search. If contexts 1 and 3 share the abstract syntax and only 3 was accepted with the
        // wanted transfer syntax, the result is 3.
        if (accepted && accepted->TrnSyntax.Value == transferSyntax)
            return accepted->PresentationContextID;
    }
    return 0;
}

const PresentationContextAccept* PDU_Service::AcceptedContext(uint8_t id) {
    // Catches a list that has grown, shrunk or got a new first node since the index was built.
    if (IndexedHead != AcceptedContexts.Head || IndexedCount != AcceptedContexts.Count)
        IndexAcceptedContexts();
    // Stored positions are one higher than the list's, so that 0 can mean no entry: a stored 1
    // leads to Get(0).
    const uint16_t position = AcceptedIndex[id];
    return position ? AcceptedContexts.Get(position - 1u) : nullptr;
}

void PDU_Service::IndexAcceptedContexts() {
    // Clears entries from an earlier list, which would otherwise block the first-one-wins test
    // below.
    std::memset(AcceptedIndex, 0, sizeof AcceptedIndex);
    // Presentation context IDs take 8 bits, so past 65,535 accepted contexts every ID has
    // turned up already.
    const uint32_t count = AcceptedContexts.Count < 0xFFFF ? AcceptedContexts.Count : 0xFFFF;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t& position = AcceptedIndex[AcceptedContexts.Get(i)->PresentationContextID];
        // The first context with an ID wins. For the IDs 1, 3, 1 the entry for 1 holds 1 and the
        // entry for 3 holds 2; the third context changes nothing.
        if (!position) position = uint16_t(i + 1);
    }
    // Records which list the index describes, so that AcceptedContext can use it again without
    // rebuilding.
    IndexedHead = AcceptedContexts.Head;
    IndexedCount = AcceptedContexts.Count;
}
