// SPDX-License-Identifier: MIT
// Associations between two PDU_Services over loopback: a requestor on the test's thread, an
// acceptor serving as a scripted peer (or the other way round).

#include <gtest/gtest.h>

#include <ostream>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dicom/coding/TransferSyntaxTable.h"
#include "support/DimseBytes.h"
#include "support/FreePort.h"
#include "support/PDUBytes.h"
#include "support/ReportLog.h"
#include "support/ScriptedPeer.h"

using namespace TestUID;

namespace {

// IDs come back in list order, so comparing two results checks the order of the contexts as well
// as their number and values.
std::vector<uint8_t> ContextIDs(const Array<PresentationContextAccept>& contexts) {
    std::vector<uint8_t> ids;
    for (uint32_t i = 0; i < contexts.Count; ++i)
        ids.push_back(contexts.Get(i)->PresentationContextID);
    return ids;
}

TEST(Association, EstablishedWithOddDistinctContextIDsAndReleased) {
    PDU_Service acceptor, requestor;
    // Both atomics are written on the peer's thread and read on this one. They start at -1, a
    // value no check expects, so a step that never ran cannot pass for a result of 0 or 1.
    std::atomic<int32_t> readAfterRelease{-1};
    std::atomic<int32_t> established{-1};
    ScriptedPeer peer(Serve(
        [&](PDU_Service& service) {
            DICOMCommandObject command;
            // This Read is what answers the release request sent by Close below. Without it the
            // requestor would get no A-RELEASE-RP and ReleaseRPType could not be 0x06.
            readAfterRelease = service.Read(&command);
        },
        &acceptor, &established));
    PrepareRequestor(requestor, {Verification, CTImageStorage, SecondaryCapture});
    ASSERT_EQ(requestor.Connect("127.0.0.1", peer.Port.c_str()), 1);

    // An ASSERT rather than an EXPECT, because the loops below call Get(0) to Get(2) without
    // looking at the count again.
    ASSERT_EQ(requestor.RQPresentationContexts.Count, 3u);
    std::vector<uint8_t> proposed;
    for (uint32_t i = 0; i < 3; ++i)
        proposed.push_back(requestor.RQPresentationContexts.Get(i)->PresentationContextID);
    for (size_t i = 0; i < proposed.size(); ++i) {
        EXPECT_EQ(proposed[i] % 2, 1) << int(proposed[i]);
        if (i > 0) {
            // The difference is cast back to uint8_t so that it holds where the 8-bit ID wraps:
            // 255 followed by 1 gives 1 - 255 = -254, which is 2 as a uint8_t.
            EXPECT_EQ(uint8_t(proposed[i] - proposed[i - 1]), 2);
        }
    }
    EXPECT_EQ(ContextIDs(requestor.AcceptedContexts), proposed);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(requestor.AcceptedContexts.Get(i)->TrnSyntax.Value, ImplicitLittle);
    EXPECT_EQ(requestor.ACUserInformation.MaxLength.MaximumLength, 16384u);
    // AE titles fill a fixed field of 16 characters: the 9 of CALLED-AE are followed by 7 spaces,
    // the 10 of CALLING-AE by 6.
    EXPECT_EQ(CalledTitle(requestor), "CALLED-AE       ");
    EXPECT_EQ(CallingTitle(requestor), "CALLING-AE      ");

    EXPECT_EQ(requestor.Close(), 1);
    EXPECT_EQ(requestor.ReleaseRPType, 0x06);
    EXPECT_EQ(requestor.Connection.Connected, 0);
    // The acceptor belongs to the peer's thread until the script has run, so its contexts and
    // titles are looked at only after Finish.
    peer.Finish();
    EXPECT_EQ(established, 1);
    EXPECT_EQ(ContextIDs(acceptor.AcceptedContexts), proposed);
    EXPECT_EQ(CalledTitle(acceptor), "CALLED-AE       ");
    EXPECT_EQ(readAfterRelease, 0);
}

// The roles are swapped here: the peer is the requestor on its own thread, and the service under
// test accepts on this one.
TEST(Association, ListenServesOneConnection) {
    ReportLog log;
    PDU_Service acceptor;
    acceptor.Connection.ReadTimeout = ServiceReadTimeout;
    const std::string port = FreePort();
    std::atomic<int32_t> closed{-1};
    // The peer is started before Listen is called, because Listen keeps this thread busy until a
    // requestor has connected and been answered.
    ScriptedPeer peer(port, {Verification},
                      [&](PDU_Service& requestor) { closed = requestor.Close(); });
    const int32_t listened = acceptor.Listen(port.c_str());
    const int32_t listening = acceptor.Connection.Listening;
    DICOMCommandObject command;
    // The peer's script does nothing but Close, so the only PDU left to read is its release
    // request. Read answers it and returns 0, which lets the peer's Close return 1.
    const int32_t readAfterRelease = acceptor.Read(&command);
    EXPECT_EQ(peer.Finish(), "");
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(listened, 1);
    EXPECT_EQ(listening, 1);
    EXPECT_EQ(readAfterRelease, 0);
    EXPECT_EQ(log.AtLevel(3), (std::vector<Report>{{3, "Connected by address: %08x", 0x0100007f}}));
    // Close ends the listening socket too.
    EXPECT_EQ(acceptor.Close(), 1);
    EXPECT_EQ(acceptor.Connection.Listening, 0);
}

// An acceptor whose AE title or application context hooks refuse.
class RefusingAcceptor : public PDU_Service {
public:
    // Names the one hook that refuses; the other two accept, so each test case sees a single cause
    // of rejection.
    enum Refusal { CallingAE, CalledAE, ApplicationContext };
    explicit RefusingAcceptor(Refusal refusal) : What(refusal) {}
    // The title itself is not looked at. The comparison yields 0 for the chosen hook and 1
    // otherwise: with What set to CalledAE, this hook returns 1 and AcceptCalledAE returns 0.
    int32_t AcceptCallingAE(const char*) override { return What != CallingAE; }
    int32_t AcceptCalledAE(const char*) override { return What != CalledAE; }
    int32_t AcceptApplicationContext(ApplicationContextItem&) override {
        return What != ApplicationContext;
    }

private:
    Refusal What;
};

struct RejectionCase {
    RefusingAcceptor::Refusal Refusal;
    // The reason code the requestor must find in the A-ASSOCIATE-RJ.
    uint8_t Reason;
    // The acceptor's report at level 4, which also serves as the printed name of the row.
    const char* Message;
};

// A failing case reads as its row.
void PrintTo(const RejectionCase& row, std::ostream* out) {
    *out << row.Message;
}

class Rejection : public testing::TestWithParam<RejectionCase> {};

TEST_P(Rejection, RequestorReceivesTheCodesAndAcceptorReportsWhy) {
    ReportLog log;
    RefusingAcceptor acceptor(GetParam().Refusal);
    PDU_Service requestor;
    std::atomic<int32_t> established{-1};
    // There is nothing to serve, since the association must not come up. The 0 expected in
    // established shows that the acceptor did judge the request and failed it; -1 would mean it
    // never got that far.
    ScriptedPeer peer(Serve(nullptr, &acceptor, &established));
    PrepareRequestor(requestor, {Verification});
    EXPECT_EQ(requestor.Connect("127.0.0.1", peer.Port.c_str()), 0);
    peer.Finish();
    EXPECT_EQ(established, 0);
    // Result 1 with source 1 is a permanent rejection by the service user. The names are qualified
    // to pick the members of the AAssociateRJ base of the service.
    EXPECT_EQ(requestor.AAssociateRJ::Result, 1);
    EXPECT_EQ(requestor.AAssociateRJ::Source, 1);
    EXPECT_EQ(requestor.AAssociateRJ::Reason, GetParam().Reason);
    EXPECT_EQ(requestor.Connection.Connected, 0);
    EXPECT_EQ(acceptor.Connection.Connected, 0);
    // Comparing whole vectors demands exactly one report at each level: the cause at 4, and at 3
    // the failure that follows from it. A second report from either side would fail the test.
    EXPECT_EQ(log.AtLevel(4), (std::vector<Report>{{4, GetParam().Message, 0}}));
    EXPECT_EQ(log.AtLevel(3), (std::vector<Report>{{3, "InterogateAAssociateRQ failed", 0}}));
}

// The reason codes are those of the DICOM upper layer for source 1: 3 for a calling title not
// recognized, 7 for a called title not recognized, 2 for an application context that is not
// supported.
INSTANTIATE_TEST_SUITE_P(
    Association, Rejection,
    testing::Values(RejectionCase{RefusingAcceptor::CallingAE, 3, "Calling party not accepted"},
                    RejectionCase{RefusingAcceptor::CalledAE, 7, "Called party not accepted"},
                    RejectionCase{RefusingAcceptor::ApplicationContext, 2,
                                  "AppContext Not-Supported"}));

// Services that note every hook they are asked, with its argument.
class HookLog {
public:
    std::vector<std::string> Calls;
    std::mutex Lock;
    // Calls is appended to under the lock. The test reads it without the lock, which is sound only
    // once Finish has returned and no hook can still run.
    void Note(const std::string& call) {
        std::lock_guard<std::mutex> hold(Lock);
        Calls.push_back(call);
    }
};

class NotingRequestor : public PDU_Service {
public:
    explicit NotingRequestor(HookLog& log) : Log(log) {}
    // Offers three syntaxes in a fixed order, the short one first, so that the acceptor's log can
    // show which of them its hook is asked about. The return value 1 lets the proposal go ahead.
    int32_t ProposeTransferSyntaxes(PresentationContext& context) override {
        Log.Note(std::string("ProposeTransferSyntaxes ") + context.AbsSyntax.Value.Text);
        context.AddTransferSyntax(TransferSyntax("1.2.3"));
        context.AddTransferSyntax(TransferSyntax(ExplicitLittle));
        context.AddTransferSyntax(TransferSyntax(ImplicitLittle));
        return 1;
    }
    // Notes the call and leaves the filling of the item to the base class, so the user information
    // sent is the same as that of a plain service. The version name hook works alike.
    int32_t GetImplementationClassUID(ImplementationClassItem& item) override {
        Log.Note("GetImplementationClassUID");
        return PDU_Service::GetImplementationClassUID(item);
    }
    int32_t GetImplementationVersionName(ImplementationVersionItem& item) override {
        Log.Note("GetImplementationVersionName");
        return PDU_Service::GetImplementationVersionName(item);
    }

private:
    HookLog& Log;
};

// Derives from NotingRequestor to have the two implementation hooks noted as well, since an
// acceptor is asked for them when it builds its answer.
class NotingAcceptor : public NotingRequestor {
public:
    explicit NotingAcceptor(HookLog& log) : NotingRequestor(log), Log(log) {}
    int32_t AcceptCallingAE(const char* title) override {
        Log.Note(std::string("AcceptCallingAE ") + title);
        return 1;
    }
    int32_t AcceptCalledAE(const char* title) override {
        Log.Note(std::string("AcceptCalledAE ") + title);
        return 1;
    }
    int32_t AcceptApplicationContext(ApplicationContextItem& item) override {
        Log.Note(std::string("AcceptApplicationContext ") + item.Value.Text);
        return 1;
    }
    int32_t AcceptAbstractSyntax(AbstractSyntax& item) override {
        Log.Note(std::string("AcceptAbstractSyntax ") + item.Value.Text);
        return 1;
    }
    // Noted first, then decided by PDU_Service itself, skipping NotingRequestor. The log therefore
    // holds refused syntaxes too, not just the one taken.
    int32_t AcceptTransferSyntax(TransferSyntax& item) override {
        Log.Note(std::string("AcceptTransferSyntax ") + item.Value.Text);
        return PDU_Service::AcceptTransferSyntax(item);
    }

private:
    HookLog& Log;
};

TEST(Association, HooksAreAskedInTheirOrder) {
    HookLog requestorLog, acceptorLog;
    NotingAcceptor acceptor(acceptorLog);
    NotingRequestor requestor(requestorLog);
    ScriptedPeer peer(Serve(
        [](PDU_Service& service) {
            DICOMCommandObject none;
            service.Read(&none);
        },
        &acceptor));
    PrepareRequestor(requestor, {Verification, CTImageStorage});
    ASSERT_EQ(requestor.Connect("127.0.0.1", peer.Port.c_str()), 1);
    requestor.Close();
    peer.Finish();
    // The requestor is asked for transfer syntaxes once per abstract syntax, in the order given to
    // PrepareRequestor, and for its implementation class and version once, after all contexts.
    EXPECT_EQ(
        requestorLog.Calls,
        (std::vector<std::string>{std::string("ProposeTransferSyntaxes ") + Verification,
                                  std::string("ProposeTransferSyntaxes ") + CTImageStorage,
                                  "GetImplementationClassUID", "GetImplementationVersionName"}));
    // Transfer syntaxes of 16 characters or fewer ("1.2.3") are passed over unasked.
    const std::vector<std::string> perContext = {
        std::string("AcceptTransferSyntax ") + ExplicitLittle,
        std::string("AcceptTransferSyntax ") + ImplicitLittle};
    std::vector<std::string> expected = {
        "AcceptCallingAE CALLING-AE      ", "AcceptCalledAE CALLED-AE       ",
        std::string("AcceptApplicationContext ") + ApplicationContext};
    // Within a context the transfer syntaxes are asked about before the abstract syntax. With two
    // contexts this makes 3 calls for titles and application context, 2 * (2 + 1) for the contexts
    // and 2 for the implementation, 11 in all.
    for (const char* abstractSyntax : {Verification, CTImageStorage}) {
        expected.insert(expected.end(), perContext.begin(), perContext.end());
        expected.push_back(std::string("AcceptAbstractSyntax ") + abstractSyntax);
    }
    expected.push_back("GetImplementationClassUID");
    expected.push_back("GetImplementationVersionName");
    EXPECT_EQ(acceptorLog.Calls, expected);
}

// A requestor that proposes its own transfer syntaxes for each abstract syntax.
class ProposingRequestor : public PDU_Service {
public:
    // Pairs of an abstract syntax and the transfer syntaxes to offer for it, in the order they are
    // to go out. The syntaxes are kept as bare pointers, so they must be literals or constants
    // that outlive the service.
    std::vector<std::pair<std::string, std::vector<const char*>>> Proposals;

    // An abstract syntax without an entry gets no transfer syntax here, yet the hook still returns
    // 1. The search does not stop at a match, so two entries for the same abstract syntax add up.
    int32_t ProposeTransferSyntaxes(PresentationContext& context) override {
        for (const auto& proposal : Proposals)
            if (context.AbsSyntax.Value == proposal.first.c_str())
                for (const char* syntax : proposal.second)
                    context.AddTransferSyntax(TransferSyntax(syntax));
        return 1;
    }
};

// An acceptor that refuses one abstract syntax and, when told, takes every syntax of the table.
class JudgingAcceptor : public PDU_Service {
public:
    std::string RefusedAbstractSyntax;
    bool AnyTableSyntax = false;

    int32_t AcceptAbstractSyntax(AbstractSyntax& item) override {
        return item.Value != RefusedAbstractSyntax.c_str();
    }
    // With AnyTableSyntax set, a lookup in the transfer syntax table decides; otherwise the
    // default rule of PDU_Service does, which turns down explicit VR in the tests here.
    int32_t AcceptTransferSyntax(TransferSyntax& item) override {
        if (AnyTableSyntax) return FindTransferSyntax(item.Value.Text) != nullptr;
        return PDU_Service::AcceptTransferSyntax(item);
    }
};

TEST(Association, EachContextIsAnsweredWithResultZeroThreeOrFour) {
    JudgingAcceptor acceptor;
    acceptor.RefusedAbstractSyntax = SecondaryCapture;
    ProposingRequestor requestor;
    requestor.Proposals = {{Verification, {ExplicitLittle, ImplicitLittle}},
                           {CTImageStorage, {ExplicitLittle}},
                           {SecondaryCapture, {ImplicitLittle}}};
    std::atomic<int32_t> messageID{-1};
    ScriptedPeer peer(Serve(
        [&](PDU_Service& service) {
            DICOMCommandObject received;
            // Message ID is element (0000,0110). It is stored only when the read succeeds, so -1
            // at the end means that no command arrived. The second Read below answers the release.
            if (service.Read(&received)) messageID = received.GetUINT16(0x0000, 0x0110);
            DICOMCommandObject none;
            service.Read(&none);
        },
        &acceptor));
    PrepareRequestor(requestor, {Verification, CTImageStorage, SecondaryCapture});
    ASSERT_EQ(requestor.Connect("127.0.0.1", peer.Port.c_str()), 1);

    // Verification offers implicit VR and is accepted with 0. CT offers explicit VR alone and gets
    // 4, no transfer syntax supported, with implicit VR left over from the context before it.
    // Secondary capture has its transfer syntax taken first and then fails on the abstract syntax,
    // which gives 3.
    struct Expected {
        uint8_t Result;
        const char* TransferSyntax;
    };
    // A negative answer carries the transfer syntax taken last.
    const std::vector<Expected> expected = {
        {0, ImplicitLittle}, {4, ImplicitLittle}, {3, ImplicitLittle}};
    ASSERT_EQ(requestor.ACPresentationContexts.Count, expected.size());
    for (uint32_t i = 0; i < expected.size(); ++i) {
        const PresentationContextAccept& answer = *requestor.ACPresentationContexts.Get(i);
        // Answers are paired with proposals by position, so the IDs have to agree index by index
        // before the results mean anything.
        EXPECT_EQ(answer.PresentationContextID,
                  requestor.RQPresentationContexts.Get(i)->PresentationContextID);
        EXPECT_EQ(answer.Result, expected[i].Result) << i;
        EXPECT_EQ(answer.TrnSyntax.Value, expected[i].TransferSyntax) << i;
    }
    const std::vector<uint8_t> verificationOnly = {
        requestor.RQPresentationContexts.Get(0)->PresentationContextID};
    EXPECT_EQ(ContextIDs(requestor.AcceptedContexts), verificationOnly);

    // Nothing goes out on a refused or never proposed abstract syntax: the acceptor's read
    // finds the echo that follows.
    DICOMCommandObject refused, unknown, echo;
    // The three message IDs differ so that the one the acceptor reads tells which command got
    // through.
    EchoRequest(refused, 1);
    EchoRequest(unknown, 2);
    EchoRequest(echo, 3);
    // CT was proposed but answered with 4, so it has no accepted context to travel on; the next
    // abstract syntax was not proposed at all. Both writes return 0 and leave the association
    // usable for the echo.
    EXPECT_EQ(requestor.WriteCommand(&refused, UID(CTImageStorage)), 0);
    EXPECT_EQ(requestor.WriteCommand(&unknown, UID("1.2.3.4")), 0);
    EXPECT_EQ(requestor.WriteCommand(&echo, UID(Verification)), 1);
    requestor.Close();
    peer.Finish();
    EXPECT_EQ(messageID, 3);
    EXPECT_EQ(ContextIDs(acceptor.AcceptedContexts), verificationOnly);
    // The acceptor still finds the refused context, but no accepted one matches it.
    EXPECT_NE(acceptor.FindPresentationContext(UID(SecondaryCapture)), 0);
    EXPECT_EQ(acceptor.MatchPresentationContext(UID(SecondaryCapture), UID(ImplicitLittle)), 0);
}

TEST(Association, NoAcceptableContextEndsTheAttemptOnBothSides) {
    ReportLog log;
    PDU_Service acceptor;
    ProposingRequestor requestor;
    // None of the three syntaxes offered is one that a plain PDU_Service takes, so both contexts
    // are turned down for their transfer syntaxes and neither for its abstract syntax.
    requestor.Proposals = {{Verification, {ExplicitLittle, "1.2.840.10008.1.2.4.50"}},
                           {CTImageStorage, {ExplicitBig}}};
    std::atomic<int32_t> established{-1};
    ScriptedPeer peer(Serve(nullptr, &acceptor, &established));
    PrepareRequestor(requestor, {Verification, CTImageStorage});
    EXPECT_EQ(requestor.Connect("127.0.0.1", peer.Port.c_str()), 0);
    peer.Finish();
    EXPECT_EQ(established, 0);
    EXPECT_EQ(requestor.Connection.Connected, 0);
    // The refusal arrives as an A-ASSOCIATE-AC with negative answers, not as a rejection. That is
    // why the requestor holds two answers although Connect returned 0.
    ASSERT_EQ(requestor.ACPresentationContexts.Count, 2u);
    EXPECT_EQ(requestor.ACPresentationContexts.Get(0)->Result, 4);
    EXPECT_EQ(requestor.ACPresentationContexts.Get(1)->Result, 4);
    // The answer echoes the requestor's own user information.
    EXPECT_EQ(requestor.ACUserInformation.ImpClass.Value, ImplementationClass);
    // The arguments are counts over the whole request: 2 syntaxes for verification plus 1 for CT
    // make 3 candidates, spread over 2 contexts, with 0 of them usable.
    EXPECT_EQ(log.AtLevel(4),
              (std::vector<Report>{
                  {4, "No valid presentation contexts/transfer syntax found in %d candidates", 3},
                  {4, "In %d presentation contexts", 2},
                  {4, "#Possible transfer syntaxes: %d", 0}}));
}

TEST(Association, ConnectNeedsAnAbstractSyntaxAndAListeningPeer) {
    LoopbackListener listener;
    PDU_Service requestor;
    PrepareRequestor(requestor, {});
    EXPECT_EQ(requestor.Connect("127.0.0.1", listener.PortText().c_str()), 0);
    // A wait of 0 milliseconds finds no pending connection, so Connect gave up before it opened
    // one.
    EXPECT_EQ(listener.Accept(0), -1);
    PrepareRequestor(requestor, {Verification});
    // Nothing listens on the port that FreePort returned, so this time it is the TCP connection
    // that fails.
    EXPECT_EQ(requestor.Connect("127.0.0.1", FreePort().c_str()), 0);
    EXPECT_EQ(requestor.Connection.Connected, 0);
}

// An established association between a default requestor and acceptor proposing verification
// and secondary capture; the acceptor serves on the peer's thread.
class Exchange : public testing::Test {
protected:
    PDU_Service Acceptor, Requestor;

    // The serve function runs on the peer's thread and usually captures locals of the test by
    // reference. Each test therefore has to call Finish before it reads those locals or lets them
    // go out of scope.
    void Establish(std::function<void(PDU_Service&)> serve) {
        Peer = std::make_unique<ScriptedPeer>(Serve(std::move(serve), &Acceptor));
        PrepareRequestor(Requestor, {Verification, SecondaryCapture});
        ASSERT_EQ(Requestor.Connect("127.0.0.1", Peer->Port.c_str()), 1);
    }
    void Finish() { Peer->Finish(); }

    // Declared after the services because members are destroyed in reverse order: the peer goes
    // before the Acceptor that its thread works on.
    std::unique_ptr<ScriptedPeer> Peer;
};

TEST_F(Exchange, EchoRequestAndResponse) {
    std::atomic<int32_t> readRequest{-1};
    // This string and the two integers below are not atomic; they may be read only after Finish.
    std::string requestSyntax;
    uint16_t messageID = 0, commandField = 0;
    Establish([&](PDU_Service& service) {
        DICOMCommandObject request;
        readRequest = service.Read(&request);
        // (0002,0010) is the transfer syntax UID, by which an object that was read tells the
        // syntax it came in.
        requestSyntax = TextOf(request, 0x0002, 0x0010);
        commandField = request.GetUINT16(0x0000, 0x0100);
        messageID = request.GetUINT16(0x0000, 0x0110);
        DICOMCommandObject response;
        EchoResponse(response, messageID);
        service.WriteCommand(&response, UID(Verification));
        DICOMCommandObject none;
        service.Read(&none);
    });
    DICOMCommandObject request;
    EchoRequest(request, 7);
    ASSERT_EQ(Requestor.WriteCommand(&request, UID(Verification)), 1);
    DICOMCommandObject response;
    ASSERT_EQ(Requestor.Read(&response), 1);
    // 0x8030 is the C-ECHO response, the request's 0x0030 with the top bit set. (0000,0120)
    // repeats the message ID of the request, here 7, and status 0 in (0000,0900) is success.
    EXPECT_EQ(response.GetUINT16(0x0000, 0x0100), 0x8030);
    EXPECT_EQ(response.GetUINT16(0x0000, 0x0120), 7);
    EXPECT_EQ(response.GetUINT16(0x0000, 0x0900), 0);
    EXPECT_EQ(TextOf(response, 0x0002, 0x0010), ImplicitLittle);
    EXPECT_EQ(Requestor.Close(), 1);
    Finish();
    EXPECT_EQ(readRequest, 1);
    EXPECT_EQ(commandField, 0x0030);
    EXPECT_EQ(messageID, 7);
    EXPECT_EQ(requestSyntax, ImplicitLittle);
}

// Byte i of the value has to be i modulo 256, so byte 255 is 255 and byte 256 is 0 again. An
// absent element or another length counts as a mismatch and is caught before Data is touched.
bool HoldsCountingValue(DICOMObject& object, uint16_t group, uint16_t element, uint32_t length) {
    VR* vr = object.GetVR(group, element);
    if (!vr || vr->Length != length) return false;
    for (uint32_t i = 0; i < length; ++i)
        if (static_cast<uint8_t*>(vr->Data)[i] != uint8_t(i)) return false;
    return true;
}

TEST_F(Exchange, DataSetsOfManyFragmentsInBothDirections) {
    // 100000 value bytes: 25 P-DATA-TF PDUs each way.
    constexpr uint32_t Size = 100000;
    std::atomic<bool> commandRead{false}, dataSetIntact{false};
    Establish([&](PDU_Service& service) {
        DICOMCommandObject command;
        DICOMDataObject dataSet;
        // The command field is looked at only if the read succeeded; 0x0001 is a C-STORE request.
        // The data set is a message of its own and needs the second Read.
        commandRead = service.Read(&command) == 1 && command.GetUINT16(0x0000, 0x0100) == 0x0001;
        dataSetIntact = service.Read(&dataSet) == 1 &&
                        HoldsCountingValue(dataSet, 0x0011, 0x1010, Size) &&
                        TextOf(dataSet, 0x0008, 0x0018) == "1.2.3.4";
        DICOMDataObject answer;
        // Another group and two more bytes keep the answer apart from the data set just received.
        // The step is 2 because DICOM values have an even length.
        answer.Push(CountingVR(0x0013, 0x1010, Size + 2));
        service.WriteDataSet(&answer, UID(SecondaryCapture));
        DICOMCommandObject none;
        service.Read(&none);
    });
    DICOMCommandObject command;
    command.Push(TextVR(0, 0x0002, SecondaryCapture));
    command.Push(UInt16VR(0, 0x0100, 0x0001));
    // (0000,0800) tells whether a data set follows the command: 0x0101 means none, and another
    // value such as 0x0102 announces one.
    command.Push(UInt16VR(0, 0x0800, 0x0102));
    DICOMDataObject dataSet;
    dataSet.Push(TextVR(0x0008, 0x0018, "1.2.3.4"));
    dataSet.Push(CountingVR(0x0011, 0x1010, Size));
    ASSERT_EQ(Requestor.WriteCommand(&command, UID(SecondaryCapture)), 1);
    ASSERT_EQ(Requestor.WriteDataSet(&dataSet, UID(SecondaryCapture)), 1);
    DICOMDataObject answer;
    ASSERT_EQ(Requestor.Read(&answer), 1);
    EXPECT_TRUE(HoldsCountingValue(answer, 0x0013, 0x1010, Size + 2));
    Requestor.Close();
    Finish();
    EXPECT_TRUE(commandRead);
    EXPECT_TRUE(dataSetIntact);
}

TEST_F(Exchange, PeerAbortEndsTheReadWithoutAnAnswer) {
    std::atomic<int32_t> read{-1}, connectedAfter{-1};
    Establish([&](PDU_Service& service) {
        DICOMCommandObject command;
        read = service.Read(&command);
        connectedAfter = service.Connection.Connected;
    });
    // Writes the A-ABORT directly through the base class instead of calling Close, so no release
    // is exchanged and the requestor's own end of the connection stays open for the Read below.
    Requestor.AAbortRQ::Write(Requestor);
    Finish();
    EXPECT_EQ(read, 0);
    EXPECT_EQ(connectedAfter, 0);
    // The acceptor closed the connection without sending anything back.
    DICOMCommandObject nothing;
    EXPECT_EQ(Requestor.Read(&nothing), 0);
    EXPECT_EQ(Requestor.Connection.Connected, 0);
}

TEST_F(Exchange, DestroyingAnEstablishedServiceReleasesTheAssociation) {
    std::atomic<int32_t> read{-1};
    std::atomic<int32_t> connectedAfter{-1};
    auto requestor = std::make_unique<PDU_Service>();
    Peer = std::make_unique<ScriptedPeer>(Serve(
        [&](PDU_Service& service) {
            DICOMCommandObject command;
            read = service.Read(&command);
            connectedAfter = service.Connection.Connected;
        },
        &Acceptor));
    PrepareRequestor(*requestor, {Verification});
    ASSERT_EQ(requestor->Connect("127.0.0.1", Peer->Port.c_str()), 1);
    requestor.reset();
    Finish();
    // The acceptor answered a release request: it read no message and, once the requestor had
    // closed the connection, closed it too.
    EXPECT_EQ(read, 0);
    EXPECT_EQ(connectedAfter, 0);
}

// A requestor that proposes one abstract syntax with one transfer syntax of the table, and an
// acceptor that takes it: data sets travel in that syntax, commands in implicit VR.
class NegotiatedSyntax : public testing::TestWithParam<const char*> {};

TEST_P(NegotiatedSyntax, DataSetIsEncodedAndParsedInIt) {
    JudgingAcceptor acceptor;
    acceptor.AnyTableSyntax = true;
    ProposingRequestor requestor;
    requestor.Proposals = {{SecondaryCapture, {GetParam()}}};
    std::atomic<bool> commandRead{false};
    std::string syntax, text;
    uint16_t rows = 0;
    ScriptedPeer peer(Serve(
        [&](PDU_Service& service) {
            DICOMCommandObject command;
            commandRead =
                service.Read(&command) == 1 && command.GetUINT16(0x0000, 0x0100) == 0x0001;
            DICOMDataObject dataSet;
            // On a failed read the results keep their initial empty and zero values, so the checks
            // at the end report the failure.
            if (!service.Read(&dataSet)) return;
            syntax = TextOf(dataSet, 0x0002, 0x0010);
            text = TextOf(dataSet, 0x0008, 0x0018);
            rows = dataSet.GetUINT16(0x0028, 0x0010);
            DICOMCommandObject none;
            service.Read(&none);
        },
        &acceptor));
    PrepareRequestor(requestor, {SecondaryCapture});
    ASSERT_EQ(requestor.Connect("127.0.0.1", peer.Port.c_str()), 1);
    DICOMCommandObject command;
    command.Push(TextVR(0, 0x0002, SecondaryCapture));
    command.Push(UInt16VR(0, 0x0100, 0x0001));
    command.Push(UInt16VR(0, 0x0800, 0x0102));
    DICOMDataObject dataSet;
    VR* uid = TextVR(0x0008, 0x0018, "1.2.3.45");
    // Explicit VR writes the type of each element into the stream, so it has to be set here. The
    // code packs two ASCII characters, the first in the high byte: 0x55 is U and 0x49 is I.
    uid->TypeCode = 0x5549; // UI
    // 512 is 0x0200, which reads as 2 when its bytes are swapped, so a byte order mix-up in the
    // big endian case would show in rows.
    VR* rowsVR = UInt16VR(0x0028, 0x0010, 512);
    rowsVR->TypeCode = 0x5553; // US
    dataSet.Push(uid);
    dataSet.Push(rowsVR);
    ASSERT_EQ(requestor.WriteCommand(&command, UID(SecondaryCapture)), 1);
    ASSERT_EQ(requestor.WriteDataSet(&dataSet, UID(SecondaryCapture)), 1);
    requestor.Close();
    peer.Finish();
    EXPECT_TRUE(commandRead);
    EXPECT_EQ(syntax, GetParam());
    EXPECT_EQ(text, "1.2.3.45");
    EXPECT_EQ(rows, 512);
}

// Covers implicit and explicit VR, both byte orders, and a JPEG syntax, whose data sets are
// encoded as explicit VR little endian.
INSTANTIATE_TEST_SUITE_P(Association, NegotiatedSyntax,
                         testing::Values(ImplicitLittle, ExplicitLittle, ExplicitBig,
                                         "1.2.840.10008.1.2.4.50"));

} // namespace
