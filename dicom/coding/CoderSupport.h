// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

#include "dicom/buffer/Buffer.h"
#include "dicom/buffer/MemoryBuffer.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/DataSetTags.h"
#include "dicom/object/TypeCodes.h"
#include "dicom/object/VR.h"
#include "dicom/object/VRTraits.h"

class PDU_Service;

// What the implicit, explicit, dynamic and encapsulated coders share: tags,
// integer reads whose failure is seen, the order and length checks of one parse level, value
// reads that allocate only for bytes that are there, and the item and delimiter headers.
namespace coding {

// The deepest nesting of sequences and items a parse follows: each sequence and each item is one
// level. Deeper data is refused, so that the recursion stays far within any thread's stack.
constexpr int MaxNestingDepth = 128;

inline uint32_t TagValue(uint16_t group, uint16_t element) {
    return uint32_t(group) << 16 | element;
}
inline uint32_t TagValue(ElementTag tag) {
    return TagValue(tag.Group, tag.Element);
}

inline bool IsPixelData(uint16_t group, uint16_t element) {
    return IsTag(group, element, DataSetTag::PixelData);
}

// Whether an element of the item group is one of the two delimiters.
inline bool IsDelimiter(uint16_t element) {
    return element == DataSetTag::ItemDelimiter.Element ||
           element == DataSetTag::SequenceDelimiter.Element;
}

inline uint16_t SwapBytes(uint16_t value) {
    return uint16_t(value << 8 | value >> 8);
}

// 16- and 32-bit numbers in the buffer's input byte order; false when the bytes are not there.
bool ReadU16(Buffer& buffer, uint16_t& value);
bool ReadU32(Buffer& buffer, uint32_t& value);

// The length of an explicit VR header whose VR characters vr already holds: 16 bits for the
// short form; two reserved bytes and 32 bits for the long form. An undefined length under a
// code that cannot hold items is malformed: reported, and false. False too, after the report of
// CutInHeader, when the bytes are not there.
bool ReadExplicitLength(Buffer& buffer, const VR& vr, uint32_t& length);

// Where the data end inside an element, these report it: which element (its tag) and how many
// bytes are missing; each returns false.
//
// The value of the element or item tag, missing bytes short.
bool ReportDataEnd(uint32_t tag, uint64_t missing);
// The header of the element or item tag, cut offset bytes into its headerSize bytes while a
// field was read (whose bytes stay queued behind the end).
bool CutInHeader(Buffer& buffer, uint32_t tag, uint32_t offset, uint32_t headerSize);
// How many of the next needed bytes lie beyond the input's end; 0 when they are all there.
uint64_t MissingBytes(Buffer& buffer, uint64_t needed);
// The same for a value of length bytes and its pad to even.
inline uint64_t MissingValueBytes(Buffer& buffer, uint32_t length) {
    return MissingBytes(buffer, uint64_t(length) + (length & 1));
}

// The order and length bookkeeping of one parse level.
struct ParseLevel {
    uint16_t LastGroup = 0;
    uint16_t LastElement = 0;
    uint32_t GroupLength = UndefinedLength;

    // Reports a group below the last one; false when the parse stops (a handler took the report).
    bool GroupInOrder(uint16_t group, const char* message) const;
    // A new group starts its element order and group length afresh.
    void EnterGroup(uint16_t group);
    // Reports an element below the last one and notes the element; false when the parse stops.
    bool ElementInOrder(uint16_t element, const char* message);
    // The length report for a length above the group length or odd; false when the parse stops.
    bool LengthAcceptable(uint32_t length, uint16_t group, uint16_t element,
                          const char* message) const;
};

// A header cut in its tag, offset bytes into it (see CutInHeader): the element after the
// level's last one, whose header would have at least 8 bytes.
bool CutInTag(Buffer& buffer, const ParseLevel& level, uint32_t offset);

// Gives vr a value of length bytes rounded up to even, read from the buffer. Nothing is allocated
// when the buffer cannot supply them. False when the bytes (reported by ReportDataEnd) or the
// storage are missing.
bool ReadValue(Buffer& buffer, VR& vr, uint32_t length);

// The value of a defined-length sequence or item as a MemoryBuffer that owns it, reading in the
// buffer's input byte order; vr keeps no value. Null when the bytes or the storage are missing.
std::unique_ptr<MemoryBuffer> ReadNestedBlock(Buffer& buffer, VR& vr, uint32_t length);

// The first four value bytes as a group length in the given byte order; undefined (no limit)
// when the value is shorter.
uint32_t GroupLengthValue(const VR& vr, int32_t byteOrder);

// The header of an item or delimiter (tag of group FFFE).
void WriteItemHeader(Buffer& buffer, ElementTag tag, uint32_t length);
// n bytes of data, or n zero bytes when there is no data.
void WriteBytes(Buffer& buffer, const void* data, uint32_t n);
// The value bytes as stored (n zero bytes when there is no data). A large value the VR owns is
// handed over to the buffer instead of copied: the VR gives it up and keeps no value.
void WriteValueBytes(Buffer& buffer, VR& vr);
// The value bytes as WriteValueBytes writes them and, after an odd length, one 0x00.
void WriteValue(Buffer& buffer, VR& vr);

// The parser or encoder that handles the levels below the current one.
using Parser = int32_t (PDU_Service::*)(Buffer&, DICOMObject*);
using Encoder = int32_t (PDU_Service::*)(DICOMObject*, Buffer&);

// What the parse of an item or delimiter header means for the level that read it.
enum class ItemStep { Next, EndOfLevel, Fail };

// An element of group FFFE whose header has been read: a delimiter ends the level; an item is
// parsed with parse, from the same buffer for an undefined length (up to its delimiter, which
// must be there) or from its own block for a defined one, and attached to the object's last
// element. An item that runs past the data is reported with the sequence it belongs to.
ItemStep ParseItem(PDU_Service& service, Parser parse, Buffer& buffer, DICOMObject* object,
                   std::unique_ptr<VR> vr, uint32_t length, const ParseLevel& level,
                   const char* lengthMessage);

// An element of undefined length: pushed, then its items are parsed from the same buffer into
// the same object, up to its sequence delimiter, which must be there (encapsulated pixel data
// for (7FE0,0010)). False on failure, and for a group length element, which cannot have an
// undefined length.
bool ParseUndefinedLength(PDU_Service& service, Parser parse, Buffer& buffer, DICOMObject* object,
                          std::unique_ptr<VR> vr);

// An element of undefined length in explicit VR: as ParseUndefinedLength with the explicit
// parser, except for UN (CP-246, DICOM PS3.5 §6.2.2), whose items are implicit VR little endian
// in either byte order. Items that a writer coded explicit VR instead are read as such: in a big
// endian stream, items whose headers are big endian; in a little endian one, a first item whose
// first element has a VR's letters after its tag (an implicit length would have to be 16705
// bytes or more for that). Either way the element becomes SQ, so that it is written as the
// sequence it is. Encapsulated pixel data stays what it is under any VR.
bool ParseExplicitUndefinedLength(PDU_Service& service, Buffer& buffer, DICOMObject* object,
                                  std::unique_ptr<VR> vr);

// A sequence of defined length: its value is read into a block, the element pushed without a
// value and the items parsed from the block into the same object. False on failure.
bool ParseDefinedSequence(PDU_Service& service, Parser parse, Buffer& buffer, DICOMObject* object,
                          std::unique_ptr<VR> vr, uint32_t length);

// An element with a plain value: the length report when lengthMessage is given, the value read,
// made little endian when swap is set, a group length taken from it in groupLengthOrder, and
// the element pushed. False on failure.
bool ParseValue(Buffer& buffer, DICOMObject* object, std::unique_ptr<VR> vr, uint32_t length,
                ParseLevel& level, const char* lengthMessage, bool swap, int32_t groupLengthOrder);

// The items of a sequence element, each of undefined length between its item header and item
// delimiter, then the sequence delimiter; encapsulated pixel data for (7FE0,0010).
void EncodeSequence(PDU_Service& service, Encoder encode, VR& vr, Buffer& buffer);

// The type code an explicit VR header carries for vr: its own, the dictionary's or UN. A header
// must be able to say what follows it: without a code, encapsulated pixel data goes as OB and
// any other element with items as SQ; an element with items under a code that cannot hold them
// goes as SQ, a value too long for a 16-bit length under a short-form code as UN.
uint16_t ExplicitTypeCode(PDU_Service& service, VR& vr);

// The VR characters, and the reserved bytes and 32-bit length for the long form, else the 16-bit
// length; the length is undefined for an element with items.
void WriteExplicitHeader(Buffer& buffer, const VR& vr, uint16_t typeCode, uint32_t length);

// A new VR for the tag: no value, owning, no sequence, no type code. Null, after the report,
// when memory ran out.
std::unique_ptr<VR> NewVR(uint16_t group, uint16_t element);

// Pushes vr; false (and vr deleted) after the report when the object refused it.
bool PushVR(DICOMObject* object, std::unique_ptr<VR> vr);

// A new item object; null, after the report, when memory ran out.
std::unique_ptr<DICOMObject> NewItem();

// Attaches item to the object's last element; false (and the item deleted) after the report when
// the object refused it.
bool AttachItem(DICOMObject* object, std::unique_ptr<DICOMObject> item);

// Counts one level of nesting for as long as it lives.
class NestingLevel {
public:
    explicit NestingLevel(int& depth) : Depth(depth) { ++Depth; }
    ~NestingLevel() { --Depth; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

    // False, after a report, when the level lies deeper than MaxNestingDepth.
    bool Allowed() const;

private:
    int& Depth;
};

// Sets a flag for as long as it lives, then restores the value it found.
class FlagScope {
public:
    FlagScope(int& flag, int value) : Flag(flag), Saved(flag) { Flag = value; }
    ~FlagScope() { Flag = Saved; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    int& Flag;
    int Saved;
};

} // namespace coding
