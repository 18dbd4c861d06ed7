// SPDX-License-Identifier: MIT
// Parses and deletions while operator new refuses: a parse fails with the out-of-memory report,
// never with an exception; deleting objects allocates nothing at all.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodingTestSupport.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/ReportError.h"
#include "support/Bytes.h"
#include "support/ElementBytes.h"
#include "support/NamedRow.h"
#include "support/ScarceMemory.h"

namespace {

Bytes Repeat(const Bytes& unit, int count) {
    Bytes all;
    for (int i = 0; i < count; ++i)
        all = all + unit;
    return all;
}

struct ShapeCase : NamedRow {
    Bytes DataSet; // implicit VR little endian
};

const Bytes Item0 = ImplicitHeader(0xFFFE, 0xE000, 0);
const Bytes SequenceEnd = ImplicitHeader(0xFFFE, 0xE0DD, 0);

std::vector<ShapeCase> Shapes() {
    Bytes elements;
    for (uint16_t element = 1; element <= 40; ++element)
        elements = elements + ImplicitHeader(0x0009, element, 0);
    for (uint16_t element = 1; element <= 40; ++element)
        elements = elements + ImplicitHeader(0x0011, element, 2) + Le16(7);
    const Bytes nested =
        ImplicitHeader(0x0008, 0x1115, 0xFFFFFFFF) + ImplicitHeader(0xFFFE, 0xE000, 0xFFFFFFFF) +
        ImplicitHeader(0x0008, 0x1150, 0) + ImplicitHeader(0xFFFE, 0xE00D, 0) + SequenceEnd;
    return {
        {"EmptyFragments",
         ImplicitHeader(0x7FE0, 0x0010, 0xFFFFFFFF) + Repeat(Item0, 40) + SequenceEnd},
        {"EmptyItems",
         ImplicitHeader(0x0008, 0x1115, 0xFFFFFFFF) + Repeat(Item0, 40) + SequenceEnd},
        {"Elements", elements},
        {"NestedItems", ImplicitHeader(0x0008, 0x1140, 0xFFFFFFFF) +
                            Repeat(ImplicitHeader(0xFFFE, 0xE000, 0xFFFFFFFF) + nested +
                                       ImplicitHeader(0xFFFE, 0xE00D, 0),
                                   10) +
                            SequenceEnd},
    };
}

class ParseShortage : public ::testing::TestWithParam<ShapeCase> {};

// Whichever allocation fails first, the parse ends with 0 and the report; what it had parsed is
// deleted without any allocation. With enough allocations granted it succeeds.
TEST_P(ParseShortage, FailsWithTheReportWhereverMemoryRunsOut) {
    PDU_Service service;
    bool parsed = false;
    for (long granted = 0; !parsed && granted < 100000; ++granted) {
        auto input = Input(GetParam().DataSet);
        auto* object = new DICOMDataObject;
        int32_t result;
        int shortages;
        {
            Scarcity scarcity(granted);
            result = service.ImplicitLittle_Parse(*input, object);
            shortages = Shortages;
        }
        parsed = result == 1;
        if (!parsed) {
            EXPECT_GE(shortages, 1) << "granted " << granted;
        }
        Scarcity none(0);
        delete object;
    }
    EXPECT_TRUE(parsed);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ParseShortage, ::testing::ValuesIn(Shapes()),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) {
                             return info.param.Name;
                         });

// Items nested deeply, and wide, are deleted while no allocation at all is granted.
TEST(DeleteShortage, DeletingNestedItemsAllocatesNothing) {
    auto* top = new DICOMDataObject;
    DICOMObject* level = top;
    for (int depth = 0; depth < 2000; ++depth) {
        for (uint16_t element = 1; element <= 3; ++element)
            level->Push(new VR(0x0008, element, 0, nullptr, 1));
        level->Push(new VR(0x0040, 0xA730, 0, nullptr, 1));
        for (int i = 0; i < 3; ++i)
            level->PushItem(new DICOMDataObject);
        auto* next = new DICOMDataObject;
        level->PushItem(next);
        level = next;
    }
    Scarcity none(0);
    delete top;
}

} // namespace
