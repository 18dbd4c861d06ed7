// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "DictionaryFiles.h"
#include "dicom/dictionary/RTC.h"

namespace {

// DICOM_SOURCE_DIR has to be a string literal, as it is joined to the rest of the path at compile
// time.
const char* const DataDictionary = DICOM_SOURCE_DIR "/share/dicom/dd.txt";
// Input for the script that makes dd.txt. It belongs to an installed package, so the test using it
// is skipped where the file cannot be opened.
const char* const DcmtkDictionary = "/usr/share/libdcmtk17/dicom.dic";

// One tag with the answer expected from the dictionary. A TypeCode of 0 with an empty Keyword says
// that the tag must not be found.
struct KnownEntry {
    uint16_t Group;
    uint16_t Element;
    uint16_t TypeCode;
    const char* Keyword;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to show the parameter in
// its messages. Two 16-bit numbers in four hex digits each give 11 characters and a zero, which
// fits the 16 bytes.
void PrintTo(const KnownEntry& e, std::ostream* out) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "(%04X,%04X)", e.Group, e.Element);
    *out << tag;
}

// All cases share one dictionary, so the large file is read once for the suite and not once for
// each tag. The tests only look tags up, which keeps them independent of their order.
class DataDictionaryFileTest : public ::testing::TestWithParam<KnownEntry> {
protected:
    static RTC* Dictionary;

    // Runs once before the first case. The result of Load is not looked at here; each case begins
    // by checking the index instead.
    static void SetUpTestSuite() {
        Dictionary = new RTC(1);
        Dictionary->Load(DataDictionary);
    }

    static void TearDownTestSuite() {
        delete Dictionary;
        // Leaves no dangling pointer behind if the suite is set up again in the same process, as
        // happens with repeated runs.
        Dictionary = nullptr;
    }
};

// A static member that is not inline needs this one definition outside the class.
RTC* DataDictionaryFileTest::Dictionary = nullptr;

TEST_P(DataDictionaryFileTest, KnowsTheTag) {
    const KnownEntry& e = GetParam();
    // Stops before the lookups and names the path, so a missing file is not mistaken for a wrong
    // entry.
    ASSERT_NE(Dictionary->Index, nullptr) << DataDictionary;
    Description found = Describe(*Dictionary, e.Group, e.Element);
    EXPECT_EQ(found.TypeCode, e.TypeCode);
    EXPECT_EQ(found.Keyword, e.Keyword);
}

// Besides common tags, the list holds edge cases. (0028,0106) may be US or SS in the standard and
// is expected as US. Overlay tags must be found in group 0x6000 and also in 0x60FE, but not in the
// odd group 0x6001. The item tag (FFFE,E000) must have no entry.
INSTANTIATE_TEST_SUITE_P(
    WellKnown, DataDictionaryFileTest,
    ::testing::Values(KnownEntry{0x0000, 0x0000, Code("UL"), "CommandGroupLength"},
                      KnownEntry{0x0000, 0x0002, Code("UI"), "AffectedSOPClassUID"},
                      KnownEntry{0x0000, 0x0001, Code("UL"), "CommandLengthToEnd"},
                      KnownEntry{0x0000, 0x0100, Code("US"), "CommandField"},
                      KnownEntry{0x0000, 0x0900, Code("US"), "Status"},
                      KnownEntry{0x0002, 0x0010, Code("UI"), "TransferSyntaxUID"},
                      KnownEntry{0x0008, 0x0000, Code("UL"), "GenericGroupLength"},
                      KnownEntry{0x0008, 0x0016, Code("UI"), "SOPClassUID"},
                      KnownEntry{0x0008, 0x0018, Code("UI"), "SOPInstanceUID"},
                      KnownEntry{0x0008, 0x1140, Code("SQ"), "ReferencedImageSequence"},
                      KnownEntry{0x0010, 0x0010, Code("PN"), "PatientName"},
                      KnownEntry{0x0010, 0x0020, Code("LO"), "PatientID"},
                      KnownEntry{0x0020, 0x000D, Code("UI"), "StudyInstanceUID"},
                      KnownEntry{0x0028, 0x0010, Code("US"), "Rows"},
                      KnownEntry{0x0028, 0x0106, Code("US"), "SmallestImagePixelValue"},
                      KnownEntry{0x6000, 0x3000, Code("OW"), "OverlayData"},
                      KnownEntry{0x60FE, 0x0010, Code("US"), "OverlayRows"},
                      KnownEntry{0x7FE0, 0x0010, Code("OW"), "PixelData"},
                      KnownEntry{0x6001, 0x0010, 0, ""}, KnownEntry{0xFFFE, 0xE000, 0, ""}));

// Counts the tag lines independently of the parser and compares the sum with the index. The two
// can only agree because a tag listed twice keeps both entries.
TEST(DataDictionaryLinesTest, EveryTagLineBecomesAnEntry) {
    std::ifstream file(DataDictionary);
    ASSERT_TRUE(file) << DataDictionary;
    uint32_t tagLines = 0;
    // Only a bracket in the first column counts, which matches the loader: it skips tag lines that
    // begin with a blank.
    for (std::string line; std::getline(file, line);)
        tagLines += !line.empty() && line[0] == '(';
    RTC dictionary(1, DataDictionary);
    ASSERT_NE(dictionary.Index, nullptr);
    // Without this lower bound, a dd.txt cut down to a few lines would still pass the comparison
    // below.
    EXPECT_GT(tagLines, 4000u);
    EXPECT_EQ(dictionary.Index->Count, tagLines);
}

// dd.txt is what tools/make-dd.py makes from DCMTK's dictionary, byte for byte.
TEST(DataDictionaryScriptTest, RemakesTheCommittedFile) {
    if (!std::ifstream(DcmtkDictionary)) GTEST_SKIP() << DcmtkDictionary << " is not installed";
    std::string command =
        std::string("python3 " DICOM_SOURCE_DIR "/tools/make-dd.py ") + DcmtkDictionary;
    // The command runs through the shell, and what the script prints to standard output is the
    // text to compare.
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string made;
    char chunk[4096];
    // A read may fill only part of the chunk, so exactly n bytes are appended. The loop ends at 0,
    // when the script has closed its output.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        made.append(chunk, n);
    // Waits for the script to end. A status other than 0, such as from a missing python3, fails
    // here before an incomplete text is compared.
    ASSERT_EQ(pclose(pipe), 0) << command;
    std::stringstream committed;
    // Binary mode keeps the line ends as they are, which a comparison of bytes needs.
    committed << std::ifstream(DataDictionary, std::ios::binary).rdbuf();
    // EXPECT_TRUE on the comparison keeps a failure from printing both texts in full.
    EXPECT_TRUE(made == committed.str()) << "dd.txt differs from the output of " << command;
}

} // namespace
