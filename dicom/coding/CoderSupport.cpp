// SPDX-License-Identifier: MIT
#include "dicom/coding/CoderSupport.h"

#include <cstdlib>
#include <new>

#include "dicom/coding/SwapValueByteOrder.h"
#include "dicom/coding/SyntaxDetection.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/LargeBlock.h"
#include "dicom/object/ReportError.h"

namespace coding {

bool ReadU16(Buffer& buffer, uint16_t& value) {
    unsigned char b[2];
    if (!buffer.Read(b, 2)) return false;
    value = Assemble16(b, buffer.InputByteOrder);
    return true;
}

bool ReadU32(Buffer& buffer, uint32_t& value) {
    unsigned char b[4];
    if (!buffer.Read(b, 4)) return false;
    value = Assemble32(b, buffer.InputByteOrder);
    return true;
}

bool ReadExplicitLength(Buffer& buffer, const VR& vr, uint32_t& length) {
    const uint32_t tag = TagValue(vr.Group, vr.Element);
    if (!IsLongForm(vr.TypeCode)) {
        uint16_t shortLength;
        if (!ReadU16(buffer, shortLength)) return CutInHeader(buffer, tag, 6, 8);
        length = shortLength;
        return true;
    }
    unsigned char reserved[2];
    if (!buffer.Read(reserved, 2)) return CutInHeader(buffer, tag, 6, 12);
    if (!ReadU32(buffer, length)) return CutInHeader(buffer, tag, 8, 12);
    if (length != UndefinedLength || MayHoldItems(vr.TypeCode)) return true;
    ReportError(2, "Undefined length for a VR without items during load of DCM file (in %08x)\n",
                TagValue(vr.Group, vr.Element));
    return false;
}

bool ReportDataEnd(uint32_t tag, uint64_t missing) {
    ReportError(2, "Data ended inside %08x during load of DCM file\n", tag);
    ReportError(2, "Missing bytes = %u\n", uint32_t(missing));
    return false;
}

namespace {

// The bytes of a header not there: those before the field, and those of the field that came,
// stay short of its size.
uint32_t MissingHeaderBytes(const Buffer& buffer, uint32_t offset, uint32_t headerSize) {
    const uint32_t present = offset + buffer.InputCount;
    return present < headerSize ? headerSize - present : 1;
}

} // namespace

bool CutInHeader(Buffer& buffer, uint32_t tag, uint32_t offset, uint32_t headerSize) {
    return ReportDataEnd(tag, MissingHeaderBytes(buffer, offset, headerSize));
}

bool CutInTag(Buffer& buffer, const ParseLevel& level, uint32_t offset) {
    ReportError(2, "Data ended in the element after %08x during load of DCM file\n",
                TagValue(level.LastGroup, level.LastElement));
    ReportError(2, "Missing bytes = %u\n", MissingHeaderBytes(buffer, offset, 8));
    return false;
}

uint64_t MissingBytes(Buffer& buffer, uint64_t needed) {
    const uint64_t available = buffer.Available();
    return needed > available ? needed - available : 0;
}

bool ParseLevel::GroupInOrder(uint16_t group, const char* message) const {
    if (group >= LastGroup) return true;
    return !ReportError(2, message, TagValue(LastGroup, LastElement));
}

void ParseLevel::EnterGroup(uint16_t group) {
    if (group == LastGroup) return;
    LastGroup = group;
    LastElement = 0;
    GroupLength = UndefinedLength;
}

bool ParseLevel::ElementInOrder(uint16_t element, const char* message) {
    if (element < LastElement && ReportError(2, message, TagValue(LastGroup, LastElement)))
        return false;
    LastElement = element;
    return true;
}

bool ParseLevel::LengthAcceptable(uint32_t length, uint16_t group, uint16_t element,
                                  const char* message) const {
    if (length <= GroupLength && !(length & 1)) return true;
    int taken = ReportError(2, message, TagValue(group, element));
    ReportError(2, "Length = %d\n", length);
    if (length > GroupLength) ReportError(2, "Group Length = %u\n", GroupLength);
    if (taken && length > 0xFFFF && GroupLength != 0) return false;
    ReportError(2, "Continuing parsing", 0);
    return true;
}

namespace {

// Makes block, length bytes from std::malloc's family or a MappedBlock, the value vr owns in
// place of its own (given back with LargeBlock::Release, as VR does).
void GiveValue(VR& vr, void* block, uint32_t length) {
    vr.Reallocate(0);
    vr.Data = block;
    vr.Length = length;
}

// Gives vr a block of size bytes rounded up to even, as VR::Reallocate does (which also reports
// a shortage); a large block comes from LargeBlock. Either is freed with std::free or
// LargeBlock::Release.
bool AllocateValue(VR& vr, uint32_t size) {
    if (size < LargeBlock::LargeSize || size == UndefinedLength) return vr.Reallocate(size);
    const uint32_t length = size + (size & 1);
    void* block = LargeBlock::Allocate(length);
    if (!block) return vr.Reallocate(size);
    GiveValue(vr, block, length);
    return true;
}

// Gives vr a value of length bytes rounded up to even: a block the input takes whole when take
// gives one, otherwise a block of its own read from the input. False when the bytes (reported)
// or the storage are missing.
template <class Take> bool ReadValueWith(Buffer& buffer, VR& vr, uint32_t length, Take take) {
    const uint64_t even = uint64_t(length) + (length & 1);
    if (!buffer.Holds(even))
        return ReportDataEnd(TagValue(vr.Group, vr.Element), MissingValueBytes(buffer, length));
    if (length && even <= UINT32_MAX) {
        if (void* block = take(uint32_t(even))) {
            GiveValue(vr, block, uint32_t(even));
            return true;
        }
    }
    if (!AllocateValue(vr, length)) return false;
    return vr.Length == 0 || buffer.ReadInto(vr.Data, vr.Length);
}

} // namespace

// A large value of a file stays in the file's pages, mapped; a value that was gathered into a
// chunk of its own becomes the element's value as it is.
bool ReadValue(Buffer& buffer, VR& vr, uint32_t length) {
    return ReadValueWith(buffer, vr, length, [&buffer](uint32_t n) { return buffer.TakeBlock(n); });
}

std::unique_ptr<MemoryBuffer> ReadNestedBlock(Buffer& buffer, VR& vr, uint32_t length) {
    // The MemoryBuffer frees the block with std::free: never a mapped one.
    if (!ReadValueWith(buffer, vr, length,
                       [&buffer](uint32_t n) { return buffer.TakeFrontBlock(n); }))
        return nullptr;
    std::unique_ptr<MemoryBuffer> block(
        new (std::nothrow) MemoryBuffer(vr.Data, vr.Length, 1, buffer.InputByteOrder));
    if (!block) {
        ReportVRShortage(sizeof(MemoryBuffer));
        return nullptr;
    }
    vr.Data = nullptr;
    vr.Length = 0;
    return block;
}

uint32_t GroupLengthValue(const VR& vr, int32_t byteOrder) {
    if (vr.Length < 4 || !vr.Data) return UndefinedLength;
    return Assemble32(vr.Data, byteOrder);
}

void WriteItemHeader(Buffer& buffer, ElementTag tag, uint32_t length) {
    buffer.Write16(tag.Group);
    buffer.Write16(tag.Element);
    buffer.Write32(length);
}

void WriteBytes(Buffer& buffer, const void* data, uint32_t n) {
    static const unsigned char zeros[256] = {};
    if (n == 0) return;
    if (data) {
        buffer.Write(data, n);
        return;
    }
    // A length without storage (it could not be had) still gets its bytes, so that the
    // elements behind it stay where their headers say.
    while (n > 0) {
        uint32_t piece = n < sizeof zeros ? n : uint32_t(sizeof zeros);
        buffer.Write(zeros, piece);
        n -= piece;
    }
}

namespace {

// From this size on, a value the VR owns becomes an outgoing chunk of its own.
constexpr uint32_t HandOverSize = 64u << 10;

} // namespace

void WriteValueBytes(Buffer& buffer, VR& vr) {
    if (vr.Length < HandOverSize || !vr.Data || !vr.OwnsData) {
        WriteBytes(buffer, vr.Data, vr.Length);
        return;
    }
    void* const block = vr.Data;
    const uint32_t length = vr.Length;
    vr.Data = nullptr;
    vr.Length = 0;
    buffer.WriteBlock(block, length);
}

void WriteValue(Buffer& buffer, VR& vr) {
    const unsigned char pad = 0;
    const bool odd = vr.Length & 1;
    WriteValueBytes(buffer, vr);
    if (odd) buffer.Write(&pad, 1);
}

namespace {

// The tag of the sequence whose items are parsed into object: its last element.
uint32_t SequenceTag(const DICOMObject* object) {
    const VR* sequence = object->LastVR();
    return sequence ? TagValue(sequence->Group, sequence->Element) : 0;
}

// The data ended inside an item of the object's last element.
bool ReportItemEnd(const DICOMObject* object, uint64_t missing) {
    ReportDataEnd(TagValue(DataSetTag::Item), missing);
    ReportError(2, "In sequence %08x\n", SequenceTag(object));
    return false;
}

// Parses a level of undefined length, an item or a sequence's items, with parse; the level
// must end by its delimiter, not by the end of the data. Each level of undefined length still
// open then misses its 8 bytes of delimiter.
bool ParseDelimited(PDU_Service& service, Parser parse, Buffer& buffer, DICOMObject* object,
                    int32_t& endedByDelimiter, uint32_t& missing) {
    ++service.OpenDelimitedLevels;
    const bool parsed = (service.*parse)(buffer, object);
    missing = 8 * uint32_t(service.OpenDelimitedLevels);
    --service.OpenDelimitedLevels;
    endedByDelimiter = service.EndedByDelimiter;
    return parsed;
}

// Parses one item into a new object and attaches it to the object's last element; one of
// undefined length up to its item delimiter.
bool ParseIntoItem(PDU_Service& service, Parser parse, Buffer& buffer, DICOMObject* object,
                   bool delimited) {
    std::unique_ptr<DICOMObject> item = NewItem();
    if (!item) return false;
    int32_t endedByDelimiter = 1;
    uint32_t missing = 0;
    if (delimited ? !ParseDelimited(service, parse, buffer, item.get(), endedByDelimiter, missing)
                  : !(service.*parse)(buffer, item.get()))
        return false;
    if (!AttachItem(object, std::move(item))) return false;
    return endedByDelimiter || ReportItemEnd(object, missing);
}

} // namespace

ItemStep ParseItem(PDU_Service& service, Parser parse, Buffer& buffer, DICOMObject* object,
                   std::unique_ptr<VR> vr, uint32_t length, const ParseLevel& level,
                   const char* lengthMessage) {
    const uint16_t element = vr->Element;
    if (IsDelimiter(element)) return ItemStep::EndOfLevel;
    if (length == UndefinedLength) {
        vr.reset();
        return ParseIntoItem(service, parse, buffer, object, true) ? ItemStep::Next
                                                                   : ItemStep::Fail;
    }
    if (!level.LengthAcceptable(length, DataSetTag::ItemGroup, element, lengthMessage))
        return ItemStep::Fail;
    if (element != DataSetTag::Item.Element) {
        ReportError(2, "Sequence parse error during load of DCM file (after %08x)\n",
                    TagValue(DataSetTag::ItemGroup, element));
        return ItemStep::Fail;
    }
    if (const uint64_t missing = MissingValueBytes(buffer, length)) {
        ReportItemEnd(object, missing);
        return ItemStep::Fail;
    }
    std::unique_ptr<MemoryBuffer> block = ReadNestedBlock(buffer, *vr, length);
    if (!block) return ItemStep::Fail;
    vr.reset();
    return ParseIntoItem(service, parse, *block, object, false) ? ItemStep::Next : ItemStep::Fail;
}

bool ParseUndefinedLength(PDU_Service& service, Parser parse, Buffer& buffer, DICOMObject* object,
                          std::unique_ptr<VR> vr) {
    const uint32_t tag = TagValue(vr->Group, vr->Element);
    // A group length always has its four bytes.
    if (vr->Element == 0x0000) {
        ReportError(2, "Group length of undefined length during load of DCM file (in %08x)\n", tag);
        return false;
    }
    const bool pixelData = IsPixelData(vr->Group, vr->Element);
    vr->Length = 0;
    if (!PushVR(object, std::move(vr))) return false;
    if (pixelData) return service.Encapsulated_Parse(buffer, object);
    int32_t endedByDelimiter;
    uint32_t missing;
    if (!ParseDelimited(service, parse, buffer, object, endedByDelimiter, missing)) return false;
    return endedByDelimiter || ReportDataEnd(tag, missing);
}

namespace {

// Whether the items ahead, those of a UN of undefined length, are coded explicit VR in the
// stream's byte order. An empty sequence or first item shows nothing and counts as implicit.
bool HoldsExplicitItems(Buffer& buffer) {
    unsigned char head[14];
    const uint32_t count = buffer.Peek(head, sizeof head);
    if (buffer.InputByteOrder != LittleEndian)
        return count >= 2 && BigEndian16(head) == DataSetTag::ItemGroup;
    return count == sizeof head && LittleEndian16(head) == DataSetTag::ItemGroup &&
           LittleEndian16(head + 2) == DataSetTag::Item.Element && IsVRLetters(head[12], head[13]);
}

} // namespace

bool ParseExplicitUndefinedLength(PDU_Service& service, Buffer& buffer, DICOMObject* object,
                                  std::unique_ptr<VR> vr) {
    const Parser explicitParse = &PDU_Service::Explicit_ParseRaw;
    if (vr->TypeCode != TypeCode::UN || IsPixelData(vr->Group, vr->Element))
        return ParseUndefinedLength(service, explicitParse, buffer, object, std::move(vr));
    vr->TypeCode = TypeCode::SQ;
    if (HoldsExplicitItems(buffer))
        return ParseUndefinedLength(service, explicitParse, buffer, object, std::move(vr));
    const int32_t order = buffer.InputByteOrder;
    buffer.InputByteOrder = LittleEndian;
    const bool parsed =
        ParseUndefinedLength(service, &PDU_Service::Implicit_Parse, buffer, object, std::move(vr));
    buffer.InputByteOrder = order;
    return parsed;
}

bool ParseDefinedSequence(PDU_Service& service, Parser parse, Buffer& buffer, DICOMObject* object,
                          std::unique_ptr<VR> vr, uint32_t length) {
    std::unique_ptr<MemoryBuffer> block = ReadNestedBlock(buffer, *vr, length);
    if (!block || !PushVR(object, std::move(vr))) return false;
    return (service.*parse)(*block, object);
}

bool ParseValue(Buffer& buffer, DICOMObject* object, std::unique_ptr<VR> vr, uint32_t length,
                ParseLevel& level, const char* lengthMessage, bool swap, int32_t groupLengthOrder) {
    if (length > 0) {
        if (lengthMessage && !level.LengthAcceptable(length, vr->Group, vr->Element, lengthMessage))
            return false;
        if (!ReadValue(buffer, *vr, length)) return false;
        if (swap) SwapValueByteOrder(vr.get());
        if (vr->Element == 0x0000) level.GroupLength = GroupLengthValue(*vr, groupLengthOrder);
    }
    return PushVR(object, std::move(vr));
}

void EncodeSequence(PDU_Service& service, Encoder encode, VR& vr, Buffer& buffer) {
    if (IsPixelData(vr.Group, vr.Element)) {
        service.Encapsulated_Encode(vr.Sequence, buffer);
        return;
    }
    for (uint32_t i = 0; i < vr.Sequence->Count; ++i) {
        WriteItemHeader(buffer, DataSetTag::Item, UndefinedLength);
        (service.*encode)(*vr.Sequence->Get(i), buffer);
        WriteItemHeader(buffer, DataSetTag::ItemDelimiter, 0);
    }
    WriteItemHeader(buffer, DataSetTag::SequenceDelimiter, 0);
}

uint16_t ExplicitTypeCode(PDU_Service& service, VR& vr) {
    if (vr.TypeCode == 0 && service.Dictionary) service.Dictionary->AssignType(&vr);
    // Read without a type code: fragments of encapsulated pixel data are OB, other items a
    // sequence's.
    if (vr.TypeCode == 0 && vr.Sequence)
        return IsPixelData(vr.Group, vr.Element) ? TypeCode::OB : TypeCode::SQ;
    uint16_t code = vr.TypeCode ? vr.TypeCode : TypeCode::UN;
    if (MayHoldItems(code)) return code;
    if (vr.Sequence) return TypeCode::SQ;
    if (IsLongForm(code)) return code;
    if (uint64_t(vr.Length) + (vr.Length & 1) > 0xFFFF) return TypeCode::UN;
    return code;
}

void WriteExplicitHeader(Buffer& buffer, const VR& vr, uint16_t typeCode, uint32_t length) {
    const unsigned char letters[2] = {uint8_t(typeCode >> 8), uint8_t(typeCode & 0xFF)};
    buffer.Write16(vr.Group);
    buffer.Write16(vr.Element);
    buffer.Write(letters, 2);
    if (!IsLongForm(typeCode)) {
        buffer.Write16(uint16_t(length));
        return;
    }
    buffer.Write16(0);
    buffer.Write32(vr.Sequence ? UndefinedLength : length);
}

std::unique_ptr<VR> NewVR(uint16_t group, uint16_t element) {
    std::unique_ptr<VR> vr(new (std::nothrow) VR(group, element, 0, nullptr, 1));
    if (!vr) ReportVRShortage(sizeof(VR));
    return vr;
}

bool PushVR(DICOMObject* object, std::unique_ptr<VR> vr) {
    if (!object->Push(vr.get())) {
        // A parse pushes outside read-outs: only memory for the element's place lacks.
        ReportVRShortage(sizeof(VR*));
        return false;
    }
    vr.release();
    return true;
}

std::unique_ptr<DICOMObject> NewItem() {
    std::unique_ptr<DICOMObject> item(new (std::nothrow) DICOMDataObject);
    if (!item) ReportVRShortage(sizeof(DICOMDataObject));
    return item;
}

bool AttachItem(DICOMObject* object, std::unique_ptr<DICOMObject> item) {
    if (!object->PushItem(item.get())) {
        ReportVRShortage(sizeof(DICOMObject*));
        return false;
    }
    item.release();
    return true;
}

bool NestingLevel::Allowed() const {
    if (Depth <= MaxNestingDepth) return true;
    ReportError(2, "Sequences nested deeper than %d levels during load of DCM file\n",
                MaxNestingDepth);
    return false;
}

} // namespace coding
