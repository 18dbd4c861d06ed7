// SPDX-License-Identifier: MIT
#include "dicom/dimse/Commands.h"

#include <cstring>

#include "dicom/dimse/CommandFields.h"
#include "dicom/dimse/CommandReaders.h"
#include "dicom/dimse/CommandTags.h"
#include "dicom/dimse/DataSetTypes.h"
#include "dicom/dimse/Statuses.h"
#include "dicom/object/ByteOrder.h"
#include "dicom/object/DataSetTags.h"
#include "dicom/object/ElementMakers.h"

namespace Tag = CommandTag;

namespace {

// Builds each outgoing command as a chain of pushes joined with &&, so the first push that fails
// ends the build. The pushers fix the group to 0000 and hand over to the general element makers.
// The request builders start with the affected SOP class, and C-STORE-RQ adds its optional
// elements last. The two answers are made differently: BuildCStoreRSP reads numbers out of the
// request and pushes new elements, while BuildCEchoRSP empties the request and moves its elements
// over.
constexpr uint8_t ZeroPad = 0x00;
constexpr uint8_t SpacePad = 0x20;
constexpr uint32_t AETitleSize = 16;

bool PushAffectedSOPClass(DICOMObject& command, const UID& sopClass) {
    return PushCommandValue(command, Tag::AffectedSOPClassUID, sopClass.Text, sopClass.Length);
}

// The elements after the fixed ones of a C-STORE-RQ.
bool PushStoreOptions(DICOMObject& command, const DICOMDataObject* dataSet,
                      const VR* moveOriginatorMessageID, const char* moveOriginatorAE) {
    const VR* instance = dataSet ? dataSet->GetVR(DataSetTag::SOPInstanceUID) : nullptr;
    if (instance && !PushCommandPadded(command, Tag::AffectedSOPInstanceUID, instance->Data,
                                       instance->Length, ZeroPad))
        return false;
    if (moveOriginatorAE &&
        !PushCommandPadded(command, Tag::MoveOriginatorAETitle, moveOriginatorAE,
                           uint32_t(std::strlen(moveOriginatorAE)), SpacePad))
        return false;
    if (moveOriginatorMessageID &&
        !PushCommandPadded(command, Tag::MoveOriginatorMessageID, moveOriginatorMessageID->Data,
                           moveOriginatorMessageID->Length, ZeroPad))
        return false;
    return true;
}

// Makes the request's command field that of the echo answer. A value shorter than two bytes
// gets a new one. False when no value could be had.
bool SetEchoResponseField(VR& vr) {
    // Room for two bytes is secured before the write below; a value that is long enough is
    // overwritten in place.
    if ((vr.Length < 2 || !vr.Data) && !vr.Reallocate(2)) return false;
    PutLittleEndian16(vr.Data, CommandField::CEchoRSP);
    return true;
}

void MoveIntoEchoAnswer(VR* vr, DICOMObject& answer) {
    bool keep = false;
    switch (vr->Element) {
    case Tag::AffectedSOPClassUID.Element:
    case Tag::DataSetType.Element:
        keep = true;
        break;
    case Tag::CommandField.Element:
        keep = SetEchoResponseField(*vr);
        break;
    case Tag::MessageID.Element:
        vr->Element = Tag::MessageIDBeingRespondedTo.Element;
        keep = true;
        break;
    }
    if (!keep || !answer.Push(vr)) delete vr;
}

} // namespace

bool PushCommandValue(DICOMObject& command, ElementTag tag, const void* data, uint32_t length) {
    return PushValue(command, tag.Group, tag.Element, data, length);
}

bool PushCommandPadded(DICOMObject& command, ElementTag tag, const void* data, uint32_t length,
                       uint8_t pad) {
    return PushPadded(command, tag.Group, tag.Element, data, length, pad);
}

bool PushCommand16(DICOMObject& command, ElementTag tag, uint16_t value) {
    return PushUINT16(command, tag.Group, tag.Element, value);
}

bool BuildCEchoRQ(DICOMObject& command, const UID& sopClass, uint16_t messageID) {
    return PushAffectedSOPClass(command, sopClass) &&
           PushCommand16(command, Tag::CommandField, CommandField::CEchoRQ) &&
           PushCommand16(command, Tag::DataSetType, DataSetType::NoDataSet) &&
           PushCommand16(command, Tag::MessageID, messageID);
}

// The command announces a data set, so the caller has to send the query after it.
bool BuildCFindRQ(DICOMObject& command, const UID& sopClass, uint16_t messageID) {
    return PushAffectedSOPClass(command, sopClass) &&
           PushCommand16(command, Tag::CommandField, CommandField::CFindRQ) &&
           PushCommand16(command, Tag::MessageID, messageID) &&
           PushCommand16(command, Tag::Priority, MediumPriority) &&
           PushCommand16(command, Tag::DataSetType, DataSetType::DataSetPresent);
}

bool BuildCMoveRQ(DICOMObject& command, const UID& sopClass, uint16_t messageID,
                  const char* destination) {
    // Holds no terminating zero byte: the element is pushed with its fixed 16 bytes, so title must
    // not be passed to a string function.
    char title[AETitleSize];
    std::memset(title, ' ', sizeof title);
    // strnlen stops at 16, which keeps the copy inside the array. A title of 4 characters leaves
    // 12 of the spaces standing; destination must not be null.
    std::memcpy(title, destination, strnlen(destination, AETitleSize));
    return PushAffectedSOPClass(command, sopClass) &&
           PushCommand16(command, Tag::CommandField, CommandField::CMoveRQ) &&
           PushCommand16(command, Tag::MessageID, messageID) &&
           PushCommandValue(command, Tag::MoveDestination, title, AETitleSize) &&
           PushCommand16(command, Tag::Priority, MediumPriority) &&
           PushCommand16(command, Tag::DataSetType, DataSetType::DataSetPresent);
}

bool BuildCStoreRQ(DICOMObject& command, const UID& sopClass, uint16_t messageID,
                   const DICOMDataObject* dataSet, const VR* moveOriginatorMessageID,
                   const char* moveOriginatorAE) {
    return PushAffectedSOPClass(command, sopClass) &&
           PushCommand16(command, Tag::CommandField, CommandField::CStoreRQ) &&
           PushCommand16(command, Tag::DataSetType, DataSetType::DataSetPresent) &&
           PushCommand16(command, Tag::MessageID, messageID) &&
           PushCommand16(command, Tag::Priority, MediumPriority) &&
           PushStoreOptions(command, dataSet, moveOriginatorMessageID, moveOriginatorAE);
}

bool BuildCStoreRSP(DICOMObject& response, const DICOMObject& request) {
    const uint16_t messageID = MessageIDOf(request);
    return PushCommand16(response, Tag::CommandField, CommandField::CStoreRSP) &&
           PushCommand16(response, Tag::MessageID, messageID) &&
           PushCommand16(response, Tag::MessageIDBeingRespondedTo, messageID) &&
           PushCommand16(response, Tag::Initiator, Command16Of(request, Tag::Initiator)) &&
           PushCommand16(response, Tag::Receiver, Command16Of(request, Tag::Receiver)) &&
           PushCommand16(response, Tag::Priority, MediumPriority) &&
           PushCommand16(response, Tag::DataSetType, DataSetType::NoDataSet) &&
           PushCommand16(response, Tag::Status, Status::Success);
}

void BuildCEchoRSP(DICOMObject& request, DICOMObject& answer, void (*seen)(const VR&)) {
    while (VR* vr = request.Pop()) {
        // Has to come before the move, which may renumber, change or delete the element.
        if (seen) seen(*vr);
        MoveIntoEchoAnswer(vr, answer);
    }
    // Added after the loop, so the answer to an empty request holds the status alone.
    PushCommand16(answer, Tag::Status, Status::Success);
}
