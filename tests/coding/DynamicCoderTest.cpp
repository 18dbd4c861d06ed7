// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include "CodingTestSupport.h"
#include "dicom/coding/SwapValueByteOrder.h"
#include "dicom/coding/TransferSyntaxTable.h"
#include "support/NamedRow.h"

namespace {

// Checks how Dynamic_Parse settles on a transfer syntax, in which byte order the loaded values end
// up, and what Dynamic_Encode writes back. Streams are put together from a file meta group and a
// small data set, then go through ParseDynamic into a DICOMDataObject that the test queries. The
// type code of an element shows whether it was read as explicit or implicit VR, and its value
// bytes show whether they were reversed. The last part calls SwapValueByteOrder directly on single
// values, without any stream.
const char* const ImplicitLittle = "1.2.840.10008.1.2";
const char* const ExplicitLittle = "1.2.840.10008.1.2.1";
const char* const ExplicitBig = "1.2.840.10008.1.2.2";

// Returns the result of Dynamic_Parse: 1 where the tests expect success, 0 for an unknown syntax.
// The mode is only the caller's guess; the stream can overrule it.
int32_t ParseDynamic(PDU_Service& service, const Bytes& bytes, DICOMDataObject& object,
                     int32_t mode = SyntaxExplicitLittle) {
    // The buffer is gone when this function returns, while the tests read the object afterwards,
    // so parsed values must not point into the input.
    auto input = Input(bytes);
    return service.Dynamic_Parse(*input, &object, mode);
}

// The data set parts of the tests: (0010,0010) "AB" and (0028,0010) US 5.
const Bytes ImplicitBody =
    ImplicitElement(0x0010, 0x0010, Text("AB")) + ImplicitElement(0x0028, 0x0010, Hex("05 00"));
// Both elements take 10 bytes here as well, an 8-byte short-form header and 2 value bytes. The
// difference to the implicit body is that two VR letters and a 16-bit length stand where a 32-bit
// length was.
const Bytes ExplicitBody = ExplicitElement(0x0010, 0x0010, "PN", Text("AB")) +
                           ExplicitElement(0x0028, 0x0010, "US", Hex("05 00"));
// The number 5 is 00 05 here and 05 00 in the other two bodies, so a test can expect 05 00 from
// all three. The text "AB" has no byte order and stays the same.
const Bytes BigBody = ExplicitElement(0x0010, 0x0010, "PN", Text("AB"), true) +
                      ExplicitElement(0x0028, 0x0010, "US", Hex("00 05"), true);

// File meta information in explicit VR little endian without (0002,0010).
Bytes MetaGroupWithoutSyntax() {
    // With an even-length UID padded from 5 to 6 characters, the body has 28 bytes: 12 + 2 for the
    // OB element in the long form and 8 + 6 for the UI element.
    const Bytes body = ExplicitElement(0x0002, 0x0001, "OB", Hex("00 01")) +
                       ExplicitElement(0x0002, 0x0003, "UI", Text("1.2.3"));
    // The group length counts what follows its own element, so the body has to be complete before
    // this element can be made.
    return ExplicitElement(0x0002, 0x0000, "UL", Le32(uint32_t(body.size()))) + body;
}

// A private sequence of undefined length with one item of undefined length, implicit VR.
Bytes PrivateSequence() {
    // The undefined length puts FF FF behind the first tag, where an explicit stream has its VR
    // letters. Both levels need their delimiter, E00D for the item and E0DD for the sequence, as
    // neither says how long it is.
    return ImplicitHeader(0x0009, 0x1010, 0xFFFFFFFF) + ItemHeader(0xE000, 0xFFFFFFFF) +
           ImplicitElement(0x0009, 0x1011, Text("XY")) + ItemHeader(0xE00D, 0) +
           ItemHeader(0xE0DD, 0);
}

// Encapsulated pixel data in implicit VR: an empty offset table and one fragment.
Bytes ImplicitPixelData() {
    // The items have defined lengths, 0 and 4, so no E00D follows them; only the whole element,
    // which is of undefined length, is closed by E0DD.
    return ImplicitHeader(0x7FE0, 0x0010, 0xFFFFFFFF) + ItemHeader(0xE000, 0) +
           ItemHeader(0xE000, 4) + Hex("ff d8 ff d9") + ItemHeader(0xE0DD, 0);
}

// One stream, the guess handed in with it, and the way its data set must turn out to be read. The
// name from the base becomes the name of the test.
struct SyntaxCase : NamedRow {
    Bytes Stream;
    // Passed to Dynamic_Parse as it is. In rows such as BareExplicitGuessedImplicit it disagrees
    // with the stream on purpose, and the stream has to win.
    int32_t Mode;
    uint16_t NameType; // type code of (0010,0010): 0 when read implicit without a dictionary
};

class DynamicSyntaxTest : public ::testing::TestWithParam<SyntaxCase> {};

// Two checks tell the three syntaxes apart. The type code of (0010,0010) is 0 after implicit VR,
// as no dictionary is attached, and PN after either explicit one. The value of (0028,0010) is 05
// 00 only if little endian was left alone and big endian was reversed.
TEST_P(DynamicSyntaxTest, ReadsTheDataSetInTheNamedSyntax) {
    const SyntaxCase& c = GetParam();
    PDU_Service service;
    DICOMDataObject object;
    ASSERT_EQ(ParseDynamic(service, c.Stream, object, c.Mode), 1);
    const VR* name = object.GetVR(0x0010, 0x0010);
    // The pointer is dereferenced next, so a missing element has to end the test here. For
    // (0028,0010) this is not needed: Value turns a null element into empty bytes, which fail the
    // comparison.
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->TypeCode, c.NameType);
    EXPECT_EQ(Value(name), Text("AB"));
    EXPECT_EQ(Value(object.GetVR(0x0028, 0x0010)), Hex("05 00")); // little endian in memory
}

// The rows pair each kind of meta group, or none, with a body that may contradict it.
// MetaNamesImplicitOverBigEndian, for example, names implicit VR, but its data set starts 00 10 00
// 10 50 4E: a big endian tag and the letters PN, so it is read as explicit big endian. In
// UIDWithTrailingSpace, 19 characters and the space make 20, so no zero byte is added and the
// space itself must be ignored when the UID is matched. In BareBigEndianFirstLengthZero the first
// length is 00 00 in either order and gives no hint.
INSTANTIATE_TEST_SUITE_P(
    Cases, DynamicSyntaxTest,
    ::testing::Values(
        SyntaxCase{"MetaNamesImplicit", MetaGroup(ImplicitLittle) + ImplicitBody,
                   SyntaxExplicitLittle, 0},
        SyntaxCase{"DetectionFindsExplicitDespiteTheMeta", MetaGroup(ImplicitLittle) + ExplicitBody,
                   SyntaxExplicitLittle, Code("PN")},
        SyntaxCase{"MetaNamesExplicit", MetaGroup(ExplicitLittle) + ExplicitBody,
                   SyntaxExplicitLittle, Code("PN")},
        SyntaxCase{"MetaNamesBigEndian", MetaGroup(ExplicitBig) + BigBody, SyntaxExplicitLittle,
                   Code("PN")},
        SyntaxCase{"UIDWithTrailingSpace",
                   MetaGroup(std::string(ExplicitLittle) + " ") + ExplicitBody,
                   SyntaxExplicitLittle, Code("PN")},
        SyntaxCase{"CompressedSyntaxIsExplicitLittle",
                   MetaGroup("1.2.840.10008.1.2.4.50") + ExplicitBody, SyntaxExplicitLittle,
                   Code("PN")},
        SyntaxCase{"BareImplicit", ImplicitBody, SyntaxImplicitLittle, 0},
        SyntaxCase{"BareExplicitGuessedImplicit", ExplicitBody, SyntaxImplicitLittle, Code("PN")},
        // Where no (0002,0010) names the syntax, the first data set element shows it, in
        // whatever syntax the meta group was guessed.
        SyntaxCase{"BareBigEndian", BigBody, SyntaxExplicitLittle, Code("PN")},
        SyntaxCase{"BareBigEndianFirstLengthZero",
                   ExplicitElement(0x0008, 0x0005, "CS", {}, true) + BigBody, SyntaxExplicitLittle,
                   Code("PN")},
        SyntaxCase{"BareBigEndianFirstOfTheLongForm",
                   ExplicitElement(0x0009, 0x0010, "OB", Hex("01 02"), true) + BigBody,
                   SyntaxImplicitLittle, Code("PN")},
        SyntaxCase{"BareImplicitFirstLength3000",
                   ImplicitElement(0x0008, 0x0005, Bytes(3000, 'A')) + ImplicitBody,
                   SyntaxExplicitLittle, 0},
        SyntaxCase{"MetaWithoutSyntaxThenImplicit", MetaGroupWithoutSyntax() + ImplicitBody,
                   SyntaxExplicitLittle, 0},
        SyntaxCase{"MetaWithoutSyntaxThenExplicit", MetaGroupWithoutSyntax() + ExplicitBody,
                   SyntaxExplicitLittle, Code("PN")},
        SyntaxCase{"MetaWithoutSyntaxThenBigEndian", MetaGroupWithoutSyntax() + BigBody,
                   SyntaxExplicitLittle, Code("PN")},
        // Behind a (0002,0010) the first data set element shows the syntax too: two bytes after
        // its tag that are no VR's letters mean implicit VR, whatever its length.
        SyntaxCase{"MetaNamesImplicitFirstLength3000",
                   MetaGroup(ImplicitLittle) + ImplicitElement(0x0008, 0x0005, Bytes(3000, 'A')) +
                       ImplicitBody,
                   SyntaxExplicitLittle, 0},
        SyntaxCase{"MetaNamesImplicitFirstUndefinedLength",
                   MetaGroup(ImplicitLittle) + PrivateSequence() + ImplicitBody,
                   SyntaxExplicitLittle, 0},
        SyntaxCase{"MetaNamesExplicitOverImplicit", MetaGroup(ExplicitLittle) + ImplicitBody,
                   SyntaxExplicitLittle, 0},
        SyntaxCase{"MetaNamesBigEndianOverImplicit", MetaGroup(ExplicitBig) + ImplicitBody,
                   SyntaxExplicitLittle, 0},
        SyntaxCase{"MetaNamesJPEGOverImplicit",
                   MetaGroup("1.2.840.10008.1.2.4.50") + ImplicitBody + ImplicitPixelData(),
                   SyntaxExplicitLittle, 0},
        SyntaxCase{"MetaNamesImplicitOverBigEndian", MetaGroup(ImplicitLittle) + BigBody,
                   SyntaxExplicitLittle, Code("PN")}),
    [](const ::testing::TestParamInfo<SyntaxCase>& info) { return info.param.Name; });

TEST(DynamicParse, UIDPaddedWithNulMatches) {
    // "1.2.840.10008.1.2.1" has 19 characters; MetaGroup pads it with a zero byte to 20.
    PDU_Service service;
    DICOMDataObject object;
    ASSERT_EQ(ParseDynamic(service, MetaGroup(ExplicitLittle) + ExplicitBody, object), 1);
    // The length of 20 shows that the padding byte stays part of the stored value, so matching the
    // UID has to allow for it rather than rely on its removal.
    EXPECT_EQ(object.GetVR(0x0002, 0x0010)->Length, 20u);
    EXPECT_EQ(object.GetVR(0x0010, 0x0010)->TypeCode, Code("PN"));
}

// An unknown UID fails the parse even though the data set behind it is plain explicit VR that
// could be recognised by itself. The message carries the tag of the last element read from group
// 0002, here (0002,0013), not that of the UID.
TEST(DynamicParse, UnknownSyntaxNamesTheLastMetaElement) {
    // MetaGroup has already computed its group length, so the element appended here lies outside
    // that count. It is still taken as part of the meta group, as the expected message shows.
    const Bytes meta = MetaGroup("1.2.3.4") + ExplicitElement(0x0002, 0x0013, "SH", Text("X"));
    PDU_Service service;
    DICOMDataObject object;
    // This error goes to standard output, so the capture has to start before the parse.
    testing::internal::CaptureStdout();
    // EXPECT and not ASSERT: leaving the test here would skip the call that ends the capture, and
    // a later capture could not start.
    EXPECT_EQ(ParseDynamic(service, meta + ExplicitBody, object), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DICOM ERROR Unknown transfer syntax in 00020013\n");
}

TEST(DynamicParse, BehindASyntaxImplicitLengthOf3000StaysImplicit) {
    // (0008,0005) with length 3000 = B8 0B 00 00: no VR's letters after the tag.
    const Bytes stream =
        MetaGroup(ExplicitLittle) + ImplicitHeader(0x0008, 0x0005, 3000) + Bytes(3000, 'A');
    // Read as explicit VR, the header would give B8 0B as the letters and 00 00 as a 16-bit
    // length. The value would be empty, and the bytes 41 41 41 41 behind it would be taken for the
    // next tag.
    PDU_Service service;
    DICOMDataObject object;
    ReportLog log;
    ASSERT_EQ(ParseDynamic(service, stream, object, SyntaxExplicitLittle), 1);
    EXPECT_EQ(ReportLog::Messages(), std::vector<std::string>{});
    const VR* vr = object.GetVR(0x0008, 0x0005);
    ASSERT_NE(vr, nullptr);
    EXPECT_EQ(vr->TypeCode, 0);
    EXPECT_EQ(Value(vr), Bytes(3000, 'A'));
}

// The group length 10 arrives as 00 00 00 0A. Taken as little endian it would be 167772160, a
// limit that no element here exceeds, and nothing would be reported.
TEST(DynamicParse, BigEndianGroupLengthIsReversedBeforeItLimits) {
    // The group length is too small for what follows: the elements take 10 and 20 bytes, 30 in
    // all. The value length 2 of the first is within the limit of 10, the 12 of the second is not.
    const Bytes body = ExplicitElement(0x0028, 0x0000, "UL", Be32(10), true) +
                       ExplicitElement(0x0028, 0x0010, "US", Hex("00 05"), true) +
                       ExplicitElement(0x0028, 0x0011, "LO", Bytes(12, 'x'), true);
    PDU_Service service;
    DICOMDataObject object;
    ReportLog log;
    ASSERT_EQ(ParseDynamic(service, MetaGroup(ExplicitBig) + body, object), 1);
    // The whole list is compared, so the order of the messages counts and the element of length 2
    // must not cause one. The parse goes on after the report, which is why it still returns 1.
    EXPECT_EQ(
        ReportLog::Messages(),
        (std::vector<std::string>{"Dynamic_Parse encountered an invalid element length "
                                  "during load of DCM file (in 00280011)\n",
                                  "Length = 12\n", "Group Length = 10\n", "Continuing parsing"}));
}

TEST(DynamicParse, OddDefinedSequenceLengthIsReported) {
    // Header and value are made separately so that the length stays odd; ExplicitElement would pad
    // the value to an even one.
    const Bytes body = ExplicitHeader(0x0008, 0x1140, "SQ", 9) + Bytes(9, 0);
    PDU_Service service;
    DICOMDataObject object;
    ReportLog log;
    // The result is left out of account: the bytes behind the header are zeros and no items, and
    // this test fixes only the first report.
    ParseDynamic(service, MetaGroup(ExplicitLittle) + body, object);
    // Guards the access to the first message, which would be undefined on an empty list.
    ASSERT_FALSE(ReportLog::Messages().empty());
    EXPECT_EQ(ReportLog::Messages()[0], "Dynamic_Parse encountered an invalid element length "
                                        "during load of DCM file (in 00081140)\n");
}

// A big endian file with binary values inside nested items: (0008,1140) holds an item with
// (0028,0010) US 5 and a nested (0040,A730) whose item holds (0028,0011) UL 7 and FD 1.5.
Bytes NestedBigEndianBody() {
    const bool big = true;
    // The two elements take 12 and 16 bytes, so the innermost item below gets a defined length of
    // 28.
    const Bytes inner =
        ExplicitElement(0x0028, 0x0011, "UL", Ordered32(7, big ? BigEndian : LittleEndian), big) +
        ExplicitElement(0x0028, 0x0012, "FD", Hex("3f f8 00 00 00 00 00 00"), big); // 1.5
    // This item ends by its length and has no E00D, while the one around it ends by a delimiter.
    // Values therefore have to be reversed on both ways through the item parser.
    const Bytes nested = ExplicitHeader(0x0040, 0xA730, "SQ", 0xFFFFFFFF, big) +
                         ItemHeader(0xE000, uint32_t(inner.size()), big) + inner +
                         ItemHeader(0xE0DD, 0, big);
    const Bytes item = ExplicitElement(0x0028, 0x0010, "US", Hex("00 05"), big) + nested;
    // The element behind the sequence shows that the parser leaves the nesting at the right byte
    // and still reverses values at the top level.
    return ExplicitHeader(0x0008, 0x1140, "SQ", 0xFFFFFFFF, big) +
           ItemHeader(0xE000, 0xFFFFFFFF, big) + item + ItemHeader(0xE00D, 0, big) +
           ItemHeader(0xE0DD, 0, big) + ExplicitElement(0x0028, 0x0100, "US", Hex("00 10"), big);
}

TEST(DynamicParse, BigEndianFileIsLittleEndianInsideSequencesToo) {
    PDU_Service service;
    DICOMDataObject object;
    ASSERT_EQ(ParseDynamic(service, MetaGroup(ExplicitBig) + NestedBigEndianBody(), object), 1);
    EXPECT_EQ(Value(object.GetVR(0x0028, 0x0100)), Hex("10 00"));
    // The item still belongs to the sequence of the object, so it may be used only as long as the
    // object lives.
    DICOMObject* item = Item(object.GetVR(0x0008, 0x1140), 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetUINT16(0x0028, 0x0010), 5);
    DICOMObject* inner = Item(item->GetVR(0x0040, 0xA730), 0);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(Value(inner->GetVR(0x0028, 0x0011)), Hex("07 00 00 00"));
    EXPECT_EQ(Value(inner->GetVR(0x0028, 0x0012)), Hex("00 00 00 00 00 00 f8 3f"));
}

// Binary values of every VR that has a byte order, as a big endian file holds them, and as
// they must be once loaded: little endian, unit by unit.
struct BinaryValue {
    uint16_t Element;
    const char* VRName;
    // The value as it stands in the file, and below it the same value in memory.
    Bytes Big;
    Bytes Little;
};

// The stream and the expectations are built from this one table, so a new row is tested at once in
// both. The values are chosen so that a wrong unit shows: OV reversed in units of 4 would begin
// with 01, and AT reversed in units of 4 would swap its group and element. The OB row has 3 bytes,
// and the 00 at the end of its expected value is the padding added when the element is built.
const std::vector<BinaryValue>& BinaryValues() {
    static const std::vector<BinaryValue> values = {
        {0x0001, "AT", Hex("00 10 00 20  7f e0 00 10"), Hex("10 00 20 00  e0 7f 10 00")},
        {0x0002, "FD", Hex("3f f8 00 00 00 00 00 00"), Hex("00 00 00 00 00 00 f8 3f")},
        {0x0003, "FL", Hex("3f c0 00 00"), Hex("00 00 c0 3f")},
        {0x0004, "OD", Hex("3f f8 00 00 00 00 00 00"), Hex("00 00 00 00 00 00 f8 3f")},
        {0x0005, "OF", Hex("3f c0 00 00  c0 10 00 00"), Hex("00 00 c0 3f  00 00 10 c0")},
        {0x0006, "OL", Hex("00 01 11 70  ff ff ff ff"), Hex("70 11 01 00  ff ff ff ff")},
        {0x0007, "OV", Hex("00 00 00 01 00 00 00 00"), Hex("00 00 00 00 01 00 00 00")},
        {0x0008, "OW", Hex("01 02 03 04"), Hex("02 01 04 03")},
        {0x0009, "SL", Hex("ff ff ff fe"), Hex("fe ff ff ff")},
        {0x000A, "SS", Hex("ff fe"), Hex("fe ff")},
        {0x000B, "SV", Hex("ff ff ff fd e7 ba 85 00"), Hex("00 85 ba e7 fd ff ff ff")},
        {0x000C, "UL", Hex("12 34 56 78"), Hex("78 56 34 12")},
        {0x000D, "US", Hex("00 05"), Hex("05 00")},
        {0x000E, "UV", Hex("ff ff ff ff ff ff ff ff  00 00 00 00 00 00 00 03"),
         Hex("ff ff ff ff ff ff ff ff  03 00 00 00 00 00 00 00")},
        {0x000F, "OB", Hex("01 02 03"), Hex("01 02 03 00")},
        {0x0010, "UC", Text("ABCD"), Text("ABCD")},
    };
    return values;
}

// The rows have rising element numbers, which keeps the stream in tag order.
Bytes BigEndianValues() {
    Bytes stream;
    for (const BinaryValue& v : BinaryValues())
        stream = stream + ExplicitElement(0x0009, v.Element, v.VRName, v.Big, true);
    return stream;
}

// The trace names the VR in a failure message, since all rows share the same line. An element that
// is missing compares as empty bytes and fails without a crash.
void ExpectLittleEndianValues(DICOMObject& object) {
    for (const BinaryValue& v : BinaryValues()) {
        SCOPED_TRACE(v.VRName);
        EXPECT_EQ(Value(object.GetVR(0x0009, v.Element)), v.Little);
    }
}

// At the top level and inside an item of a sequence.
TEST(DynamicParse, BigEndianFileIsLittleEndianForEveryBinaryVR) {
    const bool big = true;
    // The sequence has element 1000 and so comes after the highest element of the table, 0010. Its
    // item repeats the table, which makes any difference between the two levels visible.
    const Bytes body = BigEndianValues() + ExplicitHeader(0x0009, 0x1000, "SQ", 0xFFFFFFFF, big) +
                       ItemHeader(0xE000, 0xFFFFFFFF, big) + BigEndianValues() +
                       ItemHeader(0xE00D, 0, big) + ItemHeader(0xE0DD, 0, big);
    PDU_Service service;
    DICOMDataObject object;
    ASSERT_EQ(ParseDynamic(service, MetaGroup(ExplicitBig) + body, object), 1);
    ExpectLittleEndianValues(object);
    DICOMObject* item = Item(object.GetVR(0x0009, 0x1000), 0);
    ASSERT_NE(item, nullptr);
    ExpectLittleEndianValues(*item);
}

// The reversal belongs to Dynamic_Parse. ExplicitBig_Parse, called directly on the same data set,
// leaves the number 5 as 00 05, also inside items, so code behind it has to know the byte order.
TEST(DynamicParse, NetworkBigEndianKeepsNestedValuesAsTheyCame) {
    PDU_Service service;
    DICOMDataObject object;
    auto input = Input(NestedBigEndianBody());
    ASSERT_EQ(service.ExplicitBig_Parse(*input, &object), 1);
    DICOMObject* item = Item(object.GetVR(0x0008, 0x1140), 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Value(item->GetVR(0x0028, 0x0010)), Hex("00 05"));
}

TEST(DynamicEncode, MetaExplicitThenTheNamedSyntax) {
    PDU_Service service;
    DICOMDataObject object;
    ASSERT_EQ(ParseDynamic(service, MetaGroup(ImplicitLittle) + ImplicitBody, object), 1);
    ScriptedBuffer out;
    // The mode asks for explicit VR, but the object holds a (0002,0010) that names implicit VR,
    // and the data set is written in that. Each group length of 10 is an 8-byte header and 2 value
    // bytes; the one of the meta group is 40, from 14 bytes of OB and 26 of UI.
    EXPECT_EQ(service.Dynamic_Encode(&object, out, SyntaxExplicitLittle), 1);
    // Group 0002 explicit VR as it was read: (0002,0000), computed by Pop with 8-byte headers,
    // is 4 more for the OB header. Then the data set implicit VR little endian, group lengths
    // included.
    EXPECT_EQ(out.Take(), MetaGroup(ImplicitLittle) + ImplicitElement(0x0010, 0x0000, Le32(10)) +
                              ImplicitElement(0x0010, 0x0010, Text("AB")) +
                              ImplicitElement(0x0028, 0x0000, Le32(10)) +
                              ImplicitElement(0x0028, 0x0010, Hex("05 00")));
}

// One value before and after the swap; the type code alone decides the size of the units.
struct SwapCase : NamedRow {
    uint16_t TypeCode;
    Bytes Before;
    Bytes After;
};

class SwapValueTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwapValueTest, ReversesEachUnit) {
    const SwapCase& c = GetParam();
    void* data = std::malloc(c.Before.size());
    std::memcpy(data, c.Before.data(), c.Before.size());
    VR vr(0x0009, 0x0010, uint32_t(c.Before.size()), data, 1);
    // The constructor takes no type code, so it has to be set before the swap, which reads the
    // unit size from it.
    vr.TypeCode = c.TypeCode;
    SwapValueByteOrder(&vr);
    EXPECT_EQ(Value(&vr), c.After);
}

// Bytes are reversed within each unit, and the units keep their places: OF turns 3f c0 00 00 c0 10
// 00 00 into 00 00 c0 3f 00 00 10 c0. Where the length is no multiple of the unit, the rest stays
// as it is: SL with 6 bytes has one unit of 4 reversed and 2 bytes left over. The last four rows
// hold VRs without a byte order, which must come through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwapValueTest,
    ::testing::Values(
        SwapCase{"US", Code("US"), Hex("00 05 01 02"), Hex("05 00 02 01")},
        SwapCase{"SS", Code("SS"), Hex("ff fe"), Hex("fe ff")},
        SwapCase{"OWRestLeftAlone", Code("OW"), Hex("01 02 03"), Hex("02 01 03")},
        SwapCase{"UL", Code("UL"), Hex("01 02 03 04"), Hex("04 03 02 01")},
        SwapCase{"SL", Code("SL"), Hex("01 02 03 04 05 06"), Hex("04 03 02 01 05 06")},
        SwapCase{"FL", Code("FL"), Hex("3f c0 00 00"), Hex("00 00 c0 3f")},
        SwapCase{"FD", Code("FD"), Hex("b0 b1 b2 b3 b4 b5 b6 b7"), Hex("b7 b6 b5 b4 b3 b2 b1 b0")},
        // A tag is two 16-bit numbers: (0028,0010) big endian becomes 28 00 10 00.
        SwapCase{"ATInTwoByteUnits", Code("AT"), Hex("00 28 00 10"), Hex("28 00 10 00")},
        SwapCase{"OF", Code("OF"), Hex("3f c0 00 00 c0 10 00 00"), Hex("00 00 c0 3f 00 00 10 c0")},
        SwapCase{"OL", Code("OL"), Hex("01 02 03 04 05 06 07 08"), Hex("04 03 02 01 08 07 06 05")},
        SwapCase{"OD", Code("OD"), Hex("b0 b1 b2 b3 b4 b5 b6 b7"), Hex("b7 b6 b5 b4 b3 b2 b1 b0")},
        SwapCase{"OV", Code("OV"), Hex("00 00 00 01 00 00 00 02"), Hex("02 00 00 00 01 00 00 00")},
        SwapCase{"SVRestLeftAlone", Code("SV"), Hex("ff ff ff ff ff ff ff fe 01 02"),
                 Hex("fe ff ff ff ff ff ff ff 01 02")},
        SwapCase{"UV", Code("UV"), Hex("01 02 03 04 05 06 07 08 11 12 13 14 15 16 17 18"),
                 Hex("08 07 06 05 04 03 02 01 18 17 16 15 14 13 12 11")},
        SwapCase{"UCUnchanged", Code("UC"), Text("ABCD"), Text("ABCD")},
        SwapCase{"URUnchanged", Code("UR"), Text("ab:c"), Text("ab:c")},
        SwapCase{"OBUnchanged", Code("OB"), Hex("01 02"), Hex("01 02")},
        SwapCase{"TextUnchanged", Code("LO"), Text("ABCD"), Text("ABCD")}),
    [](const ::testing::TestParamInfo<SwapCase>& info) { return info.param.Name; });

} // namespace
