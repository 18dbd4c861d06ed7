// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <utility>
#include <vector>

#include "ObjectTestSupport.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/VR.h"
#include "support/NamedRow.h"

namespace {

using Tag = std::pair<uint16_t, uint16_t>;

// Pops everything, checking each group length element, and gives the tags in order.
std::vector<Tag> PopTags(DICOMObject& object) {
    // Pop hands each element over to the caller, so it is deleted here once its tag is noted. The
    // loop runs until Pop gives null, which also brings the object back to its filling state.
    std::vector<Tag> tags;
    while (VR* vr = object.Pop()) {
        if (vr->Element == 0x0000) {
            // The object makes these elements itself while it is read out, so they must bring
            // their own 4-byte value. EXPECT is used because gtest's ASSERT macros return without
            // a value and so don't compile in a function that returns a vector.
            EXPECT_EQ(vr->Length, 4u);
            EXPECT_NE(vr->Data, nullptr);
            EXPECT_EQ(vr->TypeCode, 0x554C);
            EXPECT_EQ(vr->OwnsData, 1);
        }
        tags.emplace_back(vr->Group, vr->Element);
        delete vr;
    }
    return tags;
}

// Popped also lists one (group,0000) element ahead of each group, though the test pushes none that
// survive: the object adds them.
struct OrderCase : NamedRow {
    std::vector<Tag> Pushed;
    std::vector<Tag> Popped;
};

class PopOrderTest : public ::testing::TestWithParam<OrderCase> {};

// A successful Push gives the element to the object, so nothing is deleted here on that side;
// PopTags deletes what comes out. Afterwards the object is no longer popping, and a further Pop
// still gives null.
TEST_P(PopOrderTest, GroupsAndElementsComeOutAscending) {
    DICOMDataObject object;
    for (const Tag& tag : GetParam().Pushed)
        ASSERT_EQ(object.Push(ZeroVR(tag.first, tag.second, 2)), 1);
    EXPECT_EQ(PopTags(object), GetParam().Popped);
    EXPECT_EQ(object.Popping(), 0);
    EXPECT_EQ(object.Pop(), nullptr);
}

// The row names become parts of test names, so they must be unique and hold only letters, digits
// and underscores. In the row GroupLengthsAreDropped the pushed (0000,0000) leaves no trace at
// all: a dropped group length doesn't bring its group into being, so only group 0008 comes out.
INSTANTIATE_TEST_SUITE_P(
    Orders, PopOrderTest,
    ::testing::Values(
        OrderCase{"TwoGroups",
                  {{0x0010, 0x0020}, {0x0008, 0x0018}, {0x0010, 0x0010}, {0x0008, 0x0016}},
                  {{0x0008, 0x0000},
                   {0x0008, 0x0016},
                   {0x0008, 0x0018},
                   {0x0010, 0x0000},
                   {0x0010, 0x0010},
                   {0x0010, 0x0020}}},
        OrderCase{"DuplicatesBothComeOut",
                  {{0x0008, 0x0018}, {0x0008, 0x0018}, {0x0008, 0x0016}},
                  {{0x0008, 0x0000}, {0x0008, 0x0016}, {0x0008, 0x0018}, {0x0008, 0x0018}}},
        OrderCase{"GroupLengthsAreDropped",
                  {{0x0008, 0x0000}, {0x0000, 0x0000}, {0x0008, 0x0016}},
                  {{0x0008, 0x0000}, {0x0008, 0x0016}}},
        OrderCase{"ManyGroupsDescending",
                  {{0x7FE0, 0x0010},
                   {0x0028, 0x0010},
                   {0x0020, 0x000D},
                   {0x0010, 0x0010},
                   {0x0008, 0x0060},
                   {0x0002, 0x0010}},
                  {{0x0002, 0x0000},
                   {0x0002, 0x0010},
                   {0x0008, 0x0000},
                   {0x0008, 0x0060},
                   {0x0010, 0x0000},
                   {0x0010, 0x0010},
                   {0x0020, 0x0000},
                   {0x0020, 0x000D},
                   {0x0028, 0x0000},
                   {0x0028, 0x0010},
                   {0x7FE0, 0x0000},
                   {0x7FE0, 0x0010}}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.Name; });

// Elements with equal tags are not kept in push order. The heap holds x, y, z; taking x moves the
// last one, z, to the root, and as y is equal and not smaller, z stays there. So z comes out
// before y.
TEST(DICOMObjectTest, EqualTagsComeOutInTheHeapsOrder) {
    DICOMDataObject object;
    VR* x = ZeroVR(0x0008, 0x0018, 2);
    VR* y = ZeroVR(0x0008, 0x0018, 2);
    VR* z = ZeroVR(0x0008, 0x0018, 2);
    for (VR* vr : {x, y, z})
        ASSERT_EQ(object.Push(vr), 1);
    std::vector<VR*> popped;
    while (VR* vr = object.Pop())
        popped.push_back(vr);
    // Three pushed elements and the group length, which takes index 0.
    ASSERT_EQ(popped.size(), 4u);
    EXPECT_EQ(popped[1], x);
    EXPECT_EQ(popped[2], z);
    EXPECT_EQ(popped[3], y);
    for (VR* vr : popped)
        delete vr;
}

struct DuplicateCase : NamedRow {
    std::vector<Tag> Pushed;
    Tag Sought;
    // An index into Pushed, counting elements of other groups too: in OtherGroupsDoNotCount the
    // second (0008,0016) is push 6, although it is only the fourth of its group.
    size_t Found; // the push that GetVR finds
};

class DuplicateTest : public ::testing::TestWithParam<DuplicateCase> {};

// The test compares pointers, since the tags alone could not tell duplicates apart. Traced for
// LaterPushAboveTheFirst: after 0016, 0030, 0005 the heap is 0005, 0030, 0016; the second 0016
// goes below 0030 and swaps with it, giving 0005, 0016 (second), 0016 (first), 0030. Searching
// from the root meets the second one first, which is push 3.
TEST_P(DuplicateTest, GetVRFindsTheFirstInTheGroupsHeap) {
    DICOMDataObject object;
    std::vector<VR*> pushed;
    for (const Tag& tag : GetParam().Pushed) {
        pushed.push_back(ZeroVR(tag.first, tag.second, 2));
        ASSERT_EQ(object.Push(pushed.back()), 1);
    }
    EXPECT_EQ(object.GetVR(GetParam().Sought.first, GetParam().Sought.second),
              pushed[GetParam().Found]);
}

// A heap of the group's elements, filled in push order: in the second case (0008,0005) rises to
// the root and moves the first (0008,0016) below the second.
INSTANTIATE_TEST_SUITE_P(
    EqualTags, DuplicateTest,
    ::testing::Values(
        DuplicateCase{
            "FirstPushedAtTheRoot", {{0x0008, 0x0016}, {0x0008, 0x0016}}, {0x0008, 0x0016}, 0},
        DuplicateCase{"LaterPushAboveTheFirst",
                      {{0x0008, 0x0016}, {0x0008, 0x0030}, {0x0008, 0x0005}, {0x0008, 0x0016}},
                      {0x0008, 0x0016},
                      3},
        DuplicateCase{"OtherGroupsDoNotCount",
                      {{0x0008, 0x0016},
                       {0x0010, 0x0010},
                       {0x0008, 0x0030},
                       {0x0002, 0x0010},
                       {0x0008, 0x0005},
                       {0x0010, 0x0010},
                       {0x0008, 0x0016}},
                      {0x0008, 0x0016},
                      6},
        DuplicateCase{"FirstOfThreeStaysAboveLaterOnes",
                      {{0x0008, 0x0016}, {0x0008, 0x0030}, {0x0008, 0x0016}, {0x0008, 0x0016}},
                      {0x0008, 0x0016},
                      0}),
    [](const ::testing::TestParamInfo<DuplicateCase>& info) { return info.param.Name; });

struct LengthCase : NamedRow {
    std::vector<uint32_t> ValueLengths; // elements (0000,0001), (0000,0002), ... in that order
    // The bytes of the group's elements that follow the group length element, headers included;
    // the group length element's own 12 bytes are not part of it.
    uint32_t GroupLength;
};

class GroupLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(GroupLengthTest, PopComputesTheGroupLength) {
    DICOMCommandObject command;
    uint16_t element = 0;
    // The element number is raised before use, so the first is 0001. Element 0000 would be taken
    // as a group length and dropped.
    for (uint32_t length : GetParam().ValueLengths)
        ASSERT_EQ(command.Push(ZeroVR(0x0000, ++element, length)), 1);
    // Length already counts the group length element before Pop has made it: 8 bytes of header and
    // 4 of value.
    EXPECT_EQ(command.Length, int32_t(12 + GetParam().GroupLength));
    VR* groupLength = command.Pop();
    ASSERT_NE(groupLength, nullptr);
    EXPECT_EQ(ValueAsUINT32(*groupLength), GetParam().GroupLength);
    delete groupLength;
    // Only the group length has been popped, so the rest still belongs to the object and is
    // deleted here.
    command.Reset();
}

// The echo request: an odd 17-byte affected SOP class UID and three 2-byte numbers.
const uint32_t EchoCommandGroupLength = 56;

// Each element counts 8 bytes of header and its value rounded up to even. For EchoRequest that is
// 8 + 18 for the 17-byte value and 3 * (8 + 2) for the numbers, 56 in all.
INSTANTIATE_TEST_SUITE_P(
    Commands, GroupLengthTest,
    ::testing::Values(LengthCase{"EchoRequest", {17, 2, 2, 2}, EchoCommandGroupLength},
                      LengthCase{"OddLengthsCountPadded", {1, 3}, 10 + 12},
                      LengthCase{"EmptyValues", {0, 0}, 16},
                      LengthCase{"UndefinedLengthCountsAsEmpty", {0xFFFFFFFF}, 8}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return info.param.Name; });

TEST(DICOMObjectTest, PushedGroupLengthIsReplacedByTheComputedOne) {
    DICOMDataObject object;
    VR* stale = ZeroVR(0x0008, 0x0000, 4);
    // A value that differs from the right one, so that passing it through would show.
    static_cast<uint8_t*>(stale->Data)[0] = 99;
    EXPECT_EQ(object.Push(stale), 1); // deleted at once: LeakSanitizer would see it otherwise
    ASSERT_EQ(object.Push(ZeroVR(0x0008, 0x0016, 2)), 1);
    VR* groupLength = object.Pop();
    ASSERT_NE(groupLength, nullptr);
    // The header of (0008,0016), 8 bytes, and its value of 2; the dropped element adds nothing.
    EXPECT_EQ(ValueAsUINT32(*groupLength), 10u);
    delete groupLength;
    object.Reset();
}

// Push changes the length in the element itself. The pointer may still be read afterwards because
// the object holds the element until it goes out of scope.
TEST(DICOMObjectTest, UndefinedLengthIsPushedAsZero) {
    DICOMDataObject object;
    VR* vr = new VR(0x0008, 0x1115, 0xFFFFFFFF, 0);
    ASSERT_EQ(object.Push(vr), 1);
    EXPECT_EQ(vr->Length, 0u);
}

// A Pop that finds nothing must not switch the object to reading out, or the Push that follows
// would be refused.
TEST(DICOMObjectTest, EmptyObjectPopsNothingAndStaysFilling) {
    DICOMDataObject object;
    EXPECT_EQ(object.Pop(), nullptr);
    EXPECT_EQ(object.Popping(), 0);
    VR* vr = ZeroVR(0x0010, 0x0010, 2);
    EXPECT_EQ(object.Push(vr), 1);
    EXPECT_EQ(object.GetVR(0x0010, 0x0010), vr);
}

TEST(DICOMObjectTest, ReadOutRefusesPushesAndHidesElements) {
    DICOMDataObject object;
    ASSERT_EQ(object.Push(ZeroVR(0x0008, 0x0016, 2)), 1);
    ASSERT_EQ(object.Push(ZeroVR(0x0010, 0x0010, 2)), 1);
    // One Pop is enough to start the read-out. It takes just the group length of 0008, so both
    // pushed elements are still inside when GetVR gives null below.
    delete object.Pop();
    EXPECT_EQ(object.Popping(), 1);
    EXPECT_EQ(object.GetVR(0x0010, 0x0010), nullptr);
    // On the stack on purpose: a refused element stays with the caller, and the object must not
    // delete it. The same goes for the item below.
    VR refused(0x0010, 0x0020, 2, 1);
    EXPECT_EQ(object.Push(&refused), 0);
    DICOMDataObject item;
    EXPECT_EQ(object.PushItem(&item), 0);
    // Destroying the object half read out deletes the rest.
}

TEST(DICOMObjectTest, CompleteReadOutLeavesTheObjectReadyForFilling) {
    DICOMDataObject object;
    ASSERT_EQ(object.Push(ZeroVR(0x0008, 0x0016, 2)), 1);
    // The pushed element and its group length. As PopTags goes on until null, the object is empty
    // and filling again, with its length back at 0.
    EXPECT_EQ(PopTags(object).size(), 2u);
    EXPECT_EQ(object.LastVR(), nullptr);
    EXPECT_EQ(object.Length, 0);
    VR* vr = ZeroVR(0x0008, 0x0016, 2);
    ASSERT_EQ(object.Push(vr), 1);
    EXPECT_EQ(object.GetVR(0x0008, 0x0016), vr);
    // Two ways to be absent: first an element missing from a group that is there, then a group
    // that isn't there.
    EXPECT_EQ(object.GetVR(0x0008, 0x0018), nullptr);
    EXPECT_EQ(object.GetVR(0x0010, 0x0016), nullptr);
}

TEST(DICOMObjectTest, ResetDeletesEverythingAndForgetsTheLastPush) {
    DICOMDataObject object;
    ASSERT_EQ(object.Push(ZeroVR(0x0008, 0x0016, 2)), 1);
    ASSERT_EQ(object.Push(ZeroVR(0x0010, 0x0010, 2)), 1);
    EXPECT_EQ(object.Reset(), 1);
    EXPECT_EQ(object.Popping(), 0);
    EXPECT_EQ(object.LastVR(), nullptr);
    EXPECT_EQ(object.Pop(), nullptr);
    // With the last push forgotten there is no element to attach to, so the item is refused and
    // stays on the stack. If Reset left the old pointer behind, PushItem would write to a deleted
    // element.
    DICOMDataObject item;
    EXPECT_EQ(object.PushItem(&item), 0);
}

struct UINT16Case : NamedRow {
    std::vector<uint8_t> Bytes;
    uint16_t Expected;
};

class GetUINT16Test : public ::testing::TestWithParam<UINT16Case> {};

// The first byte is the low one: 0x30, 0x80 gives 0x8030. A single byte is read as the low byte
// with a high byte of zero, and nothing past the value's length may be read.
TEST_P(GetUINT16Test, ReadsLittleEndian) {
    DICOMCommandObject command;
    ASSERT_EQ(command.Push(ValueVR(0x0000, 0x0100, GetParam().Bytes)), 1);
    EXPECT_EQ(command.GetUINT16(0x0000, 0x0100), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, GetUINT16Test,
    ::testing::Values(UINT16Case{"TwoBytes", {0x01, 0x02}, 0x0201},
                      UINT16Case{"OneByte", {0x07}, 7},
                      UINT16Case{"LongerValueUsesTheFirstTwo", {0x30, 0x80, 0xFF, 0xFF}, 0x8030},
                      UINT16Case{"Empty", {}, 0}),
    [](const ::testing::TestParamInfo<UINT16Case>& info) { return info.param.Name; });

// Zero stands for three cases that the caller can't tell apart: a length of 2 with no data behind
// it, a missing element in a group that is there, and a missing group.
TEST(DICOMObjectTest, GetUINT16OfAnAbsentOrDatalessElementIsZero) {
    DICOMCommandObject command;
    ASSERT_EQ(command.Push(new VR(0x0000, 0x0100, 2, 0)), 1);
    EXPECT_EQ(command.GetUINT16(0x0000, 0x0100), 0);
    EXPECT_EQ(command.GetUINT16(0x0000, 0x0110), 0);
    EXPECT_EQ(command.GetUINT16(0x0002, 0x0100), 0);
}

class PushItemTest : public ::testing::Test {
protected:
    // The count is static and outlives each test, so it has to start from zero for the exact
    // comparison to hold.
    void SetUp() override { CountedItem::Deleted = 0; }
};

TEST_F(PushItemTest, WithoutAnElementTheItemStaysWithTheCaller) {
    DICOMDataObject object;
    CountedItem item;
    EXPECT_EQ(object.PushItem(&item), 0);
    EXPECT_EQ(object.PushItem(nullptr), 0);
}

TEST_F(PushItemTest, ItemsAttachInOrderToTheLastElementAndCountInTheLengths) {
    DICOMDataObject object;
    ASSERT_EQ(object.Push(ZeroVR(0x0008, 0x0016, 2)), 1);
    // Pushed last, so it is the element that PushItem attaches to, and not (0008,0016).
    VR* sequence = new VR(0x0008, 0x1115, 0, 0);
    ASSERT_EQ(object.Push(sequence), 1);
    std::vector<DICOMObject*> items;
    for (int i = 0; i < 3; ++i) {
        DICOMObject* item = new CountedItem;
        ASSERT_EQ(item->Push(ZeroVR(0x0008, 0x1150, 4)), 1); // item length 12 + 12
        // From here the object owns the item through the sequence element; the pointers kept in
        // items serve only for comparison. The item is filled beforehand, so its length is known
        // when it is counted.
        ASSERT_EQ(object.PushItem(item), 1);
        items.push_back(item);
    }
    ASSERT_NE(sequence->Sequence, nullptr);
    ASSERT_EQ(sequence->Sequence->Count, 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(*sequence->Sequence->Get(i), items[i]);
    // (0008,0016) 10, (0008,1115) 8, its delimiters 16, each item 24 + 16.
    const uint32_t groupLength = 10 + 8 + 16 + 3 * (24 + 16);
    // With the numbers put in, the group length is 154 and the whole object 166.
    EXPECT_EQ(object.Length, int32_t(12 + groupLength));
    VR* popped = object.Pop();
    ASSERT_NE(popped, nullptr);
    EXPECT_EQ(ValueAsUINT32(*popped), groupLength);
    delete popped;
    object.Reset();
    // Deleting the sequence element deletes its items too, each of them once.
    EXPECT_EQ(CountedItem::Deleted, 3);
}

TEST(DICOMObjectTest, GroupsPushedOutOfOrderAreCountedOnce) {
    // More elements than are looked through one by one: the groups present are kept aside.
    DICOMDataObject object;
    const uint16_t groups = 150;
    // The first round brings in every group from the highest down, and the second meets each one
    // again. A group not recognised the second time would add another 12 bytes to Length for its
    // group length.
    for (int round = 0; round < 2; ++round)
        for (uint16_t g = groups; g > 0; --g)
            ASSERT_EQ(object.Push(ZeroVR(uint16_t(2 * g), uint16_t(round + 1), 2)), 1);
    // For each group 12 bytes of group length element and two elements of 8 + 2: 150 * 32 = 4800.
    EXPECT_EQ(object.Length, int32_t(groups * (12 + 2 * 10)));
    for (uint16_t g = 1; g <= groups; ++g) {
        VR* groupLength = object.Pop();
        ASSERT_NE(groupLength, nullptr);
        EXPECT_EQ(groupLength->Group, 2 * g);
        EXPECT_EQ(ValueAsUINT32(*groupLength), 20u);
        delete groupLength;
        for (uint16_t element = 1; element <= 2; ++element) {
            VR* vr = object.Pop();
            ASSERT_NE(vr, nullptr);
            EXPECT_EQ(vr->Element, element);
            delete vr;
        }
    }
    EXPECT_EQ(object.Pop(), nullptr);
}

// Pushed in descending order, each element is smaller than all those before it and has to rise
// from the bottom of the heap to the root, the longest way there is. The elements have no value,
// so only the ordering is put to work.
TEST(DICOMObjectTest, LargeGroupsComeOutInOrder) {
    const uint16_t count = 20000;
    DICOMDataObject object;
    for (uint16_t element = count; element > 0; --element)
        ASSERT_EQ(object.Push(new VR(0x0009, element, 0, 0)), 1);
    // The group length comes first and is not part of the sequence checked below.
    delete object.Pop();
    for (uint16_t element = 1; element <= count; ++element) {
        VR* vr = object.Pop();
        ASSERT_NE(vr, nullptr);
        ASSERT_EQ(vr->Element, element);
        delete vr;
    }
    EXPECT_EQ(object.Pop(), nullptr);
}

} // namespace
