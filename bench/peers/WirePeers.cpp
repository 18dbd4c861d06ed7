// SPDX-License-Identifier: MIT
// Yardsticks for bench/wire.sh and bench/crowd.sh: peers that do the least the wire asks of them.
//
//   wire_peers send HOST PORT DATASET SOPCLASS INSTANCE
//       A minimal store sender: associates (implicit VR little endian), sends one C-STORE-RQ and
//       the data set file's bytes (an implicit VR little endian data set without preamble) in
//       P-DATA-TF PDUs of 4108 bytes (4096 data set bytes each), 64 PDUs per writev, waits for
//       the response and releases. The file is read with one read call.
//   wire_peers serve PORT
//       A null receiver and echo responder, one association after the other: accepts implicit
//       VR little endian, reads in blocks of 1 MiB, drops data sets, answers each C-STORE with
//       status 0 and each C-ECHO with fixed bytes.
//   wire_peers relay PORT TARGET-PORT
//       A transparent TCP byte relay on loopback: one thread per direction, 256 KiB per receive.
//   wire_peers hold PORT TARGET-PORT
//       The least a store-then-forward relay does: one thread per connection reads PDU by PDU
//       (through a block of 1 MiB per side) and holds the PDUs of each message until it has
//       arrived whole (a request's command with its data set), then sends them as they came in
//       one sendmsg (of up to IOV_MAX PDUs). Association PDUs pass at once. Nothing is decoded
//       or re-encoded.
//
// Its PDUs and commands are built from the tests' bytes (tests/support); nothing of the library
// runs in it.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DimseBytes.h"
#include "tests/support/Loopback.h"
#include "tests/support/PDUBytes.h"
#include "tests/support/RawConnection.h"

namespace {

// The one transfer syntax the sender proposes and the receiver accepts, so the data set's bytes
// cross the wire as they stand in the file.
const std::string Implicit = "1.2.840.10008.1.2";
const std::string ApplicationContext = "1.2.840.10008.3.1.1.1";
const std::string ClassUID = "1.2.826.0.1.3680043.9.7.99";
constexpr uint32_t Fragment = 4096;

// Reads from a connection through a block of 1 MiB.
struct Reader {
    const RawConnection& S;
    std::vector<char> Block = std::vector<char>(1 << 20);
    // Unread bytes lie in [Start, End). They may belong to later PDUs, so one Reader has to serve
    // a connection for its whole life.
    size_t Start = 0, End = 0;

    bool Fill() {
        if (Start == End) Start = End = 0;
        if (End == Block.size()) {
            std::memmove(Block.data(), Block.data() + Start, End - Start);
            End -= Start;
            Start = 0;
        }
        ssize_t n = S.ReceiveSome(Block.data() + End, Block.size() - End);
        if (n <= 0) return false;
        End += size_t(n);
        return true;
    }
    bool Take(size_t n, Bytes& out) {
        out.clear();
        while (n) {
            if (Start == End && !Fill()) return false;
            size_t k = std::min(n, End - Start);
            out.insert(out.end(), Block.data() + Start, Block.data() + Start + k);
            Start += k;
            n -= k;
        }
        return true;
    }
    bool Skip(size_t n) {
        while (n) {
            if (Start == End && !Fill()) return false;
            size_t k = std::min(n, End - Start);
            Start += k;
            n -= k;
        }
        return true;
    }
};

// The header is six bytes: type, a reserved byte and the big-endian length of what follows. 04 00
// 00 00 10 06 announces a P-DATA-TF body of 0x1006 = 4102 bytes; body receives those without the
// header.
bool ReadPdu(Reader& r, uint8_t& type, Bytes& body) {
    Bytes head;
    if (!r.Take(6, head)) return false;
    type = head[0];
    return r.Take(Be32At(head, 2), body);
}

// Goes into both the request and the accept, so each end announces the same limit of 16384 for the
// PDUs it receives. The sender's 4102-byte PDU bodies stay below it.
Bytes UserInformation() {
    return Item(UserInformationType, Cat({Item(MaxLengthType, Be32(16384)),
                                          Item(ImplementationClassType, Text(ClassUID))}));
}

// --- the minimal sender ---

int Send(const char* host, int port, const char* path, const std::string& sopClass,
         const std::string& instance) {
    int f = open(path, O_RDONLY);
    struct stat st;
    if (f < 0 || fstat(f, &st)) return 1;
    std::vector<char> data(size_t(st.st_size));
    for (size_t done = 0; done < data.size();) {
        ssize_t n = read(f, data.data() + done, data.size() - done);
        if (n <= 0) return 1;
        done += size_t(n);
    }
    close(f);
    RawConnection s;
    if (!s.Connect(uint16_t(port), {}, host)) return 1;
    const Bytes rq =
        Cat({Be16(1), Be16(0), Text("STORESCP        "), Text("WIREPEER        "), Bytes(32, 0),
             Item(ApplicationContextType, Text(ApplicationContext)),
             ProposedContextItem(1, sopClass.c_str(), {Implicit.c_str()}), UserInformation()});
    Reader r{s};
    uint8_t type;
    Bytes body;
    if (!s.Send(PDUBytes(PDUType::AssociateRQ, rq)) || !ReadPdu(r, type, body) ||
        type != PDUType::AssociateAC)
        return 1;
    const Bytes command =
        RequestBytes(CommandField::CStoreRQ, sopClass.c_str(), 1,
                     {CommandElement(CommandTag::Priority, US(MediumPriority)),
                      CommandElement(CommandTag::DataSetType, US(ZeroDataSetType)),
                      CommandElement(CommandTag::AffectedSOPInstanceUID, Text(instance))});
    if (!s.Send(CommandMessagePDU(1, command))) return 1;
    const size_t total = data.size(), batch = 64;
    std::vector<unsigned char> heads(batch * 12);
    std::vector<iovec> vector(batch * 2);
    for (size_t sent = 0; sent < total;) {
        size_t count = 0;
        for (; count < batch && sent < total; ++count) {
            uint32_t n = uint32_t(std::min<size_t>(Fragment, total - sent));
            unsigned char* h = &heads[count * 12];
            const uint32_t pduLength = n + 6, pdvLength = n + 2;
            for (int i = 0; i < 4; ++i) {
                h[2 + i] = uint8_t(pduLength >> (24 - 8 * i));
                h[6 + i] = uint8_t(pdvLength >> (24 - 8 * i));
            }
            h[0] = 4;
            h[1] = 0;
            h[10] = 1;
            h[11] = sent + n == total ? 2 : 0;
            vector[2 * count] = {h, 12};
            vector[2 * count + 1] = {data.data() + sent, n};
            sent += n;
        }
        if (!s.SendVector(vector.data(), count * 2)) return 1;
    }
    do
        if (!ReadPdu(r, type, body)) return 1;
    while (type == PDUType::PDataTF && !(body.size() >= 6 && (body[5] & PDataTF::LastFragmentBit)));
    s.Send(ReleaseRQPDU);
    ReadPdu(r, type, body);
    return 0;
}

// --- the null receiver and echo responder ---

Bytes Accept(const Bytes& rq) {
    Bytes answers;
    // Each item has a 4-byte header: type, a reserved byte and a big-endian length. Items other
    // than presentation contexts are stepped over.
    for (size_t at = 68; at + 4 <= rq.size();) {
        const uint8_t kind = rq[at];
        const size_t length = Be16At(rq, at + 2);
        if (kind == PresentationContextType) {
            bool implicit = false;
            // The context's value starts with its ID and three more bytes, so the sub-items begin
            // 8 bytes after the item's start.
            for (size_t sub = at + 8; sub + 4 <= at + 4 + length;) {
                const size_t n = Be16At(rq, sub + 2);
                std::string name(rq.begin() + long(sub + 4), rq.begin() + long(sub + 4 + n));
                // UIDs may carry a trailing NUL as padding, which would make the comparison with
                // Implicit fail.
                while (!name.empty() && name.back() == '\0')
                    name.pop_back();
                if (rq[sub] == TransferSyntaxType && name == Implicit) implicit = true;
                sub += 4 + n;
            }
            // Every proposed context gets an answer under its own ID: result 0 when implicit VR
            // little endian was among its transfer syntaxes, else 4, transfer syntaxes not
            // supported.
            answers = answers + AnswerItem(rq[at + 4], implicit ? 0 : 4, Implicit.c_str());
        }
        at += 4 + length;
    }
    return PDUBytes(
        PDUType::AssociateAC,
        Cat({Bytes(rq.begin(), rq.begin() + 68),
             Item(ApplicationContextType, Text(ApplicationContext)), answers, UserInformation()}));
}

// The value of a command element, empty when it is missing.
Bytes Field(const Bytes& command, ElementTag tag) {
    for (size_t at = 0; at + 8 <= command.size();) {
        const uint32_t length = Le32At(command, at + 4);
        if (Le16At(command, at + 2) == tag.Element)
            return Bytes(command.begin() + long(at + 8), command.begin() + long(at + 8 + length));
        at += 8 + length;
    }
    return {};
}

// Copies the SOP class and message ID out of the request, by which the requestor matches the
// answer to it. The request's bytes must therefore still be in command.
Bytes Response(uint8_t context, const Bytes& command, uint16_t field) {
    return CommandMessagePDU(
        context, CommandBytes({CommandElement(CommandTag::AffectedSOPClassUID,
                                              Field(command, CommandTag::AffectedSOPClassUID)),
                               CommandElement(CommandTag::CommandField, US(field)),
                               CommandElement(CommandTag::MessageIDBeingRespondedTo,
                                              Field(command, CommandTag::MessageID)),
                               CommandElement(CommandTag::DataSetType, US(DataSetType::NoDataSet)),
                               CommandElement(CommandTag::Status, US(Status::Success))}));
}

void Serve(const RawConnection& s) {
    Reader r{s};
    uint8_t type;
    Bytes body, command, head;
    if (!ReadPdu(r, type, body) || type != PDUType::AssociateRQ) return;
    if (!s.Send(Accept(body))) return;
    for (;;) {
        if (!r.Take(6, head)) return;
        type = head[0];
        uint32_t length = Be32At(head, 2);
        if (type != PDUType::PDataTF) {
            r.Skip(length);
            if (type == PDUType::ReleaseRQ) s.Send(ReleaseRPPDU);
            return;
        }
        while (length >= 6) {
            Bytes pdv;
            if (!r.Take(6, pdv)) return;
            const uint32_t n = Be32At(pdv, 0) - 2;
            const uint8_t context = pdv[4], control = pdv[5];
            length -= 6 + n;
            if (!(control & PDataTF::CommandBit)) {
                if (!r.Skip(n)) return;
                if (control & PDataTF::LastFragmentBit) {
                    if (!s.Send(Response(context, command, CommandField::CStoreRSP))) return;
                    command.clear();
                }
                continue;
            }
            Bytes piece;
            if (!r.Take(n, piece)) return;
            command = command + piece;
            if (!(control & PDataTF::LastFragmentBit)) continue;
            const Bytes kind = Field(command, CommandTag::CommandField);
            if (kind.size() == 2 && kind[0] == CommandField::CEchoRQ) {
                if (!s.Send(Response(context, command, CommandField::CEchoRSP))) return;
            }
            if (Field(command, CommandTag::DataSetType) == US(DataSetType::NoDataSet) ||
                kind.size() != 2 || kind[0] != CommandField::CStoreRQ)
                command.clear();
        }
    }
}

int ServeForever(int port) {
    const LoopbackListener listener(uint16_t(port), 5);
    for (int c; (c = listener.Accept(-1)) >= 0;) {
        const RawConnection link(c);
        Serve(link);
    }
    return 1;
}

// --- the byte relay ---

using Shared = std::shared_ptr<RawConnection>;

// Copies what comes from one connection to the other; both are closed when both pumps ended.
void Pump(Shared from, Shared to) {
    std::vector<uint8_t> b(1 << 18);
    for (ssize_t n; (n = from->ReceiveSome(b.data(), b.size())) > 0;)
        if (!to->Send(b.data(), size_t(n))) break;
    to->ShutDownSending();
}

int Relay(int port, int target) {
    const LoopbackListener listener(uint16_t(port), 5);
    for (int c; (c = listener.Accept(-1)) >= 0;) {
        const Shared client = std::make_shared<RawConnection>(c);
        const Shared server = std::make_shared<RawConnection>();
        if (!server->Connect(uint16_t(target))) return 1;
        std::thread(Pump, client, server).detach();
        std::thread(Pump, server, client).detach();
    }
    return 1;
}

// --- the store-then-forward relay ---

// Whether a P-DATA-TF body ends a message: a PDV that is the last fragment of a data set, or
// of a command; of a request's command only when no data set follows it.
bool EndsMessage(const Bytes& body, bool request) {
    for (size_t at = 0; at + 6 <= body.size();) {
        const size_t length = Be32At(body, at);
        const uint8_t control = body[at + 5];
        if (length < 2 || at + 4 + length > body.size()) return true;
        const bool command = control & 1, last = control & 2;
        if (last && (!command || !request)) return true;
        if (last) {
            const Bytes value(body.begin() + long(at + 6), body.begin() + long(at + 4 + length));
            if (Field(value, CommandTag::DataSetType) == US(DataSetType::NoDataSet)) return true;
        }
        at += 4 + length;
    }
    return false;
}

// One side of a held connection: what came from it, and the PDUs of its message so far (each
// as its header and its body).
struct Held {
    Reader From;
    std::vector<Bytes> Pdus;

    // Reads the next PDU; true when the message is whole and to be sent on now.
    bool Take(bool request, bool& ended) {
        Bytes head, body;
        if (!From.Take(6, head) || !From.Take(Be32At(head, 2), body)) {
            ended = true;
            return false;
        }
        const bool whole = head[0] != PDUType::PDataTF || EndsMessage(body, request);
        Pdus.push_back(std::move(head));
        Pdus.push_back(std::move(body));
        return whole;
    }

    bool SendTo(const RawConnection& to) {
        std::vector<iovec> pieces;
        for (Bytes& piece : Pdus)
            pieces.push_back({piece.data(), piece.size()});
        const bool sent = to.SendVector(pieces.data(), pieces.size());
        Pdus.clear();
        return sent;
    }
};

// One thread per connection, as the gateway has: the side with bytes read ahead goes first,
// otherwise the one that the poll finds readable.
void HoldMessages(Shared client, Shared server) {
    Held sides[2] = {{Reader{*client}, {}}, {Reader{*server}, {}}};
    const RawConnection* to[2] = {server.get(), client.get()};
    for (bool ended = false; !ended;) {
        int next = sides[0].From.Start != sides[0].From.End   ? 0
                   : sides[1].From.Start != sides[1].From.End ? 1
                                                              : -1;
        if (next < 0) {
            pollfd entries[2] = {{client->Handle, POLLIN, 0}, {server->Handle, POLLIN, 0}};
            if (poll(entries, 2, -1) <= 0) break;
            next = entries[0].revents ? 0 : 1;
        }
        if (sides[next].Take(next == 0, ended) && !sides[next].SendTo(*to[next])) break;
    }
}

int Hold(int port, int target) {
    const LoopbackListener listener(uint16_t(port), 1024);
    for (int c; (c = listener.Accept(-1)) >= 0;) {
        const Shared client = std::make_shared<RawConnection>(c);
        const Shared server = std::make_shared<RawConnection>();
        if (!server->Connect(uint16_t(target))) return 1;
        std::thread(HoldMessages, client, server).detach();
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "send" && argc == 7) {
        if (Send(argv[2], atoi(argv[3]), argv[4], argv[5], argv[6]) == 0) return 0;
        std::fputs("send failed\n", stderr);
        return 1;
    }
    if (mode == "serve" && argc == 3) return ServeForever(atoi(argv[2]));
    if (mode == "relay" && argc == 4) return Relay(atoi(argv[2]), atoi(argv[3]));
    if (mode == "hold" && argc == 4) return Hold(atoi(argv[2]), atoi(argv[3]));
    std::fprintf(stderr,
                 "usage: wire_peers send HOST PORT DATASET SOPCLASS INSTANCE | serve PORT | "
                 "relay PORT TARGET-PORT | hold PORT TARGET-PORT\n");
    return 2;
}
