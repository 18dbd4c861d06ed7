#include <gtest/gtest.h>

#include <ostream>

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "app/Settings.h"
#include "app/TestServers.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/net/Socket.h"
#include "dicom/object/ReportError.h"
#include "support/DimseBytes.h"
#include "support/FreePort.h"
#include "support/PDUBytes.h"
#include "support/PeerLink.h"
#include "support/ReportLog.h"

// The test servers driven over loopback by an in-process requestor: each server function runs
// in a thread of its own, on a free port in Port.

namespace {

const char Verification[] = "1.2.840.10008.1.1";
const char CTImage[] = "1.2.840.10008.5.1.4.1.1.2";
const char MRImage[] = "1.2.840.10008.5.1.4.1.1.4";
const char ApplicationContext[] = "1.2.840.10008.3.1.1.1";

constexpr uint16_t CStoreRequest = 0x0001;
constexpr uint16_t CFindRequest = 0x0020;
constexpr uint16_t CEchoRequest = 0x0030;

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
    command.Push(TextVR(0x0000, 0x0002, sopClass));
    command.Push(UInt16VR(0x0000, 0x0100, field));
    command.Push(UInt16VR(0x0000, 0x0110, messageID));
    command.Push(UInt16VR(0x0000, 0x0800, field == CStoreRequest ? 0x0102 : 0x0101));
    if (field == CStoreRequest) command.Push(UInt16VR(0x0000, 0x0700, 0x0000));
}

// The requestor: proposes verification and two storage classes, implicit VR little endian.
class Requestor : public PDU_Service {
public:
    Requestor() {
        Connection.ReadTimeout = 30;
        SetApplicationContext(UID(ApplicationContext));
        for (const char* sopClass : {Verification, CTImage, MRImage})
            ProposeAbstractSyntax(UID(sopClass));
    }

    // The server thread may not listen yet: connection attempts are repeated for a while.
    bool ConnectTo(const std::string& port) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (Connect("127.0.0.1", port.c_str())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    bool SendEcho(uint16_t messageID) {
        DICOMCommandObject command;
        Request(command, Verification, CEchoRequest, messageID);
        return WriteCommand(&command, UID(Verification));
    }

    // A C-STORE-RQ and its data set; the data set names sopClass in (0008,0016) unless it is
    // null. The request's extra elements come from addToCommand.
    bool SendStore(const char* contextClass, const char* sopClass, uint16_t messageID,
                   const std::function<void(DICOMObject&)>& addToCommand = nullptr) {
        DICOMCommandObject command;
        Request(command, contextClass, CStoreRequest, messageID);
        if (addToCommand) addToCommand(command);
        DICOMDataObject dataSet;
        if (sopClass) dataSet.Push(TextVR(0x0008, 0x0016, sopClass));
        dataSet.Push(TextVR(0x0008, 0x0018, "1.2.826.0.1.3680043.9.7.8.1"));
        dataSet.Push(TextVR(0x0010, 0x0010, "Test^Servers"));
        return WriteCommand(&command, UID(contextClass)) &&
               WriteDataSet(&dataSet, UID(contextClass));
    }

    // The ID of the presentation context proposed for the abstract syntax.
    uint8_t ContextOf(const char* sopClass) { return FindPresentationContext(UID(sopClass)); }
};

// Runs one server function on a free port in a thread and keeps its result.
class ServerThread {
public:
    explicit ServerThread(int (*server)()) : PortText(FreePort()) {
        SetTextSetting(Port, PortText.c_str());
        Thread = std::thread([this, server] { Result = server(); });
    }
    ~ServerThread() { Join(); }

    int Join() {
        if (Thread.joinable()) Thread.join();
        return Result;
    }

    std::string PortText;
    int Result = -1;

private:
    std::thread Thread;
};

// StoreEchoConnection on the first connection accepted on the server's port.
int AcceptAndServeOne() {
    Socket listener;
    if (!listener.Listen(Port) || !listener.Accept()) return -1;
    return StoreEchoConnection(listener.Release());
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

struct FirstMessage {
    const char* Name;
    uint16_t Field;
    const char* SOPClass;
    uint16_t MessageID;
    const char* Listing; // on standard error
};

// A failing case reads as its row.
void PrintTo(const FirstMessage& row, std::ostream* out) {
    *out << row.Name;
}

class EchoServerTest : public ServerTest, public ::testing::WithParamInterface<FirstMessage> {};

// Whatever the first message, the answer is a C-ECHO-RSP made of its own elements, sent on the
// verification context; (0000,0110) becomes (0000,0120), and the data set of a C-STORE-RQ is
// never read.
TEST_P(EchoServerTest, AnswersTheFirstMessageAsEchoResponse) {
    const FirstMessage& message = GetParam();
    testing::internal::CaptureStderr();
    ServerThread server(EchoServer);
    Requestor requestor;
    ASSERT_TRUE(requestor.ConnectTo(server.PortText));
    if (message.Field == CStoreRequest)
        ASSERT_TRUE(requestor.SendStore(message.SOPClass, message.SOPClass, message.MessageID));
    else
        ASSERT_TRUE(requestor.SendEcho(message.MessageID));

    DICOMCommandObject answer;
    ASSERT_TRUE(requestor.Read(&answer));
    EXPECT_EQ(requestor.PDataTF::ContextID, requestor.ContextOf(Verification));
    EXPECT_EQ(answer.GetUINT16(0x0000, 0x0100), 0x8030);
    EXPECT_EQ(answer.GetUINT16(0x0000, 0x0120), message.MessageID);
    EXPECT_EQ(answer.GetUINT16(0x0000, 0x0800), message.Field == CStoreRequest ? 0x0102 : 0x0101);
    EXPECT_EQ(answer.GetUINT16(0x0000, 0x0900), 0);
    VR* sopClass = answer.GetVR(0x0000, 0x0002);
    ASSERT_NE(sopClass, nullptr);
    EXPECT_EQ(TextOf(sopClass), message.SOPClass);
    EXPECT_EQ(answer.GetVR(0x0000, 0x0110), nullptr);
    EXPECT_EQ(answer.GetVR(0x0000, 0x0700), nullptr);

    // The server then releases the association, and says it served one.
    DICOMCommandObject next;
    EXPECT_FALSE(requestor.Read(&next));
    EXPECT_EQ(server.Join(), 1);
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
    ServerThread server(EchoServer);
    Requestor requestor;
    ASSERT_TRUE(requestor.ConnectTo(server.PortText));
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
    EXPECT_EQ(server.Join(), 1);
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
        Socket holder;
        std::string port;
        for (int attempt = 0; attempt < 20 && port.empty(); ++attempt) {
            port = FreePort();
            if (!holder.Listen(port.c_str())) port.clear();
        }
        ASSERT_FALSE(port.empty());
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
    ServerThread server(EchoServer);
    // A connection that closes before its association request.
    Socket client;
    for (int attempt = 0; attempt < 1000 && !client.Open("127.0.0.1", server.PortText.c_str());
         ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(client.Connected);
    client.Close();
    EXPECT_EQ(server.Join(), 0);
    // Listening worked: that is no failure to listen.
    EXPECT_EQ(ServerListenFailed, 0);
}

// --- The C-STORE-RSP ----------------------------------------------------------------------

struct StoreCase {
    const char* Name;
    int (*Server)();
    const char* Initiator; // the request's (0000,0200), none when null
    const char* Receiver;  // the request's (0000,0300), none when null
    uint16_t ExpectedInitiator;
    uint16_t ExpectedReceiver;
};

// A failing case reads as its row.
void PrintTo(const StoreCase& row, std::ostream* out) {
    *out << row.Name;
}

class StoreResponseTest : public ServerTest, public ::testing::WithParamInterface<StoreCase> {};

// Message ID twice, (0000,0200) and (0000,0300) as 16-bit numbers (0 when absent, one byte for
// a value of length 1), priority 0, no data set, status 0, and nothing else: no SOP class, no
// SOP instance.
TEST_P(StoreResponseTest, IsBuiltFromTheRequest) {
    const StoreCase& store = GetParam();
    ServerThread server(store.Server);
    Requestor requestor;
    ASSERT_TRUE(requestor.ConnectTo(server.PortText));
    ASSERT_TRUE(requestor.SendStore(CTImage, CTImage, 0x1234, [&](DICOMObject& command) {
        if (store.Initiator) command.Push(TextVR(0x0000, 0x0200, store.Initiator));
        if (store.Receiver) command.Push(TextVR(0x0000, 0x0300, store.Receiver));
    }));

    DICOMCommandObject response;
    ASSERT_TRUE(requestor.Read(&response));
    EXPECT_EQ(requestor.PDataTF::ContextID, requestor.ContextOf(CTImage));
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
    EXPECT_EQ(server.Join(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, StoreResponseTest,
    ::testing::Values(
        StoreCase{"StorageWithoutOriginators", StorageServer, nullptr, nullptr, 0, 0},
        StoreCase{"StorageWithOriginators", StorageServer, "AB", "\x07", 0x4241, 7},
        StoreCase{"StoreEchoWithoutOriginators", StoreEchoServer, nullptr, nullptr, 0, 0},
        StoreCase{"StoreEchoWithOriginators", StoreEchoServer, "ABCDEF", "\x01\x02", 0x4241,
                  0x0201},
        StoreCase{"ConnectionWithOriginators", AcceptAndServeOne, "AB", "", 0x4241, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// -ss answers stores only: a C-ECHO-RQ ends the association without a response.
TEST_F(ServerTest, StorageServerEndsWithoutResponseOnEcho) {
    ServerThread server(StorageServer);
    Requestor requestor;
    ASSERT_TRUE(requestor.ConnectTo(server.PortText));
    ASSERT_TRUE(requestor.SendStore(MRImage, MRImage, 3));
    DICOMCommandObject response;
    ASSERT_TRUE(requestor.Read(&response));
    EXPECT_EQ(response.GetUINT16(0x0000, 0x0120), 3);

    ASSERT_TRUE(requestor.SendEcho(5));
    DICOMCommandObject none;
    EXPECT_FALSE(requestor.Read(&none)); // the server's A-RELEASE-RQ, not a response
    EXPECT_EQ(server.Join(), 0);
}

// --- The store-and-echo servers -----------------------------------------------------------

struct StoreEchoCase {
    const char* Name;
    int (*Server)();
};

// A failing case reads as its row.
void PrintTo(const StoreEchoCase& row, std::ostream* out) {
    *out << row.Name;
}

class StoreEchoTest : public ServerTest, public ::testing::WithParamInterface<StoreEchoCase> {
protected:
    void SetUp() override {
        Server = std::make_unique<ServerThread>(GetParam().Server);
        ASSERT_TRUE(Client.ConnectTo(Server->PortText));
    }
    void TearDown() override {
        Client.Close();
        EXPECT_EQ(Server->Join(), 0);
        ServerTest::TearDown();
    }

    // The next response: its command field, message ID responded to and context.
    void ExpectResponse(uint16_t field, uint16_t messageID, const char* contextClass) {
        DICOMCommandObject response;
        ASSERT_TRUE(Client.Read(&response));
        EXPECT_EQ(response.GetUINT16(0x0000, 0x0100), field);
        EXPECT_EQ(response.GetUINT16(0x0000, 0x0120), messageID);
        EXPECT_EQ(Client.PDataTF::ContextID, Client.ContextOf(contextClass));
    }

    std::unique_ptr<ServerThread> Server;
    Requestor Client;
};

// A store whose data set has no SOP class is answered under the abstract syntax of the
// previous answer on the association: none at first (no response), then verification after an
// echo, then the storage class of a store that named one.
TEST_P(StoreEchoTest, AnswerSyntaxCarriesOver) {
    ASSERT_TRUE(Client.SendStore(CTImage, nullptr, 11)); // no previous answer: no response
    ASSERT_TRUE(Client.SendEcho(13));
    ExpectResponse(0x8030, 13, Verification);
    ASSERT_TRUE(Client.SendStore(CTImage, nullptr, 15));
    ExpectResponse(0x8001, 15, Verification);
    ASSERT_TRUE(Client.SendStore(MRImage, MRImage, 17));
    ExpectResponse(0x8001, 17, MRImage);
    ASSERT_TRUE(Client.SendStore(CTImage, nullptr, 19));
    ExpectResponse(0x8001, 19, MRImage);
}

// Commands other than store and echo get no response; the association goes on.
TEST_P(StoreEchoTest, OtherCommandsGetNoResponse) {
    DICOMCommandObject find;
    Request(find, CTImage, CFindRequest, 21);
    ASSERT_TRUE(Client.WriteCommand(&find, UID(CTImage)));
    ASSERT_TRUE(Client.SendEcho(23));
    ExpectResponse(0x8030, 23, Verification);
}

// Each echo answer holds only the elements of its own request.
TEST_P(StoreEchoTest, EchoAnswersAreBuiltAfresh) {
    for (uint16_t id : {31, 33}) {
        DICOMCommandObject echo;
        Request(echo, Verification, CEchoRequest, id);
        echo.Push(UInt16VR(0x0000, 0x0700, 0)); // deleted from the answer
        ASSERT_TRUE(Client.WriteCommand(&echo, UID(Verification)));
        DICOMCommandObject answer;
        ASSERT_TRUE(Client.Read(&answer));
        EXPECT_EQ(answer.GetUINT16(0x0000, 0x0120), id);
        int elements = 0;
        while (VR* vr = answer.Pop()) {
            elements += vr->Group == 0x0000 && vr->Element != 0x0000;
            delete vr;
        }
        EXPECT_EQ(elements, 5); // 0002, 0100, 0120, 0800, 0900
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, StoreEchoTest,
                         ::testing::Values(StoreEchoCase{"StoreEchoServer", StoreEchoServer},
                                           StoreEchoCase{"StoreEchoConnection", AcceptAndServeOne}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- Discarding data sets -----------------------------------------------------------------

// With ThreadedStoreSink the data sets go to discard threads; the answers still come, and a
// data set nested as deep as the parser goes is deleted within the thread's small stack.
TEST_F(ServerTest, DiscardThreadsDeleteNestedDataSets) {
    ThreadedStoreSink = 1;
    ServerThread server(StoreEchoServer);
    Requestor requestor;
    ASSERT_TRUE(requestor.ConnectTo(server.PortText));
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
    EXPECT_EQ(server.Join(), 0);
}

} // namespace
