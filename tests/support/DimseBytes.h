// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Bytes.h"
#include "ElementBytes.h"
#include "TestUIDs.h"
#include "dicom/dimse/CommandFields.h"
#include "dicom/dimse/CommandTags.h"
#include "dicom/dimse/Commands.h"
#include "dicom/dimse/DataSetTypes.h"
#include "dicom/dimse/Statuses.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/ElementMakers.h"
#include "dicom/object/VR.h"

// DIMSE messages (PS3.7 §9.3) as the bytes of implicit VR little endian, named from the
// library's command tags, command fields, data set types and statuses; and command objects
// built element by element.

// A data set type that announces a data set as some peers write it: any value but NoDataSet
// announces one, and the library writes DataSetPresent itself.
constexpr uint16_t ZeroDataSetType = 0x0000;

// An element of the command group.
inline Bytes CommandElement(ElementTag tag, const Bytes& value) {
    return ImplicitElement(tag.Group, tag.Element, value);
}

// A 16-bit value as an element's bytes.
inline Bytes US(uint16_t value) {
    return Le16(value);
}

// A command set as encoded: (0000,0000) with the computed length, then the elements.
inline Bytes CommandBytes(const std::vector<Bytes>& elements) {
    Bytes body;
    for (const Bytes& element : elements)
        body = body + element;
    return CommandElement(CommandTag::GroupLength, Le32(uint32_t(body.size()))) + body;
}

// A data set as encoded: the elements one after the other.
inline Bytes DataSetBytes(const std::vector<Bytes>& elements) {
    Bytes body;
    for (const Bytes& element : elements)
        body = body + element;
    return body;
}

// A request command: affected SOP class, command field, message ID, then the further elements
// (in tag order after the message ID: priority, data set type, ...).
inline Bytes RequestBytes(uint16_t commandField, const char* sopClass, uint16_t messageID,
                          const std::vector<Bytes>& more) {
    std::vector<Bytes> elements = {
        CommandElement(CommandTag::AffectedSOPClassUID, Text(sopClass)),
        CommandElement(CommandTag::CommandField, US(commandField)),
        CommandElement(CommandTag::MessageID, US(messageID)),
    };
    elements.insert(elements.end(), more.begin(), more.end());
    return CommandBytes(elements);
}

// A C-ECHO-RQ as the library encodes it.
inline Bytes EchoRequestBytes(uint16_t messageID) {
    return RequestBytes(CommandField::CEchoRQ, TestUID::Verification, messageID,
                        {CommandElement(CommandTag::DataSetType, US(DataSetType::NoDataSet))});
}

// A response command: command field, message ID being responded to (1), data set type, status,
// then any further elements (in tag order after the status).
inline Bytes ResponseBytes(uint16_t commandField, uint16_t dataSetType, uint16_t status,
                           const std::vector<Bytes>& more = {}) {
    std::vector<Bytes> elements = {
        CommandElement(CommandTag::CommandField, US(commandField)),
        CommandElement(CommandTag::MessageIDBeingRespondedTo, US(1)),
        CommandElement(CommandTag::DataSetType, US(dataSetType)),
        CommandElement(CommandTag::Status, US(status)),
    };
    elements.insert(elements.end(), more.begin(), more.end());
    return CommandBytes(elements);
}

// A C-ECHO-RSP of success to the request of messageID, as the library encodes it.
inline Bytes EchoResponseBytes(uint16_t messageID) {
    return CommandBytes(
        {CommandElement(CommandTag::AffectedSOPClassUID, Text(TestUID::Verification)),
         CommandElement(CommandTag::CommandField, US(CommandField::CEchoRSP)),
         CommandElement(CommandTag::MessageIDBeingRespondedTo, US(messageID)),
         CommandElement(CommandTag::DataSetType, US(DataSetType::NoDataSet)),
         CommandElement(CommandTag::Status, US(Status::Success))});
}

// The 16-bit value of the tag's element of an encoded command set, or -1 when it has none.
inline int CommandValueOf(const Bytes& command, ElementTag tag) {
    for (size_t at = 0; at + 8 <= command.size();) {
        const uint16_t element = Le16At(command, at + 2);
        const uint32_t length = Le32At(command, at + 4);
        if (element == tag.Element && length == 2 && at + 10 <= command.size())
            return Le16At(command, at + 8);
        if (length > command.size() - at - 8) return -1;
        at += 8 + length;
    }
    return -1;
}

// Elements for command objects, by the library's element makers: each owns a copy of its value.
inline VR* UInt16VR(uint16_t group, uint16_t element, uint16_t value) {
    return NewCopiedVR(group, element, Le16(value).data(), 2);
}

// A text element; an odd length stays odd (the encoder pads it).
inline VR* TextVR(uint16_t group, uint16_t element, const std::string& text) {
    return NewCopiedVR(group, element, text.data(), uint32_t(text.size()));
}

// A value of length bytes counting 0, 1, 2, ...
inline VR* CountingVR(uint16_t group, uint16_t element, uint32_t length) {
    VR* vr = new VR(group, element, length, 1);
    for (uint32_t i = 0; i < length; ++i)
        static_cast<uint8_t*>(vr->Data)[i] = uint8_t(i);
    return vr;
}

// A command object: the affected SOP class (none when null or empty), the command field, the
// message ID or the one responded to (idTag), and the data set type.
inline void PushCommand(DICOMObject& command, const char* sopClass, uint16_t field,
                        ElementTag idTag, uint16_t id, uint16_t dataSetType) {
    const uint16_t group = CommandTag::CommandGroup;
    if (sopClass && *sopClass)
        command.Push(TextVR(group, CommandTag::AffectedSOPClassUID.Element, sopClass));
    command.Push(UInt16VR(group, CommandTag::CommandField.Element, field));
    command.Push(UInt16VR(idTag.Group, idTag.Element, id));
    command.Push(UInt16VR(group, CommandTag::DataSetType.Element, dataSetType));
}

// A request: the command with its message ID.
inline void PushRequest(DICOMObject& command, const char* sopClass, uint16_t field,
                        uint16_t messageID, uint16_t dataSetType) {
    PushCommand(command, sopClass, field, CommandTag::MessageID, messageID, dataSetType);
}

// A response: the command with the message ID responded to, and the status.
inline void PushResponse(DICOMObject& command, const char* sopClass, uint16_t field,
                         uint16_t respondedTo, uint16_t dataSetType, uint16_t status) {
    PushCommand(command, sopClass, field, CommandTag::MessageIDBeingRespondedTo, respondedTo,
                dataSetType);
    command.Push(UInt16VR(CommandTag::Status.Group, CommandTag::Status.Element, status));
}

inline void EchoRequest(DICOMObject& command, uint16_t messageID) {
    PushRequest(command, TestUID::Verification, CommandField::CEchoRQ, messageID,
                DataSetType::NoDataSet);
}

inline void EchoResponse(DICOMObject& command, uint16_t messageID) {
    PushResponse(command, TestUID::Verification, CommandField::CEchoRSP, messageID,
                 DataSetType::NoDataSet, Status::Success);
}

// The text of an element, without the pad byte; empty when absent.
inline std::string TextOf(DICOMObject& object, uint16_t group, uint16_t element) {
    VR* vr = object.GetVR(group, element);
    if (!vr || !vr->Data) return "";
    return std::string(static_cast<const char*>(vr->Data),
                       strnlen(static_cast<const char*>(vr->Data), vr->Length));
}
