// SPDX-License-Identifier: MIT
// A PDU_Service against a scripted peer on a loopback connection: the exact bytes it sends, and
// what it does with every kind of PDU, well formed or not, that the peer sends.

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dicom/net/ConnectionWatch.h"
#include "dicom/net/UniqueIDCounter.h"
#include "support/DimseBytes.h"
#include "support/NamedRow.h"
#include "support/PDUBytes.h"
#include "support/ReportLog.h"
#include "support/ScriptedPeer.h"

using namespace TestUID;

namespace {

// The sizes of the verification client's association request and echo command, and of the
// echo answer, written out: the commands' bytes are built with a computed group length, and a
// wrong one computed by the library as well would not show otherwise.
constexpr size_t VerificationRequestSize = 215;
constexpr uint16_t EchoCommandGroupLength = 56;
constexpr uint16_t EchoResponseGroupLength = 66;

// The ID the next proposed presentation context will take.
uint8_t NextContextID() {
    return uint8_t(UniqueIDCounter.load() | 1);
}

// The first n bytes.
Bytes Front(const Bytes& bytes, size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + long(n));
}

Bytes VerificationRequest(uint8_t id) {
    return RequestPDU(ProposedContextItem(id, Verification, {ImplicitLittle}));
}

Bytes VerificationAccept(uint8_t id) {
    return AcceptPDU(AnswerItem(id, 0, ImplicitLittle));
}

TEST(ScriptedRequestor, SendsTheExactRequestCommandAndRelease) {
    const uint8_t id = NextContextID();
    const Bytes request = VerificationRequest(id);
    ASSERT_EQ(request.size(), VerificationRequestSize);
    ASSERT_EQ(EchoRequestBytes(1).size(), 12u + EchoCommandGroupLength);
    ASSERT_EQ(EchoResponseBytes(1).size(), 12u + EchoResponseGroupLength);
    LoopbackListener listener;
    ScriptedPeer peer(listener, {ExpectBytes(request), SendBytes(VerificationAccept(id)),
                                 ExpectCommand(id, EchoRequestBytes(1)),
                                 SendCommand(id, EchoResponseBytes(1)), ExpectBytes(ReleaseRQPDU),
                                 SendBytes(ReleaseRPPDU), ExpectEnd()});
    PDU_Service service;
    PrepareRequestor(service, {Verification});
    ASSERT_EQ(service.Connect("127.0.0.1", listener.PortText().c_str()), 1);
    DICOMCommandObject echo, response;
    EchoRequest(echo, 1);
    EXPECT_EQ(service.WriteCommand(&echo, UID(Verification)), 1);
    ASSERT_EQ(service.Read(&response), 1);
    EXPECT_EQ(response.GetUINT16(0x0000, 0x0900), 0);
    EXPECT_EQ(service.Close(), 1);
    EXPECT_EQ(peer.Finish(), "");
}

struct AnswerCase : NamedRow {
    Bytes Answer;
    // What the requestor does with the connection: closes it, releases the association it
    // carries and closes it, or leaves it open for Close to release.
    enum Ending { Closes, Releases, LeavesOpen } Ends;
};

class RequestorAnswer : public testing::TestWithParam<AnswerCase> {};

// Every answer here fails Connect; the connection is closed, released and closed, or left for
// Close to release.
TEST_P(RequestorAnswer, FailsTheConnect) {
    const uint8_t id = NextContextID();
    LoopbackListener listener;
    std::vector<Step> script = {ExpectBytes(VerificationRequest(id)), SendBytes(GetParam().Answer)};
    if (GetParam().Ends != AnswerCase::Closes) {
        script.push_back(ExpectBytes(ReleaseRQPDU));
        script.push_back(SendBytes(ReleaseRPPDU));
    }
    if (GetParam().Ends != AnswerCase::LeavesOpen) script.push_back(ExpectEnd());
    ScriptedPeer peer(listener, script);
    PDU_Service service;
    PrepareRequestor(service, {Verification});
    EXPECT_EQ(service.Connect("127.0.0.1", listener.PortText().c_str()), 0);
    EXPECT_EQ(service.Connection.Connected, GetParam().Ends == AnswerCase::LeavesOpen ? 1 : 0);
    EXPECT_EQ(service.AcceptedContexts.Count, 0u);
    service.Close();
    EXPECT_EQ(peer.Finish(), "");
}

// An AC holding one answer whose transfer syntax sub-item declares length bytes, of which
// body holds as many as given.
Bytes AcceptWithAnswerBody(uint8_t result, const Bytes& body) {
    return AcceptPDU(Item(0x21, Cat({{1, 0, result, 0}, body})));
}

INSTANTIATE_TEST_SUITE_P(
    ScriptedRequestor, RequestorAnswer,
    testing::Values(
        AnswerCase{"reject", RejectPDU(1, 2, 2), AnswerCase::Closes},
        AnswerCase{"abort", AbortPDU, AnswerCase::Closes},
        AnswerCase{"unknown_type", {0x09, 0, 0, 0, 0, 4, 0, 0, 0, 0}, AnswerCase::Closes},
        // The association is up, but can carry nothing: it is released.
        AnswerCase{"every_context_refused", AcceptWithAnswerBody(4, Item(0x40, {})),
                   AnswerCase::Releases},
        // PDU length 10: below the 68 bytes of the fixed part.
        AnswerCase{"pdu_length_below_68", Cat({{0x02, 0}, Be32(10), Bytes(10, 0)}),
                   AnswerCase::LeavesOpen},
        // The answer's transfer syntax sub-item passes the end of the PDU.
        AnswerCase{"sub_item_overruns_pdu",
                   AcceptWithAnswerBody(0, ItemDeclaring(0x40, 300, Text(ImplicitLittle))),
                   AnswerCase::LeavesOpen},
        AnswerCase{"uid_of_65_characters",
                   AcceptWithAnswerBody(0, Item(0x40, Text(std::string(65, '1')))),
                   AnswerCase::LeavesOpen},
        AnswerCase{"proposal_inside_an_accept",
                   AcceptPDU(ProposedContextItem(1, Verification, {ImplicitLittle})),
                   AnswerCase::LeavesOpen}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.Name; });

TEST(ScriptedRequestor, PeerGoneInTheMiddleOfTheAnswer) {
    const uint8_t id = NextContextID();
    const Bytes accept = VerificationAccept(id);
    LoopbackListener listener;
    ScriptedPeer peer(listener,
                      {ExpectBytes(VerificationRequest(id)),
                       SendBytes(Bytes(accept.begin(), accept.begin() + 40)), CloseConnection()});
    PDU_Service service;
    PrepareRequestor(service, {Verification});
    EXPECT_EQ(service.Connect("127.0.0.1", listener.PortText().c_str()), 0);
    EXPECT_EQ(service.Connection.Connected, 0);
    EXPECT_EQ(peer.Finish(), "");
}

// A PDU_Service adopting a connection from a scripted requestor.
class ScriptedAcceptor : public testing::Test {
protected:
    LoopbackListener Listener;
    PDU_Service Service;
    std::unique_ptr<ScriptedPeer> Peer;

    // The peer follows the script; the service adopts its connection. The result of AdoptSocket.
    int32_t Adopt(const std::vector<Step>& script, int32_t readTimeout = ServiceReadTimeout) {
        Peer = std::make_unique<ScriptedPeer>(Listener.Port, script);
        const int handle = Listener.Accept();
        if (handle < 0) return -1;
        Service.Connection.ReadTimeout = readTimeout;
        return Service.AdoptSocket(handle);
    }

    // The peer requests verification on context 1 and gets it, then follows the script.
    int32_t Establish(std::vector<Step> script, int32_t readTimeout = ServiceReadTimeout) {
        script.insert(script.begin(),
                      {SendBytes(VerificationRequest(1)), ExpectBytes(VerificationAccept(1))});
        return Adopt(script, readTimeout);
    }

    std::string Finish() { return Peer->Finish(); }
};

TEST_F(ScriptedAcceptor, AnswersTheExactAcceptAndServesTheEcho) {
    // Context 1 is accepted; context 3 proposes explicit VR only and gets result 4, carrying the
    // transfer syntax taken last.
    const Bytes request =
        RequestPDU(Cat({ProposedContextItem(1, Verification, {ImplicitLittle}),
                        ProposedContextItem(3, CTImageStorage, {ExplicitLittle})}));
    const Bytes accept =
        AcceptPDU(Cat({AnswerItem(1, 0, ImplicitLittle), AnswerItem(3, 4, ImplicitLittle)}));
    ASSERT_EQ(Adopt({SendBytes(request), ExpectBytes(accept), SendCommand(1, EchoRequestBytes(5)),
                     ExpectCommand(1, EchoResponseBytes(5)), SendBytes(ReleaseRQPDU),
                     ExpectBytes(ReleaseRPPDU), CloseConnection()}),
              1);
    DICOMCommandObject echo, response, none;
    ASSERT_EQ(Service.Read(&echo), 1);
    EXPECT_EQ(echo.GetUINT16(0x0000, 0x0110), 5);
    EchoResponse(response, 5);
    EXPECT_EQ(Service.WriteCommand(&response, UID(Verification)), 1);
    EXPECT_EQ(Service.Read(&none), 0);
    // Released by the peer, which then closed the connection: closed here too.
    EXPECT_EQ(Service.Connection.Connected, 0);
    EXPECT_EQ(Finish(), "");
}

// A release whose answer does not come is a wait for the peer like any read: whoever watches
// the connection sees it so and may cut it, which ends the wait at once.
TEST_F(ScriptedAcceptor, TheWaitForAReleaseAnswerIsWatched) {
    ConnectionWatch watch;
    Service.Connection.Watch = &watch;
    ASSERT_EQ(Establish({ExpectBytes(ReleaseRQPDU), ExpectEnd()}, 30), 1);
    watch.Hold(Service.Connection.ConnectionHandle);
    std::thread cutter([&watch] {
        while (!watch.Cut(nullptr, 0))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Service.Close(), 1);
    cutter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(Finish(), "");
}

TEST_F(ScriptedAcceptor, TitlesPaddedWithZerosComeBackPaddedWithSpaces) {
    const Bytes fixed = Cat({Be16(1), Be16(0), Text("CALLED-AE"), Bytes(7, 0), Text("CALLING-AE"),
                             Bytes(6, 0), Bytes(32, 0)});
    const Bytes items =
        Cat({Item(0x10, Text(ApplicationContext)),
             ProposedContextItem(1, Verification, {ImplicitLittle}), OwnUserInformationItem()});
    const Bytes request = PDUBytes(PDUType::AssociateRQ, Cat({fixed, items}));
    ASSERT_EQ(Adopt({SendBytes(request), ExpectBytes(VerificationAccept(1))}), 1);
    EXPECT_EQ(CalledTitle(Service), "CALLED-AE       ");
    EXPECT_EQ(Finish(), "");
}

TEST_F(ScriptedAcceptor, AdoptingAnotherConnectionEndsTheFirst) {
    ASSERT_EQ(Establish({ExpectEnd()}), 1);
    ReportLog log;
    ScriptedPeer second(Listener.Port, {SendBytes(VerificationRequest(1)), CloseConnection()});
    EXPECT_EQ(Service.AdoptSocket(Listener.Accept()), 1);
    EXPECT_EQ(log.AtLevel(3), (std::vector<Report>{{3, "link is not connected", 0}}));
    EXPECT_EQ(Finish(), "");
    EXPECT_EQ(second.Finish(), "");
}

class CalledAERefused : public PDU_Service {
public:
    int32_t AcceptCalledAE(const char*) override { return 0; }
};

TEST(ScriptedAcceptorRejection, SendsTheRejectAndCloses) {
    LoopbackListener listener;
    ScriptedPeer peer(listener.Port, {SendBytes(VerificationRequest(1)),
                                      ExpectBytes(RejectPDU(1, 1, 7)), ExpectEnd()});
    CalledAERefused service;
    service.Connection.ReadTimeout = ServiceReadTimeout;
    ReportLog log;
    EXPECT_EQ(service.AdoptSocket(listener.Accept()), 0);
    EXPECT_EQ(peer.Finish(), "");
}

TEST_F(ScriptedAcceptor, NothingAcceptableIsAnsweredWithNegativeAnswersOnly) {
    ReportLog log;
    // The answer's transfer syntax is empty before anything was taken; the requestor's own user
    // information comes back.
    const Bytes request = RequestPDU(ProposedContextItem(1, Verification, {ExplicitLittle}));
    EXPECT_EQ(
        Adopt({SendBytes(request), ExpectBytes(AcceptPDU(AnswerItem(1, 4, ""))), ExpectEnd()}), 0);
    EXPECT_EQ(Service.Connection.Connected, 0);
    EXPECT_EQ(Finish(), "");
}

// Requests that cannot be read are still judged by AdoptSocket, with what was read of them.
struct BadRequestCase : NamedRow {
    Bytes Request;
};

class BadRequest : public ScriptedAcceptor, public testing::WithParamInterface<BadRequestCase> {};

TEST_P(BadRequest, AdoptSocketFindsNoContextAndCloses) {
    ReportLog log;
    EXPECT_EQ(Adopt({SendBytes(GetParam().Request), CloseConnection()}), 0);
    EXPECT_EQ(Service.Connection.Connected, 0);
    EXPECT_EQ(Service.AcceptedContexts.Count, 0u);
    EXPECT_EQ(Finish(), "");
}

Bytes RequestWithAbstractSyntax(const std::string& abstractSyntax) {
    return RequestPDU(Item(
        0x20,
        Cat({{1, 0, 0, 0}, Item(0x30, Text(abstractSyntax)), Item(0x40, Text(ImplicitLittle))})));
}

INSTANTIATE_TEST_SUITE_P(
    ScriptedAcceptor, BadRequest,
    testing::Values(BadRequestCase{"pdu_length_below_68", Cat({{0x01, 0}, Be32(20), Bytes(20, 0)})},
                    BadRequestCase{"abstract_syntax_of_65_characters",
                                   RequestWithAbstractSyntax(std::string(65, '2'))},
                    BadRequestCase{
                        "sub_item_overruns_its_context",
                        RequestPDU(Item(0x20, Cat({{1, 0, 0, 0},
                                                   ItemDeclaring(0x30, 60, Text(Verification))})))},
                    BadRequestCase{"truncated", Front(VerificationRequest(1), 100)},
                    BadRequestCase{"not_a_request", AbortPDU}),
    [](const testing::TestParamInfo<BadRequestCase>& info) { return info.param.Name; });

// Contexts 1, 3, 5, ... of verification, count of them.
Bytes VerificationContexts(uint32_t count) {
    Bytes items;
    for (uint32_t i = 0; i < count; ++i)
        items = Cat({items, ProposedContextItem(uint8_t(2 * (i % 128) + 1), Verification,
                                                {ImplicitLittle})});
    return items;
}

// Requests beyond 128 contexts or a PDU length of 1 MiB are refused (rejected permanently by
// the service user, no reason given) without reading on: here the peer's bytes after the
// point of refusal are never read.
TEST(ScriptedAcceptorBounds, RefusesRequestsBeyondTheLimits) {
    const Bytes over = RequestPDU(VerificationContexts(129));
    const Bytes announced = Cat({{0x01, 0}, Be32((1u << 20) + 1), Bytes(68, 0)});
    for (const Bytes& request : {over, announced}) {
        ReportLog log;
        LoopbackListener listener;
        ScriptedPeer peer(listener.Port,
                          {SendBytes(request), ExpectBytes(RejectPDU(1, 1, 1)), ExpectEnd()});
        PDU_Service service;
        service.Connection.ReadTimeout = ServiceReadTimeout;
        EXPECT_EQ(service.AdoptSocket(listener.Accept()), 0);
        EXPECT_EQ(service.Connection.Connected, 0);
        EXPECT_LE(service.RQPresentationContexts.Count, 128u);
        EXPECT_EQ(peer.Finish(), "");
    }
}

TEST_F(ScriptedAcceptor, Accepts128Contexts) {
    Bytes answers;
    for (uint32_t i = 0; i < 128; ++i)
        answers = Cat({answers, AnswerItem(uint8_t(2 * i + 1), 0, ImplicitLittle)});
    EXPECT_EQ(
        Adopt({SendBytes(RequestPDU(VerificationContexts(128))), ExpectBytes(AcceptPDU(answers))}),
        1);
    EXPECT_EQ(Service.AcceptedContexts.Count, 128u);
    EXPECT_EQ(Finish(), "");
}

TEST(ScriptedListen, RefusesAnUnreadableRequestWithoutAnswering) {
    ReportLog log;
    PDU_Service service;
    service.Connection.ReadTimeout = ServiceReadTimeout;
    const std::string port = FreePort();
    ScriptedPeer peer(uint16_t(std::stoi(port)),
                      {SendBytes(RequestWithAbstractSyntax(std::string(70, '3'))),
                       ExpectBytes(ReleaseRQPDU), SendBytes(ReleaseRPPDU)});
    EXPECT_EQ(service.Listen(port.c_str()), 0);
    // The connection stays open; Close releases it.
    EXPECT_EQ(service.Connection.Connected, 1);
    EXPECT_EQ(service.Close(), 1);
    EXPECT_EQ(peer.Finish(), "");
}

// What PDU_Service::Read does with each PDU that can arrive on an established association.
struct PDUCase : NamedRow {
    Bytes Sent;
    // The service's answer; empty when it sends nothing.
    Bytes Answer;
    // Whether the service closes the connection.
    bool Closes;
};

class PDUTable : public ScriptedAcceptor, public testing::WithParamInterface<PDUCase> {};

TEST_P(PDUTable, ReadFailsAndAnswersAsTheTableSays) {
    std::vector<Step> script = {SendBytes(GetParam().Sent)};
    if (!GetParam().Answer.empty()) script.push_back(ExpectBytes(GetParam().Answer));
    if (GetParam().Closes) script.push_back(ExpectEnd());
    // A generous time-out: a read that waits for bytes the peer never sends fails the peer's
    // shorter wait.
    ASSERT_EQ(Establish(script, 30), 1);
    ReportLog log;
    DICOMCommandObject command;
    EXPECT_EQ(Service.Read(&command), 0);
    EXPECT_EQ(Service.Connection.Connected, GetParam().Closes ? 0 : 1);
    EXPECT_EQ(Finish(), "");
}

// An unreadable A-ASSOCIATE-RQ on the established association leaves the association's
// contexts as they were: none of the stray request's is kept, however many it brings.
TEST_F(ScriptedAcceptor, StrayRequestKeepsNoContexts) {
    Bytes stray;
    for (uint8_t id = 1; id < 200; id += 2)
        stray = Cat({stray, ProposedContextItem(id, CTImageStorage, {ImplicitLittle})});
    stray = RequestPDU(Cat({stray, AnswerItem(1, 0, ImplicitLittle)}));
    ASSERT_EQ(Establish({SendBytes(stray)}, 30), 1);
    ReportLog log;
    DICOMCommandObject command;
    EXPECT_EQ(Service.Read(&command), 0);
    EXPECT_EQ(Service.Connection.Connected, 1);
    EXPECT_EQ(Service.RQPresentationContexts.Count, 1u);
    EXPECT_EQ(Service.FindPresentationContext(UID(CTImageStorage)), 0);
    EXPECT_EQ(Finish(), "");
}

Bytes ShortPDU(uint8_t type) {
    return {type, 0, 0, 0, 0, 4, 0, 0, 0, 0};
}

const Bytes EchoRequest5 = EchoRequestBytes(5);

INSTANTIATE_TEST_SUITE_P(
    ScriptedAcceptor, PDUTable,
    testing::Values(
        // Answered, and nothing sent after the answer: the service waits for the peer to
        // close the connection, and closes it itself after a while.
        PDUCase{"release_request", ReleaseRQPDU, ReleaseRPPDU, true},
        PDUCase{"associate_request", VerificationRequest(1), AbortPDU, true},
        PDUCase{"unreadable_associate_request",
                RequestPDU(AnswerItem(1, 0, ImplicitLittle)),
                {},
                false},
        PDUCase{"associate_accept", VerificationAccept(1), AbortPDU, true},
        PDUCase{"unreadable_associate_accept",
                AcceptPDU(ProposedContextItem(1, Verification, {ImplicitLittle})),
                {},
                false},
        PDUCase{"associate_reject", RejectPDU(1, 1, 1), AbortPDU, true},
        PDUCase{"release_answer", ReleaseRPPDU, {}, true}, PDUCase{"abort", AbortPDU, {}, true},
        PDUCase{"type_00", ShortPDU(0x00), AbortPDU, true},
        PDUCase{"type_08", ShortPDU(0x08), AbortPDU, true},
        PDUCase{"type_09", ShortPDU(0x09), AbortPDU, true},
        PDUCase{"type_ff", ShortPDU(0xFF), AbortPDU, true},
        // P-DATA-TF that cannot be gathered: false without an abort.
        PDUCase{"pdv_length_below_2", Cat({{0x04, 0}, Be32(6), Be32(1), {1, 0x03}}), {}, false},
        PDUCase{"pdv_longer_than_its_pdu",
                Cat({{0x04, 0}, Be32(12), PDV(1, 0x03, Bytes(100, 0))}),
                {},
                false},
        PDUCase{"pdu_shorter_than_a_pdv_header", Cat({{0x04, 0}, Be32(3), {0, 0, 0}}), {}, false},
        // Messages that cannot be decoded abort the association.
        PDUCase{"unaccepted_context", CommandMessagePDU(99, EchoRequest5), AbortPDU, true},
        PDUCase{"element_longer_than_the_message",
                CommandMessagePDU(1, Cat({EchoRequest5, Le16(0), Le16(0x0900), Le32(100)})),
                AbortPDU, true},
        // The message ends one byte into a tag: the parse must not read on into the connection.
        PDUCase{"message_ends_inside_a_tag", CommandMessagePDU(1, Cat({EchoRequest5, {0x00}})),
                AbortPDU, true}),
    [](const testing::TestParamInfo<PDUCase>& info) { return info.param.Name; });

TEST_F(ScriptedAcceptor, PeerGoneInTheMiddleOfAMessage) {
    ASSERT_EQ(
        Establish({SendBytes(Front(CommandMessagePDU(1, EchoRequest5), 30)), CloseConnection()}),
        1);
    DICOMCommandObject command;
    EXPECT_EQ(Service.Read(&command), 0);
    EXPECT_EQ(Service.Connection.Connected, 0);
    EXPECT_EQ(Finish(), "");
}

// Every message test ends with the service's release.
const std::vector<Step> Released = {ExpectBytes(ReleaseRQPDU), SendBytes(ReleaseRPPDU)};

std::vector<Step> Then(std::vector<Step> steps, const std::vector<Step>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

TEST_F(ScriptedAcceptor, CommandInThreePDUsIsOneRead) {
    const Bytes& c = EchoRequest5;
    const Bytes first(c.begin(), c.begin() + 20), second(c.begin() + 20, c.begin() + 50),
        third(c.begin() + 50, c.end());
    ASSERT_EQ(Establish(Then({SendBytes(Cat({PDataBytes({PDV(1, 0x01, first)}),
                                             PDataBytes({PDV(1, 0x01, second)}),
                                             PDataBytes({PDV(1, 0x03, third)})}))},
                             Released)),
              1);
    DICOMCommandObject command;
    ASSERT_EQ(Service.Read(&command), 1);
    EXPECT_EQ(command.GetUINT16(0x0000, 0x0110), 5);
    EXPECT_EQ(Service.PDataTF::Length, 0u);
    EXPECT_EQ(Service.Close(), 1);
    EXPECT_EQ(Finish(), "");
}

// A peer that pauses and then drips its command a few bytes at a time, well within the
// time-out of the whole PDU: the read waits and gathers it whole.
TEST_F(ScriptedAcceptor, PausedAndDrippedCommandIsOneRead) {
    ASSERT_EQ(Establish(Then({Pause(100), DripBytes(CommandMessagePDU(1, EchoRequest5), 7, 10)},
                             Released)),
              1);
    DICOMCommandObject command;
    ASSERT_EQ(Service.Read(&command), 1);
    EXPECT_EQ(command.GetUINT16(0x0000, 0x0110), 5);
    EXPECT_EQ(Service.Close(), 1);
    EXPECT_EQ(Finish(), "");
}

TEST_F(ScriptedAcceptor, CommandAndDataSetInOnePDUAreTwoReads) {
    const Bytes dataSet = ImplicitElement(0x0010, 0x0020, Text("ID42"));
    // Only this one PDU comes: a second read that wanted a new PDU header would wait in vain.
    ASSERT_EQ(
        Establish(Then({SendBytes(PDataBytes({PDV(1, 0x03, EchoRequest5), PDV(1, 0x02, dataSet)}))},
                       Released)),
        1);
    DICOMCommandObject command;
    DICOMDataObject data;
    ASSERT_EQ(Service.Read(&command), 1);
    EXPECT_EQ(Service.PDataTF::Length, 4u + 2 + dataSet.size());
    ASSERT_EQ(Service.Read(&data), 1);
    EXPECT_EQ(TextOf(data, 0x0010, 0x0020), "ID42");
    EXPECT_EQ(Service.Close(), 1);
    EXPECT_EQ(Finish(), "");
}

TEST_F(ScriptedAcceptor, WhatAParseLeavesOfAMessageIsNotPartOfTheNext) {
    // The item delimiter ends the first command's parse; the bytes behind it are dropped.
    const Bytes first = Cat({EchoRequest5, Le16(0xFFFE), Le16(0xE00D), Le32(0), {1, 2, 3, 4}});
    ASSERT_EQ(Establish(Then({SendBytes(Cat({CommandMessagePDU(1, first),
                                             CommandMessagePDU(1, EchoRequestBytes(9))}))},
                             Released)),
              1);
    DICOMCommandObject command, next;
    ASSERT_EQ(Service.Read(&command), 1);
    EXPECT_EQ(command.GetUINT16(0x0000, 0x0110), 5);
    ASSERT_EQ(Service.Read(&next), 1);
    EXPECT_EQ(next.GetUINT16(0x0000, 0x0110), 9);
    EXPECT_EQ(Service.Close(), 1);
    EXPECT_EQ(Finish(), "");
}

TEST_F(ScriptedAcceptor, DataSetIsCutInto4096ByteFragments) {
    // 10000 bytes of message: 4096, 4096 and 1808 bytes, control headers 0, 0, 2.
    const Bytes value = Counting(10000 - 8);
    const Bytes encoded = ImplicitElement(0x0011, 0x1010, value);
    auto fragment = [&](size_t from, size_t to, uint8_t control) {
        return PDataBytes({PDV(1, control, Bytes(encoded.begin() + from, encoded.begin() + to))});
    };
    ASSERT_EQ(Establish(Then({ExpectBytes(Cat({fragment(0, 4096, 0), fragment(4096, 8192, 0),
                                               fragment(8192, 10000, 2)}))},
                             Released)),
              1);
    DICOMDataObject dataSet;
    VR* vr = new VR(0x0011, 0x1010, uint32_t(value.size()), 1);
    std::memcpy(vr->Data, value.data(), value.size());
    dataSet.Push(vr);
    EXPECT_EQ(Service.WriteDataSet(&dataSet, UID(Verification)), 1);
    EXPECT_EQ(Service.Close(), 1);
    EXPECT_EQ(Finish(), "");
}

// A peer that stops inside a PDU, before or after its association was established, is let go
// at the read time-out: it gets an A-ABORT and the connection is closed, and the release does
// not wait for it again.
TEST_F(ScriptedAcceptor, PeerStalledInsideAMessageIsLetGoAtTheTimeOut) {
    ASSERT_EQ(Establish({SendBytes(Front(CommandMessagePDU(1, EchoRequest5), 30)),
                         ExpectBytes(AbortPDU), ExpectEnd()},
                        1),
              1);
    DICOMCommandObject command;
    EXPECT_EQ(Service.Read(&command), 0);
    EXPECT_EQ(Service.Connection.Connected, 0);
    EXPECT_EQ(Service.Close(), 1);
    EXPECT_EQ(Finish(), "");
}

TEST(ScriptedListen, PeerStalledInsideItsRequestIsLetGoAtTheTimeOut) {
    ReportLog log;
    PDU_Service service;
    service.Connection.ReadTimeout = 1;
    const std::string port = FreePort();
    ScriptedPeer peer(uint16_t(std::stoi(port)), {SendBytes(Front(VerificationRequest(1), 40)),
                                                  ExpectBytes(AbortPDU), ExpectEnd()});
    EXPECT_EQ(service.Listen(port.c_str()), 0);
    EXPECT_EQ(service.Connection.Connected, 0);
    EXPECT_EQ(service.Close(), 1);
    EXPECT_EQ(peer.Finish(), "");
}

// A peer that has gone: the data set stops at the first fragment that is not delivered, the
// connection is broken, and everything after it fails at once.
TEST_F(ScriptedAcceptor, SendsToAPeerThatHasGoneFailAndBreakTheConnection) {
    ASSERT_EQ(Establish({CloseConnection()}), 1);
    ASSERT_TRUE(ReadableWithin(Service.Connection.ConnectionHandle, PeerWaitMilliseconds));
    DICOMDataObject dataSet;
    dataSet.Push(CountingVR(0x0011, 0x1010, 1 << 20));
    EXPECT_EQ(Service.WriteDataSet(&dataSet, UID(Verification)), 0);
    EXPECT_EQ(Service.Connection.Connected, 0);
    EXPECT_EQ(Service.Message.OutputCount, 0u);
    EXPECT_EQ(Service.Message.Outgoing.Count, 0u);
    DICOMCommandObject response, none;
    EchoResponse(response, 5);
    EXPECT_EQ(Service.WriteCommand(&response, UID(Verification)), 0);
    EXPECT_EQ(Service.Read(&none), 0);
    EXPECT_EQ(Finish(), "");
}

} // namespace
