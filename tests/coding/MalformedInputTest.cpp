// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include "CodingTestSupport.h"
#include "dicom/coding/TransferSyntaxTable.h"
#include "support/NamedRow.h"

namespace {

// Feeds damaged, cut or extreme streams to the implicit, explicit little endian, explicit big
// endian and dynamic parsers and checks that they refuse them with 0 and the right report. Parse
// maps a Coder value to the matching service call, so one table can mix all parsers. The tables
// move from plain failure to the exact messages, then to VRs that cannot hold items, cuts at each
// byte offset and deep nesting. Small builders compute the nested streams and the expected
// messages. The last tests go through LoadDICOMFile with real files on disk.
enum class Coder { Implicit, ExplicitLittle, ExplicitBig, Dynamic };

// Each call uses a new service with the dictionary attached, so no state passes from one input to
// the next. The object belongs to the caller, who can look at what a failed parse left in it.
int32_t Parse(Coder coder, const Bytes& bytes, DICOMDataObject& object) {
    PDU_Service service;
    service.AttachRTC(TestDictionary().release(), 1);
    auto input = Input(bytes);
    switch (coder) {
    case Coder::Implicit:
        return service.ImplicitLittle_Parse(*input, &object);
    case Coder::ExplicitLittle:
        return service.ExplicitLittle_Parse(*input, &object);
    case Coder::ExplicitBig:
        return service.ExplicitBig_Parse(*input, &object);
    case Coder::Dynamic:
        // Parsing starts as explicit little endian. A meta group at the front of the stream then
        // names the syntax of the data behind it.
        return service.Dynamic_Parse(*input, &object, SyntaxExplicitLittle);
    }
    // Not reached for the four enumerators. As -1 is neither 0 nor 1, another value would fail the
    // expectations of the tests.
    return -1;
}

struct BadCase : NamedRow {
    Coder Parser;
    Bytes Input;
};

class MalformedInputTest : public ::testing::TestWithParam<BadCase> {};

// Each input fails with 0, and with a report of its cause last (not the "Continuing parsing"
// of a length report). None may be answered by an allocation of the length it declares: under
// AddressSanitizer an allocation near 4 GiB aborts the test.
TEST_P(MalformedInputTest, FailsCleanly) {
    DICOMDataObject object;
    // No ReportLog is installed, so the reports are printed and can be read back from stdout as
    // one string.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Parse(GetParam().Parser, GetParam().Input, object), 0);
    const std::string reports = testing::internal::GetCapturedStdout();
    EXPECT_NE(reports, "");
    const std::string continuing = "Continuing parsing";
    // The size check must come first: for a shorter text the unsigned subtraction would wrap
    // around and compare() would throw out_of_range.
    EXPECT_FALSE(
        reports.size() >= continuing.size() &&
        reports.compare(reports.size() - continuing.size(), continuing.size(), continuing) == 0)
        << reports;
}

// On its own this is the case without items; the fragment cases append an item header whose length
// does not fit.
const Bytes PixelData = Hex("e0 7f 10 00  4f 42 00 00  ff ff ff ff"); // OB, undefined length

// The inputs break off in each part of an element or declare more than they hold. ValueCutShort
// promises 10 bytes and has 4; the skipped pixel item promises 0x00100000 (1048576) and has 2.
// LengthNear4GiB uses 0xFFFFFFF0, which is close to the marker 0xFFFFFFFF but is an ordinary
// length and must be treated as one. DynamicUnknownSyntax is different: it fails because of the
// UID in its meta group, not because of a length.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedInputTest,
    ::testing::Values(
        BadCase{"HeaderCutInTheTag", Coder::Implicit, Hex("08 00 18")},
        BadCase{"HeaderCutInTheLength", Coder::Implicit, Hex("08 00 18 00  04 00")},
        BadCase{"ValueCutShort", Coder::Implicit, Hex("08 00 18 00  0a 00 00 00  41 42 43 44")},
        BadCase{"LengthNear4GiB", Coder::Implicit, Hex("08 00 18 00  f0 ff ff ff  41 42")},
        BadCase{"OddLengthWithoutItsPad", Coder::Implicit,
                Hex("08 00 18 00  03 00 00 00  41 42 43")},
        BadCase{"DefinedSequencePastTheEnd", Coder::Implicit,
                Hex("08 00 40 11  00 00 00 f0  fe ff 00 e0")},
        BadCase{"DefinedItemPastTheEnd", Coder::Implicit,
                Hex("08 00 40 11  ff ff ff ff  fe ff 00 e0  00 00 00 f0  08 00 50 11")},
        BadCase{"GroupLengthOfUndefinedLength", Coder::Implicit,
                Hex("08 00 16 00  02 00 00 00  31 00  08 00 00 00  ff ff ff ff"
                    "fe ff 00 e0  ff ff ff ff  fe ff 0d e0  00 00 00 00")},
        BadCase{"ItemHeaderCutShort", Coder::Implicit, Hex("08 00 40 11  ff ff ff ff  fe ff 00")},
        BadCase{"ExplicitCutInTheVR", Coder::ExplicitLittle, Hex("08 00 16 00  55")},
        BadCase{"ExplicitCutInTheReservedBytes", Coder::ExplicitLittle,
                Hex("09 00 10 00  4f 42 00")},
        BadCase{"ExplicitLongFormPastTheEnd", Coder::ExplicitLittle,
                Hex("09 00 10 00  4f 42 00 00  00 00 00 80  01 02")},
        BadCase{"CommandGroupOfUndefinedLength", Coder::ExplicitLittle,
                Hex("00 00 00 01  ff ff ff ff  00 00")},
        BadCase{"ExplicitDefinedSequencePastTheEnd", Coder::ExplicitLittle,
                Hex("08 00 40 11  53 51 00 00  00 10 00 00  fe ff 00 e0")},
        BadCase{"BigEndianValueCutShort", Coder::ExplicitBig,
                Hex("00 28 00 10  55 53  00 04  00 05")},
        BadCase{"FragmentPastTheEnd", Coder::ExplicitLittle,
                PixelData + Hex("fe ff 00 e0  f0 ff ff ff  00 00")},
        BadCase{"FragmentOfUndefinedLength", Coder::ExplicitLittle,
                PixelData + Hex("fe ff 00 e0  ff ff ff ff  00 00")},
        BadCase{"SkippedPixelItemPastTheEnd", Coder::ExplicitLittle,
                PixelData + Hex("fe ff 0d e0  00 00 10 00  00 00")},
        BadCase{"PixelDataWithoutItems", Coder::ExplicitLittle, PixelData},
        BadCase{"DynamicMetaCutShort", Coder::Dynamic, Hex("02 00 00 00  55 4c 04 00  28")},
        BadCase{"DynamicUnknownSyntax", Coder::Dynamic,
                MetaGroup("1.2.840.10008.1.2.1.99") + ImplicitElement(0x0010, 0x0010, Text("AB"))},
        BadCase{"DynamicDefinedSequencePastTheEnd", Coder::Dynamic,
                MetaGroup("1.2.840.10008.1.2.1") +
                    Hex("08 00 40 11  53 51 00 00  00 00 00 10  fe ff")}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.Name; });

// Reports is the full list of messages in the order they are raised.
struct CutCase : NamedRow {
    Coder Parser;
    Bytes Input;
    std::vector<std::string> Reports;
};

class DataEndTest : public ::testing::TestWithParam<CutCase> {};

// Data that end inside an element or an item fail with a report of which one (its tag, the item's
// with its sequence) and how many bytes are missing, after any other report of the element.
TEST_P(DataEndTest, NamesTheElementAndTheMissingBytes) {
    DICOMDataObject object;
    // Collects the messages one by one and without the printed "DICOM ERROR " prefix, so the
    // expected texts leave it out.
    ReportLog log;
    EXPECT_EQ(Parse(GetParam().Parser, GetParam().Input, object), 0);
    // Compares whole lists, so an additional, absent or reordered report fails as well.
    EXPECT_EQ(ReportLog::Messages(), GetParam().Reports);
}

// Builds the pair of messages raised when data run out. The count is what was declared minus what
// is there: a length of 10 with 4 bytes present gives 6. The tag is written as eight lowercase hex
// digits, group first.
std::vector<std::string> DataEnd(const char* tag, uint32_t missing) {
    return {std::string("Data ended inside ") + tag + " during load of DCM file\n",
            "Missing bytes = " + std::to_string(missing) + "\n"};
}

// Takes the first list by value so that it can be extended and returned. The order of the
// arguments matters, because the log is compared in order.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Follows the report on an item, whose own tag fffee000 is the same in all sequences and would not
// tell where it is.
const std::vector<std::string> InSequence1140 = {"In sequence 00081140\n"};

// The counts come from the layout. ImplicitTag has 3 of 8 header bytes, so 5 are missing, and with
// an incomplete tag the report names the element before. A long form header takes 12 bytes, so 7
// present leave 5. An odd length of 3 counts as 4, so 2 present leave 2. In
// DefinedItemPastItsSequence the sequence has 18 bytes, 8 go to the item header, and 34 - 10 = 24
// are missing. An unclosed item lacks two delimiters of 8 bytes each, hence 16; an unclosed
// sequence lacks one.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataEndTest,
    ::testing::Values(
        CutCase{"ImplicitValue", Coder::Implicit, Hex("08 00 18 00  0a 00 00 00  41 42 43 44"),
                DataEnd("00080018", 6)},
        CutCase{"ImplicitTag",
                Coder::Implicit,
                ImplicitElement(0x0008, 0x0016, Text("1.2")) + Hex("10 00 10"),
                {"Data ended in the element after 00080016 during load of DCM file\n",
                 "Missing bytes = 5\n"}},
        CutCase{"ImplicitLength", Coder::Implicit, Hex("10 00 10 00  02 00"),
                DataEnd("00100010", 2)},
        CutCase{"OddLengthAfterItsReport", Coder::Implicit, Hex("08 00 18 00  03 00 00 00  41 42"),
                Joined({"Implicit_Parse encountered an invalid element length during load of DCM "
                        "file (in 00080018)\n",
                        "Length = 3\n", "Continuing parsing"},
                       DataEnd("00080018", 2))},
        CutCase{"ExplicitVR", Coder::ExplicitLittle, Hex("08 00 16 00  55"),
                DataEnd("00080016", 3)},
        CutCase{"ExplicitReservedBytes", Coder::ExplicitLittle, Hex("09 00 10 00  4f 42  00"),
                DataEnd("00090010", 5)},
        CutCase{"ExplicitLongLength", Coder::ExplicitLittle,
                Hex("09 00 10 00  4f 42  00 00  02 00"), DataEnd("00090010", 2)},
        CutCase{"BigEndianValue", Coder::ExplicitBig, Hex("00 28 00 10  55 53  00 04  00 05"),
                DataEnd("00280010", 2)},
        CutCase{"DefinedItemPastItsSequence", Coder::ExplicitLittle,
                ExplicitHeader(0x0008, 0x1140, "SQ", 18) + ItemHeader(0xE000, 34) +
                    ExplicitElement(0x0008, 0x1150, "UI", Text("1")),
                Joined(DataEnd("fffee000", 24), InSequence1140)},
        CutCase{"UndefinedItemWithoutItsDelimiters", Coder::Implicit,
                ImplicitHeader(0x0008, 0x1140, 0xFFFFFFFF) + ItemHeader(0xE000, 0xFFFFFFFF) +
                    ImplicitElement(0x0008, 0x1150, Text("1")),
                Joined(DataEnd("fffee000", 16), InSequence1140)},
        CutCase{"UndefinedSequenceWithoutItsDelimiter", Coder::ExplicitLittle,
                ExplicitHeader(0x0008, 0x1140, "SQ", 0xFFFFFFFF) + ItemHeader(0xE000, 0xFFFFFFFF) +
                    ItemHeader(0xE00D, 0),
                DataEnd("00081140", 8)},
        CutCase{"UNSequenceWithoutItsDelimiter", Coder::ExplicitBig,
                ExplicitHeader(0x0009, 0x1010, "UN", 0xFFFFFFFF, true) +
                    ItemHeader(0xE000, 0xFFFFFFFF) + ItemHeader(0xE00D, 0),
                DataEnd("00091010", 8)},
        CutCase{
            "Fragment", Coder::ExplicitLittle,
            Hex("e0 7f 10 00  4f 42 00 00  ff ff ff ff  fe ff 00 e0  0a 00 00 00  01 02"),
            Joined(DataEnd("fffee000", 8), {"Mis-encoded pixel data during load of DCM file\n"})},
        CutCase{"FileValue", Coder::Dynamic,
                MetaGroup("1.2.840.10008.1.2.1") + ExplicitHeader(0x0010, 0x0010, "PN", 8) +
                    Text("Doe"),
                DataEnd("00100010", 5)},
        CutCase{"GroupLengthOfUndefinedLength",
                Coder::Implicit,
                Hex("08 00 00 00  ff ff ff ff  fe ff dd e0  00 00 00 00"),
                {"Group length of undefined length during load of DCM file (in 00080000)\n"}}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.Name; });

// The VRs of the long form that never hold items.
const char* const ValueOnlyLongFormVRs[] = {"OD", "OF", "OL", "OV", "SV", "UC", "UR", "UV"};

// An undefined length under one of them is malformed, even with well-formed items behind it:
// reported with the tag, and the parse fails. The explicit coders in both byte orders and the
// dynamic one (a file's data set) refuse it alike.
TEST(LongForm, UndefinedLengthWithoutItemsFails) {
    for (const char* vr : ValueOnlyLongFormVRs) {
        for (Coder coder : {Coder::ExplicitLittle, Coder::ExplicitBig, Coder::Dynamic}) {
            const bool big = coder == Coder::ExplicitBig;
            SCOPED_TRACE(std::string(vr) + " coder " + std::to_string(int(coder)));
            // A complete item with one element and both delimiters. Nothing but the VR in front of
            // it can be the cause of the failure.
            const Bytes items = ItemHeader(0xE000, 0xFFFFFFFF, big) +
                                ExplicitElement(0x0008, 0x1150, "UI", Text("1"), big) +
                                ItemHeader(0xE00D, 0, big) + ItemHeader(0xE0DD, 0, big);
            const Bytes stream = ExplicitHeader(0x0009, 0x0010, vr, 0xFFFFFFFF, big) + items;
            DICOMDataObject object;
            ReportLog log;
            // The dynamic parser gets a meta group in front, so the refusal is tested in the data
            // set of a file. The other two get the bare stream in their own byte order.
            EXPECT_EQ(
                Parse(coder,
                      coder == Coder::Dynamic ? MetaGroup("1.2.840.10008.1.2.1") + stream : stream,
                      object),
                0);
            EXPECT_EQ(ReportLog::Messages(),
                      std::vector<std::string>{"Undefined length for a VR without items during "
                                               "load of DCM file (in 00090010)\n"});
            // The refused element is not stored, not even as an empty one.
            EXPECT_EQ(object.GetVR(0x0009, 0x0010), nullptr);
        }
    }
}

// A 32-bit length that runs past the data fails before anything of that size is allocated.
TEST(LongForm, LengthPastTheEndFails) {
    for (const char* vr : ValueOnlyLongFormVRs) {
        for (Coder coder : {Coder::ExplicitLittle, Coder::ExplicitBig, Coder::Dynamic}) {
            const bool big = coder == Coder::ExplicitBig;
            SCOPED_TRACE(std::string(vr) + " coder " + std::to_string(int(coder)));
            // 0xF0000000 differs from the undefined marker, so it is read as a real length of
            // which only 2 bytes exist.
            const Bytes stream = ExplicitHeader(0x0009, 0x0010, vr, 0xF0000000, big) + Hex("01 02");
            DICOMDataObject object;
            // Only keeps the reports out of the test output; their text is not compared here.
            testing::internal::CaptureStdout();
            EXPECT_EQ(
                Parse(coder,
                      coder == Coder::Dynamic ? MetaGroup("1.2.840.10008.1.2.1") + stream : stream,
                      object),
                0);
            testing::internal::GetCapturedStdout();
        }
    }
}

// Three top-level elements; a stream cut anywhere but between two of them fails.
TEST(Truncation, OnlyCutsBetweenElementsParse) {
    const Bytes first = ImplicitElement(0x0008, 0x0016, Text("1.2.3"));
    const Bytes second = ImplicitElement(0x0010, 0x0010, Text("Doe^Jane"));
    const Bytes third = ImplicitElement(0x0028, 0x0010, Hex("05 00"));
    const Bytes stream = first + second + third;
    // Taken from the encoded sizes, so that they include headers and padding. Offset 0 counts as a
    // boundary because empty input parses with 1.
    const std::vector<size_t> boundaries = {0, first.size(), first.size() + second.size(),
                                            stream.size()};
    // Runs up to and including the full size, so the uncut stream is checked along with the cuts.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        DICOMDataObject object;
        const bool boundary =
            std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
        testing::internal::CaptureStdout();
        EXPECT_EQ(Parse(Coder::Implicit, Bytes(stream.begin(), stream.begin() + cut), object),
                  boundary ? 1 : 0)
            << "cut at " << cut;
        testing::internal::GetCapturedStdout();
    }
}

// Sequences and items of undefined length, each level one sequence with one item.
Bytes NestedUndefined(int levels, bool explicitVR, bool big = false) {
    // What opens one level: a sequence header and an item header, 12 + 8 = 20 bytes with explicit
    // VR and 8 + 8 = 16 without.
    const Bytes open = (explicitVR ? ExplicitHeader(0x0040, 0xA730, "SQ", 0xFFFFFFFF, big)
                                   : ImplicitHeader(0x0040, 0xA730, 0xFFFFFFFF)) +
                       ItemHeader(0xE000, 0xFFFFFFFF, big);
    // The item delimiter comes before the sequence delimiter, since the item is the inner one.
    // These 8-byte headers have no VR, so explicit and implicit streams share them.
    const Bytes close = ItemHeader(0xE00D, 0, big) + ItemHeader(0xE0DD, 0, big);
    Bytes stream;
    stream.reserve(size_t(levels) * (open.size() + close.size()));
    // All levels are opened first and then closed. The closing bytes are the same at each level,
    // so no level needs to be tracked.
    for (int i = 0; i < levels; ++i)
        stream.insert(stream.end(), open.begin(), open.end());
    for (int i = 0; i < levels; ++i)
        stream.insert(stream.end(), close.begin(), close.end());
    return stream;
}

// Sequences and items of defined length, each level one sequence with one item, the innermost
// item empty.
Bytes NestedDefined(int levels) {
    std::vector<uint32_t> itemLengths(static_cast<size_t>(levels));
    uint32_t inner = 0; // the bytes of the sequence inside the current item
    // Works from the innermost level outwards, because the length of an item includes all that is
    // nested in it.
    for (int i = levels - 1; i >= 0; --i) {
        itemLengths[size_t(i)] = inner;
        // Adds the sequence header (12) and the item header (8) of this level. For two levels the
        // inner item gets 0 and the outer one 20. At 10000 levels the total is 200000, far within
        // 32 bits.
        inner = 12 + 8 + inner;
    }
    Bytes stream;
    // Written from the outside in. The sequence length is 8 more than that of its item, for the
    // item header, and defined lengths need no delimiters.
    for (uint32_t itemLength : itemLengths) {
        const Bytes level =
            ExplicitHeader(0x0040, 0xA730, "SQ", 8 + itemLength) + ItemHeader(0xE000, itemLength);
        stream.insert(stream.end(), level.begin(), level.end());
    }
    return stream;
}

// Follows the first item of (0040,A730) downwards and counts the items, not the object it starts
// from.
int Depth(DICOMObject& object) {
    int depth = 0;
    for (DICOMObject* level = &object; level;) {
        // The innermost item holds no such sequence. The loop ends there because Item then gives
        // null.
        level = Item(level->GetVR(0x0040, 0xA730), 0);
        if (level) ++depth;
    }
    return depth;
}

struct NestingCase : NamedRow {
    Coder Parser;
    Bytes Shallow;
    Bytes Deep;
};

class NestingTest : public ::testing::TestWithParam<NestingCase> {};

TEST_P(NestingTest, ShallowParsesAndTenThousandLevelsFailCleanly) {
    DICOMDataObject shallow;
    // ASSERT rather than EXPECT, since the depth of an object that failed to parse would say
    // nothing.
    ASSERT_EQ(Parse(GetParam().Parser, GetParam().Shallow, shallow), 1);
    EXPECT_EQ(Depth(shallow), 60);
    DICOMDataObject deep;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Parse(GetParam().Parser, GetParam().Deep, deep), 0);
    // The exact text shows that there is a single report: the 128 levels already open add none of
    // their own while the parse fails.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DICOM ERROR Sequences nested deeper than 128 levels during load of DCM file\n");
}

// 60 levels lie below the limit of 128 and 10000 far above it. The dynamic rows have no meta
// group; their explicit little endian streams fit the syntax that Parse starts with.
// DefinedLengths shows that the limit does not depend on how sequences are delimited.
INSTANTIATE_TEST_SUITE_P(
    Cases, NestingTest,
    ::testing::Values(NestingCase{"Implicit", Coder::Implicit, NestedUndefined(60, false),
                                  NestedUndefined(10000, false)},
                      NestingCase{"ExplicitLittle", Coder::ExplicitLittle,
                                  NestedUndefined(60, true), NestedUndefined(10000, true)},
                      NestingCase{"ExplicitBig", Coder::ExplicitBig,
                                  NestedUndefined(60, true, true),
                                  NestedUndefined(10000, true, true)},
                      NestingCase{"Dynamic", Coder::Dynamic, NestedUndefined(60, true),
                                  NestedUndefined(10000, true)},
                      NestingCase{"DefinedLengths", Coder::ExplicitLittle, NestedDefined(60),
                                  NestedDefined(10000)}),
    [](const ::testing::TestParamInfo<NestingCase>& info) { return info.param.Name; });

class LargeFileTest : public TemporaryFiles {};

TEST_F(LargeFileTest, LengthBeyondTheFileIsRefusedBeforeAllocating) {
    // A file as the loader expects it: 128 bytes of preamble, "DICM", the meta group, then a
    // header that promises 0xF0000000 bytes with only 64 behind it.
    const Bytes file = Bytes(128, 0) + Text("DICM") + MetaGroup("1.2.840.10008.1.2.1") +
                       ExplicitHeader(0x7FE0, 0x0010, "OW", 0xF0000000) + Bytes(64, 1);
    PDU_Service service;
    ReportLog log;
    EXPECT_EQ(service.LoadDICOMFile(Write(file).c_str()), nullptr);
    // The 64 bytes present are taken off the declared length, which leaves 4026531776 missing.
    EXPECT_EQ(ReportLog::Messages(), DataEnd("7fe00010", 0xF0000000 - 64));
}

TEST_F(LargeFileTest, ValueSpanningManyReadsArrivesWhole) {
    Bytes value(300000);
    for (size_t i = 0; i < value.size(); ++i)
        value[i] = uint8_t(i % 253);
    // The pattern repeats after 253 bytes, which does not divide a power of two, so blocks of such
    // a size that were lost, repeated or swapped would show in the comparison.
    const Bytes file = Bytes(128, 0) + Text("DICM") + MetaGroup("1.2.840.10008.1.2.1") +
                       ExplicitElement(0x7FE0, 0x0010, "OW", value);
    PDU_Service service;
    // The loaded object belongs to the caller; the unique_ptr deletes it even if the ASSERT below
    // leaves the test early.
    std::unique_ptr<DICOMDataObject> object(service.LoadDICOMFile(Write(file).c_str()));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Value(object->GetVR(0x7FE0, 0x0010)), value);
}

} // namespace
