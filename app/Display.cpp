#include "app/Display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dicom/dictionary/RTC.h"
#include "dicom/object/ByteOrder.h"

namespace {

// The bytes of text shown at most, and the bytes that decide whether a value is text.
constexpr uint32_t TextShown = 64;
constexpr uint32_t TextTested = 16;

bool IsTextType(uint16_t typeCode) {
    switch (typeCode) {
    case TypeCodeOf('A', 'E'):
    case TypeCodeOf('A', 'S'):
    case TypeCodeOf('C', 'S'):
    case TypeCodeOf('D', 'A'):
    case TypeCodeOf('D', 'S'):
    case TypeCodeOf('D', 'T'):
    case TypeCodeOf('I', 'S'):
    case TypeCodeOf('L', 'O'):
    case TypeCodeOf('L', 'T'):
    case TypeCodeOf('P', 'N'):
    case TypeCodeOf('S', 'H'):
    case TypeCodeOf('S', 'T'):
    case TypeCodeOf('T', 'M'):
    case TypeCodeOf('U', 'I'):
        return true;
    default:
        return false;
    }
}

// The first bytes of the value in double quotes; the text ends early at a zero byte.
void PrintText(uint32_t length, const uint8_t* bytes) {
    char text[TextShown + 1] = {};
    std::memcpy(text, bytes, std::min(length, TextShown));
    std::printf("\"%s\"", text);
}

// Calls print for each unit of size bytes that lies wholly within the value, at most limit.
template <class Print>
void PrintUnits(uint32_t length, const uint8_t* bytes, uint32_t size, uint32_t limit, Print print) {
    uint32_t count = std::min(length / size, limit);
    for (uint32_t i = 0; i < count; ++i)
        print(bytes + i * size);
}

void PrintTag(const uint8_t* bytes) {
    std::printf("(%4.4x, %4.4x) ", LittleEndian16(bytes), LittleEndian16(bytes + 2));
}
void PrintHexByte(const uint8_t* bytes) {
    std::printf("%2.2x ", bytes[0]);
}
void PrintHexWord(const uint8_t* bytes) {
    std::printf("%4.4x ", LittleEndian16(bytes));
}
void PrintSigned16(const uint8_t* bytes) {
    std::printf("%d ", int16_t(LittleEndian16(bytes)));
}
void PrintUnsigned16(const uint8_t* bytes) {
    std::printf("%d ", LittleEndian16(bytes));
}
void PrintSigned32(const uint8_t* bytes) {
    std::printf("%ld", long(int32_t(LittleEndian32(bytes))));
}

// A value whose tag the dictionary does not know: a number when its length fits one, text
// when it looks like text, otherwise its first bytes in hexadecimal and as characters.
void PrintUnknown(uint32_t length, const uint8_t* bytes) {
    if (length == 2) {
        unsigned value = LittleEndian16(bytes);
        std::printf("(%d|%x)", int(value), value);
        return;
    }
    if (length == 4) {
        uint32_t value = LittleEndian32(bytes);
        std::printf("[%d|%x]", int32_t(value), unsigned(value));
        return;
    }
    if (IsPrintableText(length, bytes)) {
        PrintText(length, bytes);
        return;
    }
    for (uint32_t i = 0; i < std::min(length, TextTested); ++i)
        std::printf("%2.2x(%c)", bytes[i], bytes[i]);
}

void PrintIndent(int depth) {
    for (int i = 0; i < depth; ++i)
        std::fputc('\t', stdout);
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
    if (!data) {
        std::fputs("(null)", stdout);
        return 1;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (IsTextType(typeCode)) {
        PrintText(length, bytes);
        return 1;
    }
    switch (typeCode) {
    case 0:
        PrintUnknown(length, bytes);
        break;
    case TypeCodeOf('A', 'T'):
        PrintUnits(length, bytes, 4, 3, PrintTag);
        break;
    case TypeCodeOf('O', 'B'):
        PrintUnits(length, bytes, 1, 11, PrintHexByte);
        break;
    case TypeCodeOf('O', 'W'):
        PrintUnits(length, bytes, 2, 11, PrintHexWord);
        break;
    case TypeCodeOf('S', 'S'):
        PrintUnits(length, bytes, 2, 11, PrintSigned16);
        break;
    case TypeCodeOf('U', 'S'):
        PrintUnits(length, bytes, 2, 11, PrintUnsigned16);
        break;
    case TypeCodeOf('S', 'L'):
        PrintUnits(length, bytes, 4, 11, PrintSigned32);
        break;
    case TypeCodeOf('U', 'L'):
        PrintUnits(length, bytes, 4, 3, PrintSigned32);
        break;
    case TypeCodeOf('S', 'Q'):
        std::fputs("Sequence Item\n", stdout);
        break;
    default:
        break;
    }
    return 1;
}

int PrintElement(VR* vr) {
    char keyword[256];
    uint16_t typeCode = GlobalDictionary.Describe(vr->Group, vr->Element, keyword);
    if (typeCode)
        std::printf("(%4.4x, %4.4x, %02d, %c%c, %s) ", vr->Group, vr->Element, int(vr->Length),
                    typeCode >> 8, typeCode & 0xFF, keyword);
    else
        std::printf("(%4.4x, %4.4x, %02d, Type Unknown) ", vr->Group, vr->Element, int(vr->Length));
    PrintValue(vr->Length, vr->Data, typeCode);
    std::fputc('\n', stdout);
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
            PrintIndent(level.Depth);
            PrintElement(level.Element);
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
