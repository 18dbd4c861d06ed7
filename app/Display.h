// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/object/DICOMObject.h"
#include "dicom/object/VR.h"

// The console display of data elements and objects. Everything goes to standard output, and
// how a value is shown depends on the type that GlobalDictionary gives its tag.

// Prints one value (no line end) in the form its type code calls for; returns 1.
int PrintValue(uint32_t length, const void* data, uint16_t typeCode);

// Prints the line of one element: its head, its value and a line end; returns 1.
int PrintElement(const VR* vr);

// Lists every element of the object in tag order, each group headed by its group length, and
// leaves the object holding the same elements. Sequence items are not listed. Returns 1.
int PrintObject(DICOMObject* object);

// Lists the elements with their sequence items nested, one tab per level of depth, deleting
// each element once it is printed: the object is empty afterwards. Returns 1.
int PrintObjectTree(DICOMObject* object, int depth);

// Whether the first bytes of a value (at most 16) are text: zero or 0x20 to 0x7d each.
int IsPrintableText(uint32_t length, const void* data);
