// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "DictionaryFiles.h"
#include "dicom/dictionary/RTC.h"
#include "dicom/object/VR.h"
#include "support/NamedRow.h"

namespace {

using TextDictionaryTest = DictionaryFiles;

// Both syntaxes may stand in one file and end up in the same index.
TEST_F(TextDictionaryTest, ReadsTagLinesAndBraceRecordsTogether) {
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write("(0008,0016) VR=\"UI\" VM=\"1\" Keyword=\"SOPClassUID\"\n"
                                    "{0x0010, 0x0010, \"PN\", \"PatientName\"}\n")
                                  .c_str()),
              1);
    ASSERT_NE(dictionary.Index, nullptr);
    EXPECT_EQ(dictionary.Index->Count, 2u);
    Description name = Describe(dictionary, 0x0010, 0x0010);
    // The codes are written as numbers here to check the byte order without the help of Code: P is
    // 0x50 and N is 0x4E, with the first letter in the high byte.
    EXPECT_EQ(name.TypeCode, 0x504e);
    EXPECT_EQ(name.Keyword, "PatientName");
    Description sopClass = Describe(dictionary, 0x0008, 0x0016);
    EXPECT_EQ(sopClass.TypeCode, 0x5549);
    EXPECT_EQ(sopClass.Keyword, "SOPClassUID");
}

// One record as text, with the tag under which it must be found and the answer expected. An empty
// Keyword means that the record loads but gives no keyword.
struct RecordCase : NamedRow {
    const char* Text;
    uint16_t Group;
    uint16_t Element;
    uint16_t TypeCode;
    const char* Keyword;
};

class TextRecordTest : public DictionaryFiles, public ::testing::WithParamInterface<RecordCase> {};

// Each text holds exactly one record. The count of 1 also shows that a record spread over two
// lines is not taken for two.
TEST_P(TextRecordTest, GivesTheTagItsTypeAndKeyword) {
    const RecordCase& c = GetParam();
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write(c.Text).c_str()), 1);
    EXPECT_EQ(dictionary.Index->Count, 1u);
    Description found = Describe(dictionary, c.Group, c.Element);
    EXPECT_EQ(found.TypeCode, c.TypeCode);
    EXPECT_EQ(found.Keyword, c.Keyword);
}

// Brace numbers are decimal or hex and are cut to 16 bits: -1 becomes 0xFFFF, and 65541, which is
// 0x10005, becomes 5. A single letter U gives 0x5500. The syntaxes differ for an unclosed keyword:
// a brace record keeps the text up to the line end, a tag line drops it. In a tag line the keyword
// counts only after the VR, and the x digits of 60xx read as 0.
INSTANTIATE_TEST_SUITE_P(
    Syntaxes, TextRecordTest,
    ::testing::Values(
        RecordCase{"BraceDecimal", "{16, 32, \"LO\", \"PatientID\"}\n", 0x0010, 0x0020, Code("LO"),
                   "PatientID"},
        RecordCase{"BraceUpperX", "{0X0020,0X000d,'UI',\"StudyInstanceUID\"},\n", 0x0020, 0x000d,
                   Code("UI"), "StudyInstanceUID"},
        RecordCase{"BraceSignsAndCut", "{-1, +65541, \"UL\", \"Odd\"}\n", 0xffff, 0x0005,
                   Code("UL"), "Odd"},
        RecordCase{"BraceEscapes", "{8, 0x50, \"SH\", \"Say \\\"hi\\\", it's\\\\\"} # note\n",
                   0x0008, 0x0050, Code("SH"), "Say \"hi\", it's\\"},
        RecordCase{"BraceOneLetterVR", "{1, 2, \"U\", \"K\"}\n", 0x0001, 0x0002, 0x5500, "K"},
        RecordCase{"BraceOverTwoLines", "{0x0010, 0x0010,\n  \"PN\", \"PatientName\"}\n", 0x0010,
                   0x0010, Code("PN"), "PatientName"},
        RecordCase{"BraceKeywordOnNextLine", "{0x0010, 0x0010, \"PN\",\n\"PatientName\"}\n", 0x0010,
                   0x0010, Code("PN"), "PatientName"},
        RecordCase{"BraceKeywordEndsWithItsLine", "{1, 2, \"UI\", \"Open\n", 0x0001, 0x0002,
                   Code("UI"), "Open"},
        RecordCase{"TagLowerCaseHex", "(7fe0,0010) VR=\"OW\" Keyword=\"PixelData\"\n", 0x7fe0,
                   0x0010, Code("OW"), "PixelData"},
        RecordCase{"TagWithoutKeyword", "(0010,0030) VR=\"DA\" VM=\"1\"\n", 0x0010, 0x0030,
                   Code("DA"), ""},
        RecordCase{"TagKeywordBeforeVR", "(0008,0020) Keyword=\"StudyDate\" VR=\"DA\"\n", 0x0008,
                   0x0020, Code("DA"), ""},
        RecordCase{"TagKeywordUnclosed", "(0008,0030) VR=\"TM\" Keyword=\"StudyTime\n", 0x0008,
                   0x0030, Code("TM"), ""},
        RecordCase{"TagEmptyKeyword", "(0008,0030) VR=\"TM\" Keyword=\"\"\n", 0x0008, 0x0030,
                   Code("TM"), ""},
        RecordCase{"TagElementAfterBlanks", "(0028,  0010) VR=\"US\" Keyword=\"Rows\"", 0x0028,
                   0x0010, Code("US"), "Rows"},
        RecordCase{"TagCrLf", "(0008,0016) VR=\"UI\" Keyword=\"SOPClassUID\"\r\n", 0x0008, 0x0016,
                   Code("UI"), "SOPClassUID"},
        RecordCase{"TagRepeatingGroup", "(60xx,3000) VR=\"OW\" Keyword=\"OverlayData\"\n", 0x6000,
                   0x3000, Code("OW"), "OverlayData"},
        RecordCase{"TagVRAtLineEnd", "(0010,0010) VR=\"", 0x0010, 0x0010, 0, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// A record must begin in the first column, so a blank, a tab, an x or a # before it hides it. A
// tag line without VR=" or cut off after its group is skipped too. None of this stops the load:
// the last line is still read, though it has no line end.
TEST_F(TextDictionaryTest, SkipsLinesOfNeitherSyntax) {
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write("# (0008,0016) VR=\"UI\"\n"
                                    " (0008,0018) VR=\"UI\"\n"
                                    "\t{8, 32, \"DA\", \"StudyDate\"}\n"
                                    "x{8, 48, \"TM\", \"StudyTime\"}\n"
                                    "\n"
                                    "(0008,0050) SH AccessionNumber\n"
                                    "(0008\n"
                                    "(0010,0020) VR=\"LO\" Keyword=\"PatientID\"")
                                  .c_str()),
              1);
    EXPECT_EQ(dictionary.Index->Count, 1u);
    EXPECT_EQ(Describe(dictionary, 0x0010, 0x0020).TypeCode, Code("LO"));
    // The decimal 32 and 48 of the brace lines are the elements 0x0020 and 0x0030.
    for (uint16_t element : {0x0016, 0x0018, 0x0020, 0x0030, 0x0050})
        EXPECT_EQ(Describe(dictionary, 0x0008, element).TypeCode, 0) << element;
}

// The same five records, in falling and in rising order, must give the same dictionary. Lookup
// depends on ascending keys, so the load has to sort them whatever the order of the file.
TEST_F(TextDictionaryTest, FindsRecordsWrittenInAnyOrder) {
    const char* descending =
        "(7FE0,0010) VR=\"OW\"\n(0028,0010) VR=\"US\"\n{16, 16, \"PN\", \"N\"}\n"
        "(0008,0016) VR=\"UI\"\n(0000,0100) VR=\"US\"\n";
    const char* ascending =
        "(0000,0100) VR=\"US\"\n(0008,0016) VR=\"UI\"\n{16, 16, \"PN\", \"N\"}\n"
        "(0028,0010) VR=\"US\"\n(7FE0,0010) VR=\"OW\"\n";
    for (const char* text : {descending, ascending}) {
        RTC dictionary(1);
        ASSERT_EQ(dictionary.Load(Write(text).c_str()), 1);
        EXPECT_EQ(Describe(dictionary, 0x0000, 0x0100).TypeCode, Code("US"));
        EXPECT_EQ(Describe(dictionary, 0x0008, 0x0016).TypeCode, Code("UI"));
        EXPECT_EQ(Describe(dictionary, 0x0010, 0x0010).TypeCode, Code("PN"));
        EXPECT_EQ(Describe(dictionary, 0x0028, 0x0010).TypeCode, Code("US"));
        EXPECT_EQ(Describe(dictionary, 0x7FE0, 0x0010).TypeCode, Code("OW"));
        // The comparison is strict because no tag occurs twice in these texts; with repeated tags,
        // equal neighbours would be correct.
        for (uint32_t i = 1; i < dictionary.Index->Count; ++i)
            EXPECT_LT(dictionary.Index->Keys[i - 1], dictionary.Index->Keys[i]);
    }
}

// Repeated tags are neither merged nor refused. The index counts both, and the lookup still gives
// their type.
TEST_F(TextDictionaryTest, KeepsBothEntriesOfATagListedTwice) {
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write("(0008,0016) VR=\"UI\"\n(0008,0016) VR=\"UI\"\n").c_str()), 1);
    EXPECT_EQ(dictionary.Index->Count, 2u);
    EXPECT_EQ(Describe(dictionary, 0x0008, 0x0016).TypeCode, Code("UI"));
}

// Entries of both syntaxes hold a null pointer and not an empty string, so code that reads Entries
// directly must expect null. The types are stored as usual.
TEST_F(TextDictionaryTest, StoresNoKeywordsWhenToldNotTo) {
    RTC dictionary(0);
    ASSERT_EQ(dictionary.Load(Write("(0008,0016) VR=\"UI\" Keyword=\"SOPClassUID\"\n"
                                    "{16, 16, \"PN\", \"PatientName\"}\n")
                                  .c_str()),
              1);
    EXPECT_EQ(dictionary.Index->Count, 2u);
    EXPECT_EQ(dictionary.Index->Entries[0].Keyword, nullptr);
    EXPECT_EQ(dictionary.Index->Entries[1].Keyword, nullptr);
    EXPECT_EQ(Describe(dictionary, 0x0010, 0x0010).TypeCode, Code("PN"));
}

// A file with only comments, an empty file, a missing file, a null path and a lone unfinished
// record all make Load return 0. The earlier index has to survive each of them, so it may be given
// up only after new records have been collected.
TEST_F(TextDictionaryTest, LoadsThatCollectNothingKeepTheEarlierEntries) {
    // The temporary path lives until the end of this statement, long enough for the constructor to
    // read the file.
    RTC dictionary(1, Write("(0008,0016) VR=\"UI\" Keyword=\"SOPClassUID\"\n").c_str());
    ASSERT_NE(dictionary.Index, nullptr);
    EXPECT_EQ(dictionary.Load(Write("# nothing here\n\n", "empty.txt").c_str()), 0);
    EXPECT_EQ(dictionary.Load(Write("", "zero.txt").c_str()), 0);
    EXPECT_EQ(dictionary.Load((Directory / "missing.txt").c_str()), 0);
    EXPECT_EQ(dictionary.Load(nullptr), 0);
    EXPECT_EQ(dictionary.Load(Write("{8, 22, \"UI\"", "unfinished.txt").c_str()), 0);
    Description kept = Describe(dictionary, 0x0008, 0x0016);
    EXPECT_EQ(kept.TypeCode, Code("UI"));
    EXPECT_EQ(kept.Keyword, "SOPClassUID");
}

// The second file holds a different tag, so the first one must be gone after the load.
TEST_F(TextDictionaryTest, ALoadReplacesTheWholeDictionary) {
    RTC dictionary(1, Write("(0008,0016) VR=\"UI\"\n").c_str());
    ASSERT_EQ(dictionary.Load(Write("(0010,0010) VR=\"PN\"\n", "other.txt").c_str()), 1);
    EXPECT_EQ(Describe(dictionary, 0x0008, 0x0016).TypeCode, 0);
    EXPECT_EQ(Describe(dictionary, 0x0010, 0x0010).TypeCode, Code("PN"));
    // Clear drops the index altogether. Describe has to cope with the null Index that remains and
    // answer 0, as for an unknown tag.
    EXPECT_EQ(dictionary.Clear(), 1);
    EXPECT_EQ(dictionary.Index, nullptr);
    EXPECT_EQ(Describe(dictionary, 0x0010, 0x0010).TypeCode, 0);
}

// The file ends before the keyword of the brace record. That record is lost, but the complete one
// before it still makes the load succeed, so a return of 1 does not mean that every record was
// taken.
TEST_F(TextDictionaryTest, AnUnfinishedBraceRecordAtTheEndIsDropped) {
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write("(0008,0016) VR=\"UI\"\n{0x0010, 0x0010,\n\"PN\"\n").c_str()),
              1);
    EXPECT_EQ(dictionary.Index->Count, 1u);
    EXPECT_EQ(Describe(dictionary, 0x0010, 0x0010).TypeCode, 0);
}

// Lines are read in pieces of limited size, and each piece is judged by its own first character.
// The # therefore hides only the first piece, and the bracket that begins the second starts a
// record.
TEST_F(TextDictionaryTest, ExaminesEveryPieceOfALongLineAsALine) {
    // 1019 characters fill the first piece; the rest of the line is read as a tag line.
    std::string line =
        "#" + std::string(1018, '.') + "(0008,0016) VR=\"UI\" Keyword=\"SOPClassUID\"";
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write(line + "\n(0010,0010) VR=\"PN\"\n").c_str()), 1);
    // One entry comes from the tail of the long line and one from the ordinary line after it.
    EXPECT_EQ(dictionary.Index->Count, 2u);
    EXPECT_EQ(Describe(dictionary, 0x0008, 0x0016).Keyword, "SOPClassUID");
}

// The text before the keyword takes 29 characters, so 990 of the 1200 letters fit into the first
// piece of 1019 and the closing quote does not. The keyword is dropped as unclosed while the type
// stays.
TEST_F(TextDictionaryTest, AKeywordCutByThePieceEndIsDropped) {
    std::string line = "(0008,0016) VR=\"UI\" Keyword=\"" + std::string(1200, 'K') + "\"";
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write(line + "\n").c_str()), 1);
    // The second piece begins with K, so it adds no entry of its own.
    EXPECT_EQ(dictionary.Index->Count, 1u);
    Description found = Describe(dictionary, 0x0008, 0x0016);
    EXPECT_EQ(found.TypeCode, Code("UI"));
    EXPECT_EQ(found.Keyword, "");
}

// The whole record is 1017 characters long and fits into one piece, so here the limit is that of
// Describe and not that of reading lines.
TEST_F(TextDictionaryTest, DescribeWritesAtMost255CharactersOfALongKeyword) {
    std::string keyword(1000, 'k');
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write("{8, 22, \"UI\", \"" + keyword + "\"}\n").c_str()), 1);
    // Describe is given no size and relies on the caller providing KeywordBufferSize bytes. The 64
    // extra bytes filled with # reveal a write past that size.
    char buffer[RTC::KeywordBufferSize + 64];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(dictionary.Describe(0x0008, 0x0016, buffer), Code("UI"));
    // 255 characters and the ending zero make 256 bytes.
    EXPECT_EQ(std::strlen(buffer), 255u);
    for (size_t i = RTC::KeywordBufferSize; i < sizeof buffer; ++i)
        ASSERT_EQ(buffer[i], '#') << i;
}

// The buffer is emptied even when the tag is unknown, so a caller that reuses it never sees the
// keyword of an earlier tag. A null buffer is allowed and leaves just the type.
TEST_F(TextDictionaryTest, DescribeClearsTheKeywordOfAnUnknownTag) {
    RTC dictionary(1, Write("(0008,0016) VR=\"UI\" Keyword=\"SOPClassUID\"\n").c_str());
    char keyword[RTC::KeywordBufferSize] = "stale";
    EXPECT_EQ(dictionary.Describe(0x0008, 0x0018, keyword), 0);
    EXPECT_STREQ(keyword, "");
    EXPECT_EQ(dictionary.Describe(0x0008, 0x0016, nullptr), Code("UI"));
}

// TypeBefore is put into the VR ahead of the call; Result and TypeAfter are what AssignType must
// return and leave there.
struct AssignCase : NamedRow {
    uint16_t Element;
    uint16_t TypeBefore;
    int Result;
    uint16_t TypeAfter;
};

class AssignTypeTest : public DictionaryFiles, public ::testing::WithParamInterface<AssignCase> {};

// The second line of the file ends right after the opening quote, which gives (0008,0018) an entry
// whose type code is 0.
TEST_P(AssignTypeTest, SetsOnlyTypesThatAreStillUnknown) {
    const AssignCase& c = GetParam();
    RTC dictionary(1, Write("(0008,0016) VR=\"UI\"\n(0008,0018) VR=\"").c_str());
    VR vr(0x0008, c.Element, 0, 0);
    vr.TypeCode = c.TypeBefore;
    EXPECT_EQ(dictionary.AssignType(&vr), c.Result);
    EXPECT_EQ(vr.TypeCode, c.TypeAfter);
}

// The result says whether the VR has a type afterwards, not whether it was changed: AlreadySet
// returns 1 and keeps OB although the dictionary says UI. An entry without a type returns 0, just
// like an unknown tag.
INSTANTIATE_TEST_SUITE_P(Cases, AssignTypeTest,
                         ::testing::Values(AssignCase{"Unset", 0x0016, 0, 1, Code("UI")},
                                           AssignCase{"AlreadySet", 0x0016, Code("OB"), 1,
                                                      Code("OB")},
                                           AssignCase{"Unknown", 0x0020, 0, 0, 0},
                                           AssignCase{"EntryWithoutType", 0x0018, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A dictionary that has never loaded anything must answer lookups as if every tag were unknown,
// and AssignType must leave the VR untouched.
TEST(EmptyDictionaryTest, KnowsNoTag) {
    RTC dictionary(1);
    VR vr(0x0008, 0x0016, 0, 0);
    EXPECT_EQ(dictionary.AssignType(&vr), 0);
    EXPECT_EQ(vr.TypeCode, 0);
    EXPECT_EQ(Describe(dictionary, 0x0008, 0x0016).TypeCode, 0);
}

} // namespace
