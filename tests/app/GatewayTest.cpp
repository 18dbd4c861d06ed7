// SPDX-License-Identifier: MIT
// The forwarding gateway between a client and a scripted server, both built on PDU_Service and
// both in this process: what the server is proposed and receives, what the client gets back,
// the console output at each log level, and the return gateway's start.

#include <gtest/gtest.h>

#include <ostream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/GatewayConnection.h"
#include "app/GatewayHandlers.h"
#include "app/GatewayListener.h"
#include "app/ReturnGateway.h"
#include "dicom/coding/ParseLevel.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/ElementMakers.h"
#include "support/FreePort.h"
#include "support/NamedRow.h"
#include "support/RawConnection.h"
#include "support/ScriptedPeer.h"

namespace {

using TestUID::SecondaryCapture;
using TestUID::StudyRootFind;
using TestUID::StudyRootMove;
using TestUID::Verification;
const char* const FilmSession = "1.2.840.10008.5.1.1.1";
const char* const GrayscalePrintMeta = "1.2.840.10008.5.1.1.9";

using CommandField::CCancelRQ;
using CommandField::CEchoRQ;
using CommandField::CFindRQ;
using CommandField::CMoveRQ;
using CommandField::CStoreRQ;
using CommandField::NCreateRQ;
using DataSetType::NoDataSet;
using Status::Pending;
// The gateway's peers announce data sets with 0x0000 here: it must forward them too.
constexpr uint16_t DataSetFollows = ZeroDataSetType;

// A scripted peer that waits longer than this for the gateway has lost it.
constexpr int32_t PeerReadTimeout = 30;

// An element holding the bytes, an odd length padded with a zero byte.
void Put(DICOMObject& object, uint16_t group, uint16_t element, const std::string& bytes) {
    PushPadded(object, group, element, bytes.data(), uint32_t(bytes.size()), 0x00);
}

// A request or response command (by the response bit of its field); no (0000,0002) when the SOP
// class is empty.
void FillCommand(DICOMCommandObject& command, uint16_t field, const std::string& sopClass,
                 uint16_t dataSetType, uint16_t status = 0) {
    if (field & CommandField::ResponseBit)
        PushResponse(command, sopClass.c_str(), field, 1, dataSetType, status);
    else
        PushRequest(command, sopClass.c_str(), field, 1, dataSetType);
}

// A data set holding a patient ID and, nested depth sequences deep, one more element.
DICOMDataObject* NestedDataSet(const std::string& patientID, int depth) {
    DICOMDataObject* level = new DICOMDataObject;
    Put(*level, 0x0010, 0x0010, "DEEP^INSIDE ");
    for (int i = 0; i < depth; ++i) {
        DICOMDataObject* outer = new DICOMDataObject;
        outer->Push(new VR(0x0008, 0x1115, 0, 0));
        outer->PushItem(level);
        level = outer;
    }
    Put(*level, 0x0010, 0x0020, patientID);
    return level;
}

// The sequences nested in a data set along its first items; the data set is left empty.
int NestingOf(DICOMObject& object) {
    int deepest = 0;
    while (VR* vr = object.Pop()) {
        if (vr->Sequence && vr->Sequence->Count)
            deepest = std::max(deepest, 1 + NestingOf(**vr->Sequence->Get(0)));
        delete vr;
    }
    return deepest;
}

// Takes the top-level elements out of a data set, their values into values by tag; the
// sequences nested in it along its first items.
int TakeElements(DICOMObject& object, std::map<uint32_t, std::string>& values) {
    int deepest = 0;
    while (VR* vr = object.Pop()) {
        const char* bytes = static_cast<const char*>(vr->Data);
        values[uint32_t(vr->Group) << 16 | vr->Element] =
            bytes ? std::string(bytes, vr->Length) : std::string();
        if (vr->Sequence && vr->Sequence->Count)
            deepest = std::max(deepest, 1 + NestingOf(**vr->Sequence->Get(0)));
        delete vr;
    }
    return deepest;
}

// Occurrences of a line in the output (library notices end without a line break, so a line
// may follow one on the same line).
int CountLines(const std::string& text, const std::string& line) {
    int count = 0;
    for (size_t at = text.find(line + "\n"); at != std::string::npos;
         at = text.find(line + "\n", at + 1))
        ++count;
    return count;
}

// One response of the scripted server: its status, the patient ID of an identifier that
// follows it (none when empty), and a command field when it is not the request's answer.
struct Reply {
    uint16_t Status = 0;
    std::string PatientID;
    uint16_t Field = 0;
};

// What the scripted server received of one request.
struct Received {
    uint16_t Field = 0;
    std::string SOPClass;                   // (0000,0002) as received
    std::string Syntax;                     // the abstract syntax of the context that carried it
    std::string MoveDestination;            // (0000,0600), spaces kept
    std::string PatientID;                  // (0010,0020) of its data set
    int Nesting = 0;                        // sequences nested in its data set
    std::map<uint32_t, std::string> Values; // of its data set's top-level elements, by tag
};

// The server behind the gateway: listens from construction, accepts one association, records
// what was proposed and every request, and answers the n-th request with Script[n] (requests
// beyond the script get no answer). With HangUpAfterCommand it closes the connection after the
// first command instead. Everything recorded is read after Join.
class ScriptedServer {
    LoopbackListener Listener;

public:
    std::string Port = Listener.PortText();
    std::vector<std::vector<Reply>> Script;
    bool HangUpAfterCommand = false;
    bool Associated = false;
    std::string CallingAE, CalledAE;
    std::vector<std::string> Proposed;
    std::vector<Received> Requests;

    ~ScriptedServer() { Join(); }

    // Only these abstract syntaxes are accepted (every one by default). Set before Start.
    std::vector<std::string> AcceptedSyntaxes;

    // The connection is closed at the end, as a server process that ends would close it.
    void Start() {
        Peer = std::make_unique<ScriptedPeer>(Listener, [this](PeerLink& link) {
            link.Acceptor.Connection.ReadTimeout = PeerReadTimeout;
            link.Acceptor.AcceptedSyntaxes = AcceptedSyntaxes;
            Serve([this](PDU_Service& service) { Exchange(service); })(link);
            link.Acceptor.Connection.Close();
        });
    }

    // Waits for the end of the association; a server that was never reached is let go.
    void Join() {
        if (Peer) Peer->Finish();
    }

private:
    std::unique_ptr<ScriptedPeer> Peer;

    void Exchange(PDU_Service& service) {
        Associated = true;
        CallingAE = CallingTitle(service);
        CalledAE = CalledTitle(service);
        for (uint32_t i = 0; i < service.RQPresentationContexts.Count; ++i)
            Proposed.push_back(service.RQPresentationContexts.Get(i)->AbsSyntax.Value.Text);
        for (size_t next = 0;; ++next) {
            DICOMCommandObject request;
            if (!service.Read(&request)) return;
            // A request counts from its command on, whether or not its data set follows.
            Requests.emplace_back();
            if (!ReadRequest(service, request, Requests.back())) return;
            if (next >= Script.size()) continue;
            for (const Reply& reply : Script[next])
                Answer(service, Requests.back(), reply);
        }
    }

    // The request's command fields, then its data set, if it has one; false when that fails.
    bool ReadRequest(PDU_Service& service, DICOMCommandObject& request, Received& received) {
        received.Syntax = SyntaxOfContext(service, service.PDataTF::ContextID);
        received.Field = request.GetUINT16(0x0000, 0x0100);
        received.SOPClass = TextOf(request, 0x0000, 0x0002);
        received.MoveDestination = TextOf(request, 0x0000, 0x0600);
        if (HangUpAfterCommand) return false;
        if (request.GetUINT16(0x0000, 0x0800) == NoDataSet) return true;
        DICOMDataObject data;
        if (!service.Read(&data)) return false;
        received.PatientID = TextOf(data, 0x0010, 0x0020);
        received.Nesting = TakeElements(data, received.Values);
        return true;
    }

    static std::string SyntaxOfContext(PDU_Service& service, uint8_t id) {
        for (uint32_t i = 0; i < service.RQPresentationContexts.Count; ++i) {
            PresentationContext* context = service.RQPresentationContexts.Get(i);
            if (context->PresentationContextID == id) return context->AbsSyntax.Value.Text;
        }
        return "";
    }

    static void Answer(PDU_Service& service, const Received& request, const Reply& reply) {
        const UID syntax(request.Syntax.c_str());
        DICOMCommandObject response;
        FillCommand(response,
                    reply.Field ? reply.Field : uint16_t(request.Field | CommandField::ResponseBit),
                    request.SOPClass, reply.PatientID.empty() ? NoDataSet : DataSetFollows,
                    reply.Status);
        service.WriteCommand(&response, syntax);
        if (reply.PatientID.empty()) return;
        DICOMDataObject identifier;
        Put(identifier, 0x0010, 0x0020, reply.PatientID);
        service.WriteDataSet(&identifier, syntax);
    }
};

// What the client got back for one request.
struct Answer {
    uint16_t Status = 0;
    std::string PatientID; // of the identifier that came with it
};

// A client, the gateway serving its connection on a thread of its own (GatewayConnection
// directly, without the listener) and the scripted server behind it.
class GatewayTest : public ::testing::Test {
protected:
    ScriptedServer Server;
    PDU_Service Client;
    GatewayConfig Config;
    int HandlerResult = -1;

    ~GatewayTest() override { Finish(); }

    // The gateway forwards to serverPort, by default the scripted server's.
    void StartGateway(char mode, int32_t logLevel = 0, const std::string& serverPort = "") {
        Config.Mode = GatewayModeOf(mode);
        Config.LogLevel = logLevel;
        SetGatewayText(Config.Host, "127.0.0.1");
        SetGatewayText(Config.Port, serverPort.empty() ? Server.Port.c_str() : serverPort.c_str());
        Server.Start();
        Handler = std::make_unique<ScriptedPeer>([this](PeerLink& link) {
            Config.Connection = link.Release();
            HandlerResult = GatewayConnection(Config);
        });
        GatewayPort = Handler->Port;
    }

    bool ConnectClient(std::initializer_list<const char*> syntaxes) {
        PrepareRequestor(Client, syntaxes, "CLIENT", "SERVER");
        Client.Connection.ReadTimeout = PeerReadTimeout;
        return Client.Connect("127.0.0.1", GatewayPort.c_str());
    }

    // A request with its data set, if any, on the context of its SOP class, or of context when
    // it names none.
    bool Send(uint16_t field, const char* sopClass, DICOMDataObject* data = nullptr,
              const char* context = nullptr) {
        DICOMCommandObject command;
        FillCommand(command, field, sopClass ? sopClass : "", data ? DataSetFollows : NoDataSet);
        const UID syntax(context ? context : sopClass);
        const bool sent = Client.WriteCommand(&command, syntax);
        if (data) Client.WriteDataSet(data, syntax);
        delete data;
        return sent;
    }

    DICOMDataObject* Identifier(const std::string& patientID) {
        DICOMDataObject* data = new DICOMDataObject;
        Put(*data, 0x0010, 0x0020, patientID);
        return data;
    }

    // The responses up to the final one (or the end of the association).
    std::vector<Answer> Responses() {
        std::vector<Answer> answers;
        for (;;) {
            DICOMCommandObject response;
            if (!Client.Read(&response)) return answers;
            Answer answer;
            answer.Status = response.GetUINT16(0x0000, 0x0900);
            const bool identified = response.GetUINT16(0x0000, 0x0800) != NoDataSet;
            DICOMDataObject identifier;
            const bool read = !identified || Client.Read(&identifier);
            answer.PatientID = TextOf(identifier, 0x0010, 0x0020);
            answers.push_back(answer);
            if (!read || answer.Status != Pending) return answers;
        }
    }

    // A C-ECHO answered (it opens the server side), then the command of a C-STORE whose data
    // set is still to come.
    void EchoThenStoreCommand() {
        Server.Script = {{Reply{}}, {Reply{}}};
        StartGateway('e');
        ASSERT_TRUE(ConnectClient({Verification, SecondaryCapture}));
        ASSERT_TRUE(Send(CEchoRQ, Verification));
        Responses();
        DICOMCommandObject store;
        FillCommand(store, CStoreRQ, SecondaryCapture, DataSetFollows);
        ASSERT_TRUE(Client.WriteCommand(&store, UID(SecondaryCapture)));
    }

    // The client aborts and vanishes: only the echo before reached the server, and the handler
    // ended as for a release.
    void AbortAfterTheEcho() {
        Client.AAbortRQ::Write(Client);
        Client.Connection.Close();
        Finish();
        ASSERT_EQ(Server.Requests.size(), 1u);
        EXPECT_EQ(Server.Requests[0].Field, CEchoRQ);
        EXPECT_EQ(HandlerResult, 0);
    }

    // A client that follows the byte script on a connection of its own to the gateway.
    std::unique_ptr<ScriptedPeer> ScriptedClient(std::vector<Step> script) {
        return std::make_unique<ScriptedPeer>(uint16_t(std::stoi(GatewayPort)), std::move(script));
    }

    // Whether the gateway has closed the client's association: the next read fails.
    bool ClientClosedByGateway() {
        DICOMCommandObject nothing;
        return !Client.Read(&nothing);
    }

    // Releases the client's association, then waits for the handler and the server. A handler
    // still waiting for its connection is let go.
    void Finish() {
        Client.Close();
        if (Handler) Handler->Finish();
        Server.Join();
    }

private:
    std::string GatewayPort;
    // The gateway's connection handler, as the acceptor of the client's connection.
    std::unique_ptr<ScriptedPeer> Handler;
};

// A client that releases its association gets the gateway's A-RELEASE-RP and nothing after
// it.
TEST_F(GatewayTest, NothingFollowsTheReleaseAnswer) {
    StartGateway('e');
    const auto client = ScriptedClient(
        {SendBytes(RequestPDU(ProposedContextItem(1, Verification, {TestUID::ImplicitLittle}))),
         ExpectBytes(AcceptPDU(AnswerItem(1, 0, TestUID::ImplicitLittle))), SendBytes(ReleaseRQPDU),
         ExpectBytes(ReleaseRPPDU), ExpectQuiet(200), CloseConnection()});
    EXPECT_EQ(client->Finish(), "");
    Finish();
    EXPECT_EQ(HandlerResult, 0);
    EXPECT_FALSE(Server.Associated);
}

// A gateway test run once for each row of a table of cases.
template <typename Case>
class GatewayCaseTest : public GatewayTest, public testing::WithParamInterface<Case> {};

TEST_F(GatewayTest, EchoAtLogLevelZeroPrintsOnlyTheForwardingLine) {
    Server.Script = {{Reply{}}};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    StartGateway('e');
    ASSERT_TRUE(ConnectClient({Verification}));
    ASSERT_TRUE(Send(CEchoRQ, Verification));
    const std::vector<Answer> answers = Responses();
    Finish();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Status, 0);
    EXPECT_EQ(err, "Forwarding CECHO-RQ 1\n");
    EXPECT_EQ(out.find("---"), std::string::npos);
    EXPECT_EQ(out.find("****"), std::string::npos);
    // The server sees the client's titles and the SOP class of the first request.
    EXPECT_EQ(Server.CallingAE, "CLIENT          ");
    EXPECT_EQ(Server.CalledAE, "SERVER          ");
    EXPECT_EQ(Server.Proposed, std::vector<std::string>{Verification});
    EXPECT_EQ(HandlerResult, 0); // the client's release ends the handler at its next read
}

TEST_F(GatewayTest, PendingResponsesAreForwardedWithTheirIdentifiersAndTheServerStaysOpen) {
    Server.Script = {{{Pending, "ID1"}, {Pending, "ID2"}, {Pending, "ID3"}, Reply{}}, {Reply{}}};
    StartGateway('e');
    ASSERT_TRUE(ConnectClient({StudyRootFind, Verification}));
    ASSERT_TRUE(Send(CFindRQ, StudyRootFind, Identifier("*")));
    const std::vector<Answer> found = Responses();
    ASSERT_TRUE(Send(CEchoRQ, Verification));
    const std::vector<Answer> echoed = Responses();
    Finish();

    ASSERT_EQ(found.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(found[i].Status, Pending);
        EXPECT_EQ(found[i].PatientID, "ID" + std::to_string(i + 1));
    }
    EXPECT_EQ(found[3].Status, 0);
    EXPECT_EQ(found[3].PatientID, "");
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_EQ(echoed[0].Status, 0);
    // One association to the server carried both, the echo under the first request's class.
    ASSERT_EQ(Server.Requests.size(), 2u);
    EXPECT_EQ(Server.Proposed, std::vector<std::string>{StudyRootFind});
    EXPECT_EQ(Server.Requests[1].Field, CEchoRQ);
    EXPECT_EQ(Server.Requests[1].SOPClass, Verification);
    EXPECT_EQ(Server.Requests[1].Syntax, StudyRootFind);
}

// A response that ends the connection: a status other than success and pending is forwarded,
// a response of the wrong type is not; both associations are closed either way.
struct EndingCase : NamedRow {
    Reply Response;
    bool Forwarded;
};

using GatewayEndingTest = GatewayCaseTest<EndingCase>;

TEST_P(GatewayEndingTest, ClosesBothSides) {
    Server.Script = {{GetParam().Response}};
    StartGateway('e');
    ASSERT_TRUE(ConnectClient({StudyRootFind}));
    ASSERT_TRUE(Send(CFindRQ, StudyRootFind, Identifier("*")));
    const std::vector<Answer> answers = Responses();
    const bool closed = answers.empty() || ClientClosedByGateway();
    Finish();

    if (GetParam().Forwarded) {
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].Status, GetParam().Response.Status);
    } else {
        EXPECT_TRUE(answers.empty());
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(HandlerResult, 1);
    EXPECT_EQ(Server.Requests.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Responses, GatewayEndingTest,
                         testing::Values(EndingCase{"Failure", {0xA700, ""}, true},
                                         EndingCase{"Warning", {0xB000, ""}, true},
                                         EndingCase{"PendingWithWarning", {0xFF01, "ID1"}, true},
                                         EndingCase{"Cancelled", {0xFE00, ""}, true},
                                         EndingCase{"WrongType", {0, "", 0x8030}, false}),
                         [](const testing::TestParamInfo<EndingCase>& info) {
                             return info.param.Name;
                         });

TEST_F(GatewayTest, CancelEndsTheConnectionAtTheNextResponse) {
    // The cancel is read once the find is over; the server's answer to it is not a C-CANCEL
    // response, which ends the connection.
    Server.Script = {{{Pending, "ID1"}, Reply{}}, {{0xFE00, "", 0x8020}}};
    testing::internal::CaptureStderr();
    StartGateway('e');
    ASSERT_TRUE(ConnectClient({StudyRootFind}));
    ASSERT_TRUE(Send(CFindRQ, StudyRootFind, Identifier("*")));
    ASSERT_TRUE(Send(CCancelRQ, nullptr, nullptr, StudyRootFind));
    const std::vector<Answer> found = Responses();
    const std::vector<Answer> cancelled = Responses();
    Finish();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(cancelled.empty());
    EXPECT_EQ(err, "Forwarding CFIND-RQ 1\nForwarding CCANCEL-RQ 1\n");
    ASSERT_EQ(Server.Requests.size(), 2u);
    EXPECT_EQ(Server.Requests[1].Field, CCancelRQ);
    EXPECT_EQ(HandlerResult, 1);
}

// What each log level prints for a C-STORE, then a C-FIND answered with one identifier.
struct LogLevelCase {
    int32_t Level;
    int Stars, Commands, StoreData, FindData, ResponseCommands, ResponseData;
};

// A failing case reads as its row.
void PrintTo(const LogLevelCase& row, std::ostream* out) {
    *out << "log level " << row.Level;
}

using GatewayLogLevelTest = GatewayCaseTest<LogLevelCase>;

TEST_P(GatewayLogLevelTest, PrintsTheOutputsOfItsLevel) {
    const LogLevelCase& level = GetParam();
    Server.Script = {{Reply{}}, {{Pending, "ID1"}, Reply{}}};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    StartGateway('e', level.Level);
    ASSERT_TRUE(ConnectClient({SecondaryCapture, StudyRootFind}));
    ASSERT_TRUE(Send(CStoreRQ, SecondaryCapture, Identifier("STORED")));
    Responses();
    ASSERT_TRUE(Send(CFindRQ, StudyRootFind, Identifier("*")));
    Responses();
    Finish();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(CountLines(out, "********************************************************"),
              level.Stars);
    EXPECT_EQ(CountLines(out, "A-ASSOCIATE-RQ Packet Dump"), level.Stars);
    EXPECT_EQ(CountLines(out, "--------------- command for request (1) -----------------"),
              level.Commands);
    EXPECT_EQ(CountLines(out, "--------------- data for CSTORE request (1) -----------------"),
              level.StoreData);
    EXPECT_EQ(CountLines(out, "--------------- data for CFIND request (1) -----------------"),
              level.FindData);
    EXPECT_EQ(CountLines(out, "--------------- response (command) (1) -----------------"),
              level.ResponseCommands);
    EXPECT_EQ(CountLines(out, "--------------- response (data) (1) -----------------"),
              level.ResponseData);
    const std::string quiet = "Forwarding CSTORE-RQ 1\nForwarding CFIND-RQ 1\n";
    const std::string traced = "Forwarding CSTORE-RQ 1\n"
                               "Waiting for CSTORE-RSP\n"
                               "Forwarding CSTORE-RSP\n"
                               "Forwarding CFIND-RQ 1\n"
                               "Waiting for CFIND-RSP\n"
                               "Forwarding CFIND-RSP\n"
                               "Forwarding CFIND-RSP data field\n"
                               "Forwarding CFIND-RSP\n";
    EXPECT_EQ(err, level.Level == 0 ? quiet : traced);
}

INSTANTIATE_TEST_SUITE_P(Levels, GatewayLogLevelTest,
                         testing::Values(LogLevelCase{0, 0, 0, 0, 0, 0, 0},
                                         LogLevelCase{1, 1, 2, 0, 0, 0, 0},
                                         LogLevelCase{2, 1, 2, 0, 1, 3, 0},
                                         LogLevelCase{3, 1, 2, 0, 1, 3, 1},
                                         LogLevelCase{4, 1, 2, 1, 1, 3, 1}),
                         [](const testing::TestParamInfo<LogLevelCase>& info) {
                             return "Level" + std::to_string(info.param.Level);
                         });

using GatewayPrintTest = GatewayCaseTest<char>;

TEST_P(GatewayPrintTest, ProposesThePrintClassesAndWritesUnderTheGrayscaleMetaClass) {
    Server.Script = {{Reply{}}};
    StartGateway(GetParam());
    // As print clients do, the film session is created on the meta class's context.
    ASSERT_TRUE(ConnectClient({GrayscalePrintMeta}));
    ASSERT_TRUE(Send(NCreateRQ, FilmSession, Identifier("FILM"), GrayscalePrintMeta));
    const std::vector<Answer> answers = Responses();
    Finish();

    const std::vector<std::string> print = {"1.2.840.10008.5.1.1.9",   "1.2.840.10008.1.1",
                                            "1.2.840.10008.5.1.1.18",  "1.2.840.10008.5.1.1.1",
                                            "1.2.840.10008.5.1.1.2",   "1.2.840.10008.5.1.1.4",
                                            "1.2.840.10008.5.1.1.4.1", "1.2.840.10008.5.1.1.16"};
    EXPECT_EQ(Server.Proposed, print);
    ASSERT_EQ(Server.Requests.size(), 1u);
    EXPECT_EQ(Server.Requests[0].Syntax, "1.2.840.10008.5.1.1.9");
    EXPECT_EQ(Server.Requests[0].SOPClass, FilmSession);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Status, 0);
}

INSTANTIATE_TEST_SUITE_P(Letters, GatewayPrintTest, testing::Values('p', 'P'),
                         [](const testing::TestParamInfo<char>& info) {
                             return std::string("Mode_") + info.param;
                         });

// Which data sets have their patient ID normalised, by mode and command.
struct NormalisationCase {
    char Mode;
    uint16_t Field;
    const char* SOPClass;
    const char* Expected;
};

// A failing case reads as its row.
void PrintTo(const NormalisationCase& row, std::ostream* out) {
    *out << "mode " << row.Mode << ", command " << row.Field << ", " << row.SOPClass;
}

using GatewayNormalisationTest = GatewayCaseTest<NormalisationCase>;

TEST_P(GatewayNormalisationTest, ServerReceivesThePatientIDOfTheMode) {
    const NormalisationCase& which = GetParam();
    Server.Script = {{Reply{}}};
    testing::internal::CaptureStdout();
    StartGateway(which.Mode);
    ASSERT_TRUE(ConnectClient({which.SOPClass}));
    ASSERT_TRUE(Send(which.Field, which.SOPClass, Identifier("0001234567")));
    Responses();
    Finish();
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_EQ(Server.Requests.size(), 1u);
    EXPECT_EQ(Server.Requests[0].PatientID, which.Expected);
    const bool stripped = std::string(which.Expected) == "1234567";
    EXPECT_EQ(CountLines(out, "stripped leading zeros of patient ID: 0001234567 to 1234567"),
              stripped ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, GatewayNormalisationTest,
    testing::Values(NormalisationCase{'f', CFindRQ, StudyRootFind, "1234567"},
                    NormalisationCase{'f', CStoreRQ, SecondaryCapture, "1234567"},
                    NormalisationCase{'F', CFindRQ, StudyRootFind, "0001234567"},
                    NormalisationCase{'F', CStoreRQ, SecondaryCapture, "1234567"},
                    NormalisationCase{'e', CStoreRQ, SecondaryCapture, "0001234567"},
                    NormalisationCase{'b', CStoreRQ, SecondaryCapture, "0001234567"}),
    [](const testing::TestParamInfo<NormalisationCase>& info) {
        return std::string("Mode_") + info.param.Mode +
               (info.param.Field == CFindRQ ? "_CFind" : "_CStore");
    });

// The move destination the server receives, by mode. The return gateway counts as started
// already, so that none is started here.
using GatewayMoveTest = GatewayCaseTest<std::pair<char, const char*>>;

TEST_P(GatewayMoveTest, ServerReceivesTheMoveDestinationOfTheMode) {
    ReturnGatewayStarted = 1;
    Server.Script = {{Reply{}}};
    testing::internal::CaptureStdout();
    StartGateway(GetParam().first);
    ASSERT_TRUE(ConnectClient({StudyRootMove}));
    DICOMCommandObject command;
    FillCommand(command, CMoveRQ, StudyRootMove, DataSetFollows);
    Put(command, 0x0000, 0x0600, "X10.0.0.7       ");
    ASSERT_TRUE(Client.WriteCommand(&command, UID(StudyRootMove)));
    DICOMDataObject* keys = Identifier("*");
    Client.WriteDataSet(keys, UID(StudyRootMove));
    delete keys;
    Responses();
    Finish();
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_EQ(Server.Requests.size(), 1u);
    EXPECT_EQ(Server.Requests[0].MoveDestination, GetParam().second);
    EXPECT_EQ(out.find("Start return connection"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, GatewayMoveTest,
                         testing::Values(std::make_pair('b', "GATEWAY "),
                                         std::make_pair('B', "GATEWAY "),
                                         std::make_pair('e', "X10.0.0.7       ")),
                         [](const testing::TestParamInfo<std::pair<char, const char*>>& info) {
                             return std::string("Mode_") + info.param.first;
                         });

TEST_F(GatewayTest, RequestWhoseDataSetNeverArrivesIsNotForwarded) {
    // The echo opens the server side; the store's data set is replaced by an abort.
    ASSERT_NO_FATAL_FAILURE(EchoThenStoreCommand());
    AbortAfterTheEcho();
}

// Bytes whose pattern changes with every 4 KiB, so that a shifted fragment shows.
std::string Pattern(size_t length, int seed) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = char(i * 7 + seed + (i >> 12));
    return bytes;
}

// A store data set with values that are handed over rather than copied on the way (64 KiB and
// more) between small ones; the pixel data is larger than a first receive block (2 MiB).
std::map<uint32_t, std::string> LargeStoreValues() {
    return {{0x00080016, std::string(SecondaryCapture) + '\0'},
            {0x00080018, "1.2.826.0.1.3680043.9.7.12.7"},
            {0x00100020, "LARGE "},
            {0x00191000, Pattern(70000, 1)},
            {0x7FE00010, Pattern((3u << 20) + 6, 2)},
            {0x7FE10010, "AB"}};
}

DICOMDataObject* DataSetOf(const std::map<uint32_t, std::string>& values) {
    auto* data = new DICOMDataObject;
    for (const auto& [tag, value] : values)
        Put(*data, uint16_t(tag >> 16), uint16_t(tag), value);
    return data;
}

TEST_F(GatewayTest, LargeValuesAreForwardedByteForByte) {
    Server.Script = {{Reply{}}};
    StartGateway('e');
    ASSERT_TRUE(ConnectClient({SecondaryCapture}));
    const std::map<uint32_t, std::string> sent = LargeStoreValues();
    ASSERT_TRUE(Send(CStoreRQ, SecondaryCapture, DataSetOf(sent)));
    ASSERT_EQ(Responses().size(), 1u);
    Finish();

    ASSERT_EQ(Server.Requests.size(), 1u);
    std::map<uint32_t, std::string> received = Server.Requests[0].Values;
    for (const auto& [tag, value] : sent) {
        SCOPED_TRACE(tag);
        ASSERT_EQ(received.count(tag), 1u);
        EXPECT_TRUE(received[tag] == value);
        received.erase(tag);
    }
    // Besides them, only the meta group the gateway adds and the group lengths it computes.
    for (const auto& entry : received)
        EXPECT_TRUE(entry.first >> 16 == 0x0002 || (entry.first & 0xFFFF) == 0) << entry.first;
}

// The client sends half of a large data set and vanishes: nothing of it reaches the server.
TEST_F(GatewayTest, LargeDataSetWhoseClientVanishesIsNotForwarded) {
    ASSERT_NO_FATAL_FAILURE(EchoThenStoreCommand());
    std::unique_ptr<DICOMDataObject> data(DataSetOf(LargeStoreValues()));
    Client.EncodeObject(data.get(), Client.Message, UID(SecondaryCapture), 1);
    std::string encoded;
    BufferPiece pieces[64];
    uint32_t count = 0;
    while (Client.Message.TakeOutgoing(Client.Message.OutputCount, pieces, 64, count)) {
        for (uint32_t i = 0; i < count; ++i)
            encoded.append(static_cast<const char*>(pieces[i].Data), pieces[i].Size);
        Client.Message.ReleaseTaken();
    }
    const uint8_t id = Client.FindPresentationContext(UID(SecondaryCapture));
    for (size_t at = 0; at < encoded.size() / 2; at += 4096) {
        const uint8_t head[12] = {0x04, 0, 0, 0, 0x10, 0x06, 0, 0, 0x10, 0x02, id, 0x00};
        Client.Buffer::Write(head, sizeof head);
        Client.Buffer::Write(encoded.data() + at, 4096);
        ASSERT_TRUE(Client.Flush());
    }
    AbortAfterTheEcho();
}

// A request that does not reach the server whole gets no answer from it: the gateway ends the
// connection at once, closing the client's association, instead of waiting out its read
// time-out. Either no accepted context carries the connection's abstract syntax (print classes
// proposed to a server without them), or the server hangs up after the command, so that the
// large data set behind it cannot be delivered.
struct UndeliveredCase : NamedRow {
    char Mode;
    bool HangUp;
    const char* Forwarding;
};

using GatewayUndeliveredTest = GatewayCaseTest<UndeliveredCase>;

TEST_P(GatewayUndeliveredTest, EndsTheConnectionWithoutWaiting) {
    const UndeliveredCase& c = GetParam();
    Server.Script = {{Reply{}}};
    Server.AcceptedSyntaxes = {Verification, SecondaryCapture};
    Server.HangUpAfterCommand = c.HangUp;
    testing::internal::CaptureStderr();
    StartGateway(c.Mode);
    const char* syntax = c.Mode == 'p' ? GrayscalePrintMeta : SecondaryCapture;
    ASSERT_TRUE(ConnectClient({syntax}));
    DICOMDataObject* data = Identifier("BIG");
    Put(*data, 0x7FE0, 0x0010, std::string(1 << 20, 'x'));
    ASSERT_TRUE(Send(c.Mode == 'p' ? NCreateRQ : CStoreRQ, c.Mode == 'p' ? FilmSession : syntax,
                     data, syntax));
    const std::vector<Answer> answers = Responses();
    // The gateway released the client's association and then closed the connection.
    DICOMCommandObject nothing;
    EXPECT_FALSE(Client.Read(&nothing));
    EXPECT_EQ(Client.Connection.Connected, 0);
    Finish();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(HandlerResult, 0);
    EXPECT_EQ(CountLines(err, c.Forwarding), 1) << err;
}

INSTANTIATE_TEST_SUITE_P(Requests, GatewayUndeliveredTest,
                         testing::Values(UndeliveredCase{"NoContextForThePrintClass", 'p', false,
                                                         "Forwarding NCREATE-RQ 0"},
                                         UndeliveredCase{"ServerGoneBeforeTheDataSet", 'e', true,
                                                         "Forwarding CSTORE-RQ 1"}),
                         [](const testing::TestParamInfo<UndeliveredCase>& info) {
                             return info.param.Name;
                         });

// The first request cannot be forwarded: the server cannot be reached, or the request names
// no SOP class to propose. The proposal is dumped, the line of the refusal printed, and the
// client's association ends without a response.
struct RefusalCase : NamedRow {
    bool ServerReachable;
    const char* SOPClass;
};

using GatewayRefusalTest = GatewayCaseTest<RefusalCase>;

TEST_P(GatewayRefusalTest, EndsWithoutResponse) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    StartGateway('e', 0, GetParam().ServerReachable ? "" : FreePort());
    ASSERT_TRUE(ConnectClient({Verification}));
    ASSERT_TRUE(Send(CEchoRQ, GetParam().SOPClass, nullptr, Verification));
    const std::vector<Answer> answers = Responses();
    Finish();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(HandlerResult, 0);
    EXPECT_FALSE(Server.Associated);
    EXPECT_EQ(CountLines(out, "A-ASSOCIATE-RQ Packet Dump"), 1);
    EXPECT_NE(err.find("AAssociateRJ: "), std::string::npos);
    EXPECT_EQ(err.find("Forwarding"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(FirstRequest, GatewayRefusalTest,
                         testing::Values(RefusalCase{"ServerUnreachable", false, Verification},
                                         RefusalCase{"NoSOPClass", true, nullptr}),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                             return info.param.Name;
                         });

TEST(ReturnGatewayHost, ComesFromTheSecondOrThirdCharacterOn) {
    const struct {
        const char* MoveDestination;
        const char* Host; // null: none
    } cases[] = {
        {"X10.0.0.7       ", "10.0.0.7       "},
        {"X127.0.0.1", "127.0.0.1"},
        {"XY192.168.1.20", "192.168.1.20"},
        {"77.0.0.1", "7.0.0.1"}, // the first character is never part of it
        {"X1", "1"},
        {"STORESCP", nullptr},
        {"XY", nullptr},
        {"X", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        char host[GatewayTextSize];
        std::memset(host, 'z', sizeof host);
        const bool found = ReturnGatewayHost(c.MoveDestination, host);
        EXPECT_EQ(found, c.Host != nullptr) << c.MoveDestination;
        if (found && c.Host) {
            EXPECT_STREQ(host, c.Host) << c.MoveDestination;
        }
    }
}

// A return gateway in this process, on ports of its own, forwarding to a scripted server.
class ReturnGatewayTest : public testing::Test {
protected:
    ScriptedServer Server;
    std::string ListenPort = FreePort();

    void SetUp() override { ReturnGatewayStarted = 0; }

    bool StartListener(std::shared_ptr<GatewayHandlers> handlers = nullptr) {
        GatewayConfig* config = new GatewayConfig;
        SetGatewayText(config->ListenPort, ListenPort.c_str());
        SetGatewayText(config->Host, "127.0.0.1");
        SetGatewayText(config->Port, Server.Port.c_str());
        config->ReturnListener = GatewayListenerThread;
        config->Handlers = std::move(handlers);
        return StartReturnGatewayListener(config);
    }
};

// The return gateway's listener takes its slots from the handlers it is given, those of the
// gateway: while the one slot holds a busy handler of the gateway, its client is refused.
TEST_F(ReturnGatewayTest, ListenerSharesTheGatewaysSlots) {
    auto handlers = std::make_shared<GatewayHandlers>(1);
    int ends[2];
    ASSERT_TRUE(ConnectedPair(ends));
    const uint64_t busy = handlers->Admit(ends[0], 1);
    ASSERT_NE(busy, 0u);
    handlers->Watch(busy)->Arrived(1, CoarseMilliseconds());
    handlers->Watch(busy)->MessageRead();
    ASSERT_TRUE(ClaimReturnGateway());
    ASSERT_TRUE(StartListener(handlers));
    ASSERT_EQ(AwaitReturnGateway(), ReturnGatewayState::Listening);
    PDU_Service client;
    PrepareRequestor(client, {SecondaryCapture});
    client.Connection.ReadTimeout = PeerReadTimeout;
    EXPECT_FALSE(client.Connect("127.0.0.1", ListenPort.c_str()));
    EXPECT_EQ(client.AAssociateRJ::Result, 2);
    EXPECT_EQ(client.AAssociateRJ::Reason, 2);
    handlers->Leave(busy);
    close(ends[0]);
    close(ends[1]);
}

TEST_F(ReturnGatewayTest, OneOfManyClaimsWinsAndItsListenerListensWhenTheWaitEnds) {
    constexpr int Claimants = 16;
    std::atomic<int> ready{0};
    std::atomic<int> winners{0};
    std::vector<std::thread> claimants;
    for (int i = 0; i < Claimants; ++i)
        claimants.emplace_back([&] {
            ++ready;
            // Yielding, so that on a machine with few cores the claimants still to start run.
            while (ready < Claimants)
                std::this_thread::yield();
            if (ClaimReturnGateway()) ++winners;
        });
    for (std::thread& claimant : claimants)
        claimant.join();
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(ReturnGatewayStarted, 1);
    EXPECT_FALSE(ClaimReturnGateway());

    // The listener runs on its small stack and serves the connection on a thread of its own:
    // a store of a data set nested as deep as the coders allow passes through.
    Server.Script = {{Reply{}}};
    Server.Start();
    ASSERT_TRUE(StartListener());
    ASSERT_EQ(AwaitReturnGateway(), ReturnGatewayState::Listening);
    PDU_Service client;
    PrepareRequestor(client, {SecondaryCapture});
    client.Connection.ReadTimeout = PeerReadTimeout;
    ASSERT_TRUE(client.Connect("127.0.0.1", ListenPort.c_str())); // no retry: it listens
    DICOMCommandObject command;
    FillCommand(command, CStoreRQ, SecondaryCapture, DataSetFollows);
    ASSERT_TRUE(client.WriteCommand(&command, UID(SecondaryCapture)));
    // Each sequence is two levels of the parser: its own and its item's.
    const int depth = (coding::MaxNestingDepth - 1) / 2;
    DICOMDataObject* data = NestedDataSet("DEEP", depth);
    ASSERT_TRUE(client.WriteDataSet(data, UID(SecondaryCapture)));
    delete data;
    DICOMCommandObject response;
    ASSERT_TRUE(client.Read(&response));
    EXPECT_EQ(response.GetUINT16(0x0000, 0x0900), 0);
    client.Close();
    Server.Join();
    ASSERT_EQ(Server.Requests.size(), 1u);
    EXPECT_EQ(Server.Requests[0].PatientID, "DEEP");
    EXPECT_EQ(Server.Requests[0].Nesting, depth);
}

TEST_F(ReturnGatewayTest, ListenerThatCannotListenIsReportedAtOnce) {
    Socket holder;
    ASSERT_TRUE(holder.Listen(ListenPort.c_str()));
    ASSERT_TRUE(ClaimReturnGateway());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(StartListener());
    const ReturnGatewayState state = AwaitReturnGateway();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(state, ReturnGatewayState::Failed);
    EXPECT_EQ(out, "failed to listen on port " + ListenPort + ": Address already in use\n");
}

} // namespace
