// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dicom/net/AAssociateRQ.h"
#include "dicom/net/ConnectionWatch.h"
#include "dicom/net/PDataTF.h"
#include "dicom/net/Socket.h"
#include "dicom/object/ReportError.h"
#include "support/Bytes.h"
#include "support/FreePort.h"
#include "support/PDUBytes.h"
#include "support/RawConnection.h"
#include "support/ScriptedBuffer.h"
#include "support/SocketStream.h"

namespace {

// Listens on a free port (another process may take one between the look-up and the bind,
// hence the retries); the port text, empty when none could be had.
std::string ListenOnFreePort(Socket& server) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string port = FreePort();
        if (server.Listen(port.c_str())) return port;
    }
    return "";
}

// A server and a client connected to it over loopback.
struct Connection {
    Socket Server;
    Socket Client;
    std::string Port;

    Connection() {
        Port = ListenOnFreePort(Server);
        EXPECT_FALSE(Port.empty());
        EXPECT_EQ(Client.Open("127.0.0.1", Port.c_str()), 1);
        EXPECT_EQ(Server.Accept(), 1);
    }
};

struct Report {
    int Level;
    std::string Format;
    uint32_t Value;
};
std::vector<Report> Reports;

int Record(int level, const char* format, uint32_t value) {
    Reports.push_back({level, format, value});
    return 1;
}

class SocketTest : public testing::Test {
protected:
    void SetUp() override {
        Reports.clear();
        ErrorHandler = Record;
    }
    void TearDown() override { ErrorHandler = nullptr; }
};

TEST_F(SocketTest, AcceptReportsThePeerAndBytesFlowBothWays) {
    Connection link;
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0].Level, 3);
    EXPECT_EQ(Reports[0].Format, "Connected by address: %08x");
    EXPECT_EQ(Reports[0].Value, 0x0100007Fu);
    EXPECT_EQ(link.Server.Connected, 1);
    EXPECT_EQ(link.Server.Listening, 1);

    EXPECT_EQ(link.Server.Poll(), 0);
    EXPECT_EQ(link.Client.SendBytes("hello", 5), 1);
    char received[16] = {};
    EXPECT_EQ(link.Server.ReadBytes(received, sizeof received), 5);
    EXPECT_STREQ(received, "hello");
    EXPECT_EQ(link.Server.SendBytes("back", 4), 1);
    EXPECT_EQ(link.Client.ReadBytes(received, sizeof received), 4);
    EXPECT_EQ(link.Client.Poll(), 0);
}

TEST_F(SocketTest, HostNameGoesThroughTheResolver) {
    Socket server;
    const std::string port = ListenOnFreePort(server);
    Socket client;
    EXPECT_EQ(client.Open("localhost", port.c_str()), 1);
    EXPECT_EQ(client.HostAddress, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(client.Open("127.0.0.1", port.c_str()), 1);
    EXPECT_EQ(client.HostAddress, htonl(INADDR_LOOPBACK));
}

TEST_F(SocketTest, PortTextsResolveAsNumbersOrServiceNames) {
    struct Case {
        const char* Text;
        uint16_t Port;
    } cases[] = {{"104", 104}, {"65640", 104}, {"echo", 7}};
    for (const Case& c : cases) {
        Socket client;
        client.Open("127.0.0.1", c.Text);
        EXPECT_EQ(client.ServicePort, htons(c.Port)) << c.Text;
    }
}

TEST_F(SocketTest, PortTextsThatNameNoServiceFail) {
    for (const char* text : {"0", "no-such-service"}) {
        Socket socket;
        socket.ServicePort = 0xABCD;
        EXPECT_EQ(socket.Open("127.0.0.1", text), 0) << text;
        EXPECT_EQ(socket.ServicePort, 0xABCD) << text;
        EXPECT_EQ(socket.Listen(text), 0) << text;
        EXPECT_EQ(socket.Listening, 0) << text;
        EXPECT_EQ(socket.ListenError, EINVAL) << text;
    }
}

TEST_F(SocketTest, FailedOpenLeavesItIdleAndReadyForAnother) {
    Socket server;
    const std::string port = ListenOnFreePort(server);
    Socket client;
    const std::string closedPort = FreePort();
    EXPECT_EQ(client.Open("127.0.0.1", closedPort.c_str()), 0);
    EXPECT_EQ(client.Connected, 0);
    EXPECT_EQ(client.ConnectionHandle, 0);
    EXPECT_EQ(client.Open("127.0.0.1", port.c_str()), 1);
}

TEST_F(SocketTest, SecondListenerOnTheSamePortIsRefused) {
    Socket first;
    const std::string port = ListenOnFreePort(first);
    EXPECT_EQ(first.ListenError, 0);
    Socket second;
    EXPECT_EQ(second.Listen(port.c_str()), 0);
    EXPECT_EQ(second.ListeningHandle, 0);
    EXPECT_EQ(second.ListenError, EADDRINUSE);
    // The reason goes with the failure it explains.
    first.Close();
    EXPECT_EQ(second.Listen(port.c_str()), 1);
    EXPECT_EQ(second.ListenError, 0);
}

// A listener given a backlog holds that many connections completed before it accepts any: a
// crowd of clients arriving at once each connects at the first attempt, instead of waiting
// for the system to retry a SYN dropped from a full queue.
TEST_F(SocketTest, ListenerWithABacklogHoldsACrowdThatArrivesAtOnce) {
    Socket server;
    std::string port;
    for (int attempt = 0; attempt < 20 && port.empty(); ++attempt) {
        port = FreePort();
        if (!server.Listen(port.c_str(), 64)) port.clear();
    }
    ASSERT_FALSE(port.empty());
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(std::make_unique<RawConnection>());
        ASSERT_TRUE(clients.back()->StartConnect(uint16_t(std::stoi(port))));
    }
    // Nothing is accepted; a connection left out would stay unconnected.
    bool connected = true;
    for (const auto& client : clients)
        connected = connected && client->ConnectedWithin(5000);
    EXPECT_TRUE(connected);
}

TEST_F(SocketTest, PeerThatClosesLeavesTheSocketIdle) {
    Connection link;
    link.Client.Close();
    char data[8];
    EXPECT_EQ(link.Server.ReadBytes(data, sizeof data), -1);
    EXPECT_EQ(link.Server.Connected, 0);
    EXPECT_EQ(link.Server.Listening, 0);
    EXPECT_EQ(link.Server.ConnectionHandle, 0);
}

// Polling with a time-out of 0 keeps the connection; a peer silent for a whole non-zero
// time-out has gone: the connection is closed, so that nothing waits for that peer again.
TEST_F(SocketTest, SilentPeerTimesOutAndIsLetGo) {
    Connection link;
    char data[8];
    link.Server.ReadTimeout = 0;
    EXPECT_EQ(link.Server.ReadBytes(data, sizeof data), 0);
    EXPECT_EQ(link.Server.Connected, 1);
    link.Client.SendBytes("x", 1);
    link.Server.ReadTimeout = 300;
    EXPECT_EQ(link.Server.ReadBytes(data, sizeof data), 1);
    link.Server.ReadTimeout = 1;
    EXPECT_EQ(link.Server.ReadBytes(data, sizeof data), -1);
    EXPECT_EQ(link.Server.Connected, 0);
    EXPECT_EQ(link.Server.ConnectionHandle, 0);
    EXPECT_EQ(link.Server.Listening, 1);
    EXPECT_EQ(link.Server.SendBytes("x", 1), 0);
}

TEST_F(SocketTest, IdleSocketSendsNothingAndReadsEnd) {
    Socket idle;
    char data[8];
    EXPECT_EQ(idle.ReadTimeout, 300);
    EXPECT_EQ(idle.SendBytes("x", 1), 0);
    EXPECT_EQ(idle.Poll(), 0);
    EXPECT_EQ(idle.ReadBytes(data, sizeof data), -1);
    EXPECT_EQ(idle.Accept(), 0);
}

TEST_F(SocketTest, EveryLiveInstanceCountsAsOneUser) {
    const uint16_t before = Socket::UserCount;
    {
        Socket first;
        Socket second;
        EXPECT_EQ(Socket::UserCount, before + 2);
    }
    EXPECT_EQ(Socket::UserCount, before);
}

// Sends gathered (an association PDU's items) stay with the system until gathering ends, then
// reach the peer together, in order.
TEST_F(SocketTest, GatheredSendsLeaveTogether) {
    Connection link;
    link.Client.GatherSends(true);
    EXPECT_EQ(link.Client.SendBytes("ab", 2), 1);
    EXPECT_EQ(link.Client.SendBytes("cd", 2), 1);
    EXPECT_EQ(link.Server.Poll(), 0);
    link.Client.GatherSends(false);
    char data[8] = {};
    EXPECT_EQ(link.Server.ReadBytes(data, sizeof data), 4);
    EXPECT_STREQ(data, "abcd");
}

// More pieces than one system call takes, empty ones among them, and more bytes than the
// connection holds at once (so that sends are partial while the peer reads): they arrive joined,
// in order.
TEST_F(SocketTest, PiecesArriveJoinedInOrder) {
    Connection link;
    Bytes joined;
    std::vector<Bytes> parts;
    for (uint32_t i = 0; i < 300; ++i) {
        Bytes part(i % 7 == 0 ? 0 : (i * 7919) % 20000 + 1);
        for (size_t j = 0; j < part.size(); ++j)
            part[j] = uint8_t(i + j);
        joined.insert(joined.end(), part.begin(), part.end());
        parts.push_back(std::move(part));
    }
    std::vector<BufferPiece> pieces;
    for (const Bytes& part : parts)
        pieces.push_back({part.data(), uint32_t(part.size())});
    Bytes received(joined.size());
    std::thread reader([&] {
        for (size_t at = 0; at < received.size();) {
            const int32_t got =
                link.Server.ReadBytes(received.data() + at, int32_t(received.size() - at));
            if (got <= 0) return;
            at += size_t(got);
        }
    });
    EXPECT_EQ(link.Client.SendPieces(pieces.data(), uint32_t(pieces.size())), 1);
    reader.join();
    EXPECT_TRUE(received == joined);
}

// The first sends may still be taken by the system before the peer's reset arrives; the first
// that fails breaks the connection for good, without ending the process.
TEST_F(SocketTest, SendingToAVanishedPeerFailsAndBreaksTheConnection) {
    Connection link;
    link.Server.Close();
    const Bytes block(65536, 0x55);
    int failedAt = -1;
    for (int i = 0; i < 20; ++i) {
        const int32_t sent = link.Client.SendBytes(block.data(), uint32_t(block.size()));
        if (failedAt >= 0) {
            EXPECT_EQ(sent, 0) << "send " << i << " after a failed one";
        }
        if (sent == 0 && failedAt < 0) failedAt = i;
    }
    ASSERT_GE(failedAt, 0) << "every send to the vanished peer counted as delivered";
    EXPECT_EQ(link.Client.Connected, 0);
    EXPECT_EQ(link.Client.ConnectionHandle, 0);
    char data[8];
    EXPECT_EQ(link.Client.ReadBytes(data, sizeof data), -1);
    EXPECT_EQ(link.Client.Poll(), 0);
}

// A send from a mapping whose file was cut short fails (EFAULT from the system, no signal) and
// resets the connection: the peer is not left to take what came as all there was.
TEST_F(SocketTest, SendFromBytesThatAreGoneResetsTheConnection) {
    Connection link;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const Bytes pages(4 * page, 0x44);
    ASSERT_EQ(std::fwrite(pages.data(), 1, pages.size(), file), pages.size());
    std::fflush(file);
    void* mapped = mmap(nullptr, pages.size(), PROT_READ, MAP_PRIVATE, fileno(file), 0);
    ASSERT_NE(mapped, MAP_FAILED);
    ASSERT_EQ(ftruncate(fileno(file), off_t(page)), 0);
    EXPECT_EQ(link.Server.SendBytes(mapped, uint32_t(pages.size())), 0);
    EXPECT_EQ(link.Server.Connected, 0);
    EXPECT_EQ(ErrorAtTheEnd(link.Client.ConnectionHandle, 5), ECONNRESET);
    munmap(mapped, pages.size());
    std::fclose(file);
}

TEST_F(SocketTest, ConnectionTakenOutOfTheListenerOutlivesIt) {
    Connection link;
    Socket adopted;
    adopted.Adopt(link.Server.Release());
    EXPECT_EQ(link.Server.ConnectionHandle, 0);
    EXPECT_EQ(link.Server.Connected, 0);
    link.Server.Close();
    link.Client.SendBytes("still here", 10);
    char data[16] = {};
    EXPECT_EQ(adopted.ReadBytes(data, sizeof data), 10);
}

// The time-out a read gives a connection stays with that connection: a Socket that adopts a
// new one under a handle number used before still lets a silent peer go (the peer's late byte
// would end the read otherwise).
TEST_F(SocketTest, ConnectionAdoptedUnderAReusedNumberTimesOutToo) {
    int first[2];
    ASSERT_TRUE(ConnectedPair(first));
    Socket reader;
    reader.ReadTimeout = 1;
    reader.Adopt(first[0]);
    ASSERT_EQ(write(first[1], "x", 1), 1);
    char data[8];
    EXPECT_EQ(reader.ReadBytes(data, sizeof data), 1);
    const int number = first[0];
    reader.Close();
    close(first[1]);
    int second[2];
    ASSERT_TRUE(ConnectedPair(second));
    if (second[0] != number) {
        ASSERT_EQ(dup2(second[0], number), number);
        close(second[0]);
    }
    reader.Adopt(number);
    std::thread late([&] {
        sleep(3);
        SendAll(second[1], reinterpret_cast<const uint8_t*>("y"), 1);
    });
    EXPECT_EQ(reader.ReadBytes(data, sizeof data), -1);
    EXPECT_EQ(reader.Connected, 0);
    late.join();
    close(second[1]);
}

TEST_F(SocketTest, PeerVanishingInsideAPDUFailsTheRead) {
    const Bytes pdata = PDataBytes({PDV(1, 0x03, Counting(5000))});
    const Bytes request = AssociatePDUBytes(0x01, Item(0x10, Text("1.2.840.10008.3.1.1.1")));
    for (bool association : {false, true}) {
        Connection link;
        const Bytes& pdu = association ? request : pdata;
        link.Client.SendBytes(pdu.data(), uint32_t(pdu.size() / 2));
        link.Client.Close();
        SocketStream stream(link.Server);
        uint8_t type = 0;
        ASSERT_TRUE(stream.Read(&type, 1));
        if (association) {
            AAssociateRQ rq;
            EXPECT_EQ(rq.ReadBody(stream), 0);
        } else {
            PDataTF reader;
            EXPECT_EQ(reader.ReadBody(stream), 0);
            EXPECT_EQ(reader.Complete, 0);
        }
        EXPECT_EQ(link.Server.Connected, 0);
    }
}

TEST_F(SocketTest, PeerStallingInsideAPDUTimesTheReadOut) {
    Connection link;
    const Bytes pdu = PDataBytes({PDV(1, 0x03, Counting(5000))});
    link.Client.SendBytes(pdu.data(), 3000);
    link.Server.ReadTimeout = 1;
    SocketStream stream(link.Server);
    uint8_t type = 0;
    ASSERT_TRUE(stream.Read(&type, 1));
    PDataTF reader;
    EXPECT_EQ(reader.ReadBody(stream), 0);
    EXPECT_EQ(reader.Complete, 0);
    EXPECT_EQ(link.Server.Connected, 0);
}

} // namespace

namespace {

// A peer that sends one byte every interval, count bytes in all, on a thread of its own.
class Drip {
public:
    Drip(Socket& peer, int count, std::chrono::milliseconds interval)
        : Thread([&peer, count, interval, this] {
              for (int i = 0; i < count && !Stop; ++i) {
                  if (!peer.SendBytes("d", 1)) return;
                  std::this_thread::sleep_for(interval);
              }
          }) {}
    ~Drip() {
        Stop = true;
        Thread.join();
    }

private:
    std::atomic<bool> Stop{false};
    std::thread Thread;
};

} // namespace

// Between BeginWhole and EndWhole the reads together get the time-out: a peer that drips its
// bytes holds the reader no longer than that from the first read on. It is told with the
// notice before the close.
TEST_F(SocketTest, DrippingPeerIsLetGoAtTheTimeOutOfTheWhole) {
    Connection link;
    const uint8_t notice[3] = {7, 7, 7};
    link.Server.TimeOutNotice = notice;
    link.Server.TimeOutNoticeSize = sizeof notice;
    link.Server.ReadTimeout = 1;
    Drip drip(link.Client, 40, std::chrono::milliseconds(100));
    link.Server.BeginWhole();
    const auto start = std::chrono::steady_clock::now();
    char data[8];
    int reads = 0;
    while (link.Server.ReadBytes(data, 1) == 1)
        ++reads;
    const auto held = std::chrono::steady_clock::now() - start;
    EXPECT_GE(reads, 3);
    EXPECT_LT(held, std::chrono::milliseconds(2500));
    EXPECT_EQ(link.Server.Connected, 0);
    link.Client.ReadTimeout = 5;
    char got[64];
    int32_t n = 0, total = 0;
    while ((n = link.Client.ReadBytes(got + total, int32_t(sizeof got) - total)) > 0)
        total += n;
    ASSERT_GE(total, 3);
    EXPECT_EQ(Bytes(got + total - 3, got + total), Bytes(notice, notice + 3));
}

// A watch that ends messages below its floor (here 1000 bytes a second) lets a peer go
// whose message trickles, or stops, within a span or two of the floor, long before the
// time-out, with the notice; bytes in time pass.
TEST_F(SocketTest, WatchEndsAMessageThatComesBelowItsFloor) {
    struct Case {
        const char* Name;
        int Drips;
    };
    for (const Case& row : {Case{"trickles", 40}, Case{"stops", 1}}) {
        SCOPED_TRACE(row.Name);
        Connection link;
        const uint8_t notice[3] = {7, 7, 7};
        link.Server.TimeOutNotice = notice;
        link.Server.TimeOutNoticeSize = sizeof notice;
        link.Server.ReadTimeout = 30;
        ConnectionWatch watch;
        watch.EndsBelowFloor = true;
        watch.FloorMilliseconds = 1000;
        watch.FloorBytes = 1000;
        link.Server.Watch = &watch;
        char data[8];
        link.Server.AwaitMessage();
        const Bytes quick(2000, 'q');
        link.Client.SendBytes(quick.data(), uint32_t(quick.size()));
        int32_t got = 0;
        while (got < 2000)
            got += link.Server.ReadBytes(data, sizeof data);
        EXPECT_TRUE(link.Server.MessageRead());
        link.Server.AwaitMessage();
        const auto start = std::chrono::steady_clock::now();
        Drip drip(link.Client, row.Drips, std::chrono::milliseconds(100));
        while (link.Server.ReadBytes(data, 1) == 1) {
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(link.Server.Connected, 0);
        link.Client.ReadTimeout = 5;
        char last[3] = {};
        EXPECT_EQ(link.Client.ReadBytes(last, 3), 3);
        EXPECT_EQ(Bytes(last, last + 3), Bytes(notice, notice + 3));
    }
}

// A peer that takes nothing of what is sent makes the send fail after the time-out, and the
// connection is closed.
TEST_F(SocketTest, SendToAPeerThatDoesNotReadFailsAtTheTimeOut) {
    Connection link;
    link.Server.ReadTimeout = 1;
    const Bytes block(1 << 20, 0x33);
    int32_t sent = 1;
    for (int i = 0; i < 64 && sent; ++i)
        sent = link.Server.SendBytes(block.data(), uint32_t(block.size()));
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(link.Server.Connected, 0);
}

// The accept loop passes a run out of descriptors: the sink is told, the failure reported once
// for the run, and accepting goes on once there is room again.
TEST_F(SocketTest, AcceptLoopPassesARunOutOfDescriptors) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' own checks open descriptors (a pipe to probe memory), which this test
    // takes away.
    GTEST_SKIP() << "needs every descriptor, which the sanitizer runtime uses too";
#endif
    class Sink : public ConnectionSink {
    public:
        Socket& Listener;
        int Spare = -1;
        int Starvations = 0;
        std::vector<int> Taken;
        explicit Sink(Socket& listener) : Listener(listener) {}
        void Take(int connection) override {
            Taken.push_back(connection);
            Listener.Close();
        }
        void Starved() override {
            if (++Starvations == 3) Socket::DropHandle(Spare);
        }
    };
    Socket listener;
    const std::string port = ListenOnFreePort(listener);
    Socket client;
    ASSERT_EQ(client.Open("127.0.0.1", port.c_str()), 1);
    // Every descriptor taken; the last one is the spare that the third starvation frees.
    rlimit saved = {};
    getrlimit(RLIMIT_NOFILE, &saved);
    const int lowest = dup(0);
    Socket::DropHandle(lowest);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowest + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> filling;
    for (int handle; (handle = dup(0)) >= 0;)
        filling.push_back(handle);
    Sink sink(listener);
    sink.Spare = filling.back();
    filling.pop_back();
    Reports.clear();
    EXPECT_EQ(listener.AcceptEach(sink), 0);
    for (int handle : filling)
        Socket::DropHandle(handle);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(sink.Taken.size(), 1u);
    EXPECT_EQ(sink.Starvations, 3);
    int failures = 0;
    for (const Report& report : Reports)
        if (report.Format.find("Accepting a connection failed") == 0) ++failures;
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(listener.Listening, 0);
    for (int connection : sink.Taken)
        Socket::DropHandle(connection);
}
