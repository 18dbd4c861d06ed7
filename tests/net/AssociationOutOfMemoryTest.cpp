// SPDX-License-Identifier: MIT
// Association PDUs while operator new refuses: wherever memory runs out, a request ends in an
// A-ASSOCIATE-RJ 2 3 2 (rejected transient, local limit exceeded) after the out-of-memory
// report, and an answer in a failed read with the report; never in an exception.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "dicom/net/PDU_Service.h"
#include "support/NamedRow.h"
#include "support/PDUBytes.h"
#include "support/RawConnection.h"
#include "support/ScarceMemory.h"

using namespace TestUID;

namespace {

// A PDU_Service whose input is queued whole before any allocation is refused and whose sends
// go into a fixed array, so that neither allocates (its connection, a socket pair's end,
// carries nothing). A byte written at once leaves it the chunk that later writes reuse.
class HeldStreamService : public PDU_Service {
public:
    explicit HeldStreamService(const Bytes& input) {
        Requeue(input.data(), uint32_t(input.size()));
        const uint8_t byte = 0;
        Buffer::Write(&byte, 1);
        Flush();
        Sent = 0;
    }
    // Closed here, while the sends still come this way, the association is not released.
    ~HeldStreamService() override { Connection.Close(); }

    int32_t ReadBlock(void*, int32_t) override { return -1; }

    int32_t SendBlock(const void* data, uint32_t n) override {
        if (Sent + n > sizeof Output) return 0;
        std::memcpy(Output + Sent, data, n);
        Sent += n;
        return 1;
    }

    int32_t SendPieces(const BufferPiece* pieces, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i)
            if (!SendBlock(pieces[i].Data, pieces[i].Size)) return 0;
        return 1;
    }

    Bytes SentBytes() const { return Bytes(Output, Output + Sent); }

private:
    uint8_t Output[1 << 16];
    size_t Sent = 0;
};

// The acceptor's part on a request: the result of AdoptSocket and what it sent.
struct Outcome {
    int32_t Result = -1;
    Bytes Sent;
    int Shortages = 0;
    // The refused allocation was asked for.
    bool Refused = false;
};

// AdoptSocket on the request with the allocation after the first n refused (none: n < 0).
Outcome Adopt(const Bytes& request, long n) {
    int pair[2];
    if (!ConnectedPair(pair)) return {};
    auto service = std::make_unique<HeldStreamService>(request);
    Outcome outcome;
    {
        Scarcity scarcity(n, true);
        outcome.Result = service->AdoptSocket(pair[0]);
        outcome.Shortages = Shortages;
        outcome.Refused = n >= 0 && Granted.load() < 0;
    }
    outcome.Sent = service->SentBytes();
    service.reset();
    close(pair[1]);
    return outcome;
}

struct RequestCase : NamedRow {
    Bytes Request;
};

// Contexts of storage with three transfer syntaxes each, and one context whose implicit VR
// little endian stands behind 3,000 empty transfer syntaxes.
std::vector<RequestCase> Requests() {
    Bytes contexts;
    for (uint8_t id = 1; id < 40; id += 2)
        contexts =
            Cat({contexts, ProposedContextItem(id, SecondaryCapture,
                                               {ExplicitLittle, ExplicitBig, ImplicitLittle})});
    Bytes empties = Cat({{1, 0, 0, 0}, Item(AbstractSyntaxType, Text(Verification))});
    for (int i = 0; i < 3000; ++i)
        empties = Cat({empties, Item(TransferSyntaxType, {})});
    empties = Cat({empties, Item(TransferSyntaxType, Text(ImplicitLittle))});
    return {{"ManyContexts", RequestPDU(contexts)},
            {"EmptySyntaxes", RequestPDU(Item(PresentationContextType, empties))}};
}

class RequestShortage : public testing::TestWithParam<RequestCase> {};

// Whichever allocation is refused, the request is refused for now after the report, or it is
// answered: whole when nothing was reported (the buffer got over the refusal).
TEST_P(RequestShortage, RefusesForNowWhereverMemoryRunsOut) {
    const Outcome plenty = Adopt(GetParam().Request, -1);
    ASSERT_EQ(plenty.Result, 1);
    bool rejected = false;
    for (long n = 0;; ++n) {
        const Outcome outcome = Adopt(GetParam().Request, n);
        if (!outcome.Refused) {
            EXPECT_EQ(outcome.Result, 1);
            break;
        }
        if (outcome.Result == 1) {
            // A refusal the buffer gets over leaves the answer whole; one it reports, in
            // writing the answer, costs bytes of it.
            EXPECT_EQ(outcome.Sent == plenty.Sent, outcome.Shortages == 0) << "refused " << n;
            continue;
        }
        rejected = true;
        EXPECT_GE(outcome.Shortages, 1) << "refused " << n;
        EXPECT_EQ(outcome.Sent, RejectPDU(2, 3, 2)) << "refused " << n;
    }
    EXPECT_TRUE(rejected);
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestShortage, testing::ValuesIn(Requests()),
                         [](const testing::TestParamInfo<RequestCase>& info) {
                             return info.param.Name;
                         });

// An answer that memory cannot hold fails to read, with the report and ACOutOfMemory set.
TEST(AnswerShortage, FailsWithTheReportWhereverMemoryRunsOut) {
    Bytes answers;
    for (uint8_t id = 1; id < 60; id += 2)
        answers = Cat({answers, AnswerItem(id, 0, ImplicitLittle)});
    const Bytes accept = AcceptPDU(answers);
    for (long n = 0;; ++n) {
        HeldStreamService service(accept);
        int32_t read;
        bool refused;
        {
            Scarcity scarcity(n, true);
            read = service.AAssociateAC::Read(service);
            refused = Granted.load() < 0;
            EXPECT_EQ(Shortages >= 1, read == 0) << "refused " << n;
        }
        EXPECT_EQ(service.ACOutOfMemory, read == 0 ? 1 : 0) << "refused " << n;
        if (!refused) {
            EXPECT_EQ(read, 1);
            EXPECT_EQ(service.ACPresentationContexts.Count, 30u);
            break;
        }
    }
}

} // namespace
