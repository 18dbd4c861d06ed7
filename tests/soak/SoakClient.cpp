// SPDX-License-Identifier: MIT
// Raw DICOM clients for the soak script: runs a number of associations against a test server,
// one after the other, each of one kind taken in turn from a fixed cycle. Well-behaved kinds
// store (or echo) and release and must succeed; the others vanish at one phase of the
// association: before the request, inside a PDU, after the command, inside the data set,
// before the release, or with an abort.
//
// usage: soak_client PORT COUNT FIRST [--relisten INODE] [--no-echo] [--stall]
//   FIRST      the number of the first association (it picks the kind and the instance UID)
//   --relisten the server listens anew for every association (dicom -ss): each association
//              waits for a listening socket other than the one the previous used, starting
//              with INODE (0: any); the last one used is printed as "listener INODE"
//   --no-echo  the server answers no C-ECHO (dicom -ss): well-behaved echoes store instead
//   --stall    one store that stops inside the first PDU of its data set and waits there
//              for 600 s (or to be killed)
// Prints "well-behaved N failed M faults K"; the exit code is 1 when a well-behaved one failed.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dicom/dimse/CommandFields.h"
#include "dicom/dimse/CommandTags.h"
#include "dicom/dimse/Commands.h"
#include "dicom/dimse/DataSetTypes.h"
#include "dicom/dimse/SOPClasses.h"
#include "dicom/dimse/Statuses.h"
#include "dicom/net/AssociationItems.h"
#include "dicom/net/PDUTypes.h"
#include "support/RawConnection.h"
#include "support/ScriptedPeer.h"

namespace {

using SOPClass::Verification;
using TestUID::ImplicitLittle;
using TestUID::SecondaryCapture;

constexpr uint8_t EchoContext = 1;
constexpr uint8_t StoreContext = 3;
constexpr uint32_t Fragment = 4096;
constexpr int WaitSeconds = 30;
// Any data set type but NoDataSet announces a data set; this client writes zero.
constexpr uint16_t DataSetFollows = ZeroDataSetType;

enum class Kind {
    Store,
    Echo,
    VanishBeforeRequest,
    InsideAssociateRQ,
    AfterCommand,
    InsidePData,
    InsideDataSet,
    BeforeRelease,
    Abort
};

const Kind Cycle[] = {
    Kind::Store, Kind::VanishBeforeRequest, Kind::InsideAssociateRQ, Kind::AfterCommand,
    Kind::Echo,  Kind::InsidePData,         Kind::InsideDataSet,     Kind::BeforeRelease,
    Kind::Abort};

Bytes AssociateRQ() {
    return PDUBytes(PDUType::AssociateRQ,
                    Cat({Be16(1), Be16(0), Text("SOAK-SCP        SOAK-CLIENT     "), Bytes(32, 0),
                         Item(ApplicationContextType, Text(DICOMApplicationContext)),
                         ProposedContextItem(EchoContext, Verification, {ImplicitLittle}),
                         ProposedContextItem(StoreContext, SecondaryCapture, {ImplicitLittle}),
                         Item(UserInformationType, Item(MaxLengthType, Be32(16384)))}));
}

// A command set with its group length: a C-ECHO-RQ, or a C-STORE-RQ with its priority and
// instance UID.
Bytes Command(const char* sopClass, uint16_t field, uint16_t messageID, bool dataSet) {
    const bool store = field == CommandField::CStoreRQ;
    std::vector<Bytes> more;
    if (store) more.push_back(CommandElement(CommandTag::Priority, US(MediumPriority)));
    more.push_back(CommandElement(CommandTag::DataSetType,
                                  US(dataSet ? DataSetFollows : DataSetType::NoDataSet)));
    if (store)
        more.push_back(CommandElement(CommandTag::AffectedSOPInstanceUID,
                                      Text("1.2.826.0.1.3680043.9.7.11.1")));
    return RequestBytes(field, sopClass, messageID, more);
}

// A secondary capture of 10000 bytes of pixel data: three fragments.
Bytes DataSet(uint32_t number) {
    return DataSetBytes(
        {ImplicitElement(0x0008, 0x0016, Text(SecondaryCapture)),
         ImplicitElement(0x0008, 0x0018,
                         Text("1.2.826.0.1.3680043.9.7.11." + std::to_string(number))),
         ImplicitElement(0x0010, 0x0010, Text("Soak^Client ")),
         ImplicitElement(0x7FE0, 0x0010, Bytes(10000, uint8_t(number)))});
}

// The P-DATA-TF PDUs of one message, one PDV each.
std::vector<Bytes> PDataPDUs(uint8_t context, bool command, const Bytes& message) {
    std::vector<Bytes> pdus;
    for (size_t at = 0; at < message.size(); at += Fragment) {
        const size_t n = std::min<size_t>(Fragment, message.size() - at);
        const bool last = at + n == message.size();
        const Bytes slice(message.begin() + long(at), message.begin() + long(at + n));
        pdus.push_back(PDataBytes({PDV(
            context,
            uint8_t((command ? PDataTF::CommandBit : 0) | (last ? PDataTF::LastFragmentBit : 0)),
            slice)}));
    }
    return pdus;
}

// A connection whose every wait is bounded by WaitSeconds.
class Connection : public RawConnection {
public:
    explicit Connection(int port) {
        ConnectOptions options;
        options.WaitSeconds = WaitSeconds;
        Connect(uint16_t(port), options);
    }

    // One PDU: its type, and its body in body; 0 when none could be read.
    uint8_t ReadPDU(Bytes& body) const {
        return RawConnection::ReadPDU(body, WaitSeconds, 1u << 24);
    }
};

// The status of the response command, gathered from P-DATA-TF PDUs; -1 when none came.
int ReadStatus(Connection& link) {
    Bytes command;
    for (;;) {
        Bytes body;
        if (link.ReadPDU(body) != PDUType::PDataTF) return -1;
        bool last = false;
        for (size_t at = 0; at + 6 <= body.size();) {
            const uint32_t length = Be32At(body, at);
            if (length < 2 || at + 4 + length > body.size()) return -1;
            command.insert(command.end(), body.begin() + long(at + 6),
                           body.begin() + long(at + 4 + length));
            last = body[at + 5] & PDataTF::LastFragmentBit;
            at += 4 + length;
        }
        if (last) break;
    }
    return CommandValueOf(command, CommandTag::Status);
}

bool Associate(Connection& link) {
    Bytes body;
    return link.Send(AssociateRQ()) && link.ReadPDU(body) == PDUType::AssociateAC;
}

bool Release(Connection& link) {
    Bytes body;
    return link.Send(ReleaseRQPDU) && link.ReadPDU(body) == PDUType::ReleaseRP;
}

bool SendAll(Connection& link, const std::vector<Bytes>& pdus) {
    for (const Bytes& pdu : pdus)
        if (!link.Send(pdu)) return false;
    return true;
}

// Runs one association of the kind; for a well-behaved one, true when it succeeded.
bool Run(int port, Kind kind, uint32_t number) {
    Connection link(port);
    if (!link.Open()) return false;
    const uint16_t id = uint16_t(number);
    const std::vector<Bytes> echo =
        PDataPDUs(EchoContext, true, Command(Verification, CommandField::CEchoRQ, id, false));
    const std::vector<Bytes> store =
        PDataPDUs(StoreContext, true, Command(SecondaryCapture, CommandField::CStoreRQ, id, true));
    const std::vector<Bytes> data = PDataPDUs(StoreContext, false, DataSet(number));
    switch (kind) {
    case Kind::VanishBeforeRequest:
        return true;
    case Kind::InsideAssociateRQ: {
        const Bytes request = AssociateRQ();
        return link.Send(Bytes(request.begin(), request.begin() + 40));
    }
    case Kind::Abort:
        return Associate(link) && link.Send(PDUBytes(PDUType::Abort, Bytes(4, 0)));
    default:
        break;
    }
    if (!Associate(link)) return false;
    if (kind == Kind::Echo)
        return SendAll(link, echo) && ReadStatus(link) == Status::Success && Release(link);
    if (!SendAll(link, store)) return false;
    if (kind == Kind::AfterCommand) return true;
    if (kind == Kind::InsidePData)
        return link.Send(Bytes(data[0].begin(), data[0].begin() + long(data[0].size() / 2)));
    if (kind == Kind::InsideDataSet) return link.Send(data[0]);
    if (!SendAll(link, data) || ReadStatus(link) != Status::Success) return false;
    if (kind == Kind::BeforeRelease) return true;
    return Release(link);
}

// The inode of the socket listening on port, 0 when none.
unsigned long ListenerInode(int port) {
    std::ifstream table("/proc/net/tcp");
    char local[16];
    std::snprintf(local, sizeof local, ":%04X", port);
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, skip;
        unsigned long inode = 0;
        fields >> slot >> address >> remote >> state;
        for (int i = 0; i < 5; ++i)
            fields >> skip;
        fields >> inode;
        if (state == "0A" && address.size() >= 5 &&
            address.compare(address.size() - 5, 5, local) == 0)
            return inode;
    }
    return 0;
}

// Waits until a socket other than previous listens on port; its inode, 0 after the wait.
unsigned long AwaitNewListener(int port, unsigned long previous) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WaitSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const unsigned long inode = ListenerInode(port);
        if (inode && inode != previous) return inode;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

// Associates, sends a store command and half the first PDU of its data set, and waits.
int Stall(int port, uint32_t number) {
    Connection link(port);
    if (!link.Open() || !Associate(link)) return 1;
    const uint16_t id = uint16_t(number);
    if (!SendAll(link, PDataPDUs(StoreContext, true,
                                 Command(SecondaryCapture, CommandField::CStoreRQ, id, true))))
        return 1;
    const Bytes first = PDataPDUs(StoreContext, false, DataSet(number))[0];
    if (!link.Send(Bytes(first.begin(), first.begin() + long(first.size() / 2)))) return 1;
    std::puts("stalled");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(600));
    return 0;
}

bool WellBehaved(Kind kind) {
    return kind == Kind::Store || kind == Kind::Echo;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: soak_client PORT COUNT FIRST [--relisten INODE] [--no-echo]\n", stderr);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const uint32_t count = uint32_t(std::strtoul(argv[2], nullptr, 10));
    const uint32_t first = uint32_t(std::strtoul(argv[3], nullptr, 10));
    bool relisten = false, echo = true;
    unsigned long listener = 0;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--relisten") == 0 && i + 1 < argc) {
            relisten = true;
            listener = std::strtoul(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--no-echo") == 0) {
            echo = false;
        } else if (std::strcmp(argv[i], "--stall") == 0) {
            return Stall(port, first);
        }
    }
    uint32_t good = 0, failed = 0, faults = 0;
    for (uint32_t number = first; number < first + count; ++number) {
        Kind kind = Cycle[number % (sizeof Cycle / sizeof Cycle[0])];
        if (kind == Kind::Echo && !echo) kind = Kind::Store;
        if (relisten && !(listener = AwaitNewListener(port, listener))) {
            std::fprintf(stderr, "association %u: no new listener\n", number);
            ++failed;
            break;
        }
        const bool ok = Run(port, kind, number);
        if (!WellBehaved(kind)) {
            ++faults;
        } else if (ok) {
            ++good;
        } else {
            std::fprintf(stderr, "association %u (kind %d) failed\n", number, int(kind));
            ++failed;
        }
    }
    std::printf("well-behaved %u failed %u faults %u\n", good, failed, faults);
    if (relisten) std::printf("listener %lu\n", listener);
    return failed ? 1 : 0;
}
