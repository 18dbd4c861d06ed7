// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/object/DataSetTags.h"

// The tags of the command group that the tool reads and writes (PS3.7 §E.1, §E.2), in the shape
// of the data set tags of dicom/object/DataSetTags.h.
namespace CommandTag {

constexpr uint16_t CommandGroup = 0x0000;

constexpr ElementTag GroupLength{CommandGroup, 0x0000};
constexpr ElementTag AffectedSOPClassUID{CommandGroup, 0x0002};
constexpr ElementTag CommandField{CommandGroup, 0x0100};
constexpr ElementTag MessageID{CommandGroup, 0x0110};
constexpr ElementTag MessageIDBeingRespondedTo{CommandGroup, 0x0120};
// Retired elements of the first standard's commands, which the test servers answer with.
constexpr ElementTag Initiator{CommandGroup, 0x0200};
constexpr ElementTag Receiver{CommandGroup, 0x0300};
constexpr ElementTag MoveDestination{CommandGroup, 0x0600};
constexpr ElementTag Priority{CommandGroup, 0x0700};
constexpr ElementTag DataSetType{CommandGroup, 0x0800};
constexpr ElementTag Status{CommandGroup, 0x0900};
constexpr ElementTag ErrorComment{CommandGroup, 0x0902};
constexpr ElementTag AffectedSOPInstanceUID{CommandGroup, 0x1000};
constexpr ElementTag RemainingSuboperations{CommandGroup, 0x1020};
constexpr ElementTag CompletedSuboperations{CommandGroup, 0x1021};
constexpr ElementTag MoveOriginatorAETitle{CommandGroup, 0x1030};
constexpr ElementTag MoveOriginatorMessageID{CommandGroup, 0x1031};

} // namespace CommandTag
