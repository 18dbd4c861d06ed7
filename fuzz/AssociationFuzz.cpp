// SPDX-License-Identifier: MIT
// The acceptor's side of an association, fed arbitrary bytes from its peer through a socket pair.
// The first input byte chooses what the rest reaches:
// - even: the A-ASSOCIATE-RQ that PDU_Service::AdoptSocket reads and judges;
// - odd: the PDUs that PDU_Service::Read meets on an association that a well-formed request has
//   established, with contexts 1 (implicit VR little endian), 3 (explicit VR little endian) and
//   5 (explicit VR big endian).
// The peer's end is shut for writing behind the input, so every read ends at once.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "dicom/coding/TransferSyntaxTable.h"
#include "dicom/net/PDU_Service.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Reads after an association is up, at most.
constexpr int MaxReads = 16;

// Takes every transfer syntax of the table, so that all three parsers are reached.
class FuzzAcceptor : public PDU_Service {
public:
    int32_t AcceptTransferSyntax(TransferSyntax& item) override {
        return FindTransferSyntax(item.Value.Text) != nullptr;
    }
};

void Propose(AAssociateRQ& rq, uint8_t id, const char* abstractSyntax, const char* transferSyntax) {
    PresentationContext context{AbstractSyntax(abstractSyntax), TransferSyntax(transferSyntax)};
    context.PresentationContextID = id;
    rq.AddPresentationContext(context);
}

// The request that establishes the association of the odd inputs.
std::vector<uint8_t> EstablishingRequest() {
    AAssociateRQ rq;
    rq.SetCalledAE("FUZZ-SCP");
    rq.SetCallingAE("FUZZ-SCU");
    rq.RQApplicationContext.Value.Set("1.2.840.10008.3.1.1.1");
    Propose(rq, 1, "1.2.840.10008.1.1", "1.2.840.10008.1.2");
    Propose(rq, 3, "1.2.840.10008.5.1.4.1.1.7", "1.2.840.10008.1.2.1");
    Propose(rq, 5, "1.2.840.10008.5.1.4.1.1.2", "1.2.840.10008.1.2.2");
    rq.RQUserInformation.MaxLength.MaximumLength = 16384;
    ByteSink sink;
    rq.Write(sink);
    return sink.Bytes;
}

// Queues the bytes for the service's end without blocking (what does not fit is dropped) and
// ends the peer's sending.
void Deliver(int peer, const std::vector<uint8_t>& bytes) {
    fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(peer, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    shutdown(peer, SHUT_WR);
}

void ReadMessages(PDU_Service& service) {
    for (int i = 0; i < MaxReads; ++i) {
        DICOMObject* object = i % 2 ? static_cast<DICOMObject*>(new DICOMDataObject)
                                    : static_cast<DICOMObject*>(new DICOMCommandObject);
        const int32_t read = service.Read(object);
        delete object;
        if (!read) return;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::vector<uint8_t> request = EstablishingRequest();
    const bool established = data[0] & 1;
    std::vector<uint8_t> bytes;
    if (established) bytes = request;
    bytes.insert(bytes.end(), data + 1, data + size);

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
    Deliver(ends[1], bytes);
    {
        FuzzAcceptor service;
        service.AttachRTC(&GlobalDictionary, 0);
        service.Connection.ReadTimeout = 1;
        if (service.AdoptSocket(ends[0]) && established) ReadMessages(service);
    }
    close(ends[1]);
    return 0;
}
