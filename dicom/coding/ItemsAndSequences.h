// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

#include "dicom/buffer/Buffer.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/VR.h"

class PDU_Service;

// Items and sequences: parsed by the parser of the level below, into item objects attached to
// their element, and written with undefined lengths between their delimiters.
namespace coding {

struct ParseLevel;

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

// The items of a sequence element, each of undefined length between its item header and item
// delimiter, then the sequence delimiter; encapsulated pixel data for (7FE0,0010).
void EncodeSequence(PDU_Service& service, Encoder encode, VR& vr, Buffer& buffer);

// A new item object; null, after the report, when memory ran out.
std::unique_ptr<DICOMObject> NewItem();

// Attaches item to the object's last element; false (and the item deleted) after the report when
// the object refused it.
bool AttachItem(DICOMObject* object, std::unique_ptr<DICOMObject> item);

} // namespace coding
