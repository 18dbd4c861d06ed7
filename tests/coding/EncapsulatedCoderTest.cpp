// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include "CodingTestSupport.h"
#include "support/NamedRow.h"

namespace {

// A pixel data fragment as it stands in the stream: the 8-byte item header (FFFE,E000), then
// length bytes that run 1, 8, 15 and so on modulo 256. big swaps just the header; the value bytes
// are the same in both byte orders.
Bytes Fragment(uint32_t length, bool big = false) {
    Bytes data(length);
    for (uint32_t i = 0; i < length; ++i)
        data[i] = uint8_t(i * 7 + 1);
    return ItemHeader(0xE000, length, big) + data;
}

// (7FE0,0010) OB of undefined length, explicit VR.
Bytes PixelDataHeader(bool big = false) {
    return ExplicitHeader(0x7FE0, 0x0010, "OB", 0xFFFFFFFF, big);
}

// One length per item of the pixel data. An item without an (FFFE,E000) element gives 0xFFFFFFFF,
// so that it shows up as a mismatch in the compared list instead of a null dereference.
std::vector<uint32_t> FragmentLengths(const VR* pixelData) {
    std::vector<uint32_t> lengths;
    for (uint32_t i = 0; i < ItemCount(pixelData); ++i) {
        const VR* fragment = Item(pixelData, i)->GetVR(0xFFFE, 0xE000);
        lengths.push_back(fragment ? fragment->Length : 0xFFFFFFFF);
    }
    return lengths;
}

struct RoundTripCase : NamedRow {
    bool Big;
};

class EncapsulatedRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(EncapsulatedRoundTripTest, FragmentsComeBackByteForByte) {
    const bool big = GetParam().Big;
    // The empty first fragment stands where an offset table goes, and must come back as an item of
    // its own rather than be dropped.
    const Bytes stream = PixelDataHeader(big) + Fragment(0, big) + Fragment(1000, big) +
                         Fragment(2000, big) + ItemHeader(0xE0DD, 0, big);
    PDU_Service service;
    DICOMDataObject object;
    auto input = Input(stream);
    ASSERT_EQ(ExplicitParse(service, *input, &object, big), 1);
    const VR* pixelData = object.GetVR(0x7FE0, 0x0010);
    EXPECT_EQ(FragmentLengths(pixelData), (std::vector<uint32_t>{0, 1000, 2000}));
    // Built with a little endian header even in the big endian case, which makes no difference:
    // the first 8 bytes are cut off and the value is what gets compared.
    const Bytes second = Fragment(1000);
    EXPECT_EQ(Value(Item(pixelData, 1)->GetVR(0xFFFE, 0xE000)),
              Bytes(second.begin() + 8, second.end()));
    ScriptedBuffer out;
    ExplicitEncode(service, &object, out, big);
    EXPECT_EQ(out.Take(), stream);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, EncapsulatedRoundTripTest,
                         ::testing::Values(RoundTripCase{"Little", false},
                                           RoundTripCase{"Big", true}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                             return info.param.Name;
                         });

TEST(EncapsulatedParse, OddFragmentIsPaddedAndReported) {
    // A fragment takes exactly its odd length from the stream; the pad is added in memory.
    PDU_Service service;
    DICOMDataObject object;
    // The delimiter follows directly behind byte 999, so a parser that took a pad byte from the
    // stream would lose its first byte and misread the rest.
    auto input = Input(PixelDataHeader() + Fragment(999) + ItemHeader(0xE0DD, 0));
    ReportLog log;
    ASSERT_EQ(service.ExplicitLittle_Parse(*input, &object), 1);
    EXPECT_EQ(ReportLog::Messages(),
              (std::vector<std::string>{"Odd VR length: 000003e7; attempted to fix\n",
                                        "In image data: fffee000\n"}));
    const VR* fragment = Item(object.GetVR(0x7FE0, 0x0010), 0)->GetVR(0xFFFE, 0xE000);
    ASSERT_EQ(fragment->Length, 1000u);
    EXPECT_EQ(static_cast<const uint8_t*>(fragment->Data)[999], 0);
    ScriptedBuffer out;
    service.ExplicitLittle_Encode(&object, out);
    Bytes written = out.Take();
    // Bytes 0 to 11 are the OB header (tag, VR, two reserved bytes, 32-bit length), so the item
    // header lies at 12 to 19. It carries the padded length of 1000, not the 999 that was read.
    EXPECT_EQ(Bytes(written.begin() + 12, written.begin() + 20), ItemHeader(0xE000, 1000));
}

TEST(EncapsulatedParse, ItemDelimiterBetweenFragmentsIsSkipped) {
    const Bytes stream = PixelDataHeader() + Fragment(4) + ItemHeader(0xE00D, 0) + Fragment(6) +
                         ItemHeader(0xE0DD, 0);
    PDU_Service service;
    DICOMDataObject object;
    auto input = Input(stream);
    ASSERT_EQ(service.ExplicitLittle_Parse(*input, &object), 1);
    EXPECT_EQ(FragmentLengths(object.GetVR(0x7FE0, 0x0010)), (std::vector<uint32_t>{4, 6}));
}

TEST(EncapsulatedParse, MissingDelimiterFails) {
    PDU_Service service;
    DICOMDataObject object;
    auto input = Input(PixelDataHeader() + Fragment(4));
    testing::internal::CaptureStdout();
    EXPECT_EQ(service.ExplicitLittle_Parse(*input, &object), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DICOM ERROR Mis-encoded pixel data during load of DCM file\n");
    // The failed parse leaves the pixel data in the object with the fragment read so far.
    EXPECT_EQ(FragmentLengths(object.GetVR(0x7FE0, 0x0010)), (std::vector<uint32_t>{4}));
}

TEST(EncapsulatedEncode, WritesOnlyTheFragmentOfEachItem) {
    PDU_Service service;
    Array<DICOMObject*> sequence;
    auto* item = new DICOMDataObject;
    item->Push(new VR(0xFFFE, 0xE000, 2, 1));
    static_cast<uint8_t*>(item->GetVR(0xFFFE, 0xE000)->Data)[0] = 0xAA;
    static_cast<uint8_t*>(item->GetVR(0xFFFE, 0xE000)->Data)[1] = 0xBB;
    sequence.Add(item);
    sequence.Add(new DICOMDataObject); // no fragment: nothing written
    auto* more = new DICOMDataObject;  // an element after its fragment stays in the item
    more->Push(new VR(0xFFFE, 0xE000, 0, 1));
    more->Push(new VR(0xFFFE, 0xE001, 0, 1));
    sequence.Add(more);
    ScriptedBuffer out;
    // The array goes in directly, without the pixel data element around it, so the output starts
    // at the first item header and ends with the sequence delimiter.
    EXPECT_EQ(service.Encapsulated_Encode(&sequence, out), 1);
    EXPECT_EQ(out.Take(), Hex("fe ff 00 e0  02 00 00 00  aa bb  fe ff 00 e0  00 00 00 00"
                              "fe ff dd e0  00 00 00 00"));
    // The items emptied are deleted as they are written; the one that keeps an element stays.
    ASSERT_EQ(sequence.Count, 1u);
    EXPECT_EQ(*sequence.Get(0), more);
    // (FFFE,E000) was taken out while writing, so the pop yields the element behind it. The popped
    // element and the item now belong to the test, which deletes both.
    VR* left = more->Pop();
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->Element, 0xE001);
    delete left;
    delete more;
}

} // namespace
