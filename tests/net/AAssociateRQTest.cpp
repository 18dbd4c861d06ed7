// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "dicom/net/AAssociateAC.h"
#include "dicom/net/AAssociateRQ.h"
#include "support/Bytes.h"
#include "support/NamedRow.h"
#include "support/PDUBytes.h"
#include "support/ScriptedBuffer.h"

namespace {

// Checks that an association request is sized, written and read correctly, and that damaged ones
// are refused. One known request, held as literal bytes, anchors the first tests: it is built
// through the setters and compared with those bytes, then parsed from them and written back. Later
// tests assemble requests from small item constants, changing one item or its position at a time
// to pin down what the reader keeps, skips or rejects. The malformed table feeds two parameterized
// tests, which check that a bad PDU is consumed whole and that a cut one fails. Each test uses its
// own request and buffer objects, so only constants are shared.
constexpr uint32_t EchoRequestLength = 209;
// The PDU length excludes the 6 bytes of type, reserved byte and length field, hence 209 + 6. The
// 209 are 68 fixed bytes, 25 of application context, 50 of presentation context and 66 of user
// information, each item counted with its 4-byte header.
constexpr uint32_t EchoRequestSize = 215;

// The verification client's request: one context for "1.2.840.10008.1.1" with implicit VR
// little endian, maximum length 16384 and the tool's implementation identification.
const Bytes EchoRequest = {
    0x01, 0x00,                                     // PDU type 0x01, reserved
    0x00, 0x00, 0x00, 0xd1,                         // PDU length 209
    0x00, 0x01, 0x00, 0x00,                         // protocol version 1, reserved
    0x41, 0x4e, 0x59, 0x2d, 0x53, 0x43, 0x50, 0x20, // called AE title "ANY-SCP" and 9 spaces
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, //
    0x45, 0x43, 0x48, 0x4f, 0x53, 0x43, 0x55, 0x20, // calling AE title "ECHOSCU" and 9 spaces
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 32 reserved bytes
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x10, 0x00, 0x00, 0x15,                         // application context item, length 21
    0x31, 0x2e, 0x32, 0x2e, 0x38, 0x34, 0x30, 0x2e, // "1.2.840.10008.3.1.1.1"
    0x31, 0x30, 0x30, 0x30, 0x38, 0x2e, 0x33, 0x2e, //
    0x31, 0x2e, 0x31, 0x2e, 0x31,                   //
    0x20, 0x00, 0x00, 0x2e,                         // presentation context item, length 46
    0x01, 0x00, 0x00, 0x00,                         // ID 1, three reserved bytes
    0x30, 0x00, 0x00, 0x11,                         // abstract syntax sub-item, length 17
    0x31, 0x2e, 0x32, 0x2e, 0x38, 0x34, 0x30, 0x2e, // "1.2.840.10008.1.1"
    0x31, 0x30, 0x30, 0x30, 0x38, 0x2e, 0x31, 0x2e, //
    0x31,                                           //
    0x40, 0x00, 0x00, 0x11,                         // transfer syntax sub-item, length 17
    0x31, 0x2e, 0x32, 0x2e, 0x38, 0x34, 0x30, 0x2e, // "1.2.840.10008.1.2"
    0x31, 0x30, 0x30, 0x30, 0x38, 0x2e, 0x31, 0x2e, //
    0x32,                                           //
    0x50, 0x00, 0x00, 0x3e,                         // user information item, length 62
    0x51, 0x00, 0x00, 0x04,                         // maximum length sub-item, length 4
    0x00, 0x00, 0x40, 0x00,                         // 16384
    0x52, 0x00, 0x00, 0x22,                         // implementation class UID sub-item, length 34
    0x32, 0x2e, 0x32, 0x35, 0x2e, 0x38, 0x34, 0x37, // "2.25.84719305527100936281447731902"
    0x31, 0x39, 0x33, 0x30, 0x35, 0x35, 0x32, 0x37, //
    0x31, 0x30, 0x30, 0x39, 0x33, 0x36, 0x32, 0x38, //
    0x31, 0x34, 0x34, 0x37, 0x37, 0x33, 0x31, 0x39, //
    0x30, 0x32,                                     //
    0x55, 0x00, 0x00, 0x0c, // implementation version name sub-item, length 12
    0x33, 0x2e, 0x32, 0x2e, 0x30, 0x39, 0x2f, 0x57, // "3.2.09/WIN32"
    0x49, 0x4e, 0x33, 0x32,                         //
};

// Must give exactly the values encoded in EchoRequest, since the write test compares every byte. A
// change to one of them needs the same change in the array, and in the two length constants if a
// text grows or shrinks.
void FillEchoRequest(AAssociateRQ& rq) {
    rq.SetCalledAE("ANY-SCP");
    rq.SetCallingAE("ECHOSCU");
    rq.RQApplicationContext.Value.Set("1.2.840.10008.3.1.1.1");
    PresentationContext context(AbstractSyntax("1.2.840.10008.1.1"),
                                TransferSyntax("1.2.840.10008.1.2"));
    // The expected bytes carry ID 1, so it is fixed here. DICOM allows only odd context IDs from 1
    // to 255.
    context.PresentationContextID = 1;
    // The request's copy takes over the storage of the transfer syntaxes, so the local context may
    // go out of scope when this function returns.
    rq.AddPresentationContext(context);
    // 16384 is 0x4000, written as the four bytes 00 00 40 00.
    rq.RQUserInformation.MaxLength.MaximumLength = 16384;
    rq.RQUserInformation.ImpClass.Value.Set("2.25.84719305527100936281447731902");
    rq.RQUserInformation.ImpVersion.Value.Set("3.2.09/WIN32");
}

// Takes exactly 16 characters instead of stopping at a zero byte, so missing padding shows up as a
// mismatch. The field must hold at least 16 bytes.
std::string Title(const char* field) {
    return std::string(field, 16);
}

TEST(AAssociateRQ, EchoRequestLengths) {
    AAssociateRQ rq;
    FillEchoRequest(rq);
    // Called before the lengths are checked: the texts were set directly on the inner items, so
    // the lengths of the items around them still have to be worked out.
    EXPECT_EQ(rq.Size(), EchoRequestSize);
    EXPECT_EQ(rq.RQLength, EchoRequestLength);
    EXPECT_EQ(rq.RQApplicationContext.ItemLength, 21);
    // 4 bytes for the ID and its reserved bytes, then two sub-items of a 4-byte header and a
    // 17-character UID each: 46.
    EXPECT_EQ(rq.RQPresentationContexts.Get(0)->ItemLength, 4 + 21 + 21);
    // Three sub-items with their 4-byte headers: maximum length 4 + 4, implementation class UID 4
    // + 34, version name 4 + 12, together 62.
    EXPECT_EQ(rq.RQUserInformation.ItemLength, 8 + 38 + 16);
    EXPECT_EQ(rq.RQUserInformation.MaxLength.ItemLength, 4);
}

TEST(AAssociateRQ, EchoRequestIsWrittenByteForByteInSeveralSends) {
    AAssociateRQ rq;
    FillEchoRequest(rq);
    ScriptedBuffer stream({}, BigEndian);
    EXPECT_EQ(rq.Write(stream), 1);
    EXPECT_EQ(stream.Sent(), EchoRequest);
    // The request may leave in parts, so only the joined bytes are compared with the expected
    // ones; this line makes sure that more than one send really took place.
    EXPECT_GT(stream.Sends.size(), 1u);
    // Nothing may remain in the output buffer after Write, or the peer would wait for the rest of
    // the PDU.
    EXPECT_EQ(stream.OutputCount, 0u);
}

TEST(AAssociateRQ, EchoRequestIsReadAndWrittenBackUnchanged) {
    ScriptedBuffer in(EchoRequest, BigEndian);
    in.Piece = 7;
    AAssociateRQ rq;
    // Asserted, not just expected, because the checks below reach into the first context, which
    // exists only after a successful read.
    ASSERT_EQ(rq.Read(in), 1);
    EXPECT_EQ(rq.RQType, 0x01);
    EXPECT_EQ(rq.RQLength, EchoRequestLength);
    EXPECT_EQ(Title(rq.RQCalledAE), "ANY-SCP         ");
    // A zero follows the 16 characters, so the field can also be used as a C string.
    EXPECT_EQ(rq.RQCalledAE[16], '\0');
    EXPECT_EQ(Title(rq.RQCallingAE), "ECHOSCU         ");
    EXPECT_EQ(rq.RQApplicationContext.Value, "1.2.840.10008.3.1.1.1");
    ASSERT_EQ(rq.RQPresentationContexts.Count, 1u);
    const PresentationContext& context = *rq.RQPresentationContexts.Get(0);
    EXPECT_EQ(context.PresentationContextID, 1);
    EXPECT_EQ(context.AbsSyntax.Value, "1.2.840.10008.1.1");
    ASSERT_EQ(context.TrnSyntax.Count, 1u);
    EXPECT_EQ(context.TrnSyntax.Get(0).Value, "1.2.840.10008.1.2");
    EXPECT_EQ(rq.RQUserInformation.MaxLength.MaximumLength, 16384u);
    EXPECT_EQ(rq.RQUserInformation.ImpClass.Value, "2.25.84719305527100936281447731902");
    EXPECT_EQ(rq.RQUserInformation.ImpVersion.Value, "3.2.09/WIN32");
    // Zero shows that each user information sub-item was recognised and none was passed over.
    EXPECT_EQ(rq.RQUserInformation.SkippedLength, 0u);

    // Writing the parsed object back catches what the field checks above miss: a value lost or
    // altered in reading would change the bytes.
    ScriptedBuffer out({}, BigEndian);
    rq.Write(out);
    EXPECT_EQ(out.Sent(), EchoRequest);
}

// Storage of the transfer syntaxes must have one owner. Adding a context moves that ownership to
// the copy in the request, and the inner block ends the source's life before the copy is examined,
// so a list still tied to the source would show.
TEST(AAssociateRQ, AddedContextsOwnTheirTransferSyntaxes) {
    AAssociateRQ rq;
    {
        PresentationContext context;
        context.SetAbstractSyntax(AbstractSyntax("1.2.840.10008.5.1.4.1.1.7"));
        context.AddTransferSyntax(TransferSyntax("1.2.840.10008.1.2.1"));
        context.AddTransferSyntax(TransferSyntax("1.2.840.10008.1.2"));
        ASSERT_EQ(rq.AddPresentationContext(context), 1);
        // The source has given up its storage; if both flags stayed 1, two destructors would
        // release the same list.
        EXPECT_EQ(context.TrnSyntax.OwnsStorage, 0);
    }
    const PresentationContext& held = *rq.RQPresentationContexts.Get(0);
    EXPECT_EQ(held.TrnSyntax.OwnsStorage, 1);
    // Both syntaxes must survive in the order they were added, since index 1 is read next.
    ASSERT_EQ(held.TrnSyntax.Count, 2u);
    EXPECT_EQ(held.TrnSyntax.Get(1).Value, "1.2.840.10008.1.2");
    rq.ClearPresentationContexts();
    EXPECT_EQ(rq.RQPresentationContexts.Count, 0u);
}

// One title as passed to the setters, and the 16 characters expected in the field and on the wire.
struct TitleCase {
    const char* Given;
    const char* Sent;
};

// A failing case reads as its row.
void PrintTo(const TitleCase& row, std::ostream* out) {
    *out << '"' << row.Given << '"';
}

class AETitles : public testing::TestWithParam<TitleCase> {};

// The request's two setters and the answer's setter must agree on padding and cutting, so the same
// title goes through all three.
TEST_P(AETitles, AreSixteenCharactersPaddedWithSpaces) {
    AAssociateRQ rq;
    rq.SetCalledAE(GetParam().Given);
    rq.SetCallingAE(GetParam().Given);
    AAssociateAC ac;
    ac.SetCalledAE(GetParam().Given);
    EXPECT_EQ(Title(rq.RQCalledAE), GetParam().Sent);
    EXPECT_EQ(Title(rq.RQCallingAE), GetParam().Sent);
    EXPECT_EQ(Title(ac.ACCalledAE), GetParam().Sent);
    ScriptedBuffer stream({}, BigEndian);
    rq.Write(stream);
    // Kept in a local so that both iterators below belong to the same container.
    const Bytes sent = stream.Sent();
    // The called title starts at byte 10, after the 6-byte header, 2 bytes of protocol version and
    // 2 reserved bytes, and ends before byte 26.
    EXPECT_EQ(std::string(sent.begin() + 10, sent.begin() + 26), GetParam().Sent);
}

// The rows cover padding (3 characters and 13 spaces), cutting (20 characters down to the first
// 16), lower case kept as given, and an empty title, which becomes 16 spaces.
INSTANTIATE_TEST_SUITE_P(AAssociateRQ, AETitles,
                         testing::Values(TitleCase{"ABC", "ABC             "},
                                         TitleCase{"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},
                                         TitleCase{"store-scp", "store-scp       "},
                                         TitleCase{"", "                "}));

// Items of a well-formed request.
const Bytes ApplicationContext = Item(0x10, Text("1.2.840.10008.3.1.1.1"));
// Uses context ID 3. The body is 4 + 21 + 21 = 46 bytes, as in the echo request.
const Bytes EchoContext = Item(0x20, Cat({{0x03, 0, 0, 0},
                                          Item(0x30, Text("1.2.840.10008.1.1")),
                                          Item(0x40, Text("1.2.840.10008.1.2"))}));
const Bytes MaxLength = Item(0x51, Be32(16384));
const Bytes ImplementationClass = Item(0x52, Text("1.2.3.4"));
const Bytes ImplementationVersion = Item(0x55, Text("PEER_1"));

// The body is a 2-byte UID length, the UID and one byte per role, so its length is the UID's plus
// 4: a 25-character UID gives 29.
Bytes RoleSelection(const std::string& uid, uint8_t scu, uint8_t scp) {
    return Item(0x54, Cat({Be16(uint32_t(uid.size())), Text(uid), {scu, scp}}));
}

// Puts the given sub-items last in an otherwise valid request. They are taken as raw bytes, so a
// test decides their order and may include unknown types.
Bytes Request(const Bytes& userInformationBody) {
    return AssociatePDUBytes(
        0x01, Cat({ApplicationContext, EchoContext, Item(0x50, userInformationBody)}));
}

TEST(AAssociateRQ, RoleSelectionSubItemsAreKeptAndCountedOnce) {
    ScriptedBuffer in(
        Request(
            Cat({MaxLength, ImplementationClass, RoleSelection("1.2.840.10008.5.1.4.1.1.2", 1, 0),
                 RoleSelection("1.2.840.10008.5.1.4.1.1.7", 0, 1), ImplementationVersion})),
        BigEndian);
    AAssociateRQ rq;
    ASSERT_EQ(rq.Read(in), 1);
    const UserInformationItem& info = rq.RQUserInformation;
    // Role selections are parsed and yet count as skipped, each once with its header: 33 + 33 = 66
    // bytes.
    EXPECT_EQ(info.SkippedLength, (4u + 29u) + (4u + 29u));
    // There is room for one role selection only, so the second replaces the first, UID and both
    // roles alike.
    EXPECT_EQ(info.Role.SOPClass, "1.2.840.10008.5.1.4.1.1.7");
    EXPECT_EQ(info.Role.ItemLength, 29);
    EXPECT_EQ(info.Role.SCURole, 0);
    EXPECT_EQ(info.Role.SCPRole, 1);
    EXPECT_EQ(info.ImpVersion.Value, "PEER_1");
    EXPECT_EQ(info.MaxLength.MaximumLength, 16384u);
    // No input is left, so the reader stopped exactly at the end of the PDU.
    EXPECT_EQ(in.NextByte(), -1);
}

// With the unknown sub-item last, everything before it is still read, and only its own 4 + 4 bytes
// are skipped.
TEST(AAssociateRQ, TrailingAsynchronousWindowSubItemIsSkipped) {
    const Bytes window = Item(0x53, Cat({Be16(1), Be16(1)}));
    ScriptedBuffer in(Request(Cat({MaxLength, ImplementationClass, ImplementationVersion, window})),
                      BigEndian);
    AAssociateRQ rq;
    ASSERT_EQ(rq.Read(in), 1);
    EXPECT_EQ(rq.RQUserInformation.SkippedLength, 8u);
    EXPECT_EQ(rq.RQUserInformation.ImpClass.Value, "1.2.3.4");
    EXPECT_EQ(rq.RQUserInformation.ImpVersion.Value, "PEER_1");
}

// Same sub-items as in the test above, but with the unknown one second. Reading of the user
// information stops there, and the known sub-items behind it are skipped as well: 8 + 11 + 10 = 29
// bytes. The request as a whole is still accepted.
TEST(AAssociateRQ, UnknownSubItemEndsTheUserInformationButNotThePDU) {
    const Bytes window = Item(0x53, Cat({Be16(1), Be16(1)}));
    ScriptedBuffer in(Request(Cat({MaxLength, window, ImplementationClass, ImplementationVersion})),
                      BigEndian);
    AAssociateRQ rq;
    ASSERT_EQ(rq.Read(in), 1);
    EXPECT_EQ(rq.RQUserInformation.SkippedLength,
              uint32_t(window.size() + ImplementationClass.size() + ImplementationVersion.size()));
    EXPECT_EQ(rq.RQUserInformation.ImpClass.Value, "");
}

// Position decides, not type: the first sub-item has the transfer syntax type 0x40 but is taken as
// the abstract syntax, which leaves two transfer syntaxes of the three. The request also has no
// user information item and is accepted without it.
TEST(AAssociateRQ, FirstSubItemIsTheAbstractSyntaxWhateverItsType) {
    const Bytes context = Item(0x20, Cat({{0x05, 0, 0, 0},
                                          Item(0x40, Text("1.2.840.10008.1.1")),
                                          Item(0x40, Text("1.2.840.10008.1.2.1")),
                                          Item(0x40, Text("1.2.840.10008.1.2"))}));
    ScriptedBuffer in(AssociatePDUBytes(0x01, Cat({ApplicationContext, context})), BigEndian);
    AAssociateRQ rq;
    ASSERT_EQ(rq.Read(in), 1);
    const PresentationContext& read = *rq.RQPresentationContexts.Get(0);
    EXPECT_EQ(read.PresentationContextID, 5);
    EXPECT_EQ(read.AbsSyntax.Value, "1.2.840.10008.1.1");
    ASSERT_EQ(read.TrnSyntax.Count, 2u);
    EXPECT_EQ(read.TrnSyntax.Get(0).Value, "1.2.840.10008.1.2.1");
}

TEST(AAssociateRQ, PDUWithoutItemsIsAccepted) {
    ScriptedBuffer in(AssociatePDUBytes(0x01, {}), BigEndian);
    AAssociateRQ rq;
    EXPECT_EQ(rq.Read(in), 1);
    // Only the fixed part: 2 bytes of version, 2 reserved, two titles of 16 and 32 reserved bytes.
    EXPECT_EQ(rq.RQLength, 68u);
    EXPECT_EQ(Title(rq.RQCallingAE), "CALLING-AE      ");
    EXPECT_EQ(rq.RQPresentationContexts.Count, 0u);
}

// The sub-item declares 18 bytes, 17 characters and a zero. The zero must not become part of the
// UID, or comparisons with the plain text would fail.
TEST(AAssociateRQ, ZeroPaddedUIDReadsAsItsText) {
    const Bytes context = Item(0x20, Cat({{0x01, 0, 0, 0},
                                          Item(0x30, Cat({Text("1.2.840.10008.1.1"), {0}})),
                                          Item(0x40, Text("1.2.840.10008.1.2"))}));
    ScriptedBuffer in(AssociatePDUBytes(0x01, context), BigEndian);
    AAssociateRQ rq;
    ASSERT_EQ(rq.Read(in), 1);
    EXPECT_EQ(rq.RQPresentationContexts.Get(0)->AbsSyntax.Value, "1.2.840.10008.1.1");
}

struct MalformedCase : NamedRow {
    Bytes PDU;
};

// One character more than the 64 that DICOM allows in a UID. It stands before the table because
// objects at namespace scope are initialised in the order of their definition within a file.
const std::string LongUID = "1." + std::string(63, '9'); // 65 characters

// Each row breaks one rule and keeps the rest valid, so a refusal points to that rule. The first
// declares 60 bytes, fewer than the 68 fixed ones, and supplies all 60. Another drops the last
// byte of the application context, leaving 20 of the 21 bytes the item declares. A new row must
// supply as many bytes as its PDU length declares, because the sentinel test expects the next byte
// to follow directly.
const std::vector<MalformedCase> MalformedRequests = {
    {"PDU length below the fixed part", Cat({{0x01, 0}, Be32(60), Bytes(60, 0)})},
    {"answer item in a request",
     AssociatePDUBytes(
         0x01, Cat({ApplicationContext,
                    Item(0x21, Cat({{1, 0, 0, 0}, Item(0x40, Text("1.2.840.10008.1.2"))}))}))},
    {"unknown item type", AssociatePDUBytes(0x01, Cat({ApplicationContext, Item(0x60, {1, 2})}))},
    {"item longer than the PDU",
     AssociatePDUBytes(0x01, ItemDeclaring(0x10, 200, Text("1.2.840.10008.3.1.1.1")))},
    {"item one byte longer than the PDU",
     AssociatePDUBytes(0x01, Bytes(ApplicationContext.begin(), ApplicationContext.end() - 1))},
    {"PDU length beyond its items", AssociatePDUBytes(0x01, Cat({ApplicationContext, {0}}))},
    {"sub-item longer than its presentation context",
     AssociatePDUBytes(0x01,
                       Item(0x20, Cat({{1, 0, 0, 0},
                                       Item(0x30, Text("1.2.840.10008.1.1")),
                                       ItemDeclaring(0x40, 40, Text("1.2.840.10008.1.2"))})))},
    {"presentation context shorter than its header",
     AssociatePDUBytes(0x01, ItemDeclaring(0x20, 2, {1, 0}))},
    {"sub-item longer than its user information",
     AssociatePDUBytes(0x01, Item(0x50, Cat({MaxLength, ItemDeclaring(0x52, 60, Text("1.2"))})))},
    {"maximum length sub-item cut by its user information",
     AssociatePDUBytes(0x01, Item(0x50, {0x51, 0, 0, 4, 0, 0}))},
    {"role selection UID longer than its sub-item",
     AssociatePDUBytes(0x01, Item(0x50, Item(0x54, Cat({Be16(30), Text("1.2.3"), {1, 1}}))))},
    {"abstract syntax of 65 characters",
     AssociatePDUBytes(0x01, Item(0x20, Cat({{1, 0, 0, 0},
                                             Item(0x30, Text(LongUID)),
                                             Item(0x40, Text("1.2.840.10008.1.2"))})))},
    {"transfer syntax of 65 characters",
     AssociatePDUBytes(0x01, Item(0x20, Cat({{1, 0, 0, 0},
                                             Item(0x30, Text("1.2.840.10008.1.1")),
                                             Item(0x40, Text(LongUID))})))},
    {"application context name of 65 characters",
     AssociatePDUBytes(0x01, Item(0x10, Text(LongUID)))},
    {"implementation version name of 65 characters",
     AssociatePDUBytes(0x01, Item(0x50, Item(0x55, Text(LongUID))))},
    {"role selection UID of 65 characters",
     AssociatePDUBytes(0x01, Item(0x50, RoleSelection(LongUID, 1, 1)))},
};

class MalformedRequest : public testing::TestWithParam<MalformedCase> {};

// The PDU is refused and consumed: the byte behind it is the next one read.
TEST_P(MalformedRequest, IsRefusedAndConsumed) {
    // Reading too little would return a leftover byte of the PDU here, and reading too much would
    // swallow the sentinel. Either way the next PDU on a connection would be read from the wrong
    // place.
    constexpr uint8_t Sentinel = 0xEE;
    ScriptedBuffer in(Cat({GetParam().PDU, {Sentinel}}), BigEndian);
    in.Piece = 5;
    AAssociateRQ rq;
    EXPECT_EQ(rq.Read(in), 0);
    EXPECT_EQ(in.NextByte(), Sentinel);
}

// Every prefix of the PDU, as left by a peer that vanished, is refused without a hang.
TEST_P(MalformedRequest, IsRefusedWhenCutShort) {
    const Bytes& pdu = GetParam().PDU;
    // Tries lengths 1, 8, 15 and so on, staying below the full size. The streamed length names the
    // failing prefix.
    for (size_t length = 1; length < pdu.size(); length += 7) {
        ScriptedBuffer in(Bytes(pdu.begin(), pdu.begin() + length), BigEndian);
        AAssociateRQ rq;
        EXPECT_EQ(rq.Read(in), 0) << length;
    }
}

INSTANTIATE_TEST_SUITE_P(AAssociateRQ, MalformedRequest, testing::ValuesIn(MalformedRequests));

// Covers every length from 0 to 214. Some cuts fall between items, such as after 99 bytes, where
// the application context has just ended; there only the declared PDU length of 209 tells that
// more should follow.
TEST(AAssociateRQ, TruncatedEchoRequestIsRefusedAtEveryLength) {
    for (size_t length = 0; length < EchoRequest.size(); ++length) {
        ScriptedBuffer in(Bytes(EchoRequest.begin(), EchoRequest.begin() + length), BigEndian);
        AAssociateRQ rq;
        EXPECT_EQ(rq.Read(in), 0) << length;
    }
}

} // namespace
