#include <gtest/gtest.h>

#include <ostream>

#include "CodingTestSupport.h"

namespace {

struct ParseCase {
    const char* Name;
    Bytes Input;
    int32_t Order;
    const char* Elements;
    int32_t OrderAfter;
};

// A failing case reads as its row.
void PrintTo(const ParseCase& row, std::ostream* out) {
    *out << row.Name;
}

class ExplicitParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ExplicitParseTest, GivesTheElements) {
    const ParseCase& c = GetParam();
    PDU_Service service;
    DICOMDataObject object;
    auto input = Input(c.Input);
    int32_t result = c.Order == LittleEndian ? service.ExplicitLittle_Parse(*input, &object)
                                             : service.ExplicitBig_Parse(*input, &object);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(input->InputByteOrder, c.OrderAfter);
    EXPECT_EQ(Describe(object), c.Elements);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExplicitParseTest,
    ::testing::Values(
        ParseCase{"ShortForm",
                  Hex("08 00 16 00  55 49  04 00  31 2e 32 00"), // (0008,0016) UI, length 4
                  LittleEndian, "(0008,0016) 5549 4 : 31 2e 32 00\n", LittleEndian},
        ParseCase{"BigEndian", Hex("00 08 00 16  55 49  00 04  31 2e 32 00"), BigEndian,
                  "(0008,0016) 5549 4 : 31 2e 32 00\n", BigEndian},
        ParseCase{"MetaLittleThenBodyBig",
                  Hex("02 00 10 00  55 49  14 00" // (0002,0010) UI, length 20, little endian
                      "31 2e 32 2e 38 34 30 2e 31 30 30 30 38 2e 31 2e 32 2e 32 00"
                      "00 28 00 10  55 53  00 02  02 00"), // (0028,0010) US 512, big endian
                  BigEndian,
                  "(0002,0010) 5549 20 : 31 2e 32 2e 38 34 30 2e 31 30 30 30 38 2e 31 2e 32 2e "
                  "32 00\n(0028,0010) 5553 2 : 02 00\n",
                  BigEndian},
        ParseCase{"OnlyMetaStaysLittle", Hex("02 00 10 00  55 49  02 00  31 00"), BigEndian,
                  "(0002,0010) 5549 2 : 31 00\n", LittleEndian},
        ParseCase{"LongForm",
                  Hex("09 00 10 00  4f 42  00 00  02 00 00 00  01 02"), // OB, reserved, length
                  LittleEndian, "(0009,0010) 4f42 2 : 01 02\n", LittleEndian},
        ParseCase{"CommandGroupHasNoVR",
                  Hex("00 00 02 00  04 00 00 00  31 2e 32 00" // (0000,0002), 4-byte length
                      "08 00 16 00  55 49  02 00  31 00"),
                  LittleEndian, "(0000,0002) 0000 4 : 31 2e 32 00\n(0008,0016) 5549 2 : 31 00\n",
                  LittleEndian},
        ParseCase{"UndefinedLengthOBIsASequence",
                  Hex("09 00 10 00  4f 42  00 00  ff ff ff ff"
                      "fe ff 00 e0  ff ff ff ff"
                      "08 00 50 11  55 49  02 00  31 00"
                      "fe ff 0d e0  00 00 00 00"
                      "fe ff dd e0  00 00 00 00"),
                  LittleEndian, "(0009,0010) 4f42 0 :\n  item\n    (0008,1150) 5549 2 : 31 00\n",
                  LittleEndian},
        ParseCase{"DefinedSequenceBigEndian",
                  Hex("00 08 11 40  53 51  00 00  00 00 00 12" // SQ, length 18
                      "ff fe e0 00  00 00 00 0a"               // item, length 10
                      "00 08 11 50  55 49  00 02  31 00"),
                  BigEndian, "(0008,1140) 5351 0 :\n  item\n    (0008,1150) 5549 2 : 31 00\n",
                  BigEndian},
        ParseCase{"DefinedLengthUNStaysRaw",
                  Hex("09 00 10 00  55 4e  00 00  08 00 00 00"
                      "fe ff dd e0  00 00 00 00"),
                  LittleEndian, "(0009,0010) 554e 8 : fe ff dd e0 00 00 00 00\n", LittleEndian}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.Name; });

TEST(ExplicitParse, BigEndianValuesAreWrittenBackAsTheyCame) {
    const Bytes stream = Hex("00 28 00 10  55 53  00 02  02 00"   // (0028,0010) US 512
                             "00 28 00 11  55 53  00 02  00 05"); // (0028,0011) US 5
    PDU_Service service;
    DICOMDataObject object;
    auto input = Input(stream);
    ASSERT_EQ(service.ExplicitBig_Parse(*input, &object), 1);
    EXPECT_EQ(Value(object.GetVR(0x0028, 0x0010)), Hex("02 00"));
    CaptureBuffer out;
    service.ExplicitBig_Encode(&object, out);
    EXPECT_EQ(out.Take(), stream);
}

VR* ValueVR(uint16_t group, uint16_t element, uint16_t typeCode, const Bytes& value) {
    void* data = value.empty() ? nullptr : std::malloc(value.size());
    if (data) std::memcpy(data, value.data(), value.size());
    VR* vr = new VR(group, element, uint32_t(value.size()), data, 1);
    vr->TypeCode = typeCode;
    return vr;
}

struct EncodeCase {
    const char* Name;
    uint16_t TypeCode;
    Bytes Value;
    Bytes Expected;
};

// A failing case reads as its row.
void PrintTo(const EncodeCase& row, std::ostream* out) {
    *out << row.Name;
}

class ExplicitEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(ExplicitEncodeTest, WritesTheHeader) {
    const EncodeCase& c = GetParam();
    PDU_Service service;
    DICOMDataObject object;
    object.Push(ValueVR(0x0009, 0x0010, c.TypeCode, c.Value));
    CaptureBuffer out;
    EXPECT_EQ(service.ExplicitLittle_Encode(&object, out), 1);
    EXPECT_EQ(out.Take(), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExplicitEncodeTest,
    ::testing::Values(EncodeCase{"OddCSIsPadded", Code("CS"), Text("ABC"),
                                 Hex("09 00 10 00  43 53  04 00  41 42 43 00")},
                      EncodeCase{"NoTypeCodeIsUN", 0, Text("AB"),
                                 Hex("09 00 10 00  55 4e  00 00  02 00 00 00  41 42")},
                      EncodeCase{"OBIsLongForm", Code("OB"), Hex("01"),
                                 Hex("09 00 10 00  4f 42  00 00  02 00 00 00  01 00")}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return info.param.Name; });

TEST(ExplicitEncode, TypeCodeFromTheDictionary) {
    PDU_Service service;
    service.AttachRTC(TestDictionary().release(), 1);
    DICOMDataObject object;
    object.Push(ValueVR(0x0010, 0x0010, 0, Text("AB")));
    CaptureBuffer out;
    service.ExplicitLittle_Encode(&object, out);
    EXPECT_EQ(out.Take(), Hex("10 00 10 00  50 4e  02 00  41 42"));
}

TEST(ExplicitEncode, ValueTooLongForAShortLengthGoesAsUN) {
    PDU_Service service;
    DICOMDataObject object;
    object.Push(ValueVR(0x0009, 0x0010, Code("LO"), Bytes(70000, 'x')));
    CaptureBuffer out;
    service.ExplicitLittle_Encode(&object, out);
    Bytes bytes = out.Take();
    ASSERT_EQ(bytes.size(), 12u + 70000u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12),
              Hex("09 00 10 00  55 4e  00 00  70 11 01 00"));
}

TEST(ExplicitEncode, SequenceWithItems) {
    PDU_Service service;
    DICOMDataObject object;
    object.Push(ValueVR(0x0008, 0x1140, Code("SQ"), {}));
    auto* item = new DICOMDataObject;
    item->Push(ValueVR(0x0008, 0x1150, Code("UI"), Text("1")));
    object.PushItem(item);
    CaptureBuffer out;
    service.ExplicitBig_Encode(&object, out);
    EXPECT_EQ(out.Take(), Hex("00 08 11 40  53 51  00 00  ff ff ff ff"
                              "ff fe e0 00  ff ff ff ff"
                              "00 08 11 50  55 49  00 02  31 00"
                              "ff fe e0 0d  00 00 00 00"
                              "ff fe e0 dd  00 00 00 00"));
}

} // namespace
