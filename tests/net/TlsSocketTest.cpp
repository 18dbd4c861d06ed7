// SPDX-License-Identifier: MIT
// Socket over TLS: bytes, time-outs, the whole-PDU deadline, the notice at a time-out and the
// handshake's failures behave as over plain TCP.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dicom/net/ConnectionWatch.h"
#include "dicom/net/Socket.h"
#include "dicom/net/TlsContext.h"
#include "dicom/object/ReportError.h"
#include "support/FreePort.h"
#include "support/TlsCredentials.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::string> Reports;

// Keeps the format alone and drops the level and the value, so a test can look for words of the
// format itself but not for anything filled into it.
int Record(int, const char* format, uint32_t) {
    Reports.push_back(format);
    return 1;
}

// Every test starts with a loaded context for each side and a Server already listening on Port.
// Server points to ServerSide, so ServerSide is declared first: members are destroyed in reverse
// order, and the socket goes before its context.
class TlsSocketTest : public testing::Test {
protected:
    TlsCredentials Credentials;
    TlsContext ServerSide;
    TlsContext ClientSide;
    Socket Server;
    std::string Port;

    void SetUp() override {
        Reports.clear();
        ErrorHandler = Record;
        ASSERT_TRUE(ServerSide.Load(Credentials.Settings("server"))) << ServerSide.Failure();
        ASSERT_TRUE(ClientSide.Load(Credentials.Settings("client"))) << ClientSide.Failure();
        Server.Tls = &ServerSide;
        // Port stays empty until a Listen succeeds; that ends the loop, and the assertion below
        // catches twenty failures in a row.
        for (int attempt = 0; attempt < 20 && Port.empty(); ++attempt) {
            const std::string port = FreePort();
            if (Server.Listen(port.c_str())) Port = port;
        }
        ASSERT_FALSE(Port.empty());
    }
    void TearDown() override { ErrorHandler = nullptr; }

    // Connects client (its TLS settings already chosen) while the server accepts; both
    // results.
    std::pair<int32_t, int32_t> Connect(Socket& client) {
        int32_t opened = 0;
        // A TLS handshake needs both ends to act, so Open runs on its own thread while Accept runs
        // here; on one thread each would wait for the other. The join must come before the return,
        // since the thread writes opened by reference.
        std::thread connecting([&] { opened = client.Open("127.0.0.1", Port.c_str()); });
        const int32_t accepted = Server.Accept();
        connecting.join();
        return {opened, accepted};
    }

    bool Reported(const std::string& text) const {
        for (const std::string& report : Reports)
            if (report.find(text) != std::string::npos) return true;
        return false;
    }
};

// Reads exactly n bytes, or fewer when the socket ends.
std::vector<uint8_t> ReadAll(Socket& socket, size_t n) {
    std::vector<uint8_t> got(n);
    size_t have = 0;
    while (have < n) {
        // One read may return fewer bytes than asked for, even when more are on the way, so each
        // call continues where the last one stopped.
        const int32_t read = socket.ReadBytes(got.data() + have, int32_t(n - have));
        // Both 0 (nothing yet, with a time-out of 0) and -1 (the connection has ended) stop the
        // loop. The result is then cut to what came, so a comparison with the expected bytes fails
        // on its length.
        if (read <= 0) break;
        have += size_t(read);
    }
    got.resize(have);
    return got;
}

TEST_F(TlsSocketTest, PiecesSmallAndLargeArriveInOrder) {
    Socket client;
    client.Tls = &ClientSide;
    ASSERT_EQ(Connect(client), std::make_pair(1, 1));
    EXPECT_NE(Server.SecureDescription().find("peer CN=client"), std::string::npos);
    EXPECT_NE(client.SecureDescription().find("peer CN=server"), std::string::npos);
    // A TLS record carries at most 16384 bytes of content, so these 49229 bytes need at least four
    // records, the last of them not full. The small pieces before and after check the joints.
    std::vector<uint8_t> large(3 * 16384 + 77);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = uint8_t(i * 7);
    const uint8_t small[] = {1, 2, 3, 4, 5, 6};
    const BufferPiece pieces[] = {{small, 6}, {large.data(), uint32_t(large.size())}, {small, 3}};
    std::vector<uint8_t> expected(small, small + 6);
    expected.insert(expected.end(), large.begin(), large.end());
    expected.insert(expected.end(), small, small + 3);
    // The sender has its own thread because the 49238 bytes may be more than the connection holds
    // at once; SendPieces could then not finish until this thread reads.
    std::thread sending([&] { EXPECT_EQ(client.SendPieces(pieces, 3), 1); });
    EXPECT_EQ(ReadAll(Server, expected.size()), expected);
    sending.join();
}

// Records already received count as readable, also when the socket itself holds nothing.
TEST_F(TlsSocketTest, PollSeesRecordsAlreadyReceived) {
    Socket client;
    client.Tls = &ClientSide;
    ASSERT_EQ(Connect(client), std::make_pair(1, 1));
    const uint8_t bytes[] = {9, 8, 7, 6};
    ASSERT_EQ(client.SendBytes(bytes, 2), 1);
    ASSERT_EQ(client.SendBytes(bytes + 2, 2), 1);
    // Gives both sends time to arrive before the first read. That read takes just the 9, so the 8
    // sent with it is still to be read, perhaps already decrypted and gone from the system's
    // buffer, where a check of the descriptor alone would miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    uint8_t one = 0;
    ASSERT_EQ(Server.ReadBytes(&one, 1), 1);
    EXPECT_EQ(Server.Poll(), 1);
    EXPECT_EQ(ReadAll(Server, 3), std::vector<uint8_t>({8, 7, 6}));
    EXPECT_EQ(Server.Poll(), 0);
}

// A silent peer: the read ends at the time-out, the notice reaches the peer inside the session,
// and the connection is closed.
TEST_F(TlsSocketTest, ReadTimeOutSendsTheNoticeOverTls) {
    Socket client;
    client.Tls = &ClientSide;
    ASSERT_EQ(Connect(client), std::make_pair(1, 1));
    const uint8_t notice[] = {7, 0, 0, 0, 0, 4, 0, 0, 0, 0};
    Server.TimeOutNotice = notice;
    Server.TimeOutNoticeSize = sizeof notice;
    Server.ReadTimeout = 1;
    uint8_t byte = 0;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Server.ReadBytes(&byte, 1), -1);
    // The lower bound shows that the read really waited for its one second, less a little for
    // timer rounding; the upper one leaves room for a slow machine.
    EXPECT_GE(SecondsSince(start), 0.9);
    EXPECT_LT(SecondsSince(start), 5);
    EXPECT_EQ(Server.Connected, 0);
    // The server has closed by now, but what it sent before closing can still be read. The -1
    // after it shows that nothing follows the notice.
    EXPECT_EQ(ReadAll(client, sizeof notice), std::vector<uint8_t>(notice, notice + 10));
    EXPECT_EQ(client.ReadBytes(&byte, 1), -1);
}

// A peer that drips one byte a record is held to one time-out for the whole.
TEST_F(TlsSocketTest, WholeDeadlineHoldsForDrippedRecords) {
    Socket client;
    client.Tls = &ClientSide;
    ASSERT_EQ(Connect(client), std::make_pair(1, 1));
    Server.ReadTimeout = 1;
    std::thread dripping([&] {
        const uint8_t byte = 1;
        // The gaps of 250 ms are well inside the time-out of one second, so no single read would
        // time out. Twelve bytes take about 2.75 s to send, or less when a send fails because the
        // server has closed.
        for (int i = 0; i < 12 && client.SendBytes(&byte, 1); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    });
    Server.BeginWhole();
    const Clock::time_point start = Clock::now();
    int32_t read = 1;
    uint8_t byte = 0;
    while (read > 0)
        read = Server.ReadBytes(&byte, 1);
    Server.EndWhole();
    // With a time-out for each read alone, the loop would last until one second after the last
    // byte, about 3.75 s. A bound of 2 s therefore tells the shared deadline from separate ones.
    EXPECT_LT(SecondsSince(start), 2);
    EXPECT_EQ(Server.Connected, 0);
    dripping.join();
}

// Failed handshakes are reported with their cause; Accept goes on to the next connection.
TEST_F(TlsSocketTest, FailedHandshakesAreReportedAndTheNextClientAccepted) {
    TlsContext rogueSide;
    ASSERT_TRUE(rogueSide.Load(Credentials.Settings("rogue")));
    Socket rogue;
    rogue.Tls = &rogueSide;
    Socket plain;
    Socket good;
    good.Tls = &ClientSide;
    int32_t results[3] = {};
    std::thread connecting([&] {
        results[0] = rogue.Open("127.0.0.1", Port.c_str());
        results[1] = plain.Open("127.0.0.1", Port.c_str());
        // These bytes come where the server expects a TLS record and do not fit its header, so the
        // handshake fails at once. Without them the server would wait for this client until its
        // time-out.
        const uint8_t bytes[] = {1, 0, 0, 0, 0, 0};
        plain.SendBytes(bytes, sizeof bytes);
        results[2] = good.Open("127.0.0.1", Port.c_str());
    });
    // A single call passes over both failed handshakes and returns with the third client. The
    // results of the first two are not checked: under TLS 1.3 a client can finish its side before
    // the server has judged its certificate, so a successful Open would prove nothing.
    EXPECT_EQ(Server.Accept(), 1);
    connecting.join();
    EXPECT_EQ(results[2], 1);
    EXPECT_NE(Server.SecureDescription().find("peer CN=client"), std::string::npos);
    EXPECT_TRUE(Reported("failed: the certificate does not verify")) << Reports.size();
    EXPECT_TRUE(Reported("failed: wrong version number"));
}

// A peer that connects and says nothing is let go at the time-out, as a whole PDU would be.
TEST_F(TlsSocketTest, SilentHandshakeEndsAtTheTimeOut) {
    Socket silent;
    // Without TLS settings Open needs no more than the TCP connection, which the system completes
    // for a listening port before Accept is called, so no second thread is needed.
    ASSERT_EQ(silent.Open("127.0.0.1", Port.c_str()), 1);
    Socket accepted;
    ASSERT_EQ(Server.Tls, &ServerSide);
    // With no context Accept takes the connection without a handshake. The handshake then happens
    // in Adopt, on a socket with a time-out of its own, which is why Tls and ReadTimeout are set
    // before that call and the clock starts just ahead of it.
    Server.Tls = nullptr;
    ASSERT_EQ(Server.Accept(), 1);
    accepted.Tls = &ServerSide;
    accepted.ReadTimeout = 1;
    const Clock::time_point start = Clock::now();
    accepted.Adopt(Server.Release());
    EXPECT_GE(SecondsSince(start), 0.9);
    EXPECT_LT(SecondsSince(start), 5);
    EXPECT_EQ(accepted.Connected, 0);
    EXPECT_TRUE(Reported("failed: the peer did not complete the handshake in time"));
}

// Under a progress floor a handshake that has begun has the floor's span, as a message has;
// a connection that sends nothing keeps the whole time-out.
TEST_F(TlsSocketTest, BegunHandshakeIsHeldToTheFloor) {
    // The two ranges do not overlap, so each row shows which limit applied: 0.4 to 2.5 s surrounds
    // the floor's span of 500 ms and ends before the time-out of 3 s, while 2.9 to 8 s lies beyond
    // the span.
    const struct {
        const char* Name;
        bool Begins;
        double AtLeast;
        double Below;
    } rows[] = {{"begun, then stalled", true, 0.4, 2.5}, {"silent", false, 2.9, 8}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        // Both rows expect the same report; without this, the one from the first row would satisfy
        // the second.
        Reports.clear();
        Socket client;
        ASSERT_EQ(client.Open("127.0.0.1", Port.c_str()), 1);
        const uint8_t handshakeRecord = 0x16; // the first byte of a ClientHello
        if (row.Begins) {
            // One byte is less than a record header, so the handshake has begun but cannot go on.
            ASSERT_EQ(client.SendBytes(&handshakeRecord, 1), 1);
        }
        Server.Tls = nullptr;
        ASSERT_EQ(Server.Accept(), 1);
        Server.Tls = &ServerSide;
        // Declared before accepted, which keeps a pointer to it, and so destroyed after it.
        ConnectionWatch watch;
        watch.EndsBelowFloor = true;
        watch.FloorMilliseconds = 500;
        Socket accepted;
        accepted.Tls = &ServerSide;
        accepted.ReadTimeout = 3;
        accepted.Watch = &watch;
        const Clock::time_point start = Clock::now();
        accepted.Adopt(Server.Release());
        EXPECT_GE(SecondsSince(start), row.AtLeast);
        EXPECT_LT(SecondsSince(start), row.Below);
        EXPECT_EQ(accepted.Connected, 0);
        EXPECT_TRUE(Reported("failed: the peer did not complete the handshake in time"));
    }
}

// A server that asks for a client certificate may judge its absence after the handshake and
// close at once with a reset, which loses its alert: a client without a certificate is still
// told why.
TEST_F(TlsSocketTest, ClientWithoutCertificateHearsWhyThePeerClosed) {
    // Enough to verify the server, but with no certificate or key for the client to present.
    TlsSettings bare;
    bare.TrustedFile = Credentials.Path("ca", ".pem");
    TlsContext clientSide;
    ASSERT_TRUE(clientSide.Load(bare)) << clientSide.Failure();
    TlsSettings asking = Credentials.Settings("server");
    asking.Verify = TlsVerify::IfPresent;
    // Server already points to ServerSide, so loading the new settings into the same context is
    // enough for the next Accept to use them. IfPresent lets the handshake succeed without a
    // client certificate, so both results below are 1.
    ASSERT_TRUE(ServerSide.Load(asking)) << ServerSide.Failure();
    Socket client;
    client.Tls = &clientSide;
    ASSERT_EQ(Connect(client), std::make_pair(1, 1));
    const int handle = Server.Release();
    // Lingering switched on with zero seconds makes close send a reset instead of an orderly end.
    // The handle is released first, so that this close is the test's own and not the Socket's.
    const linger reset = {1, 0};
    setsockopt(handle, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(handle);
    char byte = 0;
    EXPECT_LE(client.ReadBytes(&byte, 1), 0);
    EXPECT_TRUE(Reported("broken: the peer closed the connection after asking for a client "
                         "certificate"));
}

// Writes the key of file from as file to, locked by password.
void WriteLockedKey(const std::string& from, const std::string& to, const char* password) {
    // A failed ASSERT leaves this function but not the test that called it. It also requires the
    // function to return void.
    std::FILE* in = std::fopen(from.c_str(), "r");
    ASSERT_NE(in, nullptr);
    EVP_PKEY* key = PEM_read_PrivateKey(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    ASSERT_NE(key, nullptr);
    std::FILE* out = std::fopen(to.c_str(), "w");
    ASSERT_NE(out, nullptr);
    // With neither a password buffer nor a callback given, OpenSSL takes the last argument as the
    // password, a null-terminated string. The cast is there because that parameter is a plain void
    // pointer.
    PEM_write_PrivateKey(out, key, EVP_aes_256_cbc(), nullptr, 0, nullptr,
                         const_cast<char*>(password));
    std::fclose(out);
    EVP_PKEY_free(key);
}

TEST(TlsContextTest, SettingsThatCannotBeUsedSayWhy) {
    TlsCredentials credentials;
    TlsSettings locked = credentials.Settings("client");
    locked.KeyFile = credentials.Folder + "/locked.key";
    WriteLockedKey(credentials.Path("client", ".key"), locked.KeyFile, "secret words");
    struct Row {
        const char* Name;
        TlsSettings Settings;
        std::string Failure;
    };
    // Each variant starts from usable client settings and changes one file or folder, so the
    // failure can come from that change alone. The rows copy the settings, so all changes must be
    // made before the table.
    TlsSettings mismatched = credentials.Settings("client");
    mismatched.CertificateFile = credentials.Path("server", ".pem");
    TlsSettings missingKey = credentials.Settings("client");
    missingKey.KeyFile = credentials.Folder + "/none.key";
    TlsSettings keyAlone = credentials.Settings("client");
    keyAlone.CertificateFile.clear();
    TlsSettings trustedFolder = credentials.Settings("client");
    trustedFolder.TrustedFolder = credentials.Path("ca", ".pem");
    const Row rows[] = {
        {"mismatch", mismatched,
         "the TLS key " + mismatched.KeyFile + " does not match the certificate " +
             mismatched.CertificateFile},
        {"missing key", missingKey,
         "cannot read the TLS key " + missingKey.KeyFile + ": No such file or directory"},
        {"key alone", keyAlone, "a TLS key needs its certificate (--tls-cert)"},
        {"locked key without its password file", locked,
         "cannot read the TLS key " + locked.KeyFile +
             ": it is locked by a password (--tls-key-password-file)"},
        {"file as folder", trustedFolder,
         "cannot read the trusted certificates " + trustedFolder.TrustedFolder + ": not a folder"},
    };
    for (const Row& row : rows) {
        // A fresh context for each row, so that the text and the null handle come from this Load
        // and not from an earlier one.
        TlsContext context;
        EXPECT_FALSE(context.Load(row.Settings)) << row.Name;
        EXPECT_EQ(context.Failure(), row.Failure) << row.Name;
        EXPECT_EQ(context.Handle(), nullptr) << row.Name;
    }
    unlink(locked.KeyFile.c_str());
}

} // namespace
