// SPDX-License-Identifier: MIT
// Hostile peers for hostile.sh: each attack is one sub-command that does what a hostile (or
// merely broken) peer does to a server or the gateway on 127.0.0.1, and prints what the other
// side did as one line of words and numbers, for the script to judge.
//
// usage: hostile_client ATTACK PORT [ARGUMENTS]
//   request PORT CONTEXTS [EMPTY_SYNTAX_BYTES]
//            an A-ASSOCIATE-RQ of CONTEXTS verification contexts (IDs cycling through the odd
//            numbers) carrying EMPTY_SYNTAX_BYTES of empty transfer syntax sub-items besides
//            their own (more contexts when these need them); sent while the answer is read. Prints
//            "answer RJ r s r", "answer AC", "answer none" (the connection ended without one) or
//            "answer other".
//   echo PORT           one association, one C-ECHO, release. Prints "echo ok" or
//                       "echo failed answer ..." (exit code 1).
//   hold PORT COUNT SECONDS [ECHO]
//            COUNT connections that send nothing (with ECHO set, each has done one C-ECHO and
//            then stays associated) held for SECONDS. Prints "open N associated M rejected K"
//            once they are up (rejected: A-ASSOCIATE-RJ 2 3 2), then "held N" with the
//            number still open at the end.
//   no-read PORT COUNT SECONDS
//            associates with a small receive buffer, then sends COUNT C-ECHO-RQs without
//            reading an answer, and waits at most SECONDS for the other side to end.
//            Prints "sent N ended after S" (S -1 when it did not end).
//   drip PORT MILLISECONDS SECONDS
//            sends an A-ASSOCIATE-RQ one byte every MILLISECONDS for at most SECONDS.
//            Prints "dripped N ended after S abort A".
//   idle-associated PORT SECONDS
//            associates, sends nothing more and waits at most SECONDS. Prints
//            "ended after S abort A" (A 1 when an A-ABORT came before the close).
//   leave-mid-forward PORT
//            associates, sends a C-ECHO-RQ and closes the connection at once.
//   store PORT MEBIBYTES SECONDS
//            associates for secondary capture storage and sends a C-STORE-RQ whose data set
//            holds MEBIBYTES MiB of pixel data, then waits at most SECONDS for the other
//            side to end. Prints "sent N MiB ended after S abort A".
//   silent-server PORT SECONDS [no-read]
//            listens on PORT, accepts every association (its first context) and every
//            message but answers none, for SECONDS; with no-read it reads nothing after the
//            request. Prints, for each connection as it ends, "server ended after S abort A".
//   shape-store PORT SHAPE BYTES [COUNT]
//            COUNT (default 1) C-STORE-RQs, one association each, of a secondary capture data
//            set of about BYTES encoded bytes of one SHAPE: "fragments" (empty fragments of
//            encapsulated pixel data), "items" (empty items of defined length in one
//            sequence), "elements" (empty elements), "nested" (sequences of one empty item
//            each), "pixels" (one value) or "listed" (4000 empty elements, then one
//            value). Prints "stored N status S" (S -1 when the last
//            store got no answer).
//   file SHAPE BYTES PATH
//            (no port) writes the same data set as a DICOM file (meta information, implicit
//            VR little endian) to PATH.
//   peak COMMAND [ARGUMENTS]
//            (no port) runs COMMAND with its output dropped and prints "peak KIB", the
//            largest resident memory it had (KIB -1 when it could not run or failed).
//   announce PORT COUNT SENT SECONDS
//            COUNT associations at once, each sending a C-STORE-RQ and the start of its data
//            set: (7FE0,0010) announcing a 1 GiB value of which SENT bytes follow; held for
//            SECONDS. Prints "announced N" once they are sent, then "held N".
//   occupy PORT COUNT SECONDS STYLE PERIOD_MS
//            COUNT associations, each with one C-ECHO, then for SECONDS, at once and every
//            PERIOD_MS after, on each: STYLE "echo" a C-ECHO, "trickle" a P-DATA-TF of 7 bytes (a
//            1-byte command fragment, never the last). Prints "open N associated M rejected K" once
//            they are up, then "held H aborted A" (A: ended by an A-ABORT).
//   flood PORT RATE SECONDS
//            opens connections that send nothing, RATE a second for SECONDS, closing those
//            the other side ends. Prints "flooded N ended E".
//   pieces PORT FIRST_MS SECOND_MS
//            connects, sends half of an A-ASSOCIATE-RQ after FIRST_MS and the rest SECOND_MS
//            later, then does as echo.
//   trickle-serial PORT MILLISECONDS SECONDS
//            associates, then sends a P-DATA-TF of a 1-byte command fragment, never the last,
//            every MILLISECONDS for at most SECONDS. Prints "trickled N ended after S abort A".
//   request-whole PORT EMPTY_SYNTAX_BYTES
//            sends the whole of an A-ASSOCIATE-RQ (as request does) before reading anything.
//            Prints "answer ..." (as request) and "end close", "end reset" or "end none".
// Before the attack, --from ADDRESS makes every connection come from that local address
// (127.0.0.2, say).
//   tls-hold PORT COUNT SECONDS KEY CERT CA
//            COUNT connections that each complete a TLS handshake (with the key and
//            certificate given, trusting CA) and then send nothing, held for SECONDS. Prints
//            "open N" once they are up, then "held N" with the number still open at the end.
//   tls-stall PORT SECONDS
//            sends the start of a TLS ClientHello (a record header announcing 512 bytes and
//            64 of them) and nothing more, and waits at most SECONDS for the other side to
//            end. Prints "ended after S" (S -1 when it did not end).
//   stall-requests PORT COUNT EMPTY_SYNTAX_BYTES SECONDS
//            opens connections one at a time, at most COUNT, each sending all but the last
//            2,000 bytes of the request of "request PORT 1 EMPTY_SYNTAX_BYTES", until one is
//            answered within 150 ms (refused); then, the same way, connections that send its
//            first 100 bytes, until one is answered within 50 ms. Prints "open N refused R"
//            (N: both kinds) once they are up, then holds them for SECONDS and prints "held H
//            aborted A" (A: ended by an A-ABORT).
//   burst PORT COUNT EMPTY_SYNTAX_BYTES
//            COUNT connections at once, each sending the request of "request PORT 1
//            EMPTY_SYNTAX_BYTES" while reading its answer (at most 120 s in all). Prints
//            "burst N AC a RJ232 r RJ s other o none n": the answers by kind (RJ232: rejected
//            transient, local limit exceeded; RJ: any other A-ASSOCIATE-RJ).

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dicom/dimse/SOPClasses.h"
#include "dicom/net/PDUTypes.h"
#include "dicom/net/Socket.h"
#include "dicom/net/TlsContext.h"
#include "support/DimseBytes.h"
#include "support/RawConnection.h"
#include "support/ScriptedPeer.h"

namespace {

using SOPClass::Verification;
using TestUID::ImplicitLittle;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The nth odd presentation context ID, cycling through 1 to 255.
uint8_t OddID(uint32_t n) {
    return uint8_t(2 * (n % 128) + 1);
}

// Empty transfer syntax sub-items one proposed context can carry besides its own syntaxes:
// its item length is 16 bits.
constexpr uint32_t EmptySyntaxesPerContext = 16000;

// A request of contexts verification contexts, with emptySyntaxBytes of empty transfer syntax
// sub-items spread over them (16,000 a context, more contexts when those do not suffice).
Bytes Request(uint32_t contexts, uint32_t emptySyntaxBytes = 0) {
    uint32_t empties = emptySyntaxBytes / 4;
    const uint32_t needed = (empties + EmptySyntaxesPerContext - 1) / EmptySyntaxesPerContext;
    if (needed > contexts) contexts = needed;
    Bytes items;
    for (uint32_t i = 0; i < contexts; ++i) {
        Bytes body = Cat({{OddID(i), 0, 0, 0},
                          Item(0x30, Text(Verification)),
                          Item(0x40, Text(ImplicitLittle))});
        const uint32_t here = empties < EmptySyntaxesPerContext ? empties : EmptySyntaxesPerContext;
        empties -= here;
        body.resize(body.size() + 4 * size_t(here), 0);
        for (size_t at = body.size() - 4 * size_t(here); at < body.size(); at += 4)
            body[at] = 0x40;
        const Bytes item = Item(0x20, body);
        items.insert(items.end(), item.begin(), item.end());
    }
    return RequestPDU(items);
}

Bytes StoreRequest() {
    return RequestPDU(ProposedContextItem(1, TestUID::SecondaryCapture, {ImplicitLittle}));
}

Bytes EchoPDU(uint8_t context, uint16_t messageID) {
    return CommandMessagePDU(context, EchoRequestBytes(messageID));
}

// The local address of every connection (network order); 0: the system's choice.
in_addr_t SourceAddress = 0;

// A connection to the other side, with the receive buffer given (0: the system's), or one
// accepted from it.
class Link : public RawConnection {
public:
    explicit Link(int port, int receiveBuffer = 0) {
        ConnectOptions options;
        options.ReceiveBuffer = receiveBuffer;
        options.SourceAddress = SourceAddress;
        Connect(uint16_t(port), options);
    }
    Link(int accepted, bool) : RawConnection(accepted) {}
};

void PrintAnswer(const char* word, uint8_t type, const Bytes& body) {
    if (type == PDUType::AssociateRJ && body.size() >= 4)
        std::printf("%s RJ %d %d %d\n", word, body[1], body[2], body[3]);
    else if (type == PDUType::AssociateAC)
        std::printf("%s AC\n", word);
    else
        std::printf("%s %s\n", word, type ? "other" : "none");
}

// Associates with one verification context on ID 1; the answer's type, body in body.
uint8_t Associate(const Link& link, Bytes& body) {
    if (!link.Open()) return 0;
    return link.SendReadingPDU(Request(1), body);
}

int RunRequest(int port, char** arguments, int count) {
    if (count < 1) return 2;
    const uint32_t contexts = uint32_t(std::strtoul(arguments[0], nullptr, 10));
    const uint32_t empty = count > 1 ? uint32_t(std::strtoul(arguments[1], nullptr, 10)) : 0;
    Link link(port);
    Bytes body;
    PrintAnswer("answer", link.Open() ? link.SendReadingPDU(Request(contexts, empty), body) : 0,
                body);
    return 0;
}

// The response to a C-ECHO-RQ is taken as received when one P-DATA-TF came. answer is the
// type of the answer to the association request, with its body in body.
// One C-ECHO on the association, then (with release set) its release.
bool EchoAssociated(const Link& link, Bytes& body, bool release = true) {
    if (!link.Send(EchoPDU(1, 1))) return false;
    if (link.ReadPDU(body, 30) != PDUType::PDataTF) return false;
    if (!release) return true;
    link.Send(ReleaseRQPDU);
    return link.ReadPDU(body, 30) == PDUType::ReleaseRP;
}

bool Echo(const Link& link, uint8_t& answer, Bytes& body, bool release = true) {
    answer = Associate(link, body);
    return answer == PDUType::AssociateAC && EchoAssociated(link, body, release);
}

int RunEcho(int port) {
    Link link(port);
    uint8_t answer = 0;
    Bytes body;
    if (Echo(link, answer, body)) {
        std::printf("echo ok\n");
        return 0;
    }
    PrintAnswer("echo failed answer", answer, body);
    return 1;
}

// Keeps the connections open for the given seconds, then prints how many of them the server
// still holds (nothing to read: neither closed nor answered).
int HoldAndCount(const std::vector<std::unique_ptr<Link>>& links, int seconds) {
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    int held = 0;
    for (const auto& link : links)
        if (!link->Readable(0)) ++held;
    std::printf("held %d\n", held);
    return 0;
}

int RunHold(int port, char** arguments, int count) {
    if (count < 2) return 2;
    const int connections = std::atoi(arguments[0]);
    const int seconds = std::atoi(arguments[1]);
    const bool echo = count > 2 && std::atoi(arguments[2]);
    std::vector<std::unique_ptr<Link>> links;
    int associated = 0, rejected = 0;
    for (int i = 0; i < connections; ++i) {
        // A burst of connections faster than the other side accepts them overflows its listen
        // backlog of 5, and each connection that overflows it waits a second to be tried again.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto link = std::make_unique<Link>(port);
        if (!link->Open()) break;
        Bytes body;
        if (echo) {
            const uint8_t type = Associate(*link, body);
            if (type == PDUType::AssociateRJ && body.size() >= 4 && body[1] == 2) ++rejected;
            if (type != PDUType::AssociateAC || !link->Send(EchoPDU(1, 1)) ||
                link->ReadPDU(body, 30) != PDUType::PDataTF)
                continue;
            ++associated;
        }
        links.push_back(std::move(link));
    }
    std::printf("open %zu associated %d rejected %d\n", links.size(), associated, rejected);
    return HoldAndCount(links, seconds);
}

int RunTlsHold(int port, char** arguments, int count) {
    if (count < 5) return 2;
    const int connections = std::atoi(arguments[0]);
    const int seconds = std::atoi(arguments[1]);
    TlsSettings settings;
    settings.KeyFile = arguments[2];
    settings.CertificateFile = arguments[3];
    settings.TrustedFile = arguments[4];
    TlsContext context;
    if (!context.Load(settings)) {
        std::printf("open 0 (%s)\n", context.Failure().c_str());
        return 1;
    }
    const std::string portText = std::to_string(port);
    std::vector<std::unique_ptr<Socket>> sockets;
    for (int i = 0; i < connections; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto socket = std::make_unique<Socket>();
        socket->Tls = &context;
        if (!socket->Open("127.0.0.1", portText.c_str())) break;
        sockets.push_back(std::move(socket));
    }
    std::printf("open %zu\n", sockets.size());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    int held = 0;
    for (const auto& socket : sockets)
        if (!HangsUpWithin(socket->ConnectionHandle, 0)) ++held;
    std::printf("held %d\n", held);
    return 0;
}

int RunTlsStall(int port, char** arguments, int count) {
    if (count < 1) return 2;
    const double seconds = std::atof(arguments[0]);
    Link link(port);
    // A handshake record of 512 bytes, of which a ClientHello's first 64 come.
    Bytes start = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xfc, 0x03, 0x03};
    start.resize(5 + 64, 0x2a);
    const Clock::time_point begun = Clock::now();
    double ended = -1;
    if (link.Open() && link.Send(start)) {
        uint8_t byte = 0;
        while (SecondsSince(begun) < seconds) {
            const ssize_t got = link.ReceiveSome(&byte, 1, 1000);
            if (got < 0) continue;
            if (got == 0) {
                ended = SecondsSince(begun);
                break;
            }
        }
    }
    std::printf("ended after %.1f\n", ended);
    return 0;
}

int RunNoRead(int port, char** arguments, int count) {
    if (count < 2) return 2;
    const int messages = std::atoi(arguments[0]);
    const double seconds = std::atof(arguments[1]);
    Link link(port, 4096);
    Bytes body;
    if (Associate(link, body) != PDUType::AssociateAC) {
        std::printf("sent 0 ended after -1\n");
        return 1;
    }
    link.SetSendBuffer(4096);
    // Nothing is read from here on: the other side's answers fill its send buffer and ours.
    const Bytes echo = EchoPDU(1, 1);
    const Clock::time_point start = Clock::now();
    int sent = 0;
    for (; sent < messages; ++sent) {
        const int left = int((seconds - SecondsSince(start)) * 1000);
        if (left <= 0 || !link.Writable(left) || !link.Send(echo)) break;
    }
    // Whether, and when, the other side gave up on this connection: a reset or a close.
    double ended = -1;
    while (SecondsSince(start) < seconds) {
        if (link.Ended()) {
            ended = SecondsSince(start);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("sent %d ended after %.1f\n", sent, ended);
    return 0;
}

int RunDrip(int port, char** arguments, int count) {
    if (count < 2) return 2;
    const int interval = std::atoi(arguments[0]);
    const double seconds = std::atof(arguments[1]);
    Link link(port);
    const Bytes request = Request(1);
    const Clock::time_point start = Clock::now();
    bool abort = false, over = false;
    double ended = -1;
    const size_t dripped = !link.Open() ? 0 : link.SendSlowly(request, 1, [&] {
        if (link.AwaitEnd(interval / 1000.0, abort) >= 0) ended = SecondsSince(start);
        over = SecondsSince(start) >= seconds;
        return ended < 0 && !over;
    });
    // A send failed: the other side had gone.
    if (link.Open() && dripped < request.size() && ended < 0 && !over) ended = SecondsSince(start);
    std::printf("dripped %zu ended after %.1f abort %d\n", dripped, ended, abort ? 1 : 0);
    return 0;
}

int RunIdleAssociated(int port, char** arguments, int count) {
    if (count < 1) return 2;
    Link link(port);
    Bytes body;
    if (Associate(link, body) != PDUType::AssociateAC) {
        std::printf("ended after -1 abort 0\n");
        return 1;
    }
    bool abort = false;
    const double ended = link.AwaitEnd(std::atof(arguments[0]), abort);
    std::printf("ended after %.1f abort %d\n", ended, abort ? 1 : 0);
    return 0;
}

int RunLeaveMidForward(int port) {
    Link link(port);
    Bytes body;
    if (Associate(link, body) != PDUType::AssociateAC || !link.Send(EchoPDU(1, 1))) return 1;
    return 0;
}

int RunStore(int port, char** arguments, int count) {
    if (count < 2) return 2;
    const uint32_t mebibytes = uint32_t(std::strtoul(arguments[0], nullptr, 10));
    Link link(port);
    Bytes body;
    if (!link.Open() || link.SendReadingPDU(StoreRequest(), body) != PDUType::AssociateAC) {
        std::printf("sent 0 MiB ended after -1 abort 0\n");
        return 1;
    }
    const Bytes command = RequestBytes(
        CommandField::CStoreRQ, TestUID::SecondaryCapture, 1,
        {CommandElement(CommandTag::Priority, US(0)),
         CommandElement(CommandTag::DataSetType, US(0)),
         CommandElement(CommandTag::AffectedSOPInstanceUID, Text("1.2.826.0.1.3680043.9.7.17.1"))});
    link.Send(PDataBytes({PDV(1, 0x03, command)}));
    const uint32_t length = mebibytes << 20;
    const Bytes head = Cat({ImplicitElement(0x0008, 0x0016, Text(TestUID::SecondaryCapture)),
                            Le16(0x7FE0), Le16(0x0010), Le32(length)});
    link.Send(PDataBytes({PDV(1, 0x00, head)}));
    const Clock::time_point start = Clock::now();
    const Bytes fragment(16378, 0x5A);
    uint32_t sent = 0;
    while (sent < length) {
        const uint32_t n = std::min<uint32_t>(uint32_t(fragment.size()), length - sent);
        const bool last = sent + n == length;
        if (!link.Send(PDataBytes(
                {PDV(1, last ? 0x02 : 0x00, Bytes(fragment.begin(), fragment.begin() + n))})))
            break;
        sent += n;
    }
    bool abort = false;
    const double waited = link.AwaitEnd(std::atof(arguments[1]), abort);
    std::printf("sent %u MiB ended after %.1f abort %d\n", sent >> 20,
                waited < 0 ? -1 : SecondsSince(start), abort ? 1 : 0);
    return 0;
}

// Answers an association request with an AC for its first context (ID 1, or as proposed).
void AcceptAndStaySilent(int handle, bool read) {
    const Link link(handle, true);
    const Clock::time_point start = Clock::now();
    Bytes body;
    if (link.ReadPDU(body, 30) != PDUType::AssociateRQ) return;
    // The first context item follows the fixed part (68 bytes) and the application context.
    size_t at = 68;
    while (at + 4 < body.size() && body[at] != 0x20)
        at += 4 + (size_t(body[at + 2]) << 8 | body[at + 3]);
    const uint8_t id = at + 4 < body.size() ? body[at + 4] : 1;
    link.Send(AcceptPDU(AnswerItem(id, 0, ImplicitLittle)));
    bool abort = false;
    if (read) {
        link.AwaitEnd(3600, abort);
    } else {
        // Nothing is read: the gateway's sends fill the buffers and stop.
        link.HangsUpWithin(3600 * 1000);
    }
    std::printf("server ended after %.1f abort %d\n", SecondsSince(start), abort ? 1 : 0);
    std::fflush(stdout);
}

int RunSilentServer(int port, char** arguments, int count) {
    if (count < 1) return 2;
    const LoopbackListener listener(uint16_t(port), 16);
    if (listener.Handle < 0) return 1;
    const Clock::time_point start = Clock::now();
    const double seconds = std::atof(arguments[0]);
    const bool read = !(count > 1 && std::string(arguments[1]) == "no-read");
    while (SecondsSince(start) < seconds) {
        const int accepted = listener.Accept(200);
        if (accepted >= 0) std::thread(AcceptAndStaySilent, accepted, read).detach();
    }
    return 0;
}

constexpr char StoredInstance[] = "1.2.826.0.1.3680043.9.7.17.2";
constexpr uint32_t UndefinedLength = 0xFFFFFFFF;

// A secondary capture data set of about bytes encoded bytes, most of them of one shape.
Bytes ShapedDataSet(const std::string& shape, size_t bytes) {
    Bytes set = Cat({ImplicitElement(0x0008, 0x0016, Text(TestUID::SecondaryCapture)),
                     ImplicitElement(0x0008, 0x0018, Text(StoredInstance))});
    const size_t units = bytes / 8;
    set.reserve(set.size() + bytes + 16);
    const Bytes item = ImplicitHeader(0xFFFE, 0xE000, 0);
    if (shape == "elements") {
        // Private groups 0x0101, 0x0103, ... with elements 1 to 0xFFFF, ascending.
        for (size_t i = 0; i < units; ++i) {
            const Bytes empty =
                ImplicitHeader(uint16_t(0x0101 + 2 * (i / 0xFFFF)), uint16_t(1 + i % 0xFFFF), 0);
            set.insert(set.end(), empty.begin(), empty.end());
        }
        return set;
    }
    if (shape == "nested") {
        // Sequences of one empty item each, every level of undefined length: 32 bytes apiece.
        const Bytes unit =
            Cat({ImplicitHeader(0xFFFE, 0xE000, UndefinedLength), ImplicitHeader(0xFFFE, 0xE00D, 0),
                 ImplicitHeader(0xFFFE, 0xE0DD, 0)});
        for (size_t i = 0; i < units / 4; ++i) {
            const Bytes sequence = Cat({ImplicitHeader(uint16_t(0x0101 + 2 * (i / 0xFFFF)),
                                                       uint16_t(1 + i % 0xFFFF), UndefinedLength),
                                        unit});
            set.insert(set.end(), sequence.begin(), sequence.end());
        }
        return set;
    }
    if (shape == "listed") {
        // 4000 empty private elements, each a line of a listing, before the pixel data.
        for (uint16_t i = 1; i <= 4000; ++i) {
            const Bytes empty = ImplicitHeader(0x0101, i, 0);
            set.insert(set.end(), empty.begin(), empty.end());
        }
        bytes -= bytes < 32000 ? bytes : 32000;
    }
    if (shape == "pixels" || shape == "listed") {
        const Bytes head = ImplicitHeader(0x7FE0, 0x0010, uint32_t(bytes & ~size_t(1)));
        set.insert(set.end(), head.begin(), head.end());
        set.resize(set.size() + (bytes & ~size_t(1)), 0x5A);
        return set;
    }
    const Bytes open = shape == "items" ? ImplicitHeader(0x0008, 0x1115, UndefinedLength)
                                        : ImplicitHeader(0x7FE0, 0x0010, UndefinedLength);
    set.insert(set.end(), open.begin(), open.end());
    for (size_t i = 0; i < units; ++i)
        set.insert(set.end(), item.begin(), item.end());
    const Bytes end = ImplicitHeader(0xFFFE, 0xE0DD, 0);
    set.insert(set.end(), end.begin(), end.end());
    return set;
}

Bytes StoreCommand(uint16_t messageID) {
    return RequestBytes(CommandField::CStoreRQ, TestUID::SecondaryCapture, messageID,
                        {CommandElement(CommandTag::Priority, US(0)),
                         CommandElement(CommandTag::DataSetType, US(0x0000)),
                         CommandElement(CommandTag::AffectedSOPInstanceUID, Text(StoredInstance))});
}

// Associates proposing secondary capture storage on context 1.
uint8_t AssociateForStore(const Link& link, Bytes& body) {
    if (!link.Open()) return 0;
    return link.SendReadingPDU(
        RequestPDU(ProposedContextItem(1, TestUID::SecondaryCapture, {ImplicitLittle})), body);
}

// The message's bytes in P-DATA-TF PDUs of one PDV of at most 16000 bytes each.
bool SendMessage(const Link& link, bool command, const Bytes& message) {
    const size_t piece = 16000;
    for (size_t at = 0; at < message.size() || at == 0; at += piece) {
        const size_t n = std::min(piece, message.size() - at);
        const bool last = at + n == message.size();
        const uint8_t control = uint8_t((command ? 0x01 : 0x00) | (last ? 0x02 : 0x00));
        if (!link.Send(PDataBytes(
                {PDV(1, control, Bytes(message.begin() + at, message.begin() + at + n))})))
            return false;
        if (last) break;
    }
    return true;
}

// One store on an association of its own: the response's status, -1 when none came.
int StoreOnce(int port, const Bytes& dataSet, uint16_t messageID) {
    Link link(port);
    Bytes body;
    if (AssociateForStore(link, body) != PDUType::AssociateAC) return -1;
    if (!SendMessage(link, true, StoreCommand(messageID)) || !SendMessage(link, false, dataSet))
        return -1;
    if (link.ReadPDU(body, 600) != PDUType::PDataTF || body.size() < 6) return -1;
    // The response command: after the PDV header (4 bytes length, context, control).
    const Bytes command(body.begin() + 6, body.end());
    const int status = CommandValueOf(command, CommandTag::Status);
    link.Send(ReleaseRQPDU);
    link.ReadPDU(body, 30);
    return status;
}

int RunShapeStore(int port, char** arguments, int count) {
    if (count < 2) return 2;
    const Bytes dataSet = ShapedDataSet(arguments[0], std::strtoull(arguments[1], nullptr, 10));
    const int stores = count > 2 ? std::atoi(arguments[2]) : 1;
    int status = -1, stored = 0;
    for (int i = 0; i < stores; ++i) {
        status = StoreOnce(port, dataSet, uint16_t(i + 1));
        if (status >= 0) ++stored;
    }
    std::printf("stored %d status %d\n", stored, status);
    return 0;
}

int RunFile(char** arguments, int count) {
    if (count < 3) return 2;
    const Bytes dataSet = ShapedDataSet(arguments[0], std::strtoull(arguments[1], nullptr, 10));
    auto explicitUI = [](uint16_t element, const char* text) {
        Bytes value = Text(text);
        if (value.size() & 1) value.push_back(0);
        return Cat({Le16(0x0002), Le16(element), Text("UI"), Le16(uint16_t(value.size())), value});
    };
    const Bytes group =
        Cat({explicitUI(0x0002, TestUID::SecondaryCapture), explicitUI(0x0003, StoredInstance),
             explicitUI(0x0010, ImplicitLittle)});
    const Bytes meta =
        Cat({Bytes(128, 0), Text("DICM"),
             Cat({Le16(0x0002), Le16(0x0000), Text("UL"), Le16(4), Le32(uint32_t(group.size()))}),
             group});
    std::FILE* file = std::fopen(arguments[2], "wb");
    if (!file) return 1;
    const bool written = std::fwrite(meta.data(), 1, meta.size(), file) == meta.size() &&
                         std::fwrite(dataSet.data(), 1, dataSet.size(), file) == dataSet.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}

int RunPeak(char** command) {
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(command[0], command);
        _exit(127);
    }
    int status = 0;
    rusage usage = {};
    const bool ran = child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0;
    std::printf("peak %ld\n", ran ? long(usage.ru_maxrss) : -1L);
    return ran ? 0 : 1;
}

int RunAnnounce(int port, char** arguments, int count) {
    if (count < 3) return 2;
    const int connections = std::atoi(arguments[0]);
    const size_t sent = std::strtoull(arguments[1], nullptr, 10);
    const int seconds = std::atoi(arguments[2]);
    Bytes start = Cat({ImplicitElement(0x0008, 0x0016, Text(TestUID::SecondaryCapture)),
                       ImplicitElement(0x0008, 0x0018, Text(StoredInstance)),
                       ImplicitHeader(0x7FE0, 0x0010, 1u << 30)});
    start.resize(start.size() + sent, 0x5A);
    // One PDV, not the last fragment: the rest of the value never comes.
    const Bytes data = PDataBytes({PDV(1, 0x00, start)});
    std::vector<std::unique_ptr<Link>> links;
    for (int i = 0; i < connections; ++i) {
        auto link = std::make_unique<Link>(port);
        Bytes body;
        if (AssociateForStore(*link, body) != PDUType::AssociateAC ||
            !SendMessage(*link, true, StoreCommand(1)) || !link->Send(data))
            continue;
        links.push_back(std::move(link));
    }
    std::printf("announced %zu\n", links.size());
    return HoldAndCount(links, seconds);
}

// What came on the link, read without waiting: false when it ended, with abort set when an
// A-ABORT came first.
bool StillOpen(const Link& link, bool& abort) {
    uint8_t block[4096];
    for (;;) {
        const ssize_t got = ReceiveNow(link.Handle, block, sizeof block);
        if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (got == 0) return false;
        if (block[0] == PDUType::Abort) abort = true;
    }
}

int RunOccupy(int port, char** arguments, int count) {
    if (count < 4) return 2;
    const int connections = std::atoi(arguments[0]);
    const double seconds = std::atof(arguments[1]);
    const std::string style = arguments[2];
    const auto period = std::chrono::milliseconds(std::atoi(arguments[3]));
    std::vector<std::unique_ptr<Link>> links;
    int rejected = 0;
    for (int i = 0; i < connections; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto link = std::make_unique<Link>(port);
        Bytes body;
        uint8_t answer = 0;
        const bool echoed = link->Open() && Echo(*link, answer, body, false);
        if (answer == PDUType::AssociateRJ && body.size() >= 4 && body[1] == 2) ++rejected;
        if (echoed) links.push_back(std::move(link));
    }
    std::printf("open %zu associated %zu rejected %d\n", links.size(), links.size(), rejected);
    // A never-last fragment of one command byte: a message that never ends.
    const Bytes trickle = PDataBytes({PDV(1, 0x01, Bytes{0})});
    const Clock::time_point start = Clock::now();
    std::vector<bool> open(links.size(), true), aborted(links.size(), false);
    uint16_t messageID = 2;
    for (Clock::time_point next = start; SecondsSince(start) < seconds; next += period) {
        while (Clock::now() < next && SecondsSince(start) < seconds)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (size_t i = 0; i < links.size(); ++i) {
            bool abort = false;
            if (open[i] && !StillOpen(*links[i], abort)) open[i] = false;
            if (abort) aborted[i] = true;
            if (!open[i] || SecondsSince(start) >= seconds) continue;
            if (style == "trickle") {
                links[i]->Send(trickle);
                continue;
            }
            Bytes body;
            const uint8_t type =
                links[i]->Send(EchoPDU(1, messageID)) ? links[i]->ReadPDU(body, 30) : 0;
            if (type == PDUType::PDataTF) continue;
            open[i] = false;
            if (type == PDUType::Abort) aborted[i] = true;
        }
        ++messageID;
    }
    size_t held = 0, ends = 0;
    for (size_t i = 0; i < links.size(); ++i) {
        bool abort = false;
        if (open[i] && StillOpen(*links[i], abort)) ++held;
        if (abort || aborted[i]) ++ends;
    }
    std::printf("held %zu aborted %zu\n", held, ends);
    return 0;
}

int RunFlood(int port, char** arguments, int count) {
    if (count < 2) return 2;
    const int rate = std::atoi(arguments[0]);
    const double seconds = std::atof(arguments[1]);
    const auto gap = std::chrono::microseconds(1000000 / (rate > 0 ? rate : 1));
    std::vector<std::unique_ptr<Link>> links;
    size_t flooded = 0, ended = 0;
    const Clock::time_point start = Clock::now();
    while (SecondsSince(start) < seconds) {
        std::this_thread::sleep_for(gap);
        auto link = std::make_unique<Link>(port);
        if (link->Open()) ++flooded;
        links.push_back(std::move(link));
        // Those the other side ended give their descriptors back.
        for (size_t i = 0; i < links.size();) {
            bool abort = false;
            if (StillOpen(*links[i], abort)) {
                ++i;
                continue;
            }
            ++ended;
            links[i] = std::move(links.back());
            links.pop_back();
        }
    }
    std::printf("flooded %zu ended %zu\n", flooded, ended);
    return 0;
}

int RunPieces(int port, char** arguments, int count) {
    if (count < 2) return 2;
    Link link(port);
    const Bytes request = Request(1);
    const size_t half = request.size() / 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(arguments[0])));
    link.Send(Bytes(request.begin(), request.begin() + long(half)));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(arguments[1])));
    Bytes body;
    const uint8_t answer =
        link.SendReadingPDU(Bytes(request.begin() + long(half), request.end()), body);
    if (answer == PDUType::AssociateAC && EchoAssociated(link, body)) {
        std::printf("echo ok\n");
        return 0;
    }
    PrintAnswer("echo failed answer", answer, body);
    return 1;
}

int RunTrickleSerial(int port, char** arguments, int count) {
    if (count < 2) return 2;
    const int interval = std::atoi(arguments[0]);
    const double seconds = std::atof(arguments[1]);
    Link link(port);
    Bytes body;
    if (Associate(link, body) != PDUType::AssociateAC) {
        std::printf("trickled 0 ended after -1 abort 0\n");
        return 1;
    }
    const Bytes trickle = PDataBytes({PDV(1, 0x01, Bytes{0})});
    const Clock::time_point start = Clock::now();
    int trickled = 0;
    bool abort = false;
    double ended = -1;
    while (SecondsSince(start) < seconds) {
        if (!link.Send(trickle)) {
            ended = SecondsSince(start);
            break;
        }
        ++trickled;
        if (link.AwaitEnd(interval / 1000.0, abort) >= 0) {
            ended = SecondsSince(start);
            break;
        }
    }
    std::printf("trickled %d ended after %.1f abort %d\n", trickled, ended, abort ? 1 : 0);
    return 0;
}

int RunRequestWhole(int port, char** arguments, int count) {
    if (count < 1) return 2;
    Link link(port);
    const Bytes request = Request(1, uint32_t(std::strtoul(arguments[0], nullptr, 10)));
    // Whatever the other side does meanwhile, every byte is sent first.
    if (link.Open()) link.Send(request);
    Bytes body;
    const uint8_t type = link.ReadPDU(body, 10);
    PrintAnswer("answer", type, body);
    uint8_t block[4096];
    ssize_t got = 1;
    while (got > 0 && link.Readable(10000))
        got = ReceiveNow(link.Handle, block, sizeof block);
    std::printf("end %s\n", got == 0 ? "close" : got < 0 && errno == ECONNRESET ? "reset" : "none");
    return 0;
}

int RunStallRequests(int port, char** arguments, int count) {
    if (count < 3) return 2;
    const int connections = std::atoi(arguments[0]);
    const Bytes request = Request(1, uint32_t(std::strtoul(arguments[1], nullptr, 10)));
    const double seconds = std::atof(arguments[2]);
    const size_t withheld = 2000;
    const size_t piece = 100;
    std::vector<std::unique_ptr<Link>> links;
    int refused = 0;
    for (const bool big : {true, false}) {
        const int before = refused;
        while (refused == before && int(links.size()) < connections) {
            auto link = std::make_unique<Link>(port);
            if (!link->Open() ||
                !link->Send(request.data(), big ? request.size() - withheld : piece) ||
                link->Readable(big ? 150 : 50))
                ++refused;
            else
                links.push_back(std::move(link));
        }
    }
    std::printf("open %zu refused %d\n", links.size(), refused);
    std::vector<bool> open(links.size(), true), aborted(links.size(), false);
    const Clock::time_point start = Clock::now();
    while (SecondsSince(start) < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (size_t i = 0; i < links.size(); ++i) {
            bool abort = false;
            if (open[i] && !StillOpen(*links[i], abort)) open[i] = false;
            if (abort) aborted[i] = true;
        }
    }
    std::printf("held %zu aborted %zu\n", size_t(std::count(open.begin(), open.end(), true)),
                size_t(std::count(aborted.begin(), aborted.end(), true)));
    return 0;
}

// One connection of a burst: how much of the request went out, what came back.
struct BurstLink {
    RawConnection Link;
    size_t Sent = 0;
    Bytes Got;
    bool Done = false;
};

bool AnswerComplete(const Bytes& got) {
    if (got.size() < 6) return false;
    const uint32_t length =
        uint32_t(got[2]) << 24 | uint32_t(got[3]) << 16 | uint32_t(got[4]) << 8 | uint32_t(got[5]);
    return got.size() >= 6 + size_t(length);
}

// Sends what the link still has to send and reads what came; true once it is done.
bool StepBurstLink(BurstLink& link, const Bytes& request, short events) {
    if (events & POLLOUT && link.Sent < request.size()) {
        const ssize_t n =
            link.Link.SendSome(request.data() + link.Sent, request.size() - link.Sent);
        if (n > 0) link.Sent += size_t(n);
        if (n < 0 && errno != EAGAIN) link.Sent = request.size();
    }
    if (events & (POLLIN | POLLHUP | POLLERR)) {
        uint8_t block[4096];
        const ssize_t n = ReceiveNow(link.Link.Handle, block, sizeof block);
        if (n <= 0 && !(n < 0 && errno == EAGAIN)) return true;
        if (n > 0) link.Got.insert(link.Got.end(), block, block + n);
    }
    return AnswerComplete(link.Got);
}

int RunBurst(int port, char** arguments, int count) {
    if (count < 2) return 2;
    const int connections = std::atoi(arguments[0]);
    const Bytes request = Request(1, uint32_t(std::strtoul(arguments[1], nullptr, 10)));
    std::vector<BurstLink> links(size_t(connections > 0 ? connections : 0));
    for (BurstLink& link : links)
        if (!link.Link.StartConnect(uint16_t(port))) link.Link.Close();
    const Clock::time_point start = Clock::now();
    for (;;) {
        std::vector<pollfd> entries;
        std::vector<BurstLink*> open;
        for (BurstLink& link : links) {
            if (link.Done || !link.Link.Open()) continue;
            const short out = link.Sent < request.size() ? POLLOUT : 0;
            entries.push_back({link.Link.Handle, short(POLLIN | out), 0});
            open.push_back(&link);
        }
        if (entries.empty() || SecondsSince(start) > 120) break;
        if (AwaitAnyOf(entries, 1000) < 0) break;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].revents && StepBurstLink(*open[i], request, entries[i].revents))
                open[i]->Done = true;
    }
    int accepted = 0, limited = 0, rejected = 0, other = 0, none = 0;
    for (BurstLink& link : links) {
        link.Link.Close();
        const Bytes& got = link.Got;
        if (got.size() < 6)
            ++none;
        else if (got[0] == PDUType::AssociateAC)
            ++accepted;
        else if (got[0] == PDUType::AssociateRJ && got.size() >= 10 && got[7] == 2 && got[8] == 3 &&
                 got[9] == 2)
            ++limited;
        else if (got[0] == PDUType::AssociateRJ)
            ++rejected;
        else
            ++other;
    }
    std::printf("burst %d AC %d RJ232 %d RJ %d other %d none %d\n", connections, accepted, limited,
                rejected, other, none);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--from") {
        SourceAddress = inet_addr(argv[2]);
        argv += 2;
        argc -= 2;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: hostile_client ATTACK PORT [ARGUMENTS]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Enough descriptors for a thousand connections and more.
    rlimit descriptors = {};
    getrlimit(RLIMIT_NOFILE, &descriptors);
    descriptors.rlim_cur = descriptors.rlim_max;
    setrlimit(RLIMIT_NOFILE, &descriptors);
    const std::string attack = argv[1];
    const int port = std::atoi(argv[2]);
    char** arguments = argv + 3;
    const int count = argc - 3;
    if (attack == "request") return RunRequest(port, arguments, count);
    if (attack == "echo") return RunEcho(port);
    if (attack == "hold") return RunHold(port, arguments, count);
    if (attack == "no-read") return RunNoRead(port, arguments, count);
    if (attack == "drip") return RunDrip(port, arguments, count);
    if (attack == "idle-associated") return RunIdleAssociated(port, arguments, count);
    if (attack == "leave-mid-forward") return RunLeaveMidForward(port);
    if (attack == "store") return RunStore(port, arguments, count);
    if (attack == "silent-server") return RunSilentServer(port, arguments, count);
    if (attack == "shape-store") return RunShapeStore(port, arguments, count);
    if (attack == "file") return RunFile(argv + 2, argc - 2);
    if (attack == "peak") return RunPeak(argv + 2);
    if (attack == "announce") return RunAnnounce(port, arguments, count);
    if (attack == "occupy") return RunOccupy(port, arguments, count);
    if (attack == "flood") return RunFlood(port, arguments, count);
    if (attack == "pieces") return RunPieces(port, arguments, count);
    if (attack == "trickle-serial") return RunTrickleSerial(port, arguments, count);
    if (attack == "request-whole") return RunRequestWhole(port, arguments, count);
    if (attack == "tls-hold") return RunTlsHold(port, arguments, count);
    if (attack == "tls-stall") return RunTlsStall(port, arguments, count);
    if (attack == "burst") return RunBurst(port, arguments, count);
    if (attack == "stall-requests") return RunStallRequests(port, arguments, count);
    std::fprintf(stderr, "unknown attack: %s\n", attack.c_str());
    return 2;
}
