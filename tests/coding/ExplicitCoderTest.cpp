// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include "CodingTestSupport.h"
#include "support/NamedRow.h"

namespace {

// Checks the explicit VR coders of both byte orders at byte level. The parse tests feed
// hand-written streams to ExplicitLittle_Parse or ExplicitBig_Parse and compare the resulting
// elements, often as the text that Describe makes of them. The encode tests build an object with
// ValueVR, Push and PushItem, run an encoder into a ScriptedBuffer and compare the bytes it took.
// Between them stand round trips, where the encoder has to give back the very stream that was
// parsed.
struct ParseCase : NamedRow {
    Bytes Input;
    // Chooses the coder only. The buffer itself starts as little endian in every row.
    int32_t Order;
    // The text expected from Describe: tag, type code in hex, length and value bytes, with items
    // indented. Sequences show length 0, because their content is in the items.
    const char* Elements;
    // The byte order the buffer is left in. It differs from Order in OnlyMetaStaysLittle, where
    // group 0002 is read as little endian and no later element switches to big endian.
    int32_t OrderAfter;
};

class ExplicitParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ExplicitParseTest, GivesTheElements) {
    const ParseCase& c = GetParam();
    PDU_Service service;
    DICOMDataObject object;
    // Input is called without an order and so makes a little endian buffer. If it is big endian
    // after the parse, the parser has set it.
    auto input = Input(c.Input);
    int32_t result = c.Order == LittleEndian ? service.ExplicitLittle_Parse(*input, &object)
                                             : service.ExplicitBig_Parse(*input, &object);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(input->InputByteOrder, c.OrderAfter);
    // Describe empties the object while it reads it, so this check has to come last. It also
    // leaves out group length elements, which therefore never appear in the expected text.
    EXPECT_EQ(Describe(object), c.Elements);
}

// The rows go from single headers to nested sequences. In MetaLittleThenBodyBig the length 14 00
// is 20, read as little endian, and the next tag 00 28 00 10 is already big endian. In
// DefinedSequenceBigEndian the length 18 is an 8-byte item header and a 10-byte element. A UN of
// undefined length turns into SQ (5351), while an OB of undefined length keeps its code 4f42.
// DefinedLengthUNStaysRaw holds the bytes of a sequence delimiter, but with a defined length they
// are just 8 bytes of value.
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
        ParseCase{"OFIsLongForm",
                  Hex("09 00 10 00  4f 46  00 00  04 00 00 00  00 00 c0 3f"), // OF 1.5
                  LittleEndian, "(0009,0010) 4f46 4 : 00 00 c0 3f\n", LittleEndian},
        ParseCase{"UCIsLongFormBigEndian",
                  Hex("00 09 00 10  55 43  00 00  00 00 00 02  41 42"), // UC "AB"
                  BigEndian, "(0009,0010) 5543 2 : 41 42\n", BigEndian},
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
        // UN of undefined length (CP-246): a sequence whose items are implicit VR little endian
        // in either byte order; listed and written again as SQ.
        ParseCase{"UNOfUndefinedLengthHoldsImplicitItems",
                  Hex("09 00 10 10  55 4e  00 00  ff ff ff ff"
                      "fe ff 00 e0  ff ff ff ff"
                      "08 00 50 11  02 00 00 00  31 00" // implicit (0008,1150)
                      "fe ff 0d e0  00 00 00 00"
                      "fe ff 00 e0  0a 00 00 00" // an item of defined length
                      "10 00 20 00  02 00 00 00  41 42"
                      "fe ff dd e0  00 00 00 00"
                      "10 00 10 00  50 4e  02 00  41 42"), // explicit again behind it
                  LittleEndian,
                  "(0009,1010) 5351 0 :\n  item\n    (0008,1150) 0000 2 : 31 00\n"
                  "  item\n    (0010,0020) 0000 2 : 41 42\n(0010,0010) 504e 2 : 41 42\n",
                  LittleEndian},
        ParseCase{"UNOfUndefinedLengthInBigEndianHoldsLittleEndianItems",
                  Hex("00 09 10 10  55 4e  00 00  ff ff ff ff"
                      "fe ff 00 e0  ff ff ff ff"
                      "28 00 10 00  02 00 00 00  05 00" // implicit US 5, little endian
                      "fe ff 0d e0  00 00 00 00"
                      "fe ff dd e0  00 00 00 00"
                      "00 10 00 10  50 4e  00 02  41 42"),
                  BigEndian,
                  "(0009,1010) 5351 0 :\n  item\n    (0028,0010) 0000 2 : 05 00\n"
                  "(0010,0010) 504e 2 : 41 42\n",
                  BigEndian},
        ParseCase{"UNNestedInAnItem",
                  Hex("08 00 40 11  53 51  00 00  ff ff ff ff"
                      "fe ff 00 e0  ff ff ff ff"
                      "09 00 10 10  55 4e  00 00  ff ff ff ff"
                      "fe ff 00 e0  ff ff ff ff"
                      "08 00 50 11  02 00 00 00  31 00"
                      "fe ff 0d e0  00 00 00 00"
                      "fe ff dd e0  00 00 00 00"
                      "fe ff 0d e0  00 00 00 00"
                      "fe ff dd e0  00 00 00 00"),
                  LittleEndian,
                  "(0008,1140) 5351 0 :\n  item\n    (0009,1010) 5351 0 :\n      item\n"
                  "        (0008,1150) 0000 2 : 31 00\n",
                  LittleEndian},
        ParseCase{"EmptyUNSequence",
                  Hex("09 00 10 10  55 4e  00 00  ff ff ff ff  fe ff dd e0  00 00 00 00"
                      "10 00 10 00  50 4e  02 00  41 42"),
                  LittleEndian, "(0009,1010) 5351 0 :\n(0010,0010) 504e 2 : 41 42\n", LittleEndian},
        // Items that a writer coded explicit VR in place of implicit are read as they are.
        ParseCase{"UNWithExplicitItems",
                  Hex("09 00 10 10  55 4e  00 00  ff ff ff ff"
                      "fe ff 00 e0  0a 00 00 00"
                      "08 00 50 11  55 49  02 00  31 00" // explicit (0008,1150) UI
                      "fe ff dd e0  00 00 00 00"),
                  LittleEndian, "(0009,1010) 5351 0 :\n  item\n    (0008,1150) 5549 2 : 31 00\n",
                  LittleEndian},
        ParseCase{"UNWithBigEndianExplicitItems",
                  Hex("00 09 10 10  55 4e  00 00  ff ff ff ff"
                      "ff fe e0 00  ff ff ff ff"
                      "00 28 00 10  55 53  00 02  00 05" // explicit US 5, big endian
                      "ff fe e0 0d  00 00 00 00"
                      "ff fe e0 dd  00 00 00 00"),
                  BigEndian, "(0009,1010) 5351 0 :\n  item\n    (0028,0010) 5553 2 : 00 05\n",
                  BigEndian},
        ParseCase{"DefinedLengthUNStaysRaw",
                  Hex("09 00 10 00  55 4e  00 00  08 00 00 00"
                      "fe ff dd e0  00 00 00 00"),
                  LittleEndian, "(0009,0010) 554e 8 : fe ff dd e0 00 00 00 00\n", LittleEndian}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.Name; });

// The VRs whose header has two reserved bytes and a 32-bit length.
const char* const LongFormVRs[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                   "SV", "UC", "UN", "UR", "UT", "UV"};

// Each long-form VR in both byte orders, once with a value longer than a 16-bit length can
// say, between two short-form elements: parsed with its own code and length, and written back
// byte for byte.
TEST(ExplicitParse, EveryLongFormVRReadsAndWritesBack) {
    for (const char* vr : LongFormVRs) {
        if (std::string(vr) == "SQ") continue; // a sequence's value is its items
        for (bool big : {false, true}) {
            // 70000 is 0x11170. Cut to 16 bits it would be 0x1170, or 4464, so a length handled
            // too narrowly anywhere cannot pass unnoticed.
            for (uint32_t length : {8u, 70000u}) {
                SCOPED_TRACE(std::string(vr) + (big ? " big endian " : " little endian ") +
                             std::to_string(length));
                // The bytes run 1, 8, 15 and so on, and repeat only after 256. A value that is
                // shifted by a few bytes or partly filled therefore differs from the expected one.
                Bytes value(length);
                for (uint32_t i = 0; i < length; ++i)
                    value[i] = uint8_t(i * 7 + 1);
                // The short-form neighbours guard the edges: if the header in the middle were
                // taken for 8 bytes instead of 12, the element behind it would not be found.
                const Bytes stream = ExplicitElement(0x0009, 0x0002, "LO", Text("AB"), big) +
                                     ExplicitElement(0x0009, 0x0010, vr, value, big) +
                                     ExplicitElement(0x0009, 0x0020, "US", Hex("01 02"), big);
                PDU_Service service;
                DICOMDataObject object;
                auto input = Input(stream);
                ASSERT_EQ(ExplicitParse(service, *input, &object, big), 1);
                const VR* parsed = object.GetVR(0x0009, 0x0010);
                ASSERT_NE(parsed, nullptr);
                // Code accepts only an array of three characters, so the letters behind the
                // pointer are copied into one, with the closing zero.
                EXPECT_EQ(parsed->TypeCode, Code({vr[0], vr[1], 0}));
                EXPECT_EQ(Value(parsed), value);
                // The bytes are 01 02 for both byte orders, since these parsers store a value as
                // it came.
                EXPECT_EQ(Value(object.GetVR(0x0009, 0x0020)), Hex("01 02"));
                ScriptedBuffer out;
                ExplicitEncode(service, &object, out, big);
                // The comparison also shows that these encoders add no group length element,
                // unlike Dynamic_Encode, which writes one for each group.
                EXPECT_EQ(out.Take(), stream);
            }
        }
    }
}

TEST(ExplicitParse, BigEndianValuesAreWrittenBackAsTheyCame) {
    const Bytes stream = Hex("00 28 00 10  55 53  00 02  02 00"   // (0028,0010) US 512
                             "00 28 00 11  55 53  00 02  00 05"); // (0028,0011) US 5
    PDU_Service service;
    DICOMDataObject object;
    auto input = Input(stream);
    ASSERT_EQ(service.ExplicitBig_Parse(*input, &object), 1);
    // Needed beside the comparison of the streams: if parser and encoder both reversed the value,
    // the output would match all the same. Only the bytes in memory show that neither of them
    // does.
    EXPECT_EQ(Value(object.GetVR(0x0028, 0x0010)), Hex("02 00"));
    ScriptedBuffer out;
    service.ExplicitBig_Encode(&object, out);
    EXPECT_EQ(out.Take(), stream);
}

// Makes an element with its own copy of the value, for handing to Push. The value is not padded,
// so an odd length reaches the encoder as it is. An empty value gives a null pointer and length 0,
// which is also how the tests make an element that is to hold items.
VR* ValueVR(uint16_t group, uint16_t element, uint16_t typeCode, const Bytes& value) {
    void* data = value.empty() ? nullptr : std::malloc(value.size());
    if (data) std::memcpy(data, value.data(), value.size());
    VR* vr = new VR(group, element, uint32_t(value.size()), data, 1);
    vr->TypeCode = typeCode;
    return vr;
}

// One element of (0009,0010) and the bytes it must be written as; a type code of 0 stands for an
// element whose VR is not known.
struct EncodeCase : NamedRow {
    uint16_t TypeCode;
    Bytes Value;
    Bytes Expected;
};

class ExplicitEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(ExplicitEncodeTest, WritesTheHeader) {
    const EncodeCase& c = GetParam();
    PDU_Service service;
    DICOMDataObject object;
    // The service has no dictionary and the tag is private, so the VR written can come from the
    // type code alone.
    object.Push(ValueVR(0x0009, 0x0010, c.TypeCode, c.Value));
    ScriptedBuffer out;
    EXPECT_EQ(service.ExplicitLittle_Encode(&object, out), 1);
    EXPECT_EQ(out.Take(), c.Expected);
}

// The short form has a 16-bit length right after the letters; the long form has two zero bytes and
// then a 32-bit length. OBIsLongForm shows the padding too: the single byte 01 is written as 01
// 00, and the header says 2, the padded length. With type code 0 the element goes out as UN, which
// is a long form as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExplicitEncodeTest,
    ::testing::Values(EncodeCase{"OddCSIsPadded", Code("CS"), Text("ABC"),
                                 Hex("09 00 10 00  43 53  04 00  41 42 43 00")},
                      EncodeCase{"NoTypeCodeIsUN", 0, Text("AB"),
                                 Hex("09 00 10 00  55 4e  00 00  02 00 00 00  41 42")},
                      EncodeCase{"OBIsLongForm", Code("OB"), Hex("01"),
                                 Hex("09 00 10 00  4f 42  00 00  02 00 00 00  01 00")},
                      EncodeCase{"ODIsLongForm", Code("OD"), Hex("00 00 00 00 00 00 f8 3f"),
                                 Hex("09 00 10 00  4f 44  00 00  08 00 00 00"
                                     "00 00 00 00 00 00 f8 3f")},
                      EncodeCase{"URIsLongForm", Code("UR"), Text("a:b"),
                                 Hex("09 00 10 00  55 52  00 00  04 00 00 00  61 3a 62 00")}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return info.param.Name; });

TEST(ExplicitEncode, TypeCodeFromTheDictionary) {
    PDU_Service service;
    // The dictionary has to be attached before the encoder runs. release() ends the ownership of
    // the unique_ptr, so the dictionary is not destroyed at the end of this statement while the
    // service still uses it.
    service.AttachRTC(TestDictionary().release(), 1);
    DICOMDataObject object;
    // The type code is 0 and the tag is listed as PN in the test dictionary, so the header must
    // carry 50 4e. Without the dictionary it would be UN, as in the row NoTypeCodeIsUN.
    object.Push(ValueVR(0x0010, 0x0010, 0, Text("AB")));
    ScriptedBuffer out;
    service.ExplicitLittle_Encode(&object, out);
    EXPECT_EQ(out.Take(), Hex("10 00 10 00  50 4e  02 00  41 42"));
}

// A value longer than a 16-bit length can say: a short-form VR gives way to UN, a long-form
// one keeps its own.
TEST(ExplicitEncode, ValueTooLongForAShortLength) {
    // Each header is 12 bytes: tag, letters, two reserved bytes and the length 70 11 01 00, which
    // is 0x00011170 or 70000. LO has room for a 16-bit length only, at most 65535, and so becomes
    // UN (55 4e); UC and OF have the 32-bit length anyway.
    const struct {
        const char* VRName;
        Bytes Header;
    } cases[] = {
        {"LO", Hex("09 00 10 00  55 4e  00 00  70 11 01 00")},
        {"UC", Hex("09 00 10 00  55 43  00 00  70 11 01 00")},
        {"OF", Hex("09 00 10 00  4f 46  00 00  70 11 01 00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.VRName);
        PDU_Service service;
        DICOMDataObject object;
        object.Push(
            ValueVR(0x0009, 0x0010, Code({c.VRName[0], c.VRName[1], 0}), Bytes(70000, 'x')));
        ScriptedBuffer out;
        service.ExplicitLittle_Encode(&object, out);
        Bytes bytes = out.Take();
        // Fixes the full size and at the same time makes sure that there are 12 bytes to copy for
        // the next comparison.
        ASSERT_EQ(bytes.size(), 12u + 70000u);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12), c.Header);
    }
}

// Items under a VR that cannot hold them, or under no type code (read implicit VR without a
// dictionary), go as SQ, so that a reader finds them; under one of OB, OW, UN, UT and SQ they
// keep their VR.
TEST(ExplicitEncode, ItemsUnderAVRWithoutItemsGoAsSQ) {
    // The empty string stands for an element without a type code.
    for (const char* vr : {"OF", "UC", "LO", "UN", ""}) {
        SCOPED_TRACE(vr);
        // The check for the empty string comes first, because vr[1] would lie behind its end.
        const uint16_t code = *vr ? Code({vr[0], vr[1], 0}) : 0;
        PDU_Service service;
        DICOMDataObject object;
        object.Push(ValueVR(0x0009, 0x0010, code, {}));
        auto* item = new DICOMDataObject;
        item->Push(ValueVR(0x0008, 0x1150, Code("UI"), Text("1")));
        // PushItem names no element: the item goes to the one pushed last. The element must
        // therefore be in the object before its items.
        object.PushItem(item);
        ScriptedBuffer out;
        service.ExplicitLittle_Encode(&object, out);
        const char* written = std::string(vr) == "UN" ? "UN" : "SQ";
        // Sequence and item are both written with undefined length and closed by their delimiters,
        // whatever VR the element had. The inner UI value "1" is padded to 31 00.
        EXPECT_EQ(out.Take(), Hex("09 00 10 00") + Text(written) +
                                  Hex("00 00  ff ff ff ff"
                                      "fe ff 00 e0  ff ff ff ff"
                                      "08 00 50 11  55 49  02 00  31 00"
                                      "fe ff 0d e0  00 00 00 00"
                                      "fe ff dd e0  00 00 00 00"));
    }
}

// Encapsulated pixel data read implicit VR without a dictionary: OB of undefined length, so
// that a reader takes the items for fragments; a value without items stays UN.
TEST(ExplicitEncode, PixelDataWithoutTypeCode) {
    PDU_Service service;
    DICOMDataObject object;
    // The type code is 0 as after an implicit VR parse, so tag and items are all the encoder has
    // to go by.
    object.Push(ValueVR(0x7FE0, 0x0010, 0, {}));
    // The empty first fragment is the offset table, which must be written as an item of length 0
    // and not be dropped.
    for (const Bytes& fragment : {Bytes(), Hex("ff d8 ff d9")}) {
        auto* item = new DICOMDataObject;
        // A fragment is an item object whose single element has the item tag itself. It is written
        // as one item header with the length of the fragment and its bytes, without a second
        // header around it and without E00D.
        item->Push(ValueVR(0xFFFE, 0xE000, 0, fragment));
        object.PushItem(item);
    }
    // The counterpart: also without a type code, but with a plain value and no items, so it is
    // written as UN with its defined length of 2.
    object.Push(ValueVR(0x7FE1, 0x0010, 0, Hex("01 02")));
    ScriptedBuffer out;
    service.ExplicitLittle_Encode(&object, out);
    EXPECT_EQ(out.Take(), Hex("e0 7f 10 00  4f 42  00 00  ff ff ff ff"
                              "fe ff 00 e0  00 00 00 00"
                              "fe ff 00 e0  04 00 00 00  ff d8 ff d9"
                              "fe ff dd e0  00 00 00 00"
                              "e1 7f 10 00  55 4e  00 00  02 00 00 00  01 02"));
}

TEST(ExplicitEncode, SequenceWithItems) {
    PDU_Service service;
    DICOMDataObject object;
    object.Push(ValueVR(0x0008, 0x1140, Code("SQ"), {}));
    auto* item = new DICOMDataObject;
    item->Push(ValueVR(0x0008, 0x1150, Code("UI"), Text("1")));
    object.PushItem(item);
    ScriptedBuffer out;
    // The big endian encoder gives the same structure as the little endian one, with tags and
    // lengths reversed: the item tag is ff fe e0 00 and the length of the UI value 00 02. The VR
    // letters and the text keep their order.
    service.ExplicitBig_Encode(&object, out);
    EXPECT_EQ(out.Take(), Hex("00 08 11 40  53 51  00 00  ff ff ff ff"
                              "ff fe e0 00  ff ff ff ff"
                              "00 08 11 50  55 49  00 02  31 00"
                              "ff fe e0 0d  00 00 00 00"
                              "ff fe e0 dd  00 00 00 00"));
}

} // namespace
