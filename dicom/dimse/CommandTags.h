// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The tags of the command group that the tool reads and writes (PS3.7 §E.1, §E.2): every one is
// (CommandGroup, element).
namespace CommandTag {

constexpr uint16_t CommandGroup = 0x0000;

constexpr uint16_t GroupLength = 0x0000;
constexpr uint16_t AffectedSOPClassUID = 0x0002;
constexpr uint16_t CommandField = 0x0100;
constexpr uint16_t MessageID = 0x0110;
constexpr uint16_t MessageIDBeingRespondedTo = 0x0120;
// Retired elements of the first standard's commands, which the test servers answer with.
constexpr uint16_t Initiator = 0x0200;
constexpr uint16_t Receiver = 0x0300;
constexpr uint16_t MoveDestination = 0x0600;
constexpr uint16_t Priority = 0x0700;
constexpr uint16_t DataSetType = 0x0800;
constexpr uint16_t Status = 0x0900;
constexpr uint16_t ErrorComment = 0x0902;
constexpr uint16_t AffectedSOPInstanceUID = 0x1000;
constexpr uint16_t RemainingSuboperations = 0x1020;
constexpr uint16_t CompletedSuboperations = 0x1021;
constexpr uint16_t MoveOriginatorAETitle = 0x1030;
constexpr uint16_t MoveOriginatorMessageID = 0x1031;

} // namespace CommandTag
