// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "dicom/net/AAssociateAC.h"
#include "support/Bytes.h"
#include "support/PDUBytes.h"
#include "support/ScriptedBuffer.h"

namespace {

// Builds one answer item for a presentation context. FillAnswer uses it for both an accepted
// context and a refused one, so the result code and the transfer syntax are set independently of
// each other.
PresentationContextAccept Answer(uint8_t id, uint8_t result, const char* transferSyntax) {
    PresentationContextAccept answer;
    answer.PresentationContextID = id;
    answer.Result = result;
    answer.TrnSyntax.Value.Set(transferSyntax);
    return answer;
}

// Gives the tests below one shared answer. Its values must stay in step with AnswerItems, which
// spells out the same items as bytes; changing a UID or an ID here alone breaks the byte
// comparison.
void FillAnswer(AAssociateAC& ac) {
    ac.SetCalledAE("STORE-SCP");
    ac.SetCallingAE("STORE-SCU");
    ac.ACApplicationContext.Value.Set("1.2.840.10008.3.1.1.1");
    ac.AddPresentationContext(Answer(1, 0, "1.2.840.10008.1.2"));
    ac.AddPresentationContext(Answer(3, 4, ""));
    ac.ACUserInformation.MaxLength.MaximumLength = 16384;
    ac.ACUserInformation.ImpClass.Value.Set("1.2.3");
    ac.ACUserInformation.ImpVersion.Value.Set("V1");
}

// Items of the answer written by FillAnswer.
const Bytes AnswerItems = Cat({
    Item(0x10, Text("1.2.840.10008.3.1.1.1")),                              // app context
    Item(0x21, Cat({{1, 0, 0, 0}, Item(0x40, Text("1.2.840.10008.1.2"))})), // ID 1 accepted
    Item(0x21, Cat({{3, 0, 4, 0}, Item(0x40, {})})),                        // ID 3, result 4
    Item(0x50, Cat({Item(0x51, Be32(16384)), Item(0x52, Text("1.2.3")), Item(0x55, Text("V1"))})),
});

// The items take 25 + 29 + 12 + 27 = 93 bytes, so the PDU length field holds 68 + 93 = 161. Size
// also counts the 6 bytes of type, reserved byte and length field, giving 167.
TEST(AAssociateAC, IsWrittenWithItsAnswers) {
    AAssociateAC ac;
    FillAnswer(ac);
    ScriptedBuffer stream({}, BigEndian);
    ac.Write(stream);
    const Bytes expected = Cat({{0x02, 0},
                                Be32(68 + uint32_t(AnswerItems.size())),
                                Be16(1),
                                Be16(0),
                                Text("STORE-SCP       "),
                                Text("STORE-SCU       "),
                                Bytes(32, 0),
                                AnswerItems});
    EXPECT_EQ(stream.Sent(), expected);
    EXPECT_EQ(ac.Size(), expected.size());
    // The item's own 4-byte header is not part of ItemLength: 4 bytes of ID, reserved and result,
    // then a sub-item of 4 header bytes and 17 characters make 25.
    EXPECT_EQ(ac.ACPresentationContexts.Get(0)->ItemLength, 4 + 4 + 17);
}

TEST(AAssociateAC, ReadReplacesTheAnswersHeld) {
    AAssociateAC written;
    FillAnswer(written);
    ScriptedBuffer stream({}, BigEndian);
    written.Write(stream);
    const Bytes pdu = stream.Sent();

    // The same PDU is queued twice and read into one object. If the second Read appended its
    // contexts instead of replacing them, Count would be 4.
    ScriptedBuffer in(Cat({pdu, pdu}), BigEndian);
    in.Piece = 3;
    AAssociateAC ac;
    ASSERT_EQ(ac.Read(in), 1);
    ASSERT_EQ(ac.Read(in), 1);
    ASSERT_EQ(ac.ACPresentationContexts.Count, 2u);
    const PresentationContextAccept& first = *ac.ACPresentationContexts.Get(0);
    EXPECT_EQ(first.PresentationContextID, 1);
    EXPECT_EQ(first.Result, 0);
    EXPECT_EQ(first.TrnSyntax.Value, "1.2.840.10008.1.2");
    EXPECT_EQ(ac.ACPresentationContexts.Get(1)->Result, 4);
    // Building the string from the bare field stops at the first zero byte, so this also checks
    // that a terminator follows the 16 characters.
    EXPECT_EQ(std::string(ac.ACCalledAE), "STORE-SCP       ");
    EXPECT_EQ(ac.ACUserInformation.ImpVersion.Value, "V1");
}

// Item type 0x20 belongs to a request and 0x21 to an answer. Even after the refusal, Read has to
// take the rest of the PDU off the stream, or the next PDU would start in the middle of this one.
TEST(AAssociateAC, ProposalItemIsRefusedAndConsumed) {
    const Bytes proposal = Item(0x20, Cat({{1, 0, 0, 0},
                                           Item(0x30, Text("1.2.840.10008.1.1")),
                                           Item(0x40, Text("1.2.840.10008.1.2"))}));
    ScriptedBuffer in(Cat({AssociatePDUBytes(0x02, proposal), {0xEE}}), BigEndian);
    AAssociateAC ac;
    EXPECT_EQ(ac.Read(in), 0);
    EXPECT_EQ(in.NextByte(), 0xEE);
}

// The outer item declares its true length of 11, while the sub-item inside claims 90 bytes and has
// 3. Trusting the inner length would swallow the 0xEE that belongs to whatever follows.
TEST(AAssociateAC, AnswerWhoseTransferSyntaxOverrunsThePDUIsRefused) {
    const Bytes answer = Item(0x21, Cat({{1, 0, 0, 0}, ItemDeclaring(0x40, 90, Text("1.2"))}));
    ScriptedBuffer in(Cat({AssociatePDUBytes(0x02, answer), {0xEE}}), BigEndian);
    AAssociateAC ac;
    EXPECT_EQ(ac.Read(in), 0);
    EXPECT_EQ(in.NextByte(), 0xEE);
}

// Result 0 means acceptance, so an answer whose Result was not set must not start out at 0.
TEST(PresentationContextAccept, NewAnswerHoldsResultTwo) {
    PresentationContextAccept answer;
    EXPECT_EQ(answer.Result, 2);
    EXPECT_EQ(answer.ItemType, 0x21);
}

} // namespace
