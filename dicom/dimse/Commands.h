// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/object/DICOMObject.h"
#include "dicom/object/DataSetTags.h"
#include "dicom/object/UID.h"
#include "dicom/object/VR.h"

// The commands the tool sends, built element by element (PS3.7 §9.3.1, §9.3.2, §9.3.4, §9.3.5,
// §E.1), and the pushers of command elements (tags of CommandTags.h) they are built with; elements
// of other groups are made with the pushers of dicom/object/ElementMakers.h. Every pushed value is
// a copy the object owns. Each returns false when memory ran out or the object refused an element;
// what went in before stays in.

// The priority (0000,0700) of every request the tool sends.
constexpr uint16_t MediumPriority = 0x0000;

// length bytes of data as they are: an odd length stays odd.
bool PushCommandValue(DICOMObject& command, ElementTag tag, const void* data, uint32_t length);
// length bytes of data, an odd length made even with the pad byte.
bool PushCommandPadded(DICOMObject& command, ElementTag tag, const void* data, uint32_t length,
                       uint8_t pad);
// A 16-bit number, little endian.
bool PushCommand16(DICOMObject& command, ElementTag tag, uint16_t value);

// C-ECHO-RQ: affected SOP class, command field, no data set, message ID.
bool BuildCEchoRQ(DICOMObject& command, const UID& sopClass, uint16_t messageID);
// C-FIND-RQ: affected SOP class, command field, message ID, priority, a data set follows.
bool BuildCFindRQ(DICOMObject& command, const UID& sopClass, uint16_t messageID);
// C-MOVE-RQ: as C-FIND-RQ, with the move destination padded with spaces to 16 characters
// (a longer title is cut there).
bool BuildCMoveRQ(DICOMObject& command, const UID& sopClass, uint16_t messageID,
                  const char* destination);
// C-STORE-RQ: affected SOP class, command field, data set type, message ID, priority; then the
// optional elements: the SOP instance UID of the data set (when given and it has one), the move
// originator AE title and message ID (when not null).
bool BuildCStoreRQ(DICOMObject& command, const UID& sopClass, uint16_t messageID,
                   const DICOMDataObject* dataSet, const VR* moveOriginatorMessageID,
                   const char* moveOriginatorAE);
// C-STORE-RSP of success to the request: its message ID as both message ID and message ID
// being responded to, its initiator and receiver, priority, no data set.
bool BuildCStoreRSP(DICOMObject& response, const DICOMObject& request);
// The echo answer, a C-ECHO-RSP made of the request's own elements, told by element number
// alone: the SOP class and data set type kept, the command field made the response's, the
// message ID become the message ID being responded to; every other element is deleted. Then
// status success. The request is empty afterwards; seen, when not null, is shown every element
// of the request first.
void BuildCEchoRSP(DICOMObject& request, DICOMObject& answer, void (*seen)(const VR&));
