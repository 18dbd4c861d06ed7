// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/object/DICOMObject.h"
#include "dicom/object/DataSetTags.h"

// What a received command says, read from its command group (PS3.7 §9.3, §E.1). An element
// that is absent, empty or shorter than two bytes reads as DICOMObject::GetUINT16 reads it.

// A 16-bit element of the command (a tag of CommandTags.h).
uint16_t Command16Of(const DICOMObject& command, ElementTag tag);
// The command field (0000,0100).
uint16_t CommandFieldOf(const DICOMObject& command);
// The status (0000,0900) of a response.
uint16_t StatusOf(const DICOMObject& command);
// The message ID (0000,0110) of a request.
uint16_t MessageIDOf(const DICOMObject& command);
// A data set follows the command: its data set type (0000,0800) is anything but NoDataSet.
bool HasDataSet(const DICOMObject& command);
// The command is the response to a request with requestField: that field with the response
// bit set. A field that has the response bit set already is no request and has no response.
bool IsResponseTo(const DICOMObject& command, uint16_t requestField);
