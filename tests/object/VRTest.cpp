// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <pthread.h>
#include <string>

#include "ObjectTestSupport.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/ReportError.h"
#include "dicom/object/VR.h"

// Checks who owns and frees a VR's value bytes and sequence items, through its constructors,
// Reallocate and the destruction of nested objects. The sequence tests hang CountedItem objects
// below an object, destroy or replace them, and read the static counter Deleted, which the
// VRSequenceTest fixture zeroes before each test. The ReportCapture fixture points the global
// ErrorHandler at a function that stores the report in static fields.
int CountedItem::Deleted = 0;

namespace {

struct AllocatingCase {
    uint32_t Requested;
    int Allocate;
    uint32_t Length;
    bool HasData;
};

// A failing case reads as its row.
void PrintTo(const AllocatingCase& row, std::ostream* out) {
    *out << row.Requested << (row.Allocate ? " bytes, allocated" : " bytes, not allocated");
}

class AllocatingConstructorTest : public ::testing::TestWithParam<AllocatingCase> {};

TEST_P(AllocatingConstructorTest, RoundsTheLengthAndAllocatesOnRequest) {
    const AllocatingCase& c = GetParam();
    VR vr(0x0010, 0x0010, c.Requested, c.Allocate);
    EXPECT_EQ(vr.Length, c.Length);
    EXPECT_EQ(vr.Data != nullptr, c.HasData);
    // Holds for the rows without data too: ownership is set even when nothing was allocated.
    EXPECT_EQ(vr.OwnsData, 1);
    EXPECT_EQ(vr.Sequence, nullptr);
    EXPECT_EQ(vr.TypeCode, 0);
    // An odd request gets one padding byte: 3 becomes Length 4, and byte 3 must be 0. The bytes
    // before it are not checked.
    if (vr.Data && (c.Requested & 1)) {
        EXPECT_EQ(static_cast<uint8_t*>(vr.Data)[vr.Length - 1], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, AllocatingConstructorTest,
                         ::testing::Values(AllocatingCase{3, 1, 4, true},
                                           AllocatingCase{1, 1, 2, true},
                                           AllocatingCase{4, 1, 4, true},
                                           AllocatingCase{0, 1, 0, false},
                                           AllocatingCase{3, 0, 4, false},
                                           // The undefined length cannot be rounded up.
                                           AllocatingCase{0xFFFFFFFF, 1, 0xFFFFFFFF, false}));

TEST(VRTest, AdoptingConstructorKeepsWhatItIsGiven) {
    char text[] = "1.2.840.10008.1.1";
    // Unlike the allocating constructor, this one keeps the odd length 17 and the very pointer.
    // With OwnsData 0 the VR must not free the array, which lives on the stack.
    VR borrowed(0x0000, 0x0002, 17, text, 0);
    EXPECT_EQ(borrowed.Length, 17u);
    EXPECT_EQ(borrowed.Data, text);
    EXPECT_EQ(borrowed.OwnsData, 0);
    EXPECT_EQ(borrowed.Sequence, nullptr);
    EXPECT_EQ(borrowed.TypeCode, 0);
    EXPECT_EQ(borrowed.HeapKey(), 0x00000002u);
    // The group fills the high 16 bits and the element the low 16, so 7FE0 and 0010 give
    // 0x7FE00010.
    EXPECT_EQ(VR(0x7FE0, 0x0010, 0, nullptr, 1).HeapKey(), 0x7FE00010u);
}

class VRSequenceTest : public ::testing::Test {
protected:
    void SetUp() override { CountedItem::Deleted = 0; }

    // Pushes vr before its items, because PushItem names no target sequence. A failed ASSERT here
    // returns from this helper only; the calling test goes on.
    static void AttachItems(DICOMObject& object, VR* vr, int items) {
        ASSERT_EQ(object.Push(vr), 1);
        for (int i = 0; i < items; ++i)
            ASSERT_EQ(object.PushItem(new CountedItem), 1);
    }
};

TEST_F(VRSequenceTest, ReallocateDeletesTheItemsAndRoundsTheSize) {
    DICOMDataObject object;
    VR* vr = new VR(0x0008, 0x1115, 0, 0);
    AttachItems(object, vr, 3);
    // Turns the sequence element into one with plain value bytes, 5 rounded up to 6. The object
    // still owns vr.
    ASSERT_EQ(vr->Reallocate(5), 1);
    EXPECT_EQ(CountedItem::Deleted, 3);
    EXPECT_EQ(vr->Sequence, nullptr);
    EXPECT_EQ(vr->Length, 6u);
    EXPECT_NE(vr->Data, nullptr);
    EXPECT_EQ(vr->OwnsData, 1);
}

TEST(VRTest, ReallocateNeverFreesBorrowedBytes) {
    char text[] = "ORIGINAL";
    VR vr(0x0010, 0x0010, 8, text, 0);
    // The VR lets go of the borrowed pointer and takes a buffer of its own, so OwnsData goes from
    // 0 to 1 while text stays as it was.
    ASSERT_EQ(vr.Reallocate(3), 1);
    EXPECT_EQ(vr.Length, 4u);
    EXPECT_NE(vr.Data, text);
    EXPECT_EQ(vr.OwnsData, 1);
    EXPECT_EQ(std::string(text), "ORIGINAL");
}

TEST(VRTest, ReallocateToZeroLeavesNoData) {
    VR vr(0x0010, 0x0010, 6, 1);
    EXPECT_EQ(vr.Reallocate(0), 1);
    EXPECT_EQ(vr.Length, 0u);
    EXPECT_EQ(vr.Data, nullptr);
}

class ReportCapture : public ::testing::Test {
protected:
    // These are static because ErrorHandler is a plain function pointer, so Capture has no fixture
    // object to write to.
    static std::string Format;
    static uint32_t Value;
    static int Level;

    static int Capture(int level, const char* format, uint32_t value) {
        Level = level;
        Format = format;
        Value = value;
        return 1;
    }

    void SetUp() override {
        Format.clear();
        ErrorHandler = Capture;
    }
    // The handler is global; left in place, it would go on catching reports from later tests.
    void TearDown() override { ErrorHandler = nullptr; }
};

std::string ReportCapture::Format;
uint32_t ReportCapture::Value = 0;
int ReportCapture::Level = 0;

TEST_F(ReportCapture, ReallocateToTheUndefinedLengthFailsAndSaysSo) {
    VR vr(0x0010, 0x0010, 6, 1);
    EXPECT_EQ(vr.Reallocate(0xFFFFFFFF), 0);
    // The old 6 bytes are given up although the call fails, and Length drops to 0 with them, so
    // the two still agree.
    EXPECT_EQ(vr.Data, nullptr);
    EXPECT_EQ(vr.Length, 0u);
    EXPECT_EQ(Level, 1);
    EXPECT_EQ(Format, "VR:ReAlloc out of memory allocating %d bytes\n");
    EXPECT_EQ(Value, 0xFFFFFFFFu);
}

TEST_F(VRSequenceTest, DestroyingDeletesItemsAtEveryLevel) {
    DICOMDataObject top;
    VR* outer = new VR(0x0040, 0xA730, 0, 0);
    ASSERT_EQ(top.Push(outer), 1);
    for (int i = 0; i < 3; ++i) {
        CountedItem* item = new CountedItem;
        ASSERT_EQ(item->Push(ZeroVR(0x0008, 0x0100, 4)), 1);
        AttachItems(*item, new VR(0x0040, 0xA730, 0, 0), 2);
        ASSERT_EQ(top.PushItem(item), 1);
    }
    top.Reset();
    // Three items in the outer sequence and two inside each of them: 3 + 6 = 9.
    EXPECT_EQ(CountedItem::Deleted, 3 + 3 * 2);
}

TEST_F(VRSequenceTest, ItemsBeingReadOutAreDeletedWithTheirSequence) {
    // After one pop the nested sequence waits in a group not yet begun, after three it is in the
    // group being delivered.
    for (int pops : {1, 3}) {
        SCOPED_TRACE(pops);
        CountedItem::Deleted = 0;
        DICOMDataObject owner;
        ASSERT_EQ(owner.Push(new VR(0x0040, 0xA730, 0, 0)), 1);
        CountedItem* item = new CountedItem;
        ASSERT_EQ(item->Push(ZeroVR(0x0008, 0x0100, 2)), 1);
        AttachItems(*item, new VR(0x0040, 0xA730, 0, 0), 1);
        ASSERT_EQ(owner.PushItem(item), 1);
        for (int i = 0; i < pops; ++i)
            delete item->Pop();
        owner.Reset();
        // The item and the one nested in it, each deleted exactly once, however many elements were
        // popped before.
        EXPECT_EQ(CountedItem::Deleted, 2);
    }
}

// Deletion that recursed once per level would need over 100000 bytes of stack even at one byte a
// level, more than the 32 KiB the test's thread gets.
const int DeepNesting = 100000;

// Builds items nested DeepNesting levels deep, each level a sequence element holding one item.
DICOMDataObject* NestedObject() {
    DICOMDataObject* inner = new CountedItem;
    inner->Push(ZeroVR(0x0008, 0x0100, 2));
    for (int level = 0; level < DeepNesting; ++level) {
        // The outermost object is not counted. The innermost item and the DeepNesting - 1 made
        // here add up to DeepNesting deletions.
        DICOMDataObject* outer = level + 1 < DeepNesting ? new CountedItem : new DICOMDataObject;
        outer->Push(new VR(0x0040, 0xA730, 0, 0));
        outer->PushItem(inner);
        inner = outer;
    }
    return inner;
}

void* DeleteObject(void* object) {
    delete static_cast<DICOMObject*>(object);
    return nullptr;
}

TEST_F(VRSequenceTest, DeepNestingIsDeletedOnASmallStack) {
    DICOMDataObject* object = NestedObject();
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 32 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, DeleteObject, object), 0);
    pthread_attr_destroy(&attributes);
    // Deleted is a plain int incremented by the other thread, so it may be read only after the
    // join.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    EXPECT_EQ(CountedItem::Deleted, DeepNesting);
}

} // namespace
