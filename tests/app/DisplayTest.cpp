// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/Display.h"
#include "dicom/dictionary/RTC.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/VR.h"

using namespace std::string_literals;

namespace {

// Checks the exact text that PrintValue, PrintElement, PrintObject and PrintObjectTree write to
// standard output, and the verdict of IsPrintableText. The value tests hand raw bytes and a type
// code straight to PrintValue. The listing tests build VR elements and objects and depend on
// GlobalDictionary, a process-wide table that the DisplayTest fixture loads before each test and
// clears after it. Expected output is spelled out whole, so a changed space, tab or length digit
// fails a test. Multi-byte values are written low byte first.
constexpr uint16_t Code(char first, char second) {
    // The first letter fills the high byte, so 'P','N' gives 0x504E. Going through uint8_t keeps a
    // negative char from spreading its sign into the upper bits.
    return uint16_t((uint8_t(first) << 8) | uint8_t(second));
}

// The small dictionary the listings are made with.
const char Dictionary[] = "(0008,0018) VR=\"UI\"\n"
                          "(0008,1115) VR=\"SQ\" Keyword=\"ReferencedSeriesSequence\"\n"
                          "(0010,0010) VR=\"PN\" Keyword=\"PatientName\"\n"
                          "(0028,0010) VR=\"US\" Keyword=\"Rows\"\n"
                          "(0040,0007) VR=\"LO\" Keyword=\"ScheduledProcedureStepDescription\"\n"
                          "(0040,0275) VR=\"SQ\" Keyword=\"RequestAttributesSequence\"\n";

// Captures cannot nest in googletest, so run must not call StdoutOf itself. Expectations inside
// run still count, which lets a test check a return value and the output in one call.
template <class F> std::string StdoutOf(F run) {
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

std::string ValueText(uint16_t typeCode, const std::string& bytes) {
    // data() of an empty string is not null, so an empty value here prints nothing, while a null
    // pointer prints "(null)".
    return StdoutOf([&] { PrintValue(uint32_t(bytes.size()), bytes.data(), typeCode); });
}

// A VR owning a copy of the bytes, its length kept as given.
VR* ValueVR(uint16_t group, uint16_t element, const std::string& bytes) {
    // An empty value becomes a null pointer, which is why an element built from "" is listed with
    // "(null)".
    void* data = bytes.empty() ? nullptr : std::malloc(bytes.size());
    if (data) std::memcpy(data, bytes.data(), bytes.size());
    return new VR(group, element, uint32_t(bytes.size()), data, 1);
}

// A sequence element without value bytes, holding the items given (complete already).
void PushSequence(DICOMObject& object, uint16_t group, uint16_t element,
                  const std::vector<DICOMObject*>& items) {
    // ASSERT_EQ needs a function returning void, so the new element cannot be returned; a test
    // that wants it asks the object for LastVR right after the call.
    ASSERT_EQ(object.Push(new VR(group, element, 0, nullptr, 1)), 1);
    // PushItem is told no tag, so the sequence element has to be in the object before its items.
    // The tests do not delete an item once it is pushed.
    for (DICOMObject* item : items)
        ASSERT_EQ(object.PushItem(item), 1);
}

class DisplayTest : public testing::Test {
protected:
    void SetUp() override {
        // One file per process: ctest runs the tests of this program side by side.
        std::string path = testing::TempDir() + "display-dd-" + std::to_string(getpid()) + ".txt";
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // Load opens the file.
        std::ofstream(path) << Dictionary;
        ASSERT_EQ(GlobalDictionary.Load(path.c_str()), 1);
        std::remove(path.c_str());
    }
    // Without this, the entries would still name tags in later tests of the same process.
    void TearDown() override { GlobalDictionary.Clear(); }
};

struct ValueCase {
    const char* What;
    uint16_t TypeCode;
    // A std::string, since values hold zero bytes; the cases with such bytes use the s suffix, as
    // a plain literal would end at the first zero.
    std::string Bytes;
    std::string Expected;
};

TEST(PrintValueTest, ShowsEachTypeByItsRule) {
    // Numbers of the long types follow each other without a space: -1, 1 and 256 as UL read
    // "-11256", and the fourth value is dropped. With type code 0 the length decides first: two
    // bytes give "(decimal|hex)", so "AB" is 0x4241 or 16961, and four bytes give the same in
    // square brackets. Other lengths are quoted if IsPrintableText accepts them, else shown byte
    // by byte.
    const std::vector<ValueCase> cases = {
        {"text", Code('P', 'N'), "Doe^John", "\"Doe^John\""},
        {"text ends at a zero byte", Code('U', 'I'), "1.2\0\0"s, "\"1.2\""},
        {"text shows 64 bytes at most", Code('L', 'O'), std::string(70, 'x'),
         "\"" + std::string(64, 'x') + "\""},
        {"three tags at most", Code('A', 'T'),
         "\x08\x00\x16\x00\x10\x00\x20\x00\xe0\x7f\x10\x00\xff\xff\xff\xff"s,
         "(0008, 0016) (0010, 0020) (7fe0, 0010) "},
        {"a partial tag is left out", Code('A', 'T'), "\x08\x00\x16\x00\x10\x00"s, "(0008, 0016) "},
        {"eleven bytes at most", Code('O', 'B'),
         "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b"s, "00 01 02 03 04 05 06 07 08 09 0a "},
        {"eleven words at most", Code('O', 'W'),
         "\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06\x00\x07\x00\x08\x00\x09\x00\x0a\x00\x0b\x80"
         "\x0c\x00"s,
         "0001 0002 0003 0004 0005 0006 0007 0008 0009 000a 800b "},
        {"signed words", Code('S', 'S'), "\xfe\xff\x05\x00"s, "-2 5 "},
        {"unsigned words, eleven at most", Code('U', 'S'),
         "\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06\x00\x07\x00\x08\x00\x09\x00\x0a\x00\xff\xff"
         "\x0c\x00\x0d\x00\x0e\x00\x0f\x00"s,
         "1 2 3 4 5 6 7 8 9 10 65535 "},
        {"a partial word is left out", Code('U', 'S'), "\x07\x00\x09"s, "7 "},
        {"signed longs, eleven at most, unseparated", Code('S', 'L'),
         "\xff\xff\xff\xff\x02\x00\x00\x00\x03\x00\x00\x00\x04\x00\x00\x00\x05\x00\x00\x00\x06\x00"
         "\x00\x00\x07\x00\x00\x00\x08\x00\x00\x00\x09\x00\x00\x00\x0a\x00\x00\x00\x0b\x00\x00\x00"
         "\x0c\x00\x00\x00"s,
         "-1234567891011"},
        {"unsigned longs, three at most, as signed numbers", Code('U', 'L'),
         "\xff\xff\xff\xff\x01\x00\x00\x00\x00\x01\x00\x00\x04\x00\x00\x00"s, "-11256"},
        {"sequence", Code('S', 'Q'), "\x01\x02"s, "Sequence Item\n"},
        {"a type without a rule", Code('F', 'D'), "\x00\x00\x00\x00\x00\x00\xf0\x3f"s, ""},
        {"unknown, two bytes", 0, "AB", "(16961|4241)"},
        {"unknown, four bytes", 0, "ABCD", "[1145258561|44434241]"},
        {"unknown, four bytes, negative", 0, "\xff\xff\xff\xff"s, "[-1|ffffffff]"},
        {"unknown, text", 0, "HELLO WORLD!", "\"HELLO WORLD!\""},
        {"unknown, text judged by 16 bytes", 0, std::string(16, 'A') + "\x01",
         "\"" + std::string(16, 'A') + "\x01\""},
        {"unknown, tilde is not text", 0, "~ab", "7e(~)61(a)62(b)"},
        {"unknown, binary shows 16 bytes at most", 0,
         "\x80\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13"s,
         "80(\x80)01(\x01)02(\x02)03(\x03)04(\x04)05(\x05)06(\x06)07(\x07)08(\x08)09(\x09)0a(\x0a)"
         "0b(\x0b)0c(\x0c)0d(\x0d)0e(\x0e)0f(\x0f)"},
        {"unknown, empty", 0, "", ""},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(ValueText(c.TypeCode, c.Bytes), c.Expected);
    }
}

TEST(PrintValueTest, EveryTextTypeShowsQuotedText) {
    for (const char* type :
         {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT", "PN", "SH", "ST", "TM", "UI"}) {
        SCOPED_TRACE(type);
        // These two bytes are not printable, and with type code 0 they would show as "(513|201)",
        // so the quotes prove that the type alone chose the text form.
        EXPECT_EQ(ValueText(Code(type[0], type[1]), "\x01\x02"s), "\"\x01\x02\"");
    }
}

TEST(PrintValueTest, MissingValueShowsNullWhateverTheType) {
    for (uint16_t type : {uint16_t(0), Code('P', 'N'), Code('U', 'S'), Code('S', 'Q')}) {
        SCOPED_TRACE(type);
        // The length of 4 is deliberately at odds with the null pointer: the pointer has to be
        // tested before the type or the length is used.
        EXPECT_EQ(StdoutOf([&] { EXPECT_EQ(PrintValue(4, nullptr, type), 1); }), "(null)");
    }
}

TEST(IsPrintableTextTest, AcceptsZeroAndSpaceToBraceInTheFirst16Bytes) {
    // Accepted bytes are zero and 0x20 to 0x7D. The last row has its bad byte in position 17,
    // beyond the part examined, and an empty value counts as not text.
    const std::vector<std::pair<std::string, int>> cases = {
        {"", 0},     {" ", 1},     {"}", 1},     {"~", 0},  {"\x7f", 0},
        {"\x1f", 0}, {"\x80"s, 0}, {"a\0b"s, 1}, {"\t", 0}, {std::string(16, 'a') + "\x01", 1},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(IsPrintableText(uint32_t(bytes.size()), bytes.data()), expected);
    }
}

TEST_F(DisplayTest, ElementLineNamesTheDictionaryTypeAndKeyword) {
    struct LineCase {
        const char* What;
        uint16_t Group, Element;
        std::string Bytes;
        std::string Expected;
    };
    // The length is decimal with at least two digits, while the tag is hexadecimal. An entry
    // without a keyword keeps its comma and space, and a tag not in the dictionary loses both type
    // and keyword, its value then following the rules for type code 0.
    const std::vector<LineCase> cases = {
        {"known tag", 0x0010, 0x0010, "Doe^John^Jr ",
         "(0010, 0010, 12, PN, PatientName) \"Doe^John^Jr \"\n"},
        {"entry without keyword", 0x0008, 0x0018, "1.23", "(0008, 0018, 04, UI, ) \"1.23\"\n"},
        {"unknown tag", 0x0009, 0x0010, "\x05\x00"s, "(0009, 0010, 02, Type Unknown) (5|5)\n"},
        {"known tag without value", 0x0040, 0x0275, "",
         "(0040, 0275, 00, SQ, RequestAttributesSequence) (null)\n"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.What);
        VR* vr = ValueVR(c.Group, c.Element, c.Bytes);
        EXPECT_EQ(StdoutOf([&] { EXPECT_EQ(PrintElement(vr), 1); }), c.Expected);
        // PrintElement leaves the element with its caller.
        delete vr;
    }
}

TEST_F(DisplayTest, ElementLineIgnoresTheElementsOwnType) {
    VR* vr = ValueVR(0x0010, 0x0010, "\x05\x00"s);
    // If this type were used, the value would print as "5 ". The dictionary's PN makes it text
    // ending at the zero byte, and once the dictionary is empty it shows as "(5|5)", still not as
    // US.
    vr->TypeCode = Code('U', 'S');
    EXPECT_EQ(StdoutOf([&] { PrintElement(vr); }), "(0010, 0010, 02, PN, PatientName) \"\x05\"\n");
    GlobalDictionary.Clear();
    EXPECT_EQ(StdoutOf([&] { PrintElement(vr); }), "(0010, 0010, 02, Type Unknown) (5|5)\n");
    delete vr;
}

TEST_F(DisplayTest, EmptyDictionaryShowsEveryElementAsTypeUnknown) {
    GlobalDictionary.Clear();
    // Twelve bytes is neither two nor four, so the value is quoted because its bytes are
    // printable, not because of its type.
    VR* vr = ValueVR(0x0010, 0x0010, "Doe^John^Jr ");
    EXPECT_EQ(StdoutOf([&] { PrintElement(vr); }),
              "(0010, 0010, 12, Type Unknown) \"Doe^John^Jr \"\n");
    delete vr;
}

TEST_F(DisplayTest, FlatListingShowsGroupLengthsAndLeavesTheObjectAsItWas) {
    DICOMDataObject object;
    VR* name = ValueVR(0x0010, 0x0010, "Doe^John^Jr ");
    VR* uid = ValueVR(0x0008, 0x0018, "1.23");
    // Pushed out of tag order on purpose: the listing and the final Pop loop both expect 0008
    // before 0010.
    object.Push(name);
    object.Push(uid);
    DICOMDataObject* item = new DICOMDataObject;
    item->Push(ValueVR(0x0040, 0x0007, "Step"));
    PushSequence(object, 0x0040, 0x0275, {item});
    // Taken now, while the sequence has the highest tag and is therefore last.
    VR* sequence = object.LastVR();
    // A group length counts 8 bytes of header plus the value for each plain element: 8 + 4 = 12
    // and 8 + 12 = 20. The sequence counts 24, plus 16 for its item, plus the item's content of 24
    // (its own group length of 12 and "Step" with 12), giving 64, although the flat listing does
    // not print the item.
    const std::string listing = "(0008, 0000, 04, Type Unknown) [12|c]\n"
                                "(0008, 0018, 04, UI, ) \"1.23\"\n"
                                "(0010, 0000, 04, Type Unknown) [20|14]\n"
                                "(0010, 0010, 12, PN, PatientName) \"Doe^John^Jr \"\n"
                                "(0040, 0000, 04, Type Unknown) [64|40]\n"
                                "(0040, 0275, 00, SQ, RequestAttributesSequence) (null)\n";

    EXPECT_EQ(StdoutOf([&] { EXPECT_EQ(PrintObject(&object), 1); }), listing);
    // A second run must match, so group lengths may not pile up or be counted into the new ones.
    EXPECT_EQ(StdoutOf([&] { PrintObject(&object); }), listing);

    std::vector<VR*> after;
    while (VR* vr = object.Pop()) {
        // Group length elements were not pushed by the test, so they are dropped before the
        // comparison.
        if (vr->Element == 0)
            delete vr;
        else
            after.push_back(vr);
    }
    // Compares pointers, so copies with equal content would fail.
    EXPECT_EQ(after, (std::vector<VR*>{uid, name, sequence}));
    ASSERT_NE(sequence->Sequence, nullptr);
    ASSERT_EQ(sequence->Sequence->Count, 1u);
    EXPECT_EQ(*sequence->Sequence->Get(0), item);
    EXPECT_NE(item->GetVR(0x0040, 0x0007), nullptr);
    for (VR* vr : after)
        delete vr;
}

TEST_F(DisplayTest, TreeListingNestsItemsByDepthAndEmptiesTheObject) {
    DICOMDataObject* inner = new DICOMDataObject;
    inner->Push(ValueVR(0x0028, 0x0010, "\x01\x02"s));
    DICOMDataObject* first = new DICOMDataObject;
    first->Push(ValueVR(0x0040, 0x0007, "Step"));
    PushSequence(*first, 0x0040, 0x0275, {inner});
    DICOMDataObject* second = new DICOMDataObject;
    second->Push(ValueVR(0x0040, 0x0007, "Two "));
    DICOMDataObject* series = new DICOMDataObject;
    series->Push(ValueVR(0x0008, 0x0018, "1.23"));
    DICOMDataObject object;
    PushSequence(object, 0x0008, 0x1115, {series});
    object.Push(ValueVR(0x0010, 0x0010, "Doe^John^Jr "));
    PushSequence(object, 0x0040, 0x0275, {first, second});

    // Tabs follow the depth, but the Start and End lines are never indented. The outer 0040 group
    // shows the sum: 24 for the sequence, 16 for each of two items, 12 + 74 for the first item's
    // content and 12 + 12 for the second's, giving 166. The 74 is "Step" with 12 plus the inner
    // sequence with 24 + 16 + 12 + 10.
    EXPECT_EQ(StdoutOf([&] { EXPECT_EQ(PrintObjectTree(&object, 0), 1); }),
              "(0008, 0000, 04, Type Unknown) [64|40]\n"
              "(0008, 1115, 00, SQ, ReferencedSeriesSequence) (null)\n"
              "> Start of Sequence\n"
              "\t(0008, 0000, 04, Type Unknown) [12|c]\n"
              "\t(0008, 0018, 04, UI, ) \"1.23\"\n"
              "> End of Sequence\n"
              "(0010, 0000, 04, Type Unknown) [20|14]\n"
              "(0010, 0010, 12, PN, PatientName) \"Doe^John^Jr \"\n"
              "(0040, 0000, 04, Type Unknown) [166|a6]\n"
              "(0040, 0275, 00, SQ, RequestAttributesSequence) (null)\n"
              "> Start of Sequence\n"
              "\t(0040, 0000, 04, Type Unknown) [74|4a]\n"
              "\t(0040, 0007, 04, LO, ScheduledProcedureStepDescription) \"Step\"\n"
              "\t(0040, 0275, 00, SQ, RequestAttributesSequence) (null)\n"
              "> Start of Sequence\n"
              "\t\t(0028, 0000, 04, Type Unknown) [10|a]\n"
              "\t\t(0028, 0010, 02, US, Rows) 513 \n"
              "> End of Sequence\n"
              "> End of Sequence\n"
              "> Start of Sequence\n"
              "\t(0040, 0000, 04, Type Unknown) [12|c]\n"
              "\t(0040, 0007, 04, LO, ScheduledProcedureStepDescription) \"Two \"\n"
              "> End of Sequence\n");
    // Unlike PrintObject, the tree listing uses up the object, so a caller that needs the elements
    // afterwards cannot get them from it.
    EXPECT_EQ(object.Pop(), nullptr);
    EXPECT_EQ(object.Popping(), 0);
}

TEST_F(DisplayTest, TreeListingStartsAtTheDepthGiven) {
    DICOMDataObject* item = new DICOMDataObject;
    DICOMDataObject object;
    object.Push(ValueVR(0x0028, 0x0010, "\x02\x00"s));
    PushSequence(object, 0x0040, 0x0275, {item});

    // The depth given only sets the tabs of the top level. An item without elements still prints
    // its Start and End lines and still counts, so the group length is 24 + 16 = 40.
    EXPECT_EQ(StdoutOf([&] { PrintObjectTree(&object, 2); }),
              "\t\t(0028, 0000, 04, Type Unknown) [10|a]\n"
              "\t\t(0028, 0010, 02, US, Rows) 2 \n"
              "\t\t(0040, 0000, 04, Type Unknown) [40|28]\n"
              "\t\t(0040, 0275, 00, SQ, RequestAttributesSequence) (null)\n"
              "> Start of Sequence\n"
              "> End of Sequence\n");
}

} // namespace
