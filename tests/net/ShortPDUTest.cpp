// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>

#include "dicom/net/AAbortRQ.h"
#include "dicom/net/AAssociateRJ.h"
#include "dicom/net/AReleaseRP.h"
#include "dicom/net/AReleaseRQ.h"
#include "support/Bytes.h"
#include "support/PDUBytes.h"
#include "support/ScriptedBuffer.h"

namespace {

// Checks the fixed ten-byte PDUs in both directions against in-memory streams, with no socket
// involved. Writing is compared byte for byte with what the stream recorded as sends. Reading is
// checked by the fields it fills and by the next byte left in the stream, which shows how much was
// consumed. ReadBody starts behind the type byte, while AReleaseRP's Read takes the type byte too,
// so their inputs start at different places.
TEST(ShortPDUs, AreWrittenAsTenBytesInOneSend) {
    AAssociateRJ reject;
    reject.Result = 1;
    reject.Source = 1;
    reject.Reason = 7;
    AReleaseRQ release;
    AReleaseRP answer;
    AAbortRQ abort;
    struct Case {
        const char* Name;
        std::function<void(Buffer&)> Write;
        Bytes Expected;
    } cases[] = {
        {"A-ASSOCIATE-RJ",
         [&](Buffer& b) { reject.Write(b); },
         {0x03, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x01,
          0x07}}, // result 1, source 1, reason 7
        {"A-RELEASE-RQ",
         [&](Buffer& b) { release.Write(b); },
         {0x05, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}},
        {"A-RELEASE-RP",
         [&](Buffer& b) { answer.Write(b); },
         {0x06, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}},
        {"A-ABORT",
         [&](Buffer& b) { abort.Write(b); },
         {0x07, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x03, 0x01}}, // source 3, reason 1
    };
    for (const Case& c : cases) {
        ScriptedBuffer stream({}, BigEndian);
        c.Write(stream);
        // Must stop the test on failure, since the next line indexes the first send.
        ASSERT_EQ(stream.Sends.size(), 1u) << c.Name;
        EXPECT_EQ(stream.Sends[0], c.Expected) << c.Name;
    }
    // The length counts only what follows it: ten bytes less type, reserved byte and the four
    // length bytes.
    EXPECT_EQ(reject.RJLength, 4u);
}

TEST(AAssociateRJ, NewRecordHoldsOneThreeOne) {
    AAssociateRJ reject;
    EXPECT_EQ(reject.Result, 1);
    EXPECT_EQ(reject.Source, 3);
    EXPECT_EQ(reject.Reason, 1);
}

TEST(AAssociateRJ, ReceivedValuesAreKeptWhateverTheLengthSays) {
    // Behind the type byte: reserved, PDU length 9 (not used), reserved, result 2, source 3,
    // reason 2; then the next PDU's first byte.
    ScriptedBuffer in({0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x02, 0x03, 0x02, 0x05}, BigEndian);
    AAssociateRJ reject;
    EXPECT_EQ(reject.ReadBody(in), 1);
    EXPECT_EQ(reject.Result, 2);
    EXPECT_EQ(reject.Source, 3);
    EXPECT_EQ(reject.Reason, 2);
    EXPECT_EQ(reject.RJLength, 9u);
    // Nine bytes were taken; following the stated length of 9 would have needed four more than the
    // five behind the length field.
    EXPECT_EQ(in.NextByte(), 0x05);
}

TEST(AReleaseRP, ReadTakesTheTenBytesOfAnAnswer) {
    ScriptedBuffer in({0x06, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x07},
                      BigEndian);
    AReleaseRP answer;
    EXPECT_EQ(answer.Read(in), 1);
    EXPECT_EQ(answer.ReleaseRPType, 0x06);
    EXPECT_EQ(answer.ReleaseRPLength, 4u);
    EXPECT_EQ(in.NextByte(), 0x07);
}

TEST(ShortPDUs, CutShortByTheEndOfTheDataFail) {
    // Eight of the nine bytes behind the type, so only the last one is missing: for the reject,
    // its reason.
    const Bytes body = {0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x01};
    AAssociateRJ reject;
    ScriptedBuffer rejectIn(body, BigEndian);
    EXPECT_EQ(reject.ReadBody(rejectIn), 0);
    AReleaseRQ release;
    ScriptedBuffer releaseIn(body, BigEndian);
    EXPECT_EQ(release.ReadBody(releaseIn), 0);
    AReleaseRP answer;
    // Read takes the type itself, so here the data ends right after it.
    ScriptedBuffer answerIn({0x06}, BigEndian);
    EXPECT_EQ(answer.Read(answerIn), 0);
}

} // namespace
