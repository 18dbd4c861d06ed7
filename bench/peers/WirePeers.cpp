// Yardsticks for bench/wire.sh: peers that do the least the wire asks of them.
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
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string Implicit = "1.2.840.10008.1.2";
const std::string ApplicationContext = "1.2.840.10008.3.1.1.1";
const std::string ClassUID = "1.2.826.0.1.3680043.9.7.99";
constexpr uint32_t Fragment = 4096;

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void NoDelay(int s) {
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int Listener(int port) {
    int one = 1, l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in here = Loopback(port);
    setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(l, (sockaddr*)&here, sizeof here) || listen(l, 5)) std::exit(1);
    return l;
}

bool SendAll(int s, const void* data, size_t n) {
    auto* p = static_cast<const char*>(data);
    while (n) {
        ssize_t k = send(s, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

void Put16(std::string& s, uint16_t v) {
    s += char(v >> 8);
    s += char(v);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, uint16_t(v >> 16));
    Put16(s, uint16_t(v));
}
void Put16LE(std::string& s, uint16_t v) {
    s += char(v);
    s += char(v >> 8);
}
void Put32LE(std::string& s, uint32_t v) {
    Put16LE(s, uint16_t(v));
    Put16LE(s, uint16_t(v >> 16));
}

std::string Item(uint8_t type, const std::string& body) {
    std::string s(1, char(type));
    s += '\0';
    Put16(s, uint16_t(body.size()));
    return s + body;
}

std::string Pdu(uint8_t type, const std::string& body) {
    std::string s(1, char(type));
    s += '\0';
    Put32(s, uint32_t(body.size()));
    return s + body;
}

std::string Even(std::string text) {
    if (text.size() & 1) text += '\0';
    return text;
}

// An implicit VR little endian command element.
std::string Element(uint16_t element, const std::string& value) {
    std::string s;
    Put16LE(s, 0);
    Put16LE(s, element);
    Put32LE(s, uint32_t(value.size()));
    return s + value;
}
std::string US(uint16_t v) {
    std::string s;
    Put16LE(s, v);
    return s;
}

std::string Command(const std::string& elements) {
    std::string length;
    Put32LE(length, uint32_t(elements.size()));
    return Element(0x0000, length) + elements;
}

// One P-DATA-TF PDU holding one PDV.
std::string PData(uint8_t context, uint8_t control, const std::string& bytes) {
    std::string pdv;
    Put32(pdv, uint32_t(bytes.size() + 2));
    pdv += char(context);
    pdv += char(control);
    return Pdu(0x04, pdv + bytes);
}

// Reads from a socket through a block of 1 MiB.
struct Reader {
    int S;
    std::vector<char> Block = std::vector<char>(1 << 20);
    size_t Start = 0, End = 0;

    bool Fill() {
        if (Start == End) Start = End = 0;
        if (End == Block.size()) {
            std::memmove(Block.data(), Block.data() + Start, End - Start);
            End -= Start;
            Start = 0;
        }
        ssize_t n = recv(S, Block.data() + End, Block.size() - End, 0);
        if (n <= 0) return false;
        End += size_t(n);
        return true;
    }
    bool Take(size_t n, std::string& out) {
        out.clear();
        while (n) {
            if (Start == End && !Fill()) return false;
            size_t k = std::min(n, End - Start);
            out.append(Block.data() + Start, k);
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

uint32_t Get32(const std::string& s, size_t at) {
    auto b = [&](size_t i) { return uint32_t(uint8_t(s[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}
uint16_t Get16(const std::string& s, size_t at) {
    return uint16_t(uint8_t(s[at]) << 8 | uint8_t(s[at + 1]));
}

bool ReadPdu(Reader& r, uint8_t& type, std::string& body) {
    std::string head;
    if (!r.Take(6, head)) return false;
    type = uint8_t(head[0]);
    return r.Take(Get32(head, 2), body);
}

std::string UserInformation() {
    std::string length;
    Put32(length, 16384);
    return Item(0x50, Item(0x51, length) + Item(0x52, ClassUID));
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
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in there = Loopback(port);
    inet_pton(AF_INET, host, &there.sin_addr);
    if (connect(s, (sockaddr*)&there, sizeof there)) return 1;
    NoDelay(s);
    std::string rq;
    Put16(rq, 1);
    Put16(rq, 0);
    rq += std::string("STORESCP        ", 16) + std::string("WIREPEER        ", 16);
    rq += std::string(32, '\0');
    std::string context =
        std::string("\x01\0\0\0", 4) + Item(0x30, sopClass) + Item(0x40, Implicit);
    rq += Item(0x10, ApplicationContext) + Item(0x20, context) + UserInformation();
    Reader r{s};
    uint8_t type;
    std::string body;
    if (!SendAll(s, Pdu(0x01, rq).data(), rq.size() + 6) || !ReadPdu(r, type, body) || type != 2)
        return 1;
    std::string command = Command(Element(0x0002, Even(sopClass)) + Element(0x0100, US(0x0001)) +
                                  Element(0x0110, US(1)) + Element(0x0700, US(0)) +
                                  Element(0x0800, US(0)) + Element(0x1000, Even(instance)));
    std::string pdu = PData(1, 3, command);
    if (!SendAll(s, pdu.data(), pdu.size())) return 1;
    const size_t total = data.size(), batch = 64;
    std::vector<unsigned char> heads(batch * 12);
    std::vector<iovec> vector(batch * 2);
    for (size_t sent = 0; sent < total;) {
        size_t count = 0, bytes = 0;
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
            bytes += 12 + n;
        }
        iovec* at = vector.data();
        size_t left = count * 2;
        while (bytes) {
            ssize_t k = writev(s, at, int(left));
            if (k <= 0) return 1;
            bytes -= size_t(k);
            while (left && size_t(k) >= at->iov_len) {
                k -= ssize_t(at->iov_len);
                ++at;
                --left;
            }
            if (left) {
                at->iov_base = static_cast<char*>(at->iov_base) + k;
                at->iov_len -= size_t(k);
            }
        }
    }
    do
        if (!ReadPdu(r, type, body)) return 1;
    while (type == 4 && !(body.size() >= 6 && (body[5] & 2)));
    std::string release = Pdu(0x05, std::string(4, '\0'));
    SendAll(s, release.data(), release.size());
    ReadPdu(r, type, body);
    close(s);
    return 0;
}

// --- the null receiver and echo responder ---

std::string Accept(const std::string& rq) {
    std::string answers;
    for (size_t at = 68; at + 4 <= rq.size();) {
        const uint8_t kind = uint8_t(rq[at]);
        const size_t length = Get16(rq, at + 2);
        if (kind == 0x20) {
            bool implicit = false;
            for (size_t sub = at + 8; sub + 4 <= at + 4 + length;) {
                const size_t n = Get16(rq, sub + 2);
                std::string name = rq.substr(sub + 4, n);
                while (!name.empty() && name.back() == '\0')
                    name.pop_back();
                if (uint8_t(rq[sub]) == 0x40 && name == Implicit) implicit = true;
                sub += 4 + n;
            }
            std::string head = {rq[at + 4], '\0', char(implicit ? 0 : 4), '\0'};
            answers += Item(0x21, head + Item(0x40, Implicit));
        }
        at += 4 + length;
    }
    return Pdu(0x02,
               rq.substr(0, 68) + Item(0x10, ApplicationContext) + answers + UserInformation());
}

// The value of a command element, empty when it is missing.
std::string Field(const std::string& command, uint16_t element) {
    for (size_t at = 0; at + 8 <= command.size();) {
        auto le16 = [&](size_t i) {
            return uint16_t(uint8_t(command[i]) | uint8_t(command[i + 1]) << 8);
        };
        const uint32_t length = uint32_t(le16(at + 4)) | uint32_t(le16(at + 6)) << 16;
        if (le16(at + 2) == element) return command.substr(at + 8, length);
        at += 8 + length;
    }
    return {};
}

std::string Response(uint8_t context, const std::string& command, uint16_t field) {
    return PData(context, 3,
                 Command(Element(0x0002, Field(command, 0x0002)) + Element(0x0100, US(field)) +
                         Element(0x0120, Field(command, 0x0110)) + Element(0x0800, US(0x0101)) +
                         Element(0x0900, US(0))));
}

void Serve(int s) {
    Reader r{s};
    uint8_t type;
    std::string body, command, head;
    if (!ReadPdu(r, type, body) || type != 1) return;
    std::string ac = Accept(body);
    if (!SendAll(s, ac.data(), ac.size())) return;
    for (;;) {
        if (!r.Take(6, head)) return;
        type = uint8_t(head[0]);
        uint32_t length = Get32(head, 2);
        if (type != 4) {
            r.Skip(length);
            if (type == 5) SendAll(s, "\x06\0\0\0\0\x04\0\0\0\0", 10);
            return;
        }
        while (length >= 6) {
            std::string pdv;
            if (!r.Take(6, pdv)) return;
            const uint32_t n = Get32(pdv, 0) - 2;
            const uint8_t context = uint8_t(pdv[4]), control = uint8_t(pdv[5]);
            length -= 6 + n;
            if (!(control & 1)) {
                if (!r.Skip(n)) return;
                if (control & 2) {
                    std::string answer = Response(context, command, 0x8001);
                    if (!SendAll(s, answer.data(), answer.size())) return;
                    command.clear();
                }
                continue;
            }
            std::string piece;
            if (!r.Take(n, piece)) return;
            command += piece;
            if (!(control & 2)) continue;
            const std::string kind = Field(command, 0x0100);
            if (kind.size() == 2 && uint8_t(kind[0]) == 0x30) {
                std::string answer = Response(context, command, 0x8030);
                if (!SendAll(s, answer.data(), answer.size())) return;
            }
            if (Field(command, 0x0800) == US(0x0101) || kind.size() != 2 || kind[0] != 1)
                command.clear();
        }
    }
}

int ServeForever(int port) {
    int l = Listener(port);
    for (int c; (c = accept(l, nullptr, nullptr)) >= 0;) {
        NoDelay(c);
        Serve(c);
        close(c);
    }
    return 1;
}

// --- the byte relay ---

void Pump(int from, int to) {
    std::vector<char> b(1 << 18);
    for (ssize_t n; (n = recv(from, b.data(), b.size(), 0)) > 0;)
        if (!SendAll(to, b.data(), size_t(n))) break;
    shutdown(to, SHUT_WR);
}

int Relay(int port, int target) {
    int l = Listener(port);
    for (int c; (c = accept(l, nullptr, nullptr)) >= 0;) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in there = Loopback(target);
        if (connect(s, (sockaddr*)&there, sizeof there)) return 1;
        NoDelay(c);
        NoDelay(s);
        std::thread(Pump, c, s).detach();
        std::thread(Pump, s, c).detach();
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
    std::fprintf(stderr,
                 "usage: wire_peers send HOST PORT DATASET SOPCLASS INSTANCE | serve PORT | "
                 "relay PORT TARGET-PORT\n");
    return 2;
}
