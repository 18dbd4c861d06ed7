// SPDX-License-Identifier: MIT
#include "dicom/object/VRTraits.h"

#include <algorithm>
#include <iterator>

#include "dicom/object/TypeCodes.h"

namespace {

// These names stand for the LongForm, MayHoldItems and Text columns, so that a row's adjacent
// flags can be told apart.
constexpr bool Long = true;
constexpr bool Short = false;
constexpr bool Items = true;
constexpr bool NoItems = false;
constexpr bool Text = true;
constexpr bool NotText = false;

// In ascending order of the code, for the binary search.
constexpr VRTraits Table[] = {
    {TypeCode::AE, Short, NoItems, 0, Text},    {TypeCode::AS, Short, NoItems, 0, Text},
    {TypeCode::AT, Short, NoItems, 2, NotText}, {TypeCode::CS, Short, NoItems, 0, Text},
    {TypeCode::DA, Short, NoItems, 0, Text},    {TypeCode::DS, Short, NoItems, 0, Text},
    {TypeCode::DT, Short, NoItems, 0, Text},    {TypeCode::FD, Short, NoItems, 8, NotText},
    {TypeCode::FL, Short, NoItems, 4, NotText}, {TypeCode::IS, Short, NoItems, 0, Text},
    {TypeCode::LO, Short, NoItems, 0, Text},    {TypeCode::LT, Short, NoItems, 0, Text},
    {TypeCode::OB, Long, Items, 0, NotText},    {TypeCode::OD, Long, NoItems, 8, NotText},
    {TypeCode::OF, Long, NoItems, 4, NotText},  {TypeCode::OL, Long, NoItems, 4, NotText},
    {TypeCode::OV, Long, NoItems, 8, NotText},  {TypeCode::OW, Long, Items, 2, NotText},
    {TypeCode::PN, Short, NoItems, 0, Text},    {TypeCode::SH, Short, NoItems, 0, Text},
    {TypeCode::SL, Short, NoItems, 4, NotText}, {TypeCode::SQ, Long, Items, 0, NotText},
    {TypeCode::SS, Short, NoItems, 2, NotText}, {TypeCode::ST, Short, NoItems, 0, Text},
    {TypeCode::SV, Long, NoItems, 8, NotText},  {TypeCode::TM, Short, NoItems, 0, Text},
    {TypeCode::UC, Long, NoItems, 0, NotText},  {TypeCode::UI, Short, NoItems, 0, Text},
    {TypeCode::UL, Short, NoItems, 4, NotText}, {TypeCode::UN, Long, Items, 0, NotText},
    {TypeCode::UR, Long, NoItems, 0, NotText},  {TypeCode::US, Short, NoItems, 2, NotText},
    {TypeCode::UT, Long, Items, 0, NotText},    {TypeCode::UV, Long, NoItems, 8, NotText},
};

// Equal neighbours fail as well, so a code entered twice is caught like one out of order.
constexpr bool Ascending() {
    for (size_t i = 1; i < std::size(Table); ++i)
        if (Table[i - 1].Code >= Table[i].Code) return false;
    return true;
}
static_assert(Ascending(), "the binary search needs the codes in ascending order");

} // namespace

const VRTraits* FindVRTraits(uint16_t typeCode) {
    // Finds the first row whose code is not below typeCode. For an unknown code that is the next
    // greater row or the end: 0 lands on AE.
    const VRTraits* row =
        std::lower_bound(std::begin(Table), std::end(Table), typeCode,
                         [](const VRTraits& entry, uint16_t code) { return entry.Code < code; });
    // The end must be ruled out before row is read: a code above UV, the last row, gets there. The
    // comparison then turns away a mere neighbour, such as AE for 0.
    return row != std::end(Table) && row->Code == typeCode ? row : nullptr;
}

bool IsLongForm(uint16_t typeCode) {
    const VRTraits* row = FindVRTraits(typeCode);
    return row && row->LongForm;
}

// Narrower than IsLongForm: OB gives true in both, OF only there.
bool MayHoldItems(uint16_t typeCode) {
    const VRTraits* row = FindVRTraits(typeCode);
    return row && row->MayHoldItems;
}

// With OW's unit of 2, bytes 01 02 03 04 swap to 02 01 04 03. A result of 0 does not tell an
// unknown code from a known one without numbers, such as OB.
uint32_t SwapUnit(uint16_t typeCode) {
    const VRTraits* row = FindVRTraits(typeCode);
    return row ? row->SwapUnit : 0;
}

// Answers from the table's column, not from the kind of value: UC, UR and UT hold characters too,
// yet give false.
bool IsTextVR(uint16_t typeCode) {
    const VRTraits* row = FindVRTraits(typeCode);
    return row && row->Text;
}
