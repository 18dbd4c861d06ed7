// SPDX-License-Identifier: MIT
#include "app/Display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/OutputLine.h"
#include "dicom/dictionary/RTC.h"
#include "dicom/object/ByteOrder.h"
#include "dicom/object/TypeCodes.h"
#include "dicom/object/VRTraits.h"

namespace {

// The bytes of text shown at most, and the bytes that decide whether a value is text.
constexpr uint32_t TextShown = 64;
constexpr uint32_t TextTested = 16;

// The first bytes of the value in double quotes; the text ends early at a zero byte.
void PrintText(OutputLine& line, uint32_t length, const uint8_t* bytes) {
    line.Char('"');
    for (uint32_t i = 0; i < std::min(length, TextShown) && bytes[i]; ++i)
        line.Char(char(bytes[i]));
    line.Char('"');
}

void PrintTag(OutputLine& line, const uint8_t* bytes) {
    line.Char('(')
        .Hex(LittleEndian16(bytes), 4)
        .Text(", ")
        .Hex(LittleEndian16(bytes + 2), 4)
        .Text(") ");
}
void PrintHexByte(OutputLine& line, const uint8_t* bytes) {
    line.Hex(bytes[0], 2).Char(' ');
}
void PrintHexWord(OutputLine& line, const uint8_t* bytes) {
    line.Hex(LittleEndian16(bytes), 4).Char(' ');
}
void PrintSigned16(OutputLine& line, const uint8_t* bytes) {
    line.Decimal(int16_t(LittleEndian16(bytes))).Char(' ');
}
void PrintUnsigned16(OutputLine& line, const uint8_t* bytes) {
    line.Decimal(LittleEndian16(bytes)).Char(' ');
}
void PrintSigned32(OutputLine& line, const uint8_t* bytes) {
    line.Decimal(int32_t(LittleEndian32(bytes)));
}

// How the values of a numeric or binary representation are shown: each unit of Size bytes
// that lies wholly within the value, at most Limit of them.
struct UnitForm {
    uint16_t Type;
    uint32_t Size;
    uint32_t Limit;
    void (*Print)(OutputLine& line, const uint8_t* bytes);
};

const UnitForm UnitForms[] = {
    {TypeCode::AT, 4, 3, PrintTag},         {TypeCode::OB, 1, 11, PrintHexByte},
    {TypeCode::OW, 2, 11, PrintHexWord},    {TypeCode::SS, 2, 11, PrintSigned16},
    {TypeCode::US, 2, 11, PrintUnsigned16}, {TypeCode::SL, 4, 11, PrintSigned32},
    {TypeCode::UL, 4, 3, PrintSigned32},
};

// The form of the type code; null when its values are not shown unit by unit.
const UnitForm* UnitFormOf(uint16_t typeCode) {
    for (const UnitForm& form : UnitForms)
        if (form.Type == typeCode) return &form;
    return nullptr;
}

void PrintUnits(OutputLine& line, uint32_t length, const uint8_t* bytes, const UnitForm& form) {
    const uint32_t count = std::min(length / form.Size, form.Limit);
    for (uint32_t i = 0; i < count; ++i)
        form.Print(line, bytes + i * form.Size);
}

// A value whose tag the dictionary does not know: a number when its length fits one, text
// when it looks like text, otherwise its first bytes in hexadecimal and as characters.
void PrintUnknown(OutputLine& line, uint32_t length, const uint8_t* bytes) {
    if (length == 2) {
        const unsigned value = LittleEndian16(bytes);
        line.Char('(').Decimal(value).Char('|').Hex(value, 1).Char(')');
        return;
    }
    if (length == 4) {
        const uint32_t value = LittleEndian32(bytes);
        line.Char('[').Decimal(int32_t(value)).Char('|').Hex(value, 1).Char(']');
        return;
    }
    if (IsPrintableText(length, bytes)) {
        PrintText(line, length, bytes);
        return;
    }
    for (uint32_t i = 0; i < std::min(length, TextTested); ++i)
        line.Hex(bytes[i], 2).Char('(').Char(char(bytes[i])).Char(')');
}

void PrintValue(OutputLine& line, uint32_t length, const void* data, uint16_t typeCode) {
    if (!data) {
        line.Text("(null)");
        return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (IsTextVR(typeCode)) {
        PrintText(line, length, bytes);
        return;
    }
    if (const UnitForm* form = UnitFormOf(typeCode)) {
        PrintUnits(line, length, bytes, *form);
        return;
    }
    if (typeCode == 0) PrintUnknown(line, length, bytes);
    if (typeCode == TypeCode::SQ) line.Text("Sequence Item\n");
}

// The line of one element, depth tabs in front.
void PrintElement(const VR* vr, int depth) {
    OutputLine line;
    for (int i = 0; i < depth; ++i)
        line.Char('\t');
    char keyword[256];
    const uint16_t typeCode = GlobalDictionary.Describe(vr->Group, vr->Element, keyword);
    line.Char('(').Hex(vr->Group, 4).Text(", ").Hex(vr->Element, 4).Text(", ");
    line.Decimal(int32_t(vr->Length), 2).Text(", ");
    if (typeCode)
        line.Char(char(typeCode >> 8)).Char(char(typeCode & 0xFF)).Text(", ").Text(keyword);
    else
        line.Text("Type Unknown");
    line.Text(") ");
    PrintValue(line, vr->Length, vr->Data, typeCode);
    line.Char('\n');
}

// One level of the tree listing: the object being read out and the element whose items are
// being listed, with the position of its next item.
struct Level {
    DICOMObject* Object;
    int Depth;
    VR* Element;
    uint32_t NextItem;
};

DICOMObject* NextItem(Level& level) {
    Array<DICOMObject*>* items = level.Element ? level.Element->Sequence : nullptr;
    if (!items || level.NextItem >= items->Count) return nullptr;
    return *items->Get(level.NextItem++);
}

// Puts an element back into the object it came from. Its items are attached again with
// PushItem, so that the group lengths that Pop computes count them as before (Push alone
// counts an element without its items).
void PutBack(DICOMObject* object, VR* vr) {
    Array<DICOMObject*>* items = vr->Sequence;
    if (!items || !items->Count) {
        if (!object->Push(vr)) delete vr;
        return;
    }
    vr->Sequence = nullptr;
    if (!object->Push(vr)) {
        vr->Sequence = items;
        delete vr;
        return;
    }
    for (uint32_t i = 0; i < items->Count; ++i)
        if (!object->PushItem(*items->Get(i))) delete *items->Get(i);
    delete items;
}

} // namespace

int PrintValue(uint32_t length, const void* data, uint16_t typeCode) {
    OutputLine line;
    PrintValue(line, length, data, typeCode);
    return 1;
}

int PrintElement(const VR* vr) {
    PrintElement(vr, 0);
    return 1;
}

int PrintObject(DICOMObject* object) {
    DICOMDataObject held;
    while (VR* vr = object->Pop()) {
        PrintElement(vr);
        if (!held.Push(vr)) delete vr;
    }
    object->Reset();
    while (VR* vr = held.Pop())
        PutBack(object, vr);
    return 1;
}

int PrintObjectTree(DICOMObject* object, int depth) {
    // An explicit stack of levels rather than recursion, so that however deeply a file nests
    // its sequences the listing needs no more than one small record per level.
    std::vector<Level> levels{{object, depth, nullptr, 0}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (DICOMObject* item = NextItem(level)) {
            std::fputs("> Start of Sequence\n", stdout);
            levels.push_back({item, level.Depth + 1, nullptr, 0});
            continue;
        }
        delete level.Element;
        level.Element = level.Object->Pop();
        level.NextItem = 0;
        if (level.Element) {
            PrintElement(level.Element, level.Depth);
            continue;
        }
        levels.pop_back();
        if (!levels.empty()) std::fputs("> End of Sequence\n", stdout);
    }
    return 1;
}

int IsPrintableText(uint32_t length, const void* data) {
    if (length == 0) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < std::min(length, TextTested); ++i)
        if (bytes[i] != 0 && (bytes[i] < 0x20 || bytes[i] > 0x7D)) return 0;
    return 1;
}
