// SPDX-License-Identifier: MIT
// Associations over loopback.
//
// DataSetTransfer: a 256 MiB data set from one PDU_Service to another, from the start of
// PDU_Service::WriteDataSet to the end of the receiver's PDU_Service::Read (encoding, 4096-byte
// P-DATA-TF fragments, gathering and decoding). Each iteration also moves 256 MiB in plain
// 4096-byte send() calls (received in recv() calls of 10240 bytes) over a loopback connection
// of its own, kept for all iterations as the association is, so that both bandwidths come from
// the same run; the counters show both and their ratio.
//
// DataSetEncode, DataSetDecode, Fragmenting: the steps of DataSetTransfer that do not touch the
// connection, each alone.
//
// AssociationWithEcho: one association per iteration (A-ASSOCIATE-RQ and -AC, one C-ECHO
// request and response, release), 1000 of them against an acceptor thread that serves each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "dicom/buffer/LinkedBuffer.h"
#include "dicom/buffer/MemoryBuffer.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/VR.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ScriptedPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t DataSetSize = 256u << 20;
// How long a service waits for its peer.
constexpr int32_t PeerSeconds = 30;
constexpr size_t SendSize = 4096;
// What the plain receiver asks of each recv(): as much as one fill of a PDU_Service.
constexpr size_t ReceiveSize = 10240;

using TestUID::SecondaryCapture;
using TestUID::Verification;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// A loopback connection for plain sends, kept for the whole benchmark as the association is.
class PlainLink {
public:
    PlainLink() {
        std::thread accepting([this] { Receiver.Handle = Listener.Accept(); });
        Sender.Connect(Listener.Port);
        accepting.join();
    }

    // Seconds to move total bytes from one thread to another in sends of SendSize bytes.
    double SendSeconds(size_t total) {
        std::thread receiver([this, total] {
            std::vector<char> block(ReceiveSize);
            for (size_t got = 0; got < total;) {
                const ssize_t n = Receiver.ReceiveSome(block.data(), block.size());
                if (n <= 0) break;
                got += size_t(n);
            }
        });
        std::vector<char> block(SendSize, 'x');
        const Clock::time_point start = Clock::now();
        for (size_t sent = 0; sent < total; sent += SendSize)
            Sender.Send(reinterpret_cast<const uint8_t*>(block.data()), SendSize);
        receiver.join();
        return Seconds(Clock::now() - start);
    }

private:
    LoopbackListener Listener;
    RawConnection Sender;
    RawConnection Receiver;
};

// The bench's requestor on the tests' one requestor set-up.
void Prepare(PDU_Service& requestor, const char* abstractSyntax) {
    PrepareRequestor(requestor, {abstractSyntax}, "BENCH-SCU", "BENCH-SCP");
}

// The requestor's release, answered by the acceptor's read.
void Release(PDU_Service& requestor, PDU_Service& acceptor) {
    std::thread answer([&] {
        DICOMCommandObject none;
        acceptor.Read(&none);
    });
    requestor.Close();
    answer.join();
    acceptor.Close();
}

void DataSetTransfer(benchmark::State& state) {
    LoopbackListener listener;
    PDU_Service acceptor, requestor;
    // Bounds the wait of a release that finds no answer after a failure.
    acceptor.Connection.ReadTimeout = PeerSeconds;
    std::atomic<bool> established{false};
    std::thread adopt([&] { established = acceptor.AdoptSocket(listener.Accept()) == 1; });
    Prepare(requestor, SecondaryCapture);
    requestor.Connection.ReadTimeout = PeerSeconds;
    const bool connected = requestor.Connect("127.0.0.1", listener.PortText().c_str()) == 1;
    adopt.join();
    if (!connected || !established) {
        state.SkipWithError("no association");
        return;
    }
    PlainLink plain;
    double serviceSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        plainSeconds += plain.SendSeconds(DataSetSize);
        DICOMDataObject dataSet;
        VR* value = new VR(0x0009, 0x1010, DataSetSize, 1);
        std::memset(value->Data, 0x5A, DataSetSize);
        dataSet.Push(value);
        Clock::time_point received;
        bool intact = false;
        std::thread receiver([&] {
            DICOMDataObject arrived;
            const bool read = acceptor.Read(&arrived) == 1;
            received = Clock::now();
            VR* vr = arrived.GetVR(0x0009, 0x1010);
            intact = read && vr && vr->Length == DataSetSize;
        });
        const Clock::time_point start = Clock::now();
        const bool sent = requestor.WriteDataSet(&dataSet, UID(SecondaryCapture)) == 1;
        receiver.join();
        if (!sent || !intact) {
            state.SkipWithError("the data set did not arrive whole");
            return;
        }
        const double seconds = Seconds(received - start);
        serviceSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    Release(requestor, acceptor);
    const double megabytes = double(DataSetSize) * double(state.iterations()) / 1e6;
    state.SetBytesProcessed(int64_t(DataSetSize) * state.iterations());
    state.counters["service_MBps"] = megabytes / serviceSeconds;
    state.counters["plain4096_MBps"] = megabytes / plainSeconds;
    state.counters["ratio"] = plainSeconds / serviceSeconds;
}
BENCHMARK(DataSetTransfer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A service that has accepted SecondaryCapture on context 1 in implicit VR little endian, as
// the acceptor of DataSetTransfer has, without a connection.
class AcceptedService : public PDU_Service {
public:
    AcceptedService() {
        PresentationContext proposed{AbstractSyntax(SecondaryCapture),
                                     TransferSyntax("1.2.840.10008.1.2")};
        proposed.PresentationContextID = 1;
        AAssociateRQ::AddPresentationContext(proposed);
        PresentationContextAccept accepted;
        accepted.PresentationContextID = 1;
        accepted.Result = 0;
        accepted.TrnSyntax.Value.Set("1.2.840.10008.1.2");
        AcceptedContexts.Add(accepted);
    }
};

DICOMDataObject* LargeDataSet() {
    auto* dataSet = new DICOMDataObject;
    VR* value = new VR(0x0009, 0x1010, DataSetSize, 1);
    std::memset(value->Data, 0x5A, DataSetSize);
    dataSet->Push(value);
    return dataSet;
}

// The two steps of DataSetTransfer that do not touch the connection: encoding the data set
// completely into the outgoing queue of a message buffer, and decoding it from the 4096-byte
// chunks in which its P-DATA-TF fragments are gathered.
void DataSetEncode(benchmark::State& state) {
    AcceptedService service;
    for (auto _ : state) {
        std::unique_ptr<DICOMDataObject> dataSet(LargeDataSet());
        LinkedBuffer message;
        const Clock::time_point start = Clock::now();
        const uint8_t id = service.EncodeObject(dataSet.get(), message, UID(SecondaryCapture), 1);
        state.SetIterationTime(Seconds(Clock::now() - start));
        if (id != 1) state.SkipWithError("not encoded");
    }
    state.SetBytesProcessed(int64_t(DataSetSize) * state.iterations());
}
BENCHMARK(DataSetEncode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void DataSetDecode(benchmark::State& state) {
    AcceptedService service;
    for (auto _ : state) {
        // The message as it arrives: the implicit VR header of (0009,1010), then its value.
        const uint32_t total = 8 + DataSetSize;
        auto* bytes = static_cast<uint8_t*>(std::malloc(total));
        const uint8_t header[8] = {0x09, 0x00, 0x10, 0x10, 0x00, 0x00, 0x00, 0x10};
        std::memcpy(bytes, header, sizeof header);
        std::memset(bytes + 8, 0x5A, DataSetSize);
        MemoryBuffer wire(bytes, total, 1, LittleEndian);
        LinkedBuffer message;
        message.Link = &wire;
        // Gathered as PDataTF gathers 4096-byte fragments: one chunk each.
        while (message.InputCount < total) {
            message.BlockSize = std::min(PDataTF::FragmentSize, total - message.InputCount);
            if (!message.Fill()) break;
        }
        message.Link = nullptr;
        DICOMDataObject object;
        const Clock::time_point start = Clock::now();
        const int32_t parsed = service.ParseRawVRIntoDCM(1, message, &object);
        state.SetIterationTime(Seconds(Clock::now() - start));
        VR* vr = object.GetVR(0x0009, 0x1010);
        if (!parsed || !vr || vr->Length != DataSetSize) state.SkipWithError("not decoded");
    }
    state.SetBytesProcessed(int64_t(DataSetSize) * state.iterations());
}
BENCHMARK(DataSetDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Discards what it is given.
class NullSink : public Buffer {
public:
    int32_t ReadBlock(void*, int32_t) override { return -1; }
    int32_t SendBlock(const void*, uint32_t) override { return 1; }
};

// Cutting an encoded 256 MiB message into P-DATA-TF PDUs (PDataTF::Write) without the
// connection: the cost of fragmenting itself.
void Fragmenting(benchmark::State& state) {
    std::vector<char> block(1 << 20, 0x5A);
    for (auto _ : state) {
        PDataTF pdata;
        for (uint32_t queued = 0; queued < DataSetSize; queued += uint32_t(block.size()))
            pdata.Message.Write(block.data(), uint32_t(block.size()));
        NullSink sink;
        pdata.ContextID = 1;
        const Clock::time_point start = Clock::now();
        pdata.Write(sink);
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
    state.SetBytesProcessed(int64_t(DataSetSize) * state.iterations());
}
BENCHMARK(Fragmenting)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void AssociationWithEcho(benchmark::State& state) {
    LoopbackListener listener;
    const int64_t count = state.max_iterations;
    std::thread acceptorThread([&] {
        for (int64_t i = 0; i < count; ++i) {
            const int handle = listener.Accept();
            if (handle < 0) return;
            PDU_Service acceptor;
            if (!acceptor.AdoptSocket(handle)) continue;
            DICOMCommandObject request, response, release;
            if (!acceptor.Read(&request)) continue;
            EchoResponse(response, request.GetUINT16(0x0000, 0x0110));
            acceptor.WriteCommand(&response, UID(Verification));
            acceptor.Read(&release);
        }
    });
    const std::string port = listener.PortText();
    uint16_t messageID = 1;
    for (auto _ : state) {
        PDU_Service requestor;
        Prepare(requestor, Verification);
        DICOMCommandObject request, response;
        EchoRequest(request, messageID++);
        if (!requestor.Connect("127.0.0.1", port.c_str()) ||
            !requestor.WriteCommand(&request, UID(Verification)) || !requestor.Read(&response) ||
            response.GetUINT16(0x0000, 0x0900) != 0) {
            state.SkipWithError("an echo failed");
            break;
        }
        requestor.Close();
    }
    acceptorThread.join();
}
BENCHMARK(AssociationWithEcho)->Unit(benchmark::kMicrosecond)->Iterations(1000);

} // namespace
