// SPDX-License-Identifier: MIT
#include "dicom/object/ElementMakers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/Bytes.h"

namespace {

// (group, element) and value of each element read out, group lengths left out.
using Element = std::pair<std::pair<uint16_t, uint16_t>, Bytes>;

std::vector<Element> ReadOut(DICOMObject& object) {
    std::vector<Element> elements;
    while (VR* vr = object.Pop()) {
        const uint8_t* data = static_cast<const uint8_t*>(vr->Data);
        if (vr->Element != 0x0000)
            elements.push_back(
                {{vr->Group, vr->Element}, data ? Bytes(data, data + vr->Length) : Bytes()});
        delete vr;
    }
    return elements;
}

// The pushers copy the value (the caller's bytes may go away) into any group, padding only when
// asked; a length without data is refused.
TEST(ElementMakers, PushersCopyTheValueAndPadOddLengthsAsAsked) {
    DICOMDataObject object;
    char text[] = "ABC";
    ASSERT_TRUE(PushValue(object, 0x9999, 0x0300, text, 3));
    ASSERT_TRUE(PushPadded(object, 0x0010, 0x0010, text, 3, ' '));
    ASSERT_TRUE(PushPadded(object, 0x0010, 0x0020, text, 2, ' '));
    ASSERT_TRUE(PushUINT16(object, 0x0028, 0x0010, 0x0201));
    ASSERT_TRUE(PushValue(object, 0x0008, 0x0050, nullptr, 0));
    EXPECT_FALSE(PushValue(object, 0x0008, 0x0060, nullptr, 2));
    EXPECT_FALSE(PushPadded(object, 0x0008, 0x0070, nullptr, 2, 0));
    std::memset(text, 'X', 3);
    const std::vector<Element> expected = {
        {{0x0008, 0x0050}, {}},          {{0x0010, 0x0010}, Text("ABC ")},
        {{0x0010, 0x0020}, Text("AB")},  {{0x0028, 0x0010}, {0x01, 0x02}},
        {{0x9999, 0x0300}, Text("ABC")},
    };
    EXPECT_EQ(ReadOut(object), expected);
}

// A copied value keeps its odd length and has a zero byte behind it, so that it reads as text.
TEST(ElementMakers, CopiedValueKeepsItsLengthWithAZeroBehind) {
    VR* vr = NewCopiedVR(0x0002, 0x0010, "1.2.840.10008.1.2", 17);
    ASSERT_NE(vr, nullptr);
    EXPECT_EQ(vr->Length, 17u);
    EXPECT_EQ(vr->OwnsData, 1);
    EXPECT_STREQ(static_cast<const char*>(vr->Data), "1.2.840.10008.1.2");
    delete vr;
    EXPECT_EQ(NewCopiedVR(0x0002, 0x0010, nullptr, 1), nullptr);
    EXPECT_EQ(NewPaddedVR(0x0002, 0x0010, nullptr, 1, 0), nullptr);
}

} // namespace
