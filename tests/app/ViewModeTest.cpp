// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/ViewMode.h"
#include "dicom/dictionary/RTC.h"

using namespace std::string_literals;

namespace {

// Written to a temporary file and loaded by SetUp. Group lengths and the whole of group 0002 are
// left out, so the listings expected below show those as "Type Unknown", even where the file
// itself gives a VR such as UI.
const char Dictionary[] = "(0008,0060) VR=\"CS\" Keyword=\"Modality\"\n"
                          "(0008,0100) VR=\"SH\" Keyword=\"CodeValue\"\n"
                          "(0010,0010) VR=\"PN\" Keyword=\"PatientName\"\n"
                          "(0040,0007) VR=\"LO\" Keyword=\"ScheduledProcedureStepDescription\"\n"
                          "(0040,0008) VR=\"SQ\" Keyword=\"ScheduledProtocolCodeSequence\"\n"
                          "(0040,0275) VR=\"SQ\" Keyword=\"RequestAttributesSequence\"\n";

// The DICOM marker for a value without a stated length, which runs up to a delimiter element. It
// fits only a 32-bit length field.
const uint32_t Undefined = 0xFFFFFFFF;

// Low byte first whatever the host's byte order. The braces build a string of exactly two
// characters, so a zero byte is kept: 0x0010 gives 10 00.
std::string Little16(uint16_t value) {
    return {char(value & 0xFF), char(value >> 8)};
}
// The low half goes first, so 28 becomes 1C 00 00 00.
std::string Little32(uint32_t value) {
    return Little16(uint16_t(value)) + Little16(value >> 16);
}

// A tag is two 16-bit numbers, each swapped on its own: (7FE0,0010) gives E0 7F 10 00, which a
// single 32-bit little endian number would not.
std::string Tag(uint16_t group, uint16_t element) {
    return Little16(group) + Little16(element);
}

// An implicit VR element: tag, 32-bit length (the value's own unless given), value.
std::string Implicit(uint16_t group, uint16_t element, const std::string& value, uint32_t length) {
    // The length is written as given and never compared with the value, so a test can declare 7
    // for eight bytes, or 100 for none.
    return Tag(group, element) + Little32(length) + value;
}
std::string Implicit(uint16_t group, uint16_t element, const std::string& value) {
    return Implicit(group, element, value, uint32_t(value.size()));
}

// An explicit VR little endian element; OB, OW, SQ and UN get the long header.
std::string Explicit(uint16_t group, uint16_t element, const std::string& vr,
                     const std::string& value, uint32_t length) {
    // The long header has two zero bytes before a 32-bit length. The s suffix keeps them, as a
    // plain literal would end at the first zero and add nothing.
    if (vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN")
        return Tag(group, element) + vr + "\0\0"s + Little32(length) + value;
    // The short header keeps only the low 16 bits of the length, so Undefined or 0x100000 can be
    // declared only with one of the four VRs above.
    return Tag(group, element) + vr + Little16(uint16_t(length)) + value;
}
std::string Explicit(uint16_t group, uint16_t element, const std::string& vr,
                     const std::string& value) {
    return Explicit(group, element, vr, value, uint32_t(value.size()));
}

// Item tags carry no VR, so items take the implicit form inside explicit data sets too. The length
// is undefined, and the item ends at the empty (FFFE,E00D).
std::string Item(const std::string& contents) {
    return Implicit(0xFFFE, 0xE000, "", Undefined) + contents + Implicit(0xFFFE, 0xE00D, "");
}
std::string SequenceEnd() {
    return Implicit(0xFFFE, 0xE0DD, "");
}

// The DICOM file format: preamble, "DICM", a meta group naming the transfer syntax.
std::string FileFormat(const std::string& transferSyntax, const std::string& dataSet) {
    // The meta group is explicit little endian whatever syntax it names. Its group length counts
    // the bytes after that element: with ExplicitLittle, 8 of header and 20 of value make 28.
    std::string meta = Explicit(0x0002, 0x0010, "UI", transferSyntax);
    return std::string(128, '\0') + "DICM" +
           Explicit(0x0002, 0x0000, "UL", Little32(uint32_t(meta.size()))) + meta + dataSet;
}
// The UID has 19 characters, and the zero byte pads it to the even length DICOM requires. Without
// the s suffix the pad would be lost.
const std::string ExplicitLittle = "1.2.840.10008.1.2.1\0"s;

struct Outcome {
    int Result;
    std::string Out;
    std::string Err;
};

// Gives each test a freshly loaded dictionary and its own file path. View writes bytes to that
// path and lists them, while ViewPath lists a path that the test chooses itself.
class ViewFileTest : public testing::Test {
protected:
    // One file per test and process: ctest runs the tests of this program side by side.
    std::string Path = testing::TempDir() + "view-file-test-" + std::to_string(getpid()) + "-" +
                       testing::UnitTest::GetInstance()->current_test_info()->name() + ".dcm";

    void SetUp() override {
        std::string dictionary =
            testing::TempDir() + "view-file-dd-" + std::to_string(getpid()) + ".txt";
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before Load opens the file.
        std::ofstream(dictionary) << Dictionary;
        ASSERT_EQ(GlobalDictionary.Load(dictionary.c_str()), 1);
        std::remove(dictionary.c_str());
    }
    void TearDown() override {
        // The dictionary is global to the process, so it is emptied before the next test loads it
        // again. Removing Path does nothing in a test that wrote no file.
        GlobalDictionary.Clear();
        std::remove(Path.c_str());
    }

    Outcome View(const std::string& contents) {
        // Opening truncates the file, so a test can call this repeatedly, and binary mode keeps
        // the bytes as built. The temporary stream is closed before ViewFile reads.
        std::ofstream(Path, std::ios::binary) << contents;
        return ViewPath(Path);
    }
    static Outcome ViewPath(const std::string& path) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result = ViewFile(path.c_str());
        // Fetching the text also ends the capture. Both streams must be fetched on every call,
        // since googletest allows one capture per stream at a time and the loops below call this
        // again.
        std::string err = testing::internal::GetCapturedStderr();
        return {result, testing::internal::GetCapturedStdout(), err};
    }
};

TEST_F(ViewFileTest, ListsABareImplicitDataSetWithItemsNestedByDepth) {
    // The outer item holds "Step" and an inner sequence, whose own item holds "CODE". There is no
    // preamble or meta group.
    std::string dataSet =
        Implicit(0x0008, 0x0060, "OT") + Implicit(0x0010, 0x0010, "Doe^John") +
        Implicit(0x0040, 0x0275, "", Undefined) +
        Item(Implicit(0x0040, 0x0007, "Step") + Implicit(0x0040, 0x0008, "", Undefined) +
             Item(Implicit(0x0008, 0x0100, "CODE")) + SequenceEnd()) +
        SequenceEnd();

    Outcome outcome = View(dataSet);

    EXPECT_EQ(outcome.Result, 1);
    EXPECT_EQ(outcome.Err, "");
    // The group length lines are not in the input. The one for group 0008 gives 10, 8 of header
    // and 2 of value. Tabs follow the depth of an element, but the sequence markers stay at the
    // left margin.
    EXPECT_EQ(outcome.Out,
              "[-------DICOM Object: " + Path + "--------]\n" +
                  "(0008, 0000, 04, Type Unknown) [10|a]\n"
                  "(0008, 0060, 02, CS, Modality) \"OT\"\n"
                  "(0010, 0000, 04, Type Unknown) [16|10]\n"
                  "(0010, 0010, 08, PN, PatientName) \"Doe^John\"\n"
                  "(0040, 0000, 04, Type Unknown) [128|80]\n"
                  "(0040, 0275, 00, SQ, RequestAttributesSequence) (null)\n"
                  "> Start of Sequence\n"
                  "\t(0040, 0000, 04, Type Unknown) [76|4c]\n"
                  "\t(0040, 0007, 04, LO, ScheduledProcedureStepDescription) \"Step\"\n"
                  "\t(0040, 0008, 00, SQ, ScheduledProtocolCodeSequence) (null)\n"
                  "> Start of Sequence\n"
                  "\t\t(0008, 0000, 04, Type Unknown) [12|c]\n"
                  "\t\t(0008, 0100, 04, SH, CodeValue) \"CODE\"\n"
                  "> End of Sequence\n"
                  "> End of Sequence\n");
}

TEST_F(ViewFileTest, ListsTheFileFormatFromTheMetaGroupOn) {
    Outcome outcome = View(FileFormat(ExplicitLittle, Explicit(0x0010, 0x0010, "PN", "Doe^John")));

    EXPECT_EQ(outcome.Result, 1);
    // The preamble and "DICM" are not listed. The UID counts 20 bytes with its pad, but the pad is
    // not printed.
    EXPECT_EQ(outcome.Out, "[-------DICOM Object: " + Path + "--------]\n" +
                               "(0002, 0000, 04, Type Unknown) [28|1c]\n"
                               "(0002, 0010, 20, Type Unknown) \"1.2.840.10008.1.2.1\"\n"
                               "(0010, 0000, 04, Type Unknown) [16|10]\n"
                               "(0010, 0010, 08, PN, PatientName) \"Doe^John\"\n");
}

TEST_F(ViewFileTest, AnOddLengthPaddedInTheFileIsListedEven) {
    // The header declares 7, but eight bytes follow.
    Outcome outcome =
        View(Implicit(0x0010, 0x0010, "Doe^Joh\0"s, 7) + Implicit(0x0040, 0x0007, "Step"));

    EXPECT_EQ(outcome.Result, 1);
    EXPECT_NE(outcome.Out.find("\n(0010, 0010, 08, PN, PatientName) \"Doe^Joh\"\n"),
              std::string::npos);
    // Finding the next element intact shows that the pad byte was consumed; otherwise its tag
    // would be read one byte too early.
    EXPECT_NE(
        outcome.Out.find("\n(0040, 0007, 04, LO, ScheduledProcedureStepDescription) \"Step\"\n"),
        std::string::npos);
}

// The library says why on standard output, before the error line.
TEST_F(ViewFileTest, FileThatCannotBeOpenedOrReadGivesTheReasonAndTheErrorLine) {
    // Neither path is written by the test, hence ViewPath. A directory can be opened for reading
    // on Linux, and only the read fails, which gives the second reason.
    const struct {
        const char* Name;
        std::string Path;
        const char* Reason;
    } cases[] = {
        {"missing", testing::TempDir() + "no-such-file.dcm",
         "DICOM ERROR File cannot be opened during load of DCM file: No such file or directory\n"},
        {"directory", testing::TempDir(),
         "DICOM ERROR File cannot be read during load of DCM file: Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Outcome outcome = ViewPath(c.Path);
        EXPECT_EQ(outcome.Result, 0);
        EXPECT_EQ(outcome.Out, c.Reason);
        EXPECT_EQ(outcome.Err, "Error loading filename: " + c.Path + "\n");
    }
}

// Nested sequences of undefined length, depth levels deep, around one element.
std::string DeeplyNested(int depth) {
    // A level costs 20 bytes to open, 12 for the sequence header and 8 for the item, and 16 to
    // close. At 20000 levels that is 720000 bytes, with every level properly closed, so only the
    // depth is out of the ordinary.
    std::string opening =
        Explicit(0x0040, 0x0275, "SQ", "", Undefined) + Implicit(0xFFFE, 0xE000, "", Undefined);
    std::string closing = Implicit(0xFFFE, 0xE00D, "") + SequenceEnd();
    std::string bytes;
    for (int i = 0; i < depth; ++i)
        bytes += opening;
    bytes += Explicit(0x0010, 0x0010, "PN", "Doe^John");
    for (int i = 0; i < depth; ++i)
        bytes += closing;
    return FileFormat(ExplicitLittle, bytes);
}

TEST_F(ViewFileTest, BadFilesGiveTheErrorLineAndNoListing) {
    // These are 16 bytes; the case that drops the last 3 keeps the header and 5 of the 8 value
    // bytes.
    const std::string name = Explicit(0x0010, 0x0010, "PN", "Doe^John");
    struct BadCase {
        const char* What;
        std::string Contents;
        std::string Message; // a library message expected on standard output, if any
    };
    // Several cases start with a good element, so that the failure comes after something could
    // have been listed. 0xFFFFFFF0 is a defined length, just below the undefined marker. In the
    // item case the sequence declares 8 bytes, the item's header alone, while the item claims 100.
    const std::vector<BadCase> cases = {
        {"element header cut short", Implicit(0x0008, 0x0060, "OT") + Tag(0x0010, 0x0010) + "\x08",
         ""},
        {"value cut short", FileFormat(ExplicitLittle, name.substr(0, name.size() - 3)), ""},
        {"length past the end",
         FileFormat(ExplicitLittle,
                    Explicit(0x7FE0, 0x0010, "OW", std::string(16, '\1'), 0x100000)),
         ""},
        {"huge length",
         FileFormat(ExplicitLittle, Explicit(0x7FE0, 0x0010, "OB", "abcd", 0xFFFFFFF0)), ""},
        {"odd length without its pad at the end", Implicit(0x0010, 0x0010, "Doe^Joh"), ""},
        {"unknown transfer syntax", FileFormat("1.2.840.10008.1.2.1.99", name),
         "DICOM ERROR Unknown transfer syntax in 00020010\n"},
        {"pixel data without its sequence delimiter",
         FileFormat(ExplicitLittle, Explicit(0x7FE0, 0x0010, "OB", "", Undefined) +
                                        Implicit(0xFFFE, 0xE000, "") +
                                        Implicit(0xFFFE, 0xE000, "\xff\xd8"s)),
         "DICOM ERROR Mis-encoded pixel data during load of DCM file\n"},
        {"item longer than its sequence",
         FileFormat(ExplicitLittle,
                    Explicit(0x0040, 0x0275, "SQ", Implicit(0xFFFE, 0xE000, "", 100))),
         ""},
        {"defined-length element of group fffe",
         Implicit(0x0008, 0x0060, "OT") + Implicit(0xFFFE, 0xE0AA, "ab"),
         "DICOM ERROR Sequence parse error during load of DCM file (after fffee0aa)\n"},
        {"sequences nested 20000 deep", DeeplyNested(20000), ""},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.What);
        Outcome outcome = View(c.Contents);
        EXPECT_EQ(outcome.Result, 0);
        EXPECT_EQ(outcome.Err, "Error loading filename: " + Path + "\n");
        // The heading must be missing too: a file that fails part way shows none of the elements
        // read before the fault.
        EXPECT_EQ(outcome.Out.find("[-------DICOM Object:"), std::string::npos);
        // An empty Message is found at position 0 of any output, so this checks only the cases
        // that name one.
        EXPECT_NE(outcome.Out.find(c.Message), std::string::npos) << outcome.Out;
    }
}

} // namespace
