// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include "CodingTestSupport.h"
#include "support/NamedRow.h"

namespace {

// Checks the implicit coder in both directions on hand-written bytes. The parameterised test feeds
// each row to ImplicitLittle_Parse and compares the return value and a text rendering of the
// resulting object, so a failing parse is also checked for what it left behind. Single tests then
// cover reports, the read position and the effect of a report handler. The encode tests build an
// object, write it into a ScriptedBuffer and compare the bytes taken from it. Parse rows share one
// set of byte streams where the same input has to behave differently with and without a
// dictionary.
struct ParseCase : NamedRow {
    Bytes Input;
    bool WithDictionary;
    int32_t Result;
    const char* Elements;
};

class ImplicitParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ImplicitParseTest, GivesTheElements) {
    const ParseCase& c = GetParam();
    PDU_Service service;
    // After release() nothing in this test frees the dictionary, so it has to be given up to the
    // service. Rows without a dictionary attach null instead.
    service.AttachRTC(c.WithDictionary ? TestDictionary().release() : nullptr, 1);
    DICOMDataObject object;
    auto input = Input(c.Input);
    // Capture must start before the parse and be ended after it, since gtest allows only one
    // stdout capture at a time. Several rows print reports on purpose, such as a length of 12
    // under a group length of 10; that text is dropped here.
    testing::internal::CaptureStdout();
    EXPECT_EQ(service.ImplicitLittle_Parse(*input, &object), c.Result);
    testing::internal::GetCapturedStdout();
    // Also compared when the parse fails: a row with result 0 still lists the elements stored
    // before the fault.
    EXPECT_EQ(Describe(object), c.Elements);
}

// A sequence (0008,1140) with two items of undefined length, each holding (0008,1150).
const Bytes TwoItemSequence = Hex("08 00 40 11  ff ff ff ff" // (0008,1140), undefined length
                                  "fe ff 00 e0  ff ff ff ff" // item, undefined length
                                  "08 00 50 11  02 00 00 00" // (0008,1150), length 2
                                  "31 00"                    // "1"
                                  "fe ff 0d e0  00 00 00 00" // item delimiter
                                  "fe ff 00 e0  ff ff ff ff" // item, undefined length
                                  "08 00 50 11  02 00 00 00" // (0008,1150), length 2
                                  "32 00"                    // "2"
                                  "fe ff 0d e0  00 00 00 00" // item delimiter
                                  "fe ff dd e0  00 00 00 00" // sequence delimiter
                                  "10 00 10 00  02 00 00 00" // (0010,0010), length 2
                                  "41 42");                  // "AB"

// Each line holds the tag, the VR code as four hex digits, the length and the value bytes. The
// code is 0000 here because implicit data carry no VR and no dictionary is attached. A sequence
// shows length 0, with its items indented below it.
const char* const TwoItemElements = "(0008,1140) 0000 0 :\n"
                                    "  item\n"
                                    "    (0008,1150) 0000 2 : 31 00\n"
                                    "  item\n"
                                    "    (0008,1150) 0000 2 : 32 00\n"
                                    "(0010,0010) 0000 2 : 41 42\n";

// A sequence of defined length 20: one item of defined length 12.
const Bytes DefinedSequence = Hex("08 00 40 11  14 00 00 00" // (0008,1140), length 20
                                  "fe ff 00 e0  0c 00 00 00" // item, length 12
                                  "08 00 50 11  04 00 00 00" // (0008,1150), length 4
                                  "31 2e 32 00");            // "1.2"

// With a dictionary the code becomes 5549 ("UI") or 5351 ("SQ"). DefinedSequence is parsed into
// items only if the dictionary names it SQ; otherwise its 20 bytes (8 of item header plus 12 of
// content) stay a plain value. An undefined length is enough to start a sequence without a
// dictionary. An odd length of 3 reads 4 bytes, so the next tag is found at the right place.
// Elements out of group order come out sorted. A sequence delimiter at the top level ends the
// parse with 1, and the element behind it is not stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImplicitParseTest,
    ::testing::Values(
        ParseCase{"Empty", {}, false, 1, ""},
        ParseCase{"OneElement", Hex("08 00 18 00  04 00 00 00  41 42 43 44"), false, 1,
                  "(0008,0018) 0000 4 : 41 42 43 44\n"},
        ParseCase{"TypeFromDictionary", Hex("08 00 18 00  04 00 00 00  41 42 43 44"), true, 1,
                  "(0008,0018) 5549 4 : 41 42 43 44\n"},
        ParseCase{"GroupLengthDropped",
                  Hex("08 00 00 00  04 00 00 00  0a 00 00 00" // (0008,0000) = 10
                      "08 00 18 00  0c 00 00 00"              // (0008,0018), length 12
                      "31 32 33 34 35 36 37 38 39 30 31 32"),
                  false, 1, "(0008,0018) 0000 12 : 31 32 33 34 35 36 37 38 39 30 31 32\n"},
        ParseCase{"OddLengthConsumesThePad",
                  Hex("08 00 18 00  03 00 00 00  41 42 43 00" // length 3, pad byte
                      "08 00 20 00  02 00 00 00  31 32"),
                  false, 1, "(0008,0018) 0000 4 : 41 42 43 00\n(0008,0020) 0000 2 : 31 32\n"},
        ParseCase{"GroupOrderFaultGoesOnWithoutHandler",
                  Hex("10 00 10 00  02 00 00 00  41 42"
                      "08 00 18 00  02 00 00 00  31 00"),
                  false, 1, "(0008,0018) 0000 2 : 31 00\n(0010,0010) 0000 2 : 41 42\n"},
        ParseCase{"UndefinedSequenceOfTwoItems", TwoItemSequence, false, 1, TwoItemElements},
        ParseCase{"DefinedSequenceWithDictionary", DefinedSequence, true, 1,
                  "(0008,1140) 5351 0 :\n  item\n    (0008,1150) 5549 4 : 31 2e 32 00\n"},
        ParseCase{"DefinedSequenceWithoutDictionaryStaysRaw", DefinedSequence, false, 1,
                  "(0008,1140) 0000 20 : fe ff 00 e0 0c 00 00 00 08 00 50 11 04 00 00 00 31 "
                  "2e 32 00\n"},
        ParseCase{"DefinedItemInUndefinedSequence",
                  Hex("08 00 40 11  ff ff ff ff" // (0008,1140), undefined length
                      "fe ff 00 e0  0a 00 00 00" // item, length 10
                      "08 00 50 11  02 00 00 00  31 00"
                      "fe ff dd e0  00 00 00 00"),
                  false, 1, "(0008,1140) 0000 0 :\n  item\n    (0008,1150) 0000 2 : 31 00\n"},
        ParseCase{"SequenceDelimiterEndsTheTopLevel",
                  Hex("08 00 18 00  02 00 00 00  31 00"
                      "fe ff dd e0  00 00 00 00"
                      "10 00 10 00  02 00 00 00  41 42"),
                  false, 1, "(0008,0018) 0000 2 : 31 00\n"},
        ParseCase{"DefinedLengthDelimiterElementFails",
                  Hex("08 00 40 11  ff ff ff ff"
                      "fe ff 0e e0  02 00 00 00  00 00"), // (FFFE,E00E) with a value
                  false, 0, "(0008,1140) 0000 0 :\n"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.Name; });

TEST(ImplicitParse, NullObjectFails) {
    PDU_Service service;
    // A complete element of length 0, so the null object is the only reason for the result 0.
    auto input = Input(Hex("08 00 18 00  00 00 00 00"));
    EXPECT_EQ(service.Implicit_Parse(*input, nullptr), 0);
}

TEST(ImplicitParse, DelimiterLeavesTheRestUnread) {
    PDU_Service service;
    DICOMDataObject object;
    auto input = Input(Hex("fe ff dd e0  00 00 00 00  10 00 10 00  02 00 00 00  41 42"));
    EXPECT_EQ(service.ImplicitLittle_Parse(*input, &object), 1);
    // The delimiter takes 8 of the 18 bytes. The 10 left are the whole (0010,0010) element: 8 of
    // header and 2 of value.
    EXPECT_EQ(input->InputCount, 10u);
}

TEST(ImplicitParse, LengthAboveGroupLengthIsReportedAndParsed) {
    PDU_Service service;
    DICOMDataObject object;
    // The group length says 10, while the next element alone declares a value of 12 bytes. The
    // check compares those two numbers.
    auto input = Input(Hex("08 00 00 00  04 00 00 00  0a 00 00 00"
                           "08 00 18 00  0c 00 00 00  31 32 33 34 35 36 37 38 39 30 31 32"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(service.ImplicitLittle_Parse(*input, &object), 1);
    // No ReportLog exists here, so the reports go to stdout, each with the prefix "DICOM ERROR ".
    // The last one has no line break, and the comparison is exact.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DICOM ERROR Implicit_Parse encountered an invalid element length during load of "
              "DCM file (in 00080018)\n"
              "DICOM ERROR Length = 12\n"
              "DICOM ERROR Group Length = 10\n"
              "DICOM ERROR Continuing parsing");
    // The report does not cost the element: it is stored as if the group length had been right.
    EXPECT_NE(object.GetVR(0x0008, 0x0018), nullptr);
}

TEST(ImplicitParse, OrderFaultStopsWhenAHandlerTakesIt) {
    PDU_Service service;
    DICOMDataObject object;
    // The same bytes as in the GroupOrderFaultGoesOnWithoutHandler row, which returns 1. Only the
    // log below makes the difference.
    auto input = Input(Hex("10 00 10 00  02 00 00 00  41 42  08 00 18 00  02 00 00 00  31 00"));
    // Must be alive before the parse, because its presence turns the order fault from a printed
    // report into a stop with 0.
    ReportLog log;
    EXPECT_EQ(service.ImplicitLittle_Parse(*input, &object), 0);
    // The tag named is the last one in order, (0010,0010), not the (0008,0018) that broke the
    // order.
    EXPECT_EQ(ReportLog::Messages(),
              std::vector<std::string>{"(Imp) Encountered an invalid group order during load of "
                                       "DCM file (after 00100010)\n"});
}

// Builds the object of the encoding tests.
VR* TextVR(uint16_t group, uint16_t element, const char* text) {
    // The length is left unpadded, so "ABC" gives 3 and the encoder has to make it even.
    const uint32_t length = uint32_t(std::strlen(text));
    void* data = std::malloc(length);
    std::memcpy(data, text, length);
    // The final 1 makes the VR the owner of the malloc block, so callers must not free it.
    return new VR(group, element, length, data, 1);
}

TEST(ImplicitEncode, PadsAnOddValue) {
    PDU_Service service;
    DICOMDataObject object;
    object.Push(TextVR(0x0008, 0x0018, "ABC"));
    ScriptedBuffer out;
    EXPECT_EQ(service.ImplicitLittle_Encode(&object, out), 1);
    EXPECT_EQ(out.Take(), Hex("08 00 18 00  04 00 00 00  41 42 43 00"));
    // Encoding consumes the object: its elements are gone afterwards, so it cannot be encoded a
    // second time.
    EXPECT_EQ(object.Pop(), nullptr);
}

TEST(ImplicitEncode, WritesOnlyTheCommandGroupLength) {
    PDU_Service service;
    DICOMCommandObject command;
    command.Push(TextVR(0x0000, 0x0002, "1.2"));
    command.Push(TextVR(0x0008, 0x0018, "12"));
    ScriptedBuffer out;
    service.ImplicitLittle_Encode(&command, out);
    // 12 counts the bytes behind the group length element within group 0000: 8 of header plus
    // "1.2" padded to 4. Group 0008 gets no such element.
    EXPECT_EQ(out.Take(), Hex("00 00 00 00  04 00 00 00  0c 00 00 00" // (0000,0000) = 12
                              "00 00 02 00  04 00 00 00  31 2e 32 00"
                              "08 00 18 00  02 00 00 00  31 32"));
}

TEST(ImplicitEncode, WritesSequencesWithUndefinedLengths) {
    PDU_Service service;
    DICOMDataObject object;
    object.Push(new VR(0x0008, 0x1140, 0, nullptr, 1));
    auto* item = new DICOMDataObject;
    item->Push(TextVR(0x0008, 0x1150, "1"));
    // An item goes under the sequence pushed just before it, so the order of Push and PushItem
    // decides which sequence holds it.
    object.PushItem(item);
    object.Push(new VR(0x0008, 0x1141, 0, nullptr, 1));
    object.PushItem(new DICOMDataObject);
    object.Push(new VR(0x0008, 0x1142, 0, nullptr, 1));
    // LastVR() is the (0008,1142) just pushed. An existing but empty array is enough for it to be
    // written with an undefined length and a sequence delimiter straight behind.
    object.LastVR()->Sequence = new Array<DICOMObject*>; // a sequence without items
    ScriptedBuffer out;
    service.ImplicitLittle_Encode(&object, out);
    EXPECT_EQ(out.Take(), Hex("08 00 40 11  ff ff ff ff"
                              "fe ff 00 e0  ff ff ff ff"
                              "08 00 50 11  02 00 00 00  31 00"
                              "fe ff 0d e0  00 00 00 00"
                              "fe ff dd e0  00 00 00 00"
                              "08 00 41 11  ff ff ff ff" // one empty item
                              "fe ff 00 e0  ff ff ff ff"
                              "fe ff 0d e0  00 00 00 00"
                              "fe ff dd e0  00 00 00 00"
                              "08 00 42 11  ff ff ff ff" // no items
                              "fe ff dd e0  00 00 00 00"));
}

} // namespace

// A value of 64 KiB or more that the VR owns becomes an outgoing chunk of its own (the block
// itself, not a copy) and the encoded bytes stay the same; a smaller or borrowed one is copied.
TEST(ImplicitEncode, HandsLargeOwnedValuesOverWithoutCopying) {
    // 65534 is the largest even length below 64 KiB and 65536 sits exactly on the limit. 300001
    // adds an odd value, and 300000 is large enough but borrowed, so it has to be copied.
    const struct {
        uint32_t Length;
        int Owns;
        bool HandedOver;
    } cases[] = {{65534, 1, false}, {65536, 1, true}, {300001, 1, true}, {300000, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Length);
        Bytes value(c.Length);
        for (uint32_t i = 0; i < c.Length; ++i)
            value[i] = uint8_t(i * 7 + 3);
        // One byte more than the value, set to zero below, so that an odd value has its pad inside
        // the same block.
        void* block = std::malloc(c.Length + 1);
        std::memcpy(block, value.data(), c.Length);
        static_cast<uint8_t*>(block)[c.Length] = 0;
        PDU_Service service;
        DICOMDataObject object;
        object.Push(TextVR(0x0008, 0x0018, "12"));
        // Rounds the length up to even: 300001 + 1 = 300002, which still fits the block because of
        // the extra byte.
        object.Push(new VR(0x7FE0, 0x0010, c.Length + (c.Length & 1), block, c.Owns));
        // An element behind the large one shows that later bytes still follow in order after a
        // chunk of its own.
        object.Push(TextVR(0x7FE1, 0x0010, "AB"));
        ScriptedBuffer out;
        EXPECT_EQ(service.ImplicitLittle_Encode(&object, out), 1);
        // The search compares addresses, not contents, since a copy would hold the same bytes in a
        // different block.
        bool found = false;
        for (uint32_t i = 0; i < out.Outgoing.Count; ++i)
            found = found || (*out.Outgoing.Get(i))->Data == block;
        EXPECT_EQ(found, c.HandedOver);
        // The expected bytes need the pad too, because their header is built from value.size().
        if (c.Length & 1) value.push_back(0);
        EXPECT_EQ(out.Take(), Hex("08 00 18 00  02 00 00 00  31 32") +
                                  ImplicitHeader(0x7FE0, 0x0010, uint32_t(value.size())) + value +
                                  Hex("e1 7f 10 00  02 00 00 00  41 42"));
        // Only a borrowed block still belongs to the test. Freeing an owned one here would free it
        // twice.
        if (!c.Owns) std::free(block);
    }
}
