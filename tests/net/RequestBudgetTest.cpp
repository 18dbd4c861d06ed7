// SPDX-License-Identifier: MIT
// The budget that association requests being read share: what a reading reserves, what it
// gives back, and the refusal of a request that the budget cannot hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "dicom/net/PDU_Service.h"
#include "dicom/net/RequestBudget.h"
#include "support/PDUBytes.h"
#include "support/PeerLink.h"
#include "support/ReportLog.h"
#include "support/ScriptedPeer.h"

using namespace TestUID;

namespace {

TEST(RequestBudget, ReservesUpToItsTotalAndTellsOfTheFirstRefusalOfABurst) {
    RequestBudget budget(100);
    EXPECT_TRUE(budget.Reserve(60));
    EXPECT_FALSE(budget.Reserve(41));
    EXPECT_TRUE(budget.Reserve(40));
    EXPECT_FALSE(budget.Reserve(1));
    EXPECT_EQ(budget.Reserved(), 100u);
    EXPECT_TRUE(budget.FirstRefusal());
    EXPECT_FALSE(budget.FirstRefusal());
    // Still more than half spent: the same burst.
    budget.Release(40);
    EXPECT_FALSE(budget.FirstRefusal());
    budget.Release(20);
    EXPECT_TRUE(budget.FirstRefusal());
    budget.Release(40);
    EXPECT_EQ(budget.Reserved(), 0u);
}

// A request of one verification context whose implicit VR little endian stands behind empty
// transfer syntaxes: about 4 bytes each.
Bytes RequestOf(uint32_t empties) {
    Bytes body = Cat({{1, 0, 0, 0}, Item(AbstractSyntaxType, Text(Verification))});
    for (uint32_t i = 0; i < empties; ++i)
        body = Cat({body, Item(TransferSyntaxType, {})});
    body = Cat({body, Item(TransferSyntaxType, Text(ImplicitLittle))});
    return RequestPDU(Item(PresentationContextType, body));
}

// The acceptor's reading reserves three times the bytes it may read next (a fill of 10,240 at
// a time) and gives all of it back once it has answered: a request within the budget is
// accepted; one beyond it is refused for now (2 3 2) once the budget is spent, unread from
// there on. Each refusal here is a burst of its own: the budget was free again in between.
TEST(RequestBudget, AcceptorRefusesForNowWhatTheBudgetCannotHold) {
    RequestBudget budget(PDU_Service::RequestCost * 16384);
    const Bytes small = RequestOf(10);
    const Bytes large = RequestOf(8000);
    ReportLog log;
    for (const Bytes& request : {small, large, large}) {
        const bool fits = request.size() < 10240;
        LoopbackListener listener;
        ScriptedPeer peer(listener.Port,
                          {SendBytes(request),
                           fits ? ExpectBytes(AcceptPDU(AnswerItem(1, 0, ImplicitLittle)))
                                : ExpectBytes(RejectPDU(2, 3, 2)),
                           ExpectEnd()});
        PDU_Service service;
        service.Budget = &budget;
        service.Connection.ReadTimeout = ServiceReadTimeout;
        EXPECT_EQ(service.AdoptSocket(listener.Accept()), fits ? 1 : 0);
        EXPECT_EQ(service.BudgetSpent, fits ? 0 : 1);
        EXPECT_EQ(budget.Reserved(), 0u);
        service.Connection.Close();
        EXPECT_EQ(peer.Finish(), "");
    }
    const std::vector<Report> refusals = log.AtLevel(3);
    EXPECT_EQ(std::count(refusals.begin(), refusals.end(),
                         Report{3, "%d bytes held by requests being read: association refused",
                                PDU_Service::RequestCost * 16384}),
              2);
}

// A budget spent by another reading: the acceptor asks the room maker, which gives that
// reading's bytes back (as a cut reader does once it wakes), and reads the request on. Without
// the room made it is refused.
TEST(RequestBudget, SpentBudgetAsksTheRoomMakerBeforeRefusing) {
    struct Freeing : RequestBudget::RoomMaker {
        RequestBudget* Budget = nullptr;
        uint64_t Held = 0;
        int Asked = 0;
        bool MakeRoomForRequest() override {
            ++Asked;
            Budget->Release(Held);
            Held = 0;
            return true;
        }
    };
    struct Failing : RequestBudget::RoomMaker {
        bool MakeRoomForRequest() override { return false; }
    };
    const Bytes request = RequestOf(10);
    for (const bool frees : {true, false}) {
        RequestBudget budget(PDU_Service::RequestCost * 16384);
        Freeing freeing;
        Failing failing;
        freeing.Budget = &budget;
        freeing.Held = budget.Total;
        ASSERT_TRUE(budget.Reserve(budget.Total));
        budget.SetRoomMaker(frees ? static_cast<RequestBudget::RoomMaker*>(&freeing) : &failing);
        LoopbackListener listener;
        ScriptedPeer peer(listener.Port,
                          {SendBytes(request),
                           frees ? ExpectBytes(AcceptPDU(AnswerItem(1, 0, ImplicitLittle)))
                                 : ExpectBytes(RejectPDU(2, 3, 2)),
                           ExpectEnd()});
        PDU_Service service;
        service.Budget = &budget;
        service.Connection.ReadTimeout = ServiceReadTimeout;
        EXPECT_EQ(service.AdoptSocket(listener.Accept()), frees ? 1 : 0) << frees;
        EXPECT_EQ(freeing.Asked, frees ? 1 : 0);
        EXPECT_EQ(budget.Reserved(), frees ? 0u : budget.Total);
        service.Connection.Close();
        EXPECT_EQ(peer.Finish(), "") << frees;
    }
}

// A reading that an exception ends (here an acceptor's judgement of a syntax, in the middle of
// answering) gives back what it reserved when its service goes, so that the budget is not
// spent for good.
TEST(RequestBudget, ReadingEndedByAnExceptionGivesItsReservationBack) {
    struct ThrowingAcceptor : PDU_Service {
        int32_t AcceptTransferSyntax(TransferSyntax&) override { throw std::bad_alloc(); }
    };
    RequestBudget budget(1 << 20);
    LoopbackListener listener;
    ScriptedPeer peer(listener.Port, {SendBytes(RequestOf(10)), ExpectEnd()});
    {
        ThrowingAcceptor service;
        service.Budget = &budget;
        service.Connection.ReadTimeout = ServiceReadTimeout;
        EXPECT_THROW(service.AdoptSocket(listener.Accept()), std::bad_alloc);
        EXPECT_GT(budget.Reserved(), 0u);
        service.Connection.Close();
    }
    EXPECT_EQ(budget.Reserved(), 0u);
    EXPECT_EQ(peer.Finish(), "");
}

} // namespace
