// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "app/TestServers.h"
#include "dicom/dimse/CommandFields.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/ReportError.h"
#include "support/DimseBytes.h"
#include "support/NamedRow.h"
#include "support/ScriptedPeer.h"

// The test servers over loopback, each server function on the test's thread, driven by a
// scripted requestor: a peer that proposes verification and two storage classes and follows a
// function script on the association.

namespace {

using TestUID::Verification;
const char* const CTImage = TestUID::CTImageStorage;
const char MRImage[] = "1.2.840.10008.5.1.4.1.1.4";

constexpr uint16_t CStoreRequest = CommandField::CStoreRQ;
constexpr uint16_t CFindRequest = CommandField::CFindRQ;
constexpr uint16_t CEchoRequest = CommandField::CEchoRQ;

// What the answers must hold is written in numbers, as the standard has them (PS3.7 §9.3), so
// that a wrong one in the library's names shows.

// A data set that nests depth sequences of one item each, with one text at the bottom; built
// from the bottom up, so that each item is complete when it is attached.
DICOMDataObject* Nested(int depth) {
    DICOMDataObject* inner = new DICOMDataObject;
    inner->Push(TextVR(0x0040, 0xA160, "bottom"));
    for (int level = 0; level < depth; ++level) {
        DICOMDataObject* outer = new DICOMDataObject;
        outer->Push(new VR(0x0040, 0xA730, 0, 0));
        outer->PushItem(inner);
        inner = outer;
    }
    return inner;
}

std::string TextOf(const VR* vr) {
    UID text;
    text.Set(vr->Data, vr->Length);
    return text.Text;
}

// A command with the affected SOP class, the command field and the message ID; a C-STORE-RQ
// announces a data set and has a priority.
void Request(DICOMObject& command, const char* sopClass, uint16_t field, uint16_t messageID) {
    PushRequest(command, sopClass, field, messageID,
                field == CStoreRequest ? DataSetType::DataSetPresent : DataSetType::NoDataSet);
    if (field == CStoreRequest) command.Push(UInt16VR(0x0000, 0x0700, 0x0000));
}

bool SendEcho(PDU_Service& requestor, uint16_t messageID) {
    DICOMCommandObject command;
    Request(command, Verification, CEchoRequest, messageID);
    return requestor.WriteCommand(&command, UID(Verification));
}

// A C-STORE-RQ and its data set; the data set names sopClass in (0008,0016) unless it is null.
// The request's extra elements come from addToCommand.
bool SendStore(PDU_Service& requestor, const char* contextClass, const char* sopClass,
               uint16_t messageID,
               const std::function<void(DICOMObject&)>& addToCommand = nullptr) {
    DICOMCommandObject command;
    Request(command, contextClass, CStoreRequest, messageID);
    if (addToCommand) addToCommand(command);
    DICOMDataObject dataSet;
    if (sopClass) dataSet.Push(TextVR(0x0008, 0x0016, sopClass));
    dataSet.Push(TextVR(0x0008, 0x0018, "1.2.826.0.1.3680043.9.7.8.1"));
    dataSet.Push(TextVR(0x0010, 0x0010, "Test^Servers"));
    return requestor.WriteCommand(&command, UID(contextClass)) &&
           requestor.WriteDataSet(&dataSet, UID(contextClass));
}

// The ID of the presentation context proposed for the abstract syntax.
uint8_t ContextOf(PDU_Service& requestor, const char* sopClass) {
    return requestor.FindPresentationContext(UID(sopClass));
}

// The server function under test; StoreEchoOnAcceptedConnection stands for
// StoreEchoConnection on a connection that a scripted peer accepts and hands over.
using ServerFunction = int (*)();
constexpr ServerFunction StoreEchoOnAcceptedConnection = nullptr;

// The requestor of a test, made for the port of the server.
using RequestorOf = std::function<std::unique_ptr<ScriptedPeer>(const std::string& port)>;

// Runs the server on a free port while the requestor follows its script; the server's result.
int RunServerFor(ServerFunction server, const RequestorOf& requestorOf) {
    if (server) {
        const std::string port = FreePort();
        SetTextSetting(Port, port.c_str());
        const std::unique_ptr<ScriptedPeer> requestor = requestorOf(port);
        const int result = server();
        EXPECT_EQ(requestor->Finish(), "");
        return result;
    }
    std::atomic<int> result{-1};
    ScriptedPeer acceptor([&](PeerLink& link) { result = StoreEchoConnection(link.Release()); });
    EXPECT_EQ(requestorOf(acceptor.Port)->Finish(), "");
    acceptor.Finish();
    return result;
}

// The same with the scripted requestor following script on its association.
int RunServer(ServerFunction server, std::function<void(PDU_Service&)> script) {
    const std::vector<const char*> proposed = {Verification, CTImage, MRImage};
    return RunServerFor(server, [&](const std::string& port) {
        return std::make_unique<ScriptedPeer>(port, proposed, std::move(script));
    });
}

int IgnoreReport(int, const char*, uint32_t) {
    return 1;
}

// Keeps the library's connection notices off the console and restores the settings that the
// tests change.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorHandler = IgnoreReport; }
    void TearDown() override {
        ErrorHandler = nullptr;
        ResetSettings();
    }
};

// --- The echo server ----------------------------------------------------------------------

struct FirstMessage : NamedRow {
    uint16_t Field;
    const char* SOPClass;
    uint16_t MessageID;
    const char* Listing; // on standard error
};

class EchoServerTest : public ServerTest, public ::testing::WithParamInterface<FirstMessage> {};

// Whatever the first message, the answer is a C-ECHO-RSP made of its own elements, sent on the
// verification context; (0000,0110) becomes (0000,0120), and the data set of a C-STORE-RQ is
// never read.
TEST_P(EchoServerTest, AnswersTheFirstMessageAsEchoResponse) {
    const FirstMessage& message = GetParam();
    testing::internal::CaptureStderr();
    const int result = RunServer(EchoServer, [&](PDU_Service& requestor) {
        if (message.Field == CStoreRequest)
            ASSERT_TRUE(
                SendStore(requestor, message.SOPClass, message.SOPClass, message.MessageID));
        else
            ASSERT_TRUE(SendEcho(requestor, message.MessageID));

        DICOMCommandObject answer;
        ASSERT_TRUE(requestor.Read(&answer));
        EXPECT_EQ(requestor.PDataTF::ContextID, ContextOf(requestor, Verification));
        EXPECT_EQ(answer.GetUINT16(0x0000, 0x0100), 0x8030);
        EXPECT_EQ(answer.GetUINT16(0x0000, 0x0120), message.MessageID);
        EXPECT_EQ(answer.GetUINT16(0x0000, 0x0800),
                  message.Field == CStoreRequest ? 0x0102 : 0x0101);
        EXPECT_EQ(answer.GetUINT16(0x0000, 0x0900), 0);
        VR* sopClass = answer.GetVR(0x0000, 0x0002);
        ASSERT_NE(sopClass, nullptr);
        EXPECT_EQ(TextOf(sopClass), message.SOPClass);
        EXPECT_EQ(answer.GetVR(0x0000, 0x0110), nullptr);
        EXPECT_EQ(answer.GetVR(0x0000, 0x0700), nullptr);

        // The server then releases the association, and says it served one.
        DICOMCommandObject next;
        EXPECT_FALSE(requestor.Read(&next));
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message.Listing);
}

INSTANTIATE_TEST_SUITE_P(FirstMessages, EchoServerTest,
                         ::testing::Values(FirstMessage{"EchoRequest", CEchoRequest, Verification,
                                                        7,
                                                        "Object: (0000, 0000), 4 Length\n"
                                                        "Object: (0000, 0002), 18 Length\n"
                                                        "Object: (0000, 0100), 2 Length\n"
                                                        "Object: (0000, 0110), 2 Length\n"
                                                        "Object: (0000, 0800), 2 Length\n"
                                                        "Object: (0002, 0000), 4 Length\n"
                                                        "Object: (0002, 0010), 17 Length\n"},
                                           FirstMessage{"StoreRequest", CStoreRequest, CTImage, 9,
                                                        "Object: (0000, 0000), 4 Length\n"
                                                        "Object: (0000, 0002), 26 Length\n"
                                                        "Object: (0000, 0100), 2 Length\n"
                                                        "Object: (0000, 0110), 2 Length\n"
                                                        "Object: (0000, 0700), 2 Length\n"
                                                        "Object: (0000, 0800), 2 Length\n"
                                                        "Object: (0002, 0000), 4 Length\n"
                                                        "Object: (0002, 0010), 17 Length\n"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// An empty command field has no room for 0x8030: the answer's gets a value of its own.
TEST_F(ServerTest, EchoServerAnswersAnEmptyCommandField) {
    testing::internal::CaptureStderr();
    const int result = RunServer(EchoServer, [](PDU_Service& requestor) {
        DICOMCommandObject command;
        command.Push(TextVR(0x0000, 0x0002, Verification));
        command.Push(new VR(0x0000, 0x0100, 0, 0));
        command.Push(UInt16VR(0x0000, 0x0110, 3));
        ASSERT_TRUE(requestor.WriteCommand(&command, UID(Verification)));
        DICOMCommandObject answer;
        ASSERT_TRUE(requestor.Read(&answer));
        VR* field = answer.GetVR(0x0000, 0x0100);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->Length, 2u);
        EXPECT_EQ(answer.GetUINT16(0x0000, 0x0100), 0x8030);
        EXPECT_EQ(answer.GetUINT16(0x0000, 0x0120), 3);
        requestor.Close();
    });
    EXPECT_EQ(result, 1);
    testing::internal::GetCapturedStderr();
}

// A port held by another socket: each server says so once, with the port and the reason, marks
// the failure for the command line, and gives its designed result for no association.
TEST_F(ServerTest, PortThatCannotBeListenedOnIsReported) {
    const struct {
        const char* Name;
        int (*Server)();
        int Result;
    } servers[] = {{"EchoServer", EchoServer, 0},
                   {"StorageServer", StorageServer, 1},
                   {"StoreEchoServer", StoreEchoServer, 1},
                   {"StoreEchoListener", StoreEchoListener, 0}};
    for (const auto& server : servers) {
        const LoopbackListener holder;
        const std::string port = holder.PortText();
        SetTextSetting(Port, port.c_str());
        ServerListenFailed = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(server.Server(), server.Result) << server.Name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "unable to listen on port " + port + ": Address already in use\n")
            << server.Name;
        EXPECT_EQ(ServerListenFailed, 1) << server.Name;
    }
    ServerListenFailed = 0;
}

TEST_F(ServerTest, EchoServerWithoutAssociationGivesZero) {
    const std::string port = FreePort();
    SetTextSetting(Port, port.c_str());
    // A connection that closes before its association request.
    ScriptedPeer client(uint16_t(std::stoi(port)), {CloseConnection()});
    EXPECT_EQ(EchoServer(), 0);
    EXPECT_EQ(client.Finish(), "");
    // Listening worked: that is no failure to listen.
    EXPECT_EQ(ServerListenFailed, 0);
}

// --- The C-STORE-RSP ----------------------------------------------------------------------

struct StoreCase : NamedRow {
    int (*Server)();
    const char* Initiator; // the request's (0000,0200), none when null
    const char* Receiver;  // the request's (0000,0300), none when null
    uint16_t ExpectedInitiator;
    uint16_t ExpectedReceiver;
};

class StoreResponseTest : public ServerTest, public ::testing::WithParamInterface<StoreCase> {};

// Message ID twice, (0000,0200) and (0000,0300) as 16-bit numbers (0 when absent, one byte for
// a value of length 1), priority 0, no data set, status 0, and nothing else: no SOP class, no
// SOP instance.
TEST_P(StoreResponseTest, IsBuiltFromTheRequest) {
    const StoreCase& store = GetParam();
    const int result = RunServer(store.Server, [&](PDU_Service& requestor) {
        ASSERT_TRUE(SendStore(requestor, CTImage, CTImage, 0x1234, [&](DICOMObject& command) {
            if (store.Initiator) command.Push(TextVR(0x0000, 0x0200, store.Initiator));
            if (store.Receiver) command.Push(TextVR(0x0000, 0x0300, store.Receiver));
        }));

        DICOMCommandObject response;
        ASSERT_TRUE(requestor.Read(&response));
        EXPECT_EQ(requestor.PDataTF::ContextID, ContextOf(requestor, CTImage));
        const std::pair<uint16_t, uint16_t> expected[] = {
            {0x0100, 0x8001},
            {0x0110, 0x1234},
            {0x0120, 0x1234},
            {0x0200, store.ExpectedInitiator},
            {0x0300, store.ExpectedReceiver},
            {0x0700, 0x0000},
            {0x0800, 0x0101},
            {0x0900, 0x0000},
        };
        for (const auto& [element, value] : expected) {
            VR* vr = response.GetVR(0x0000, element);
            ASSERT_NE(vr, nullptr) << std::hex << element;
            EXPECT_EQ(vr->Length, 2u) << std::hex << element;
            EXPECT_EQ(response.GetUINT16(0x0000, element), value) << std::hex << element;
        }
        int count = 0;
        while (VR* vr = response.Pop()) {
            count += vr->Group == 0x0000 && vr->Element != 0x0000;
            delete vr;
        }
        EXPECT_EQ(count, 8);
        requestor.Close();
    });
    EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, StoreResponseTest,
    ::testing::Values(
        StoreCase{"StorageWithoutOriginators", StorageServer, nullptr, nullptr, 0, 0},
        StoreCase{"StorageWithOriginators", StorageServer, "AB", "\x07", 0x4241, 7},
        StoreCase{"StoreEchoWithoutOriginators", StoreEchoServer, nullptr, nullptr, 0, 0},
        StoreCase{"StoreEchoWithOriginators", StoreEchoServer, "ABCDEF", "\x01\x02", 0x4241,
                  0x0201},
        StoreCase{"ConnectionWithOriginators", StoreEchoOnAcceptedConnection, "AB", "", 0x4241, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// -ss answers stores only: a C-ECHO-RQ ends the association without a response.
TEST_F(ServerTest, StorageServerEndsWithoutResponseOnEcho) {
    const int result = RunServer(StorageServer, [](PDU_Service& requestor) {
        ASSERT_TRUE(SendStore(requestor, MRImage, MRImage, 3));
        DICOMCommandObject response;
        ASSERT_TRUE(requestor.Read(&response));
        EXPECT_EQ(response.GetUINT16(0x0000, 0x0120), 3);

        ASSERT_TRUE(SendEcho(requestor, 5));
        DICOMCommandObject none;
        EXPECT_FALSE(requestor.Read(&none)); // the server's A-RELEASE-RQ, not a response
    });
    EXPECT_EQ(result, 0);
}

// --- Release -----------------------------------------------------------------------------

struct ReleaseCase : NamedRow {
    ServerFunction Server;
    int Result;
};

class ReleaseTest : public ServerTest, public ::testing::WithParamInterface<ReleaseCase> {};

// A requestor that releases the association gets the A-RELEASE-RP and nothing after it: no
// answer to a message it never sent, no release request of the server's own.
TEST_P(ReleaseTest, NothingFollowsTheReleaseAnswer) {
    const std::vector<Step> script = {
        SendBytes(RequestPDU(ProposedContextItem(1, Verification, {TestUID::ImplicitLittle}))),
        ExpectBytes(AcceptPDU(AnswerItem(1, 0, TestUID::ImplicitLittle))),
        SendBytes(ReleaseRQPDU),
        ExpectBytes(ReleaseRPPDU),
        ExpectQuiet(200),
        CloseConnection()};
    EXPECT_EQ(RunServerFor(GetParam().Server,
                           [&](const std::string& port) {
                               return std::make_unique<ScriptedPeer>(uint16_t(std::stoi(port)),
                                                                     script);
                           }),
              GetParam().Result);
}

INSTANTIATE_TEST_SUITE_P(Servers, ReleaseTest,
                         ::testing::Values(ReleaseCase{"EchoServer", EchoServer, 1},
                                           ReleaseCase{"StorageServer", StorageServer, 0},
                                           ReleaseCase{"StoreEchoServer", StoreEchoServer, 0},
                                           ReleaseCase{"StoreEchoConnection",
                                                       StoreEchoOnAcceptedConnection, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- The store-and-echo servers -----------------------------------------------------------

struct StoreEchoCase : NamedRow {
    int (*Server)();
};

class StoreEchoTest : public ServerTest, public ::testing::WithParamInterface<StoreEchoCase> {
protected:
    // The server of the row serves the client's script, which releases the association.
    void Serve(const std::function<void(PDU_Service&)>& script) {
        EXPECT_EQ(RunServer(GetParam().Server,
                            [&](PDU_Service& client) {
                                script(client);
                                client.Close();
                            }),
                  0);
    }
};

// The next response: its command field, message ID responded to and context.
void ExpectResponse(PDU_Service& client, uint16_t field, uint16_t messageID,
                    const char* contextClass) {
    DICOMCommandObject response;
    ASSERT_TRUE(client.Read(&response));
    EXPECT_EQ(response.GetUINT16(0x0000, 0x0100), field);
    EXPECT_EQ(response.GetUINT16(0x0000, 0x0120), messageID);
    EXPECT_EQ(client.PDataTF::ContextID, ContextOf(client, contextClass));
}

// A store whose data set has no SOP class is answered under the abstract syntax of the
// previous answer on the association: none at first (no response), then verification after an
// echo, then the storage class of a store that named one.
TEST_P(StoreEchoTest, AnswerSyntaxCarriesOver) {
    Serve([](PDU_Service& client) {
        ASSERT_TRUE(SendStore(client, CTImage, nullptr, 11)); // no previous answer: no response
        ASSERT_TRUE(SendEcho(client, 13));
        ExpectResponse(client, 0x8030, 13, Verification);
        ASSERT_TRUE(SendStore(client, CTImage, nullptr, 15));
        ExpectResponse(client, 0x8001, 15, Verification);
        ASSERT_TRUE(SendStore(client, MRImage, MRImage, 17));
        ExpectResponse(client, 0x8001, 17, MRImage);
        ASSERT_TRUE(SendStore(client, CTImage, nullptr, 19));
        ExpectResponse(client, 0x8001, 19, MRImage);
    });
}

// Commands other than store and echo get no response; the association goes on.
TEST_P(StoreEchoTest, OtherCommandsGetNoResponse) {
    Serve([](PDU_Service& client) {
        DICOMCommandObject find;
        Request(find, CTImage, CFindRequest, 21);
        ASSERT_TRUE(client.WriteCommand(&find, UID(CTImage)));
        ASSERT_TRUE(SendEcho(client, 23));
        ExpectResponse(client, 0x8030, 23, Verification);
    });
}

// Each echo answer holds only the elements of its own request.
TEST_P(StoreEchoTest, EchoAnswersAreBuiltAfresh) {
    Serve([](PDU_Service& client) {
        for (uint16_t id : {31, 33}) {
            DICOMCommandObject echo;
            Request(echo, Verification, CEchoRequest, id);
            echo.Push(UInt16VR(0x0000, 0x0700, 0)); // deleted from the answer
            ASSERT_TRUE(client.WriteCommand(&echo, UID(Verification)));
            DICOMCommandObject answer;
            ASSERT_TRUE(client.Read(&answer));
            EXPECT_EQ(answer.GetUINT16(0x0000, 0x0120), id);
            int elements = 0;
            while (VR* vr = answer.Pop()) {
                elements += vr->Group == 0x0000 && vr->Element != 0x0000;
                delete vr;
            }
            EXPECT_EQ(elements, 5); // 0002, 0100, 0120, 0800, 0900
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Servers, StoreEchoTest,
                         ::testing::Values(StoreEchoCase{"StoreEchoServer", StoreEchoServer},
                                           StoreEchoCase{"StoreEchoConnection",
                                                         StoreEchoOnAcceptedConnection}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- Discarding data sets -----------------------------------------------------------------

// With ThreadedStoreSink the data sets go to discard threads; the answers still come, and a
// data set nested as deep as the parser goes is deleted within the thread's small stack.
TEST_F(ServerTest, DiscardThreadsDeleteNestedDataSets) {
    ThreadedStoreSink = 1;
    const int result = RunServer(StoreEchoServer, [](PDU_Service& requestor) {
        for (uint16_t id = 41; id < 61; id += 2) {
            DICOMCommandObject command;
            Request(command, CTImage, CStoreRequest, id);
            std::unique_ptr<DICOMDataObject> dataSet(Nested(60));
            dataSet->Push(TextVR(0x0008, 0x0016, CTImage));
            ASSERT_TRUE(requestor.WriteCommand(&command, UID(CTImage)));
            ASSERT_TRUE(requestor.WriteDataSet(dataSet.get(), UID(CTImage)));
            DICOMCommandObject response;
            ASSERT_TRUE(requestor.Read(&response));
            EXPECT_EQ(response.GetUINT16(0x0000, 0x0120), id);
            EXPECT_EQ(response.GetUINT16(0x0000, 0x0900), 0);
        }
        requestor.Close();
    });
    EXPECT_EQ(result, 0);
}

} // namespace
