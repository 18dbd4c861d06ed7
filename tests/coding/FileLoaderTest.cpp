// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <utility>

#include <cstdlib>

#include "CodingTestSupport.h"
#include "dicom/coding/SyntaxDetection.h"
#include "dicom/coding/TransferSyntaxTable.h"
#include "support/NamedRow.h"

namespace {

// Checks how DICOM bytes become a DICOMDataObject: first the choice of a transfer syntax from the
// opening bytes of a data set, then whole files passed through PDU_Service::LoadDICOMFile.
// LoadFileTest puts its files together from byte helpers, writes them to a temporary place and
// looks up the loaded elements. DcmtkFileTest lets the DCMTK tools write one data set in three
// syntaxes, and CommittedFileTest loads stored files. These two compare whole objects through the
// text Describe gives, while the compressed files are encoded again and compared as bytes. A
// loaded object belongs to the caller, so the loads are wrapped in unique_ptr.
const char* const ImplicitLittle = "1.2.840.10008.1.2";
const char* const ExplicitLittle = "1.2.840.10008.1.2.1";
const char* const ExplicitBig = "1.2.840.10008.1.2.2";

// 128 zero bytes and the four of the magic, so what is appended starts at offset 132.
Bytes Preamble(const char* magic = "DICM") {
    return Bytes(128, 0) + Text(magic);
}

// Head holds the bytes the detection may look at; Available counts the data from the same start,
// header included, and may be far more than Head. A value of 10 bytes behind an 8-byte header
// therefore needs an Available of 18.
struct DetectionCase : NamedRow {
    Bytes Head;
    uint64_t Available;
    int32_t Syntax;
};

class DetectionTest : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(DetectionTest, FirstElementShowsTheSyntax) {
    const DetectionCase& c = GetParam();
    EXPECT_EQ(coding::DetectDataSetSyntax(c.Head.data(), uint32_t(c.Head.size()), c.Available),
              c.Syntax);
}

// Several rows sit exactly on a limit. ExplicitBigLongForm has a 12-byte header and a length of 2,
// which just fits in 14; BigLengthPastTheData needs 8 + 10 = 18 bytes but has 17, so big endian is
// refused. In LittleGroupThatSwapsSmaller the group is 2000 or 0020 and the length 2 or 512,
// depending on the byte order. ImplicitLengthOfLetters would also fit as an implicit length
// (0x4955 = 18773, within 20000), yet the letters UI win. An undefined length is accepted however
// few bytes are available.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectionTest,
    ::testing::Values(
        DetectionCase{"ExplicitLittle", Hex("08 00 05 00  43 53  0a 00"), 100,
                      SyntaxExplicitLittle},
        DetectionCase{"ExplicitMetaGroupLength", Hex("02 00 00 00  55 4c  04 00  c8 00 00 00"), 212,
                      SyntaxExplicitLittle},
        DetectionCase{"ImplicitLength10", Hex("08 00 05 00  0a 00 00 00"), 18,
                      SyntaxImplicitLittle},
        DetectionCase{"ImplicitUndefinedLength", Hex("09 00 10 10  ff ff ff ff"), 100,
                      SyntaxImplicitLittle},
        DetectionCase{"ExplicitBig", Hex("00 08 00 05  43 53  00 0a"), 100, SyntaxExplicitBig},
        DetectionCase{"ExplicitBigLengthZero", Hex("00 08 00 05  43 53  00 00"), 8,
                      SyntaxExplicitBig},
        DetectionCase{"ExplicitBigLongForm", Hex("00 09 00 10  4f 42  00 00  00 00 00 02"), 14,
                      SyntaxExplicitBig},
        DetectionCase{"ExplicitBigUndefinedLength", Hex("00 08 11 40  53 51  00 00  ff ff ff ff"),
                      12, SyntaxExplicitBig},
        DetectionCase{"BigLengthPastTheData", Hex("00 08 00 05  43 53  00 0a"), 17,
                      SyntaxExplicitLittle},
        // Group 2000 little endian reads smaller big endian, but its length does not.
        DetectionCase{"LittleGroupThatSwapsSmaller", Hex("00 20 10 00  49 53  02 00"), 1000,
                      SyntaxExplicitLittle},
        DetectionCase{"ImplicitLength3000", Hex("08 00 05 00  b8 0b 00 00"), 3008,
                      SyntaxImplicitLittle},
        DetectionCase{"ImplicitLengthOfLetters", Hex("08 00 05 00  55 49 00 00"), 20000,
                      SyntaxExplicitLittle},
        DetectionCase{"NotAVR", Hex("08 00 05 00  43 58  0a 00"), 100, SyntaxImplicitLittle},
        DetectionCase{"HeaderCut", Hex("00 08 00 05  43 53  00"), 7, SyntaxExplicitLittle},
        DetectionCase{"TagOnly", Hex("00 08 00 05"), 4, SyntaxImplicitLittle}),
    [](const ::testing::TestParamInfo<DetectionCase>& info) { return info.param.Name; });

// GoogleTest builds a new fixture object for each test, so a dictionary attached to Service in one
// test is not there in the next.
class LoadFileTest : public TemporaryFiles {
protected:
    PDU_Service Service;

    // Gives null when the load fails, so tests that expect an object assert on it before looking
    // up elements.
    std::unique_ptr<DICOMDataObject> Load(const Bytes& bytes) {
        return std::unique_ptr<DICOMDataObject>(Service.LoadDICOMFile(Write(bytes).c_str()));
    }
};

TEST_F(LoadFileTest, PreambleAndExplicitMeta) {
    auto object = Load(Preamble() + MetaGroup(ExplicitLittle) +
                       ExplicitElement(0x0010, 0x0010, "PN", Text("AB")));
    ASSERT_NE(object, nullptr);
    // The meta group is explicit, so the type code comes from the file itself; no dictionary is
    // attached here.
    EXPECT_EQ(object->GetVR(0x0002, 0x0001)->TypeCode, Code("OB"));
    EXPECT_EQ(Value(object->GetVR(0x0010, 0x0010)), Text("AB"));
}

// With no preamble and no meta group, the first element starts at byte 0 and its syntax has to be
// found from its header: 0a 00 is not a pair of letters, so the four bytes are an implicit length
// of 10.
TEST_F(LoadFileTest, BareImplicitDataSet) {
    auto object = Load(Hex("08 00 05 00  0a 00 00 00  49 53 4f 5f 49 52 20 31 30 30"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Value(object->GetVR(0x0008, 0x0005)), Text("ISO_IR 100"));
    // An implicit element carries no VR, and without a dictionary the type code stays 0.
    EXPECT_EQ(object->GetVR(0x0008, 0x0005)->TypeCode, 0);
}

TEST_F(LoadFileTest, WrongMagicMakesThePreambleElements) {
    // The 128 bytes form an element (0009,0010) of length 120; "DICX" is then a tag.
    const Bytes preamble = ImplicitHeader(0x0009, 0x0010, 120) + Bytes(120, 'p');
    // Read as a little endian tag, the letters D I (44 49) give group 4944 and C X (43 58) give
    // element 5843. Le32(2) is then that element's implicit length.
    auto object = Load(preamble + Text("DICX") + Le32(2) + Text("AB"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetVR(0x0009, 0x0010)->Length, 120u);
    EXPECT_EQ(Value(object->GetVR(0x4944, 0x5843)), Text("AB"));
}

// A file that cannot be opened, or opens but cannot be read (a directory; permission bits
// would not stop the tests, which may run as root), gives null and the system's reason.
TEST_F(LoadFileTest, FileThatCannotBeOpenedOrReadGivesNullWithTheReason) {
    const struct {
        const char* Name;
        std::filesystem::path Path;
        const char* Report;
    } cases[] = {
        {"missing", Directory / "absent.dcm",
         "DICOM ERROR File cannot be opened during load of DCM file: No such file or directory\n"},
        {"directory", Directory,
         "DICOM ERROR File cannot be read during load of DCM file: Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The capture has to start before the load that prints, and GetCapturedStdout ends it, so
        // each case needs its own pair. The check between them is an EXPECT, which does not leave
        // the test with the capture still open.
        testing::internal::CaptureStdout();
        EXPECT_EQ(Service.LoadDICOMFile(c.Path.c_str()), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.Report);
    }
}

// The UID in the meta group only extends the explicit little endian one by a further component. It
// must not be taken for that syntax on the strength of its beginning, even though the element
// behind it is readable as explicit little endian.
TEST_F(LoadFileTest, UnknownTransferSyntaxGivesNull) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Load(Preamble() + MetaGroup("1.2.840.10008.1.2.1.99") +
                   ExplicitElement(0x0010, 0x0010, "PN", Text("AB"))),
              nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DICOM ERROR Unknown transfer syntax in 00020010\n");
}

TEST_F(LoadFileTest, DictionaryTypesImplicitElements) {
    // release() gives up this test's ownership of the dictionary. It must be attached before the
    // load, since the type codes are checked on the elements as loaded.
    Service.AttachRTC(TestDictionary().release(), 1);
    auto object =
        Load(Preamble() + MetaGroup(ImplicitLittle) + ImplicitElement(0x0010, 0x0010, Text("AB")));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetVR(0x0010, 0x0010)->TypeCode, Code("PN"));
}

// Bytes that differ from their neighbours, so that a shifted or torn value shows.
Bytes Pattern(uint32_t count, uint32_t seed) {
    Bytes bytes(count);
    // The values run from seed up to 250 and start again at 0. Since 251 divides no power of two,
    // a shift by a whole block of such a size changes every byte.
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = uint8_t((seed + i) % 251);
    return bytes;
}

// Values of several MiB, at the top level (read from the file in one piece) and inside a
// sequence item of defined length (read out of the sequence's block), with elements behind them.
TEST_F(LoadFileTest, LargeValuesLoadIntact) {
    // The different seeds keep the two values from being mistaken for each other: one begins 1, 2,
    // 3 and the other 2, 3, 4. Both sizes are even, as DICOM values must be.
    const Bytes document = Pattern(3u << 20, 1), pixels = Pattern((4u << 20) + 2, 2);
    const Bytes item = ExplicitElement(0x0042, 0x0011, "OB", document) +
                       ExplicitElement(0x0042, 0x0012, "LO", Text("PDFA"));
    // The sequence has a defined length, item header included, so its end is known from the length
    // and no delimiter follows.
    const Bytes sequence = ItemHeader(0xE000, uint32_t(item.size())) + item;
    auto object = Load(Preamble() + MetaGroup(ExplicitLittle) +
                       ExplicitHeader(0x0008, 0x1140, "SQ", uint32_t(sequence.size())) + sequence +
                       ExplicitElement(0x7FE0, 0x0010, "OW", pixels) +
                       ExplicitElement(0x7FE1, 0x0010, "OB", Hex("01 02")));
    ASSERT_NE(object, nullptr);
    DICOMObject* inner = Item(object->GetVR(0x0008, 0x1140), 0);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(Value(inner->GetVR(0x0042, 0x0011)), document);
    // The short element behind the large one shows that reading went on at the right byte; the OB
    // element behind the pixels does the same at the top level.
    EXPECT_EQ(Value(inner->GetVR(0x0042, 0x0012)), Text("PDFA"));
    EXPECT_EQ(Value(object->GetVR(0x7FE0, 0x0010)), pixels);
    EXPECT_EQ(Value(object->GetVR(0x7FE1, 0x0010)), Hex("01 02"));
}

TEST_F(LoadFileTest, BigEndianFileIsLittleEndianThroughout) {
    const bool big = true;
    // The value bytes are given as they stand in the file, already big endian; the flag concerns
    // the header that is put before them.
    const Bytes inner = ExplicitElement(0x0028, 0x0010, "US", Hex("00 05"), big) +
                        ExplicitElement(0x0028, 0x0011, "SS", Hex("ff fe"), big);
    // The sequence length counts the 8-byte item header too: each inner element takes 8 + 2 bytes,
    // so the item holds 20 and the sequence 28.
    const Bytes body = ExplicitElement(0x0008, 0x0016, "UI", Text("1.2"), big) +
                       ExplicitHeader(0x0008, 0x1140, "SQ", uint32_t(8 + inner.size()), big) +
                       ItemHeader(0xE000, uint32_t(inner.size()), big) + inner +
                       ExplicitElement(0x0028, 0x0100, "US", Hex("00 10"), big);
    // The meta group is built without the big endian flag, because DICOM keeps group 0002 explicit
    // little endian whatever the data set uses. The loader has to change byte order right behind
    // it.
    auto object = Load(Preamble() + MetaGroup(ExplicitBig) + body);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetUINT16(0x0028, 0x0100), 16);
    DICOMObject* item = Item(object->GetVR(0x0008, 0x1140), 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetUINT16(0x0028, 0x0010), 5); // 1280 if left big endian
    EXPECT_EQ(Value(item->GetVR(0x0028, 0x0011)), Hex("fe ff"));
}

// A large value stays in the file's pages until it is written to: the swap of a big-endian file
// changes the loaded copy, never the file.
TEST_F(LoadFileTest, LargeValueOfABigEndianFileIsSwappedInItsOwnCopy) {
    // The size is even, so each byte belongs to a 16-bit word and the swap leaves none over.
    const Bytes pixels = Pattern((2u << 20) + 6, 3);
    const Bytes file = Preamble() + MetaGroup(ExplicitBig) +
                       ExplicitElement(0x0008, 0x0016, "UI", Text("1.2"), true) +
                       ExplicitElement(0x7FE0, 0x0010, "OW", pixels, true);
    // The path is kept, rather than going through Load, because the file is read a second time
    // below.
    const std::string path = Write(file);
    std::unique_ptr<DICOMDataObject> object(Service.LoadDICOMFile(path.c_str()));
    ASSERT_NE(object, nullptr);
    // OW is made of 16-bit words, so the expected value exchanges the bytes of each pair: 3, 4, 5,
    // 6 becomes 4, 3, 6, 5.
    Bytes swapped = pixels;
    for (size_t i = 0; i + 1 < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    EXPECT_EQ(Value(object->GetVR(0x7FE0, 0x0010)), swapped);
    // The object goes first, so that a change reaching the file as late as its destruction would
    // still show in the comparison.
    object.reset();
    std::ifstream again(path, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(again), {}), file);
}

TEST_F(LoadFileTest, SetFileMetaInformationReplacesGroup0002) {
    auto object = Load(Preamble() + MetaGroup(ImplicitLittle) +
                       ImplicitElement(0x0008, 0x0016, Text("1.2.3")) +
                       ImplicitElement(0x0010, 0x0010, Text("AB")));
    ASSERT_NE(object, nullptr);
    // The object was loaded as implicit, but (0002,0010) must name the UID passed here: 19
    // characters and a zero byte make the 20 in the expected text. (0002,0002) takes its value
    // from (0008,0016), and the data set elements keep their type code of 0.
    EXPECT_EQ(Service.SetFileMetaInformation(object.get(), ExplicitLittle), 1);
    EXPECT_EQ(Describe(*object), "(0002,0001) 4f42 2 : 00 01\n"
                                 "(0002,0002) 5549 6 : 31 2e 32 2e 33 00\n"
                                 "(0002,0010) 5549 20 : 31 2e 32 2e 38 34 30 2e 31 30 30 30 38 "
                                 "2e 31 2e 32 2e 31 00\n"
                                 "(0002,0012) 5549 34 : 32 2e 32 35 2e 38 34 37 31 39 33 30 35 "
                                 "35 32 37 31 30 30 39 33 36 32 38 31 34 34 37 37 33 31 39 30 "
                                 "32\n"
                                 "(0002,0013) 5348 12 : 33 2e 32 2e 30 39 2f 57 49 4e 33 32\n"
                                 "(0008,0016) 0000 6 : 31 2e 32 2e 33 00\n"
                                 "(0010,0010) 0000 2 : 41 42\n");
}

// Files made by DCMTK from one text dump, in each of the three syntaxes, when it is installed.
class DcmtkFileTest : public TemporaryFiles {
protected:
    void SetUp() override {
        // This override replaces the base class's SetUp, so that has to be called by hand, and
        // before Directory is used.
        TemporaryFiles::SetUp();
        // The shell returns 0 only if both tools are found. GTEST_SKIP in SetUp also keeps the
        // test body from running.
        if (std::system("command -v dump2dcm >/dev/null && command -v dcmconv >/dev/null") != 0)
            GTEST_SKIP() << "DCMTK's dump2dcm and dcmconv are not installed";
    }

    std::string Make(const char* dump) {
        const std::string text = (Directory / "dump.txt").string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before dump2dcm opens it.
        std::ofstream(text) << dump;
        const std::string little = (Directory / "little.dcm").string();
        const std::string command = "dump2dcm -q +te " + text + " " + little;
        // An ASSERT would not compile here, as it returns without a value from a method that
        // returns a string. A failed command is recorded, and the load that follows then meets
        // whatever file there is.
        EXPECT_EQ(std::system(command.c_str()), 0);
        return little;
    }

    // option picks the syntax dcmconv writes: +ti is implicit little endian, +tb explicit big
    // endian.
    std::string Convert(const std::string& file, const char* option, const char* name) {
        const std::string converted = (Directory / name).string();
        const std::string command =
            "dcmconv -q " + std::string(option) + " " + file + " " + converted;
        EXPECT_EQ(std::system(command.c_str()), 0);
        return converted;
    }

    // The elements of the loaded file beyond the meta group, type codes left out (an implicit
    // VR file has only those the dictionary knows).
    std::string DataSet(const std::string& file) {
        PDU_Service service;
        service.AttachRTC(TestDictionary().release(), 1);
        std::unique_ptr<DICOMDataObject> object(service.LoadDICOMFile(file.c_str()));
        // Two files that both fail to load would compare equal through this text, so a caller has
        // to check the content of one of them as well.
        if (!object) return "not loaded";
        std::string text = Describe(*object, false);
        // Cuts off group 0002, which differs between the syntaxes. The search includes the line
        // break, so it relies on at least one element standing before the first of group 0008;
        // without a match substr would throw.
        return text.substr(text.find("\n(0008"));
    }
};

// The sequences are nested two deep and hold US and SL values at the inner level, so a byte swap
// that stopped at the top level or at the first item would show.
const char* const NestedDump = "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                               "(0008,0018) UI [1.2.3.4]\n"
                               "(0008,1140) SQ (Sequence with explicit length #=1)\n"
                               "  (fffe,e000) na (Item with explicit length #=3)\n"
                               "    (0008,1150) UI [1.2.3]\n"
                               "    (0028,0010) US 5\n"
                               "    (0040,a730) SQ (Sequence with explicit length #=1)\n"
                               "      (fffe,e000) na (Item with explicit length #=2)\n"
                               "        (0018,6020) SL -2\n"
                               "        (0028,0011) US 7\n"
                               "      (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
                               "    (fffe,e0dd) na (SequenceDelimitationItem for re-enc.)\n"
                               "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
                               "(fffe,e0dd) na (SequenceDelimitationItem for re-encoding)\n"
                               "(0010,0010) PN [Doe^Jane]\n"
                               "(0028,0010) US 512\n"
                               "(0028,0030) DS [0.5\\0.5]\n"
                               "(7fe0,0010) OW 0102\\0304\n";

TEST_F(DcmtkFileTest, AllThreeSyntaxesLoadToTheSameElements) {
    const std::string little = Make(NestedDump);
    const std::string expected = DataSet(little);
    // These three checks tie the reference to known values, so that the same mistake in all
    // syntaxes cannot pass as agreement: SL -2 is fe ff ff ff, US 7 is 07 00, and the OW words
    // 0102 and 0304 are stored low byte first. The type codes read 0000 because DataSet leaves
    // them out.
    EXPECT_NE(expected.find("(0018,6020) 0000 4 : fe ff ff ff"), std::string::npos) << expected;
    EXPECT_NE(expected.find("(0028,0011) 0000 2 : 07 00"), std::string::npos) << expected;
    EXPECT_NE(expected.find("(7fe0,0010) 0000 4 : 02 01 04 03"), std::string::npos) << expected;
    EXPECT_EQ(DataSet(Convert(little, "+ti", "implicit.dcm")), expected);
    EXPECT_EQ(DataSet(Convert(little, "+tb", "big.dcm")), expected);
}

} // namespace

// The files DCMTK made, as committed in tests/fixtures/dcmtk (see make-dcmtk-files.sh there).
class CommittedFileTest : public ::testing::Test {
protected:
    static std::string Path(const char* name) {
        return std::string(DICOM_SOURCE_DIR "/tests/fixtures/dcmtk/") + name;
    }

    static std::unique_ptr<DICOMDataObject> Load(const char* name) {
        // The service is gone when this returns, while the object lives on in the caller's hands.
        PDU_Service service;
        return std::unique_ptr<DICOMDataObject>(service.LoadDICOMFile(Path(name).c_str()));
    }

    static Bytes FileBytes(const char* name) {
        std::ifstream file(Path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // The object without its group 0002 elements.
    static std::unique_ptr<DICOMDataObject> WithoutMeta(DICOMDataObject& object) {
        auto rest = std::make_unique<DICOMDataObject>();
        // Pop hands each element over until it gives null, so object ends up empty and pointers
        // obtained from it earlier no longer lead to anything it owns. Every element is either
        // taken by rest or deleted here, also when Push refuses it.
        while (VR* vr = object.Pop()) {
            if (vr->Group == 0x0002 || !rest->Push(vr)) delete vr;
        }
        return rest;
    }
};

// Every long-form VR, and AT, read from the three explicit files: the same elements, binary
// values little endian (from the big endian files too), at the top level and in the item.
TEST_F(CommittedFileTest, LongFormFilesLoadToTheSameElements) {
    auto little = Load("long-form.dcm");
    ASSERT_NE(little, nullptr);
    // AT values are pairs of 16-bit numbers, each little endian by itself: 10 00 20 00 is the tag
    // (0010,0020), not one swapped 32-bit number.
    EXPECT_EQ(Value(little->GetVR(0x0020, 0x9165)), Hex("10 00 20 00  28 00 10 00  e0 7f 10 00"));
    EXPECT_EQ(Value(little->GetVR(0x0072, 0x0081)),
              Hex("05 00 00 00 00 00 00 00  ef cd ab 89 67 45 23 01")); // 5, 0x0123456789abcdef
    EXPECT_EQ(little->GetVR(0x0008, 0x0119)->Length, 58u);
    DICOMObject* item = Item(little->GetVR(0x0040, 0x0275), 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Value(item->GetVR(0x0018, 0x1638)), Hex("00 00 00 3f  00 00 40 c0")); // 0.5, -3
    // Three 32-bit values: 1, 70000 (0x00011170) and ffffffff.
    EXPECT_EQ(Value(item->GetVR(0x0066, 0x0040)), Hex("01 00 00 00  70 11 01 00  ff ff ff ff"));
    // This empties little, and the elements, with item among them, are freed at the end of the
    // statement. Checks on single elements therefore have to stand above it.
    const std::string expected = Describe(*WithoutMeta(*little));
    for (const char* name : {"long-form-big.dcm", "long-form-big-undefined.dcm"}) {
        SCOPED_TRACE(name);
        auto big = Load(name);
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(Describe(*WithoutMeta(*big)), expected);
    }
}

// A bare big endian data set and a meta group without (0002,0010) before an implicit data set
// load to long-form.dcm's elements (with the view tests' dictionary, which knows the sequence
// of the implicit file), type codes aside.
TEST_F(CommittedFileTest, FilesWithoutASyntaxLoadAsTheirDataSetsAre) {
    auto little = Load("long-form.dcm");
    ASSERT_NE(little, nullptr);
    // The type codes are left out because the implicit file can only have those the dictionary
    // supplies, while long-form.dcm carries its own.
    const std::string expected = Describe(*WithoutMeta(*little), false);
    for (const char* name : {"bare-big.dcm", "meta-without-syntax.dcm"}) {
        SCOPED_TRACE(name);
        PDU_Service service;
        service.AttachRTC(new RTC(1, DICOM_SOURCE_DIR "/tests/fixtures/dd.txt"), 1);
        std::unique_ptr<DICOMDataObject> object(service.LoadDICOMFile(Path(name).c_str()));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(Describe(*WithoutMeta(*object), false), expected);
    }
}

// The private UN elements of undefined length are SQ with their implicit items, the same from
// the big endian file, and the element behind them is read.
TEST_F(CommittedFileTest, UNSequencesLoadAsSequences) {
    auto little = Load("un-sequences.dcm");
    ASSERT_NE(little, nullptr);
    const VR* un = little->GetVR(0x0029, 0x1010);
    ASSERT_NE(un, nullptr);
    // The element is written as UN in the file; the loaded type code has to be SQ for its items to
    // be treated as a sequence.
    EXPECT_EQ(un->TypeCode, Code("SQ"));
    EXPECT_EQ(ItemCount(un), 2u);
    // Items count from 0, so this is the second one. Reaching it shows that the end of the first
    // was found.
    EXPECT_EQ(Value(Item(un, 1)->GetVR(0x0010, 0x0020)), Text("ID000001"));
    const DICOMObject* nested = Item(little->GetVR(0x0029, 0x1020), 0);
    ASSERT_NE(nested, nullptr);
    // The cast is needed because GetVR cannot be called on a const object; nothing is changed
    // through it.
    EXPECT_EQ(ItemCount(const_cast<DICOMObject*>(nested)->GetVR(0x0029, 0x1030)), 1u);
    // The text has 21 characters and a padding space that belongs to the value, which makes the
    // length even.
    EXPECT_EQ(Value(little->GetVR(0x0032, 0x1060)), Text("After the UN elements "));
    auto big = Load("un-sequences-big.dcm");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(Describe(*WithoutMeta(*big)), Describe(*WithoutMeta(*little)));
}

// A compressed file's pixel data, written again explicit VR little endian as it is sent under
// its own transfer syntax, is the file's byte for byte: header, offset table, fragments and
// delimiter. (DCMTK's defined sequence lengths before it come back undefined.)
TEST_F(CommittedFileTest, CompressedPixelDataIsWrittenBackByteForByte) {
    // The 12 bytes of a long-form header: tag (7FE0,0010), the letters OB, two reserved bytes and
    // the undefined length that encapsulated pixel data has.
    const Bytes header = Hex("e0 7f 10 00  4f 42  00 00  ff ff ff ff");
    for (const char* name :
         {"rle.dcm", "jpeg-lossless.dcm", "jpeg-baseline.dcm", "jpeg-ls.dcm", "img2dcm.dcm"}) {
        SCOPED_TRACE(name);
        auto object = Load(name);
        ASSERT_NE(object, nullptr);
        DICOMDataObject pixelsOnly;
        while (VR* vr = object->Pop()) {
            const bool pixels = vr->Group == 0x7FE0 && vr->Element == 0x0010;
            if (pixels) {
                EXPECT_GE(ItemCount(vr), 2u); // the offset table and a fragment
            }
            // Push is tried on the pixel data alone. Whatever pixelsOnly does not take, by choice
            // or because Push fails, still belongs to this loop and is deleted.
            if (!pixels || !pixelsOnly.Push(vr)) delete vr;
        }
        PDU_Service service;
        ScriptedBuffer out;
        service.ExplicitLittle_Encode(&pixelsOnly, out);
        const Bytes file = FileBytes(name);
        // Finds the first place where the header stands in the file. The comparison then runs to
        // the end of the file, so the pixel data has to be the last element of each file listed
        // above.
        const auto at = std::search(file.begin(), file.end(), header.begin(), header.end());
        ASSERT_NE(at, file.end());
        EXPECT_EQ(out.Take(), Bytes(at, file.end()));
    }
}
