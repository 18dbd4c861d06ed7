#include "dicom/dimse/Commands.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "dicom/dimse/CommandFields.h"
#include "dicom/dimse/CommandReaders.h"
#include "dicom/dimse/CommandTags.h"
#include "dicom/dimse/DataSetTypes.h"
#include "dicom/dimse/Statuses.h"
#include "dicom/object/ByteOrder.h"

namespace Tag = CommandTag;

namespace {

constexpr uint8_t ZeroPad = 0x00;
constexpr uint8_t SpacePad = 0x20;
constexpr uint32_t AETitleSize = 16;

// Command group elements; the pushers are defined below.
bool Command16(DICOMObject& command, uint16_t element, uint16_t value) {
    return PushUINT16(command, Tag::CommandGroup, element, value);
}

bool CommandValue(DICOMObject& command, uint16_t element, const void* data, uint32_t length) {
    return PushValue(command, Tag::CommandGroup, element, data, length);
}

bool CommandPadded(DICOMObject& command, uint16_t element, const void* data, uint32_t length,
                   uint8_t pad) {
    return PushPadded(command, Tag::CommandGroup, element, data, length, pad);
}

bool PushOrDelete(DICOMObject& object, VR* vr) {
    if (vr && object.Push(vr)) return true;
    delete vr;
    return false;
}

bool PushAffectedSOPClass(DICOMObject& command, const UID& sopClass) {
    return CommandValue(command, Tag::AffectedSOPClassUID, sopClass.Text, sopClass.Length);
}

// The elements after the fixed ones of a C-STORE-RQ.
bool PushStoreOptions(DICOMObject& command, DICOMDataObject* dataSet, VR* moveOriginatorMessageID,
                      const char* moveOriginatorAE) {
    VR* instance = dataSet ? dataSet->GetVR(0x0008, 0x0018) : nullptr;
    if (instance && !CommandPadded(command, Tag::AffectedSOPInstanceUID, instance->Data,
                                   instance->Length, ZeroPad))
        return false;
    if (moveOriginatorAE && !CommandPadded(command, Tag::MoveOriginatorAETitle, moveOriginatorAE,
                                           uint32_t(std::strlen(moveOriginatorAE)), SpacePad))
        return false;
    if (moveOriginatorMessageID &&
        !CommandPadded(command, Tag::MoveOriginatorMessageID, moveOriginatorMessageID->Data,
                       moveOriginatorMessageID->Length, ZeroPad))
        return false;
    return true;
}

// Makes the request's command field that of the echo answer. A value shorter than two bytes
// gets a new one. False when no value could be had.
bool SetEchoResponseField(VR& vr) {
    if ((vr.Length < 2 || !vr.Data) && !vr.Reallocate(2)) return false;
    PutLittleEndian16(vr.Data, CommandField::CEchoRSP);
    return true;
}

void MoveIntoEchoAnswer(VR* vr, DICOMObject& answer) {
    bool keep = false;
    switch (vr->Element) {
    case Tag::AffectedSOPClassUID:
    case Tag::DataSetType:
        keep = true;
        break;
    case Tag::CommandField:
        keep = SetEchoResponseField(*vr);
        break;
    case Tag::MessageID:
        vr->Element = Tag::MessageIDBeingRespondedTo;
        keep = true;
        break;
    }
    if (!keep || !answer.Push(vr)) delete vr;
}

} // namespace

bool PushValue(DICOMObject& object, uint16_t group, uint16_t element, const void* data,
               uint32_t length) {
    if (length && !data) return false;
    void* copy = nullptr;
    if (length) {
        copy = std::malloc(length);
        if (!copy) return false;
        std::memcpy(copy, data, length);
    }
    VR* vr = new (std::nothrow) VR(group, element, length, copy, 1);
    if (!vr) std::free(copy);
    return PushOrDelete(object, vr);
}

bool PushPadded(DICOMObject& object, uint16_t group, uint16_t element, const void* data,
                uint32_t length, uint8_t pad) {
    if (length && !data) return false;
    VR* vr = new (std::nothrow) VR(group, element, length, 1);
    if (!vr) return false;
    if (vr->Length && !vr->Data) {
        delete vr;
        return false;
    }
    if (length) std::memcpy(vr->Data, data, length);
    if (length & 1) static_cast<uint8_t*>(vr->Data)[length] = pad;
    return PushOrDelete(object, vr);
}

bool PushUINT16(DICOMObject& object, uint16_t group, uint16_t element, uint16_t value) {
    uint8_t bytes[2];
    PutLittleEndian16(bytes, value);
    return PushValue(object, group, element, bytes, 2);
}

bool BuildCEchoRQ(DICOMObject& command, const UID& sopClass, uint16_t messageID) {
    return PushAffectedSOPClass(command, sopClass) &&
           Command16(command, Tag::CommandField, CommandField::CEchoRQ) &&
           Command16(command, Tag::DataSetType, DataSetType::NoDataSet) &&
           Command16(command, Tag::MessageID, messageID);
}

bool BuildCFindRQ(DICOMObject& command, const UID& sopClass, uint16_t messageID) {
    return PushAffectedSOPClass(command, sopClass) &&
           Command16(command, Tag::CommandField, CommandField::CFindRQ) &&
           Command16(command, Tag::MessageID, messageID) &&
           Command16(command, Tag::Priority, MediumPriority) &&
           Command16(command, Tag::DataSetType, DataSetType::DataSetPresent);
}

bool BuildCMoveRQ(DICOMObject& command, const UID& sopClass, uint16_t messageID,
                  const char* destination) {
    char title[AETitleSize];
    std::memset(title, ' ', sizeof title);
    std::memcpy(title, destination, strnlen(destination, AETitleSize));
    return PushAffectedSOPClass(command, sopClass) &&
           Command16(command, Tag::CommandField, CommandField::CMoveRQ) &&
           Command16(command, Tag::MessageID, messageID) &&
           CommandValue(command, Tag::MoveDestination, title, AETitleSize) &&
           Command16(command, Tag::Priority, MediumPriority) &&
           Command16(command, Tag::DataSetType, DataSetType::DataSetPresent);
}

bool BuildCStoreRQ(DICOMObject& command, const UID& sopClass, uint16_t messageID,
                   DICOMDataObject* dataSet, VR* moveOriginatorMessageID,
                   const char* moveOriginatorAE) {
    return PushAffectedSOPClass(command, sopClass) &&
           Command16(command, Tag::CommandField, CommandField::CStoreRQ) &&
           Command16(command, Tag::DataSetType, DataSetType::DataSetPresent) &&
           Command16(command, Tag::MessageID, messageID) &&
           Command16(command, Tag::Priority, MediumPriority) &&
           PushStoreOptions(command, dataSet, moveOriginatorMessageID, moveOriginatorAE);
}

bool BuildCStoreRSP(DICOMObject& response, DICOMObject& request) {
    const uint16_t messageID = MessageIDOf(request);
    return Command16(response, Tag::CommandField, CommandField::CStoreRSP) &&
           Command16(response, Tag::MessageID, messageID) &&
           Command16(response, Tag::MessageIDBeingRespondedTo, messageID) &&
           Command16(response, Tag::Initiator, Command16Of(request, Tag::Initiator)) &&
           Command16(response, Tag::Receiver, Command16Of(request, Tag::Receiver)) &&
           Command16(response, Tag::Priority, MediumPriority) &&
           Command16(response, Tag::DataSetType, DataSetType::NoDataSet) &&
           Command16(response, Tag::Status, Status::Success);
}

void BuildCEchoRSP(DICOMObject& request, DICOMObject& answer, void (*seen)(const VR&)) {
    while (VR* vr = request.Pop()) {
        if (seen) seen(*vr);
        MoveIntoEchoAnswer(vr, answer);
    }
    Command16(answer, Tag::Status, Status::Success);
}
