// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <ostream>
#include <string>
#include <vector>

#include "DictionaryFiles.h"
#include "dicom/dictionary/RTC.h"
#include "dicom/object/VR.h"
#include "support/NamedRow.h"

namespace {

using std::string_literals::operator""s;

// Three entries with keywords, keys ascending.
BinaryImage ThreeEntries() {
    // The entries follow the order of the keyword texts, since a text belongs to an entry by
    // position only. Several tests below rely on the exact size this gives, so a changed entry or
    // keyword also changes the offsets used by the malformed images.
    BinaryImage image;
    image.Entries = {EntryFor(0x0008, 0x0016, Code("UI")), EntryFor(0x0010, 0x0010, Code("PN")),
                     EntryFor(0x7FE0, 0x0010, Code("OW"))};
    // The s suffix keeps the inner zeros, where a plain C string would end at the first one. Each
    // text carries its own zero, so the block has 12 + 12 + 10 = 34 bytes.
    image.Keywords = "SOPClassUID\0PatientName\0PixelData\0"s;
    return image;
}

// Keeps one dictionary that is already filled before each test body runs, so that a test can load
// a second file into it and see whether the first contents were replaced or kept.
class BinaryDictionaryTest : public DictionaryFiles {
protected:
    // A dictionary holding (0020,000D) from a text file, to show what a refused load keeps.
    RTC Loaded{1};

    // The base SetUp has to run first because Write needs the directory it makes. The text goes
    // into text.txt, so a later Write under the default name leaves this file alone.
    void SetUp() override {
        DictionaryFiles::SetUp();
        ASSERT_EQ(
            Loaded.Load(
                Write("(0020,000D) VR=\"UI\" Keyword=\"StudyInstanceUID\"\n", "text.txt").c_str()),
            1);
    }
};

// Checks the plain path from image to lookup: the first, middle and last entry each get their own
// keyword.
TEST_F(BinaryDictionaryTest, ReadsKeysEntriesAndKeywords) {
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write(ThreeEntries().Bytes()).c_str()), 1);
    EXPECT_EQ(dictionary.Index->Count, 3u);
    Description name = Describe(dictionary, 0x0010, 0x0010);
    EXPECT_EQ(name.TypeCode, Code("PN"));
    EXPECT_EQ(name.Keyword, "PatientName");
    EXPECT_EQ(Describe(dictionary, 0x0008, 0x0016).Keyword, "SOPClassUID");
    EXPECT_EQ(Describe(dictionary, 0x7FE0, 0x0010).Keyword, "PixelData");
    // This tag lies between two listed keys, and a type code of 0 is the answer for a tag that is
    // not found.
    EXPECT_EQ(Describe(dictionary, 0x0008, 0x0018).TypeCode, 0);
}

// The key block says (0008,0016) while the entry itself says (1111,2222). Only the first may be
// found, which shows that the group and element stored in an entry play no part in the search.
TEST_F(BinaryDictionaryTest, LooksUpByTheKeysAlone) {
    BinaryImage image;
    image.Entries = {{0x00080016, 0x1111, 0x2222, Code("UI")}};
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write(image.Bytes()).c_str()), 1);
    EXPECT_EQ(Describe(dictionary, 0x0008, 0x0016).TypeCode, Code("UI"));
    EXPECT_EQ(Describe(dictionary, 0x1111, 0x2222).TypeCode, 0);
}

// A successful load does not merge: the tag from the text file is gone once the image is in.
TEST_F(BinaryDictionaryTest, ReplacesTheEarlierContents) {
    ASSERT_EQ(Loaded.Load(Write(ThreeEntries().Bytes()).c_str()), 1);
    EXPECT_EQ(Describe(Loaded, 0x0020, 0x000D).TypeCode, 0);
    EXPECT_EQ(Describe(Loaded, 0x0010, 0x0010).TypeCode, Code("PN"));
}

// With no entries the image is just its header, with a count and block sizes of 0. That is a valid
// load returning 1, unlike a text file without records, for which Load returns 0 and keeps the old
// contents.
TEST_F(BinaryDictionaryTest, AnImageWithoutEntriesEmptiesTheDictionary) {
    ASSERT_EQ(Loaded.Load(Write(BinaryImage{}.Bytes()).c_str()), 1);
    EXPECT_EQ(Describe(Loaded, 0x0020, 0x000D).TypeCode, 0);
}

// Two ways lead to an empty keyword while the type is still found: a dictionary constructed with
// 0, and an image that has no keyword block.
TEST_F(BinaryDictionaryTest, StoresNoKeywordsWhenToldNotToOrWhenThereAreNone) {
    RTC withoutKeywords(0);
    ASSERT_EQ(withoutKeywords.Load(Write(ThreeEntries().Bytes()).c_str()), 1);
    Description found = Describe(withoutKeywords, 0x0010, 0x0010);
    EXPECT_EQ(found.TypeCode, Code("PN"));
    EXPECT_EQ(found.Keyword, "");

    BinaryImage image = ThreeEntries();
    // Bytes leaves the keyword offset and size at 0 when this string is empty.
    image.Keywords.clear();
    RTC noBlock(1);
    ASSERT_EQ(noBlock.Load(Write(image.Bytes(), "noblock.bin").c_str()), 1);
    EXPECT_EQ(Describe(noBlock, 0x0010, 0x0010).Keyword, "");
}

// Block is a std::string because the texts in it are separated by zeros. Keywords holds the
// expected results in the order of ThreeEntries.
struct KeywordBlockCase : NamedRow {
    std::string Block;
    const char* Keywords[3];
};

class KeywordBlockTest : public DictionaryFiles,
                         public ::testing::WithParamInterface<KeywordBlockCase> {};

// Only the keyword block differs between the cases. A block that does not fit the entries must not
// make the load fail; it only decides which entries have a keyword.
TEST_P(KeywordBlockTest, GivesEachEntryItsTextOrNone) {
    const KeywordBlockCase& c = GetParam();
    BinaryImage image = ThreeEntries();
    image.Keywords = c.Block;
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write(image.Bytes()).c_str()), 1);
    EXPECT_EQ(Describe(dictionary, 0x0008, 0x0016).Keyword, c.Keywords[0]);
    EXPECT_EQ(Describe(dictionary, 0x0010, 0x0010).Keyword, c.Keywords[1]);
    EXPECT_EQ(Describe(dictionary, 0x7FE0, 0x0010).Keyword, c.Keywords[2]);
}

// Texts are dealt out by position, so the empty second text in A, nothing, C still uses up the
// second entry's turn. A last text without its zero is dropped rather than read to the end of the
// block, and texts beyond the third are ignored. The 300-character text comes back cut by
// Describe, yet B and C still land on their own entries.
INSTANTIATE_TEST_SUITE_P(
    Blocks, KeywordBlockTest,
    ::testing::Values(KeywordBlockCase{"EmptyText", "A\0\0C\0"s, {"A", "", "C"}},
                      KeywordBlockCase{"FewerTexts", "A\0B\0"s, {"A", "B", ""}},
                      KeywordBlockCase{"LastTextUnended", "A\0B\0Cut"s, {"A", "B", ""}},
                      KeywordBlockCase{"NoZeroAtAll", "Unended"s, {"", "", ""}},
                      KeywordBlockCase{"MoreTexts", "A\0B\0C\0D\0"s, {"A", "B", "C"}},
                      KeywordBlockCase{"LongText",
                                       std::string(300, 'k') + "\0B\0C\0"s,
                                       {"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
                                        "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
                                        "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
                                        "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
                                        "kkkkkkkkkkkkkkkkkkkkkkk",
                                        "B", "C"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Describe and AssignType differ for an entry whose type code is 0: the first still hands out the
// keyword, the second reports 0 because it has no type to assign.
TEST_F(BinaryDictionaryTest, AnEntryWithoutTypeStillGivesItsKeyword) {
    BinaryImage image;
    image.Entries = {EntryFor(0x0008, 0x0016, 0)};
    image.Keywords = "SOPClassUID\0"s;
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write(image.Bytes()).c_str()), 1);
    Description found = Describe(dictionary, 0x0008, 0x0016);
    EXPECT_EQ(found.TypeCode, 0);
    EXPECT_EQ(found.Keyword, "SOPClassUID");
    VR vr(0x0008, 0x0016, 0, 0);
    EXPECT_EQ(dictionary.AssignType(&vr), 0);
}

// On Linux ru_maxrss is the largest resident size so far, in KiB. It never falls during the life
// of the process, so a difference of two readings shows only growth beyond the earlier peak.
long PeakMemoryKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Field is a byte offset into the header, taken from HeaderField, and Value is stored there as
// four little-endian bytes.
struct FieldValue {
    size_t Field;
    uint32_t Value;
};

struct MalformedCase : NamedRow {
    // Header fields to overwrite.
    std::vector<FieldValue> Fields;
    // Bytes to cut from the end of the image.
    size_t Cut;
};

// Inherits the filled dictionary, so every malformed image is loaded over known contents.
class MalformedImageTest : public BinaryDictionaryTest,
                           public ::testing::WithParamInterface<MalformedCase> {};

// A refused image must leave no trace: Load returns 0, the old entry keeps its type and keyword,
// and no entry of the image shows up.
TEST_P(MalformedImageTest, IsRefusedAndChangesNothing) {
    const MalformedCase& c = GetParam();
    std::string bytes = ThreeEntries().Bytes();
    // The changes aim at single checks. A count of 0x15555555 agrees with its sizes, as 4 times it
    // is 0x55555554 and 12 times it is 0xFFFFFFFC, so only the file size can refuse it. An entry
    // offset of 0xFFFFFFF0 plus 36 bytes wraps to 20 in 32 bits and would seem to lie inside the
    // file.
    for (const FieldValue& change : c.Fields)
        Put32(bytes, change.Field, change.Value);
    // Cutting comes after the header changes, because Put32 writes into bytes that must still
    // exist. The largest cut leaves 30 bytes, less than the header.
    bytes.resize(bytes.size() - c.Cut);
    std::string path = Write(bytes);
    // Read after the image is built and written, so that the test's own memory is not counted
    // against Load.
    long peakBefore = PeakMemoryKiB();
    EXPECT_EQ(Loaded.Load(path.c_str()), 0);
    // Nothing is allocated by the numbers of a header that the file cannot back.
    EXPECT_LT(PeakMemoryKiB() - peakBefore, 64 * 1024);
    Description kept = Describe(Loaded, 0x0020, 0x000D);
    EXPECT_EQ(kept.TypeCode, Code("UI"));
    EXPECT_EQ(kept.Keyword, "StudyInstanceUID");
    // This tag is in the refused image, so finding it would mean that part of the image had been
    // taken over.
    EXPECT_EQ(Describe(Loaded, 0x0010, 0x0010).TypeCode, 0);
}

// The image of ThreeEntries: header 1024 bytes, keys 1024..1035, entries 1036..1071,
// keywords 1072..1105 (34 bytes), 1106 bytes in all.
INSTANTIATE_TEST_SUITE_P(
    Images, MalformedImageTest,
    ::testing::Values(MalformedCase{"HeaderOnlyPartly", {}, 1106 - 30},
                      MalformedCase{"KeywordBlockCut", {}, 1},
                      MalformedCase{"EntryBlockCut", {}, 40},
                      MalformedCase{"CountLargerThanFile", {{CountField, 0xFFFFFFFF}}, 0},
                      MalformedCase{"CountAndSizesLargerThanFile",
                                    {{CountField, 0x15555555},
                                     {KeySizeField, 0x55555554},
                                     {EntrySizeField, 0xFFFFFFFC}},
                                    0},
                      MalformedCase{"CountDisagreesWithBlocks", {{CountField, 4}}, 0},
                      MalformedCase{"KeyBlockNotFourTimesN", {{KeySizeField, 8}}, 0},
                      MalformedCase{"EntryBlockNotTwelveTimesN", {{EntrySizeField, 48}}, 0},
                      MalformedCase{"KeyBlockPastTheEnd", {{KeyOffsetField, 1100}}, 0},
                      MalformedCase{"EntryBlockPastTheEnd", {{EntryOffsetField, 1080}}, 0},
                      MalformedCase{"OffsetThatWrapsAround", {{EntryOffsetField, 0xFFFFFFF0}}, 0},
                      MalformedCase{"KeywordBlockPastTheEnd", {{KeywordOffsetField, 1073}}, 0},
                      MalformedCase{"KeywordSizeLargerThanFile", {{KeywordSizeField, 5000}}, 0},
                      MalformedCase{"KeywordSizeLargerThanFileWithoutBlock",
                                    {{KeywordOffsetField, 0}, {KeywordSizeField, 5000}},
                                    0}),
    [](const auto& info) { return std::string(info.param.Name); });

// An offset of 0 means that there is no keyword block, even though the 34 bytes are still in the
// file and the size field names them. The load succeeds without keywords.
TEST_F(BinaryDictionaryTest, AKeywordBlockWithoutOffsetIsNotRead) {
    std::string bytes = ThreeEntries().Bytes();
    Put32(bytes, KeywordOffsetField, 0);
    Put32(bytes, KeywordSizeField, 34);
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write(bytes).c_str()), 1);
    Description found = Describe(dictionary, 0x0010, 0x0010);
    EXPECT_EQ(found.TypeCode, Code("PN"));
    EXPECT_EQ(found.Keyword, "");
}

// A search that counts on ascending keys may miss entries here, and that is accepted. What must
// hold is that a tag reported as found is really in the list.
TEST_F(BinaryDictionaryTest, UnsortedKeysNeverGiveAnotherTagsEntry) {
    BinaryImage image;
    for (uint16_t element : {0x50, 0x10, 0x90, 0x30, 0x70, 0x20, 0x80})
        image.Entries.push_back(EntryFor(0x0008, element, Code("CS")));
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write(image.Bytes()).c_str()), 1);
    // The range covers elements below 0x10, between the listed ones and above 0x90.
    for (uint16_t element = 0; element < 0xa0; ++element) {
        VR vr(0x0008, element, 0, 0);
        // A miss is passed over even for a listed tag; only hits are checked.
        if (!dictionary.AssignType(&vr)) continue;
        bool listed = false;
        for (const BinaryEntry& entry : image.Entries)
            listed = listed || entry.Element == element;
        EXPECT_TRUE(listed) << element;
    }
}

} // namespace
