#include "dicom/dimse/CStoreRQ.h"

#include <cstring>
#include <new>

#include "dicom/net/UniqueIDCounter.h"

namespace {

constexpr uint8_t ZeroPad = 0x00;
constexpr uint8_t SpacePad = 0x20;

// Pushes an element whose value the caller keeps; false when it could not be pushed.
bool PushBorrowed(DICOMObject& object, uint16_t group, uint16_t element, uint32_t length,
                  void* data) {
    VR* vr = new (std::nothrow) VR(group, element, length, data, 0);
    if (object.Push(vr)) return true;
    delete vr;
    return false;
}

// Pushes an owned copy of length bytes, an odd length made even with the pad byte; false when
// memory ran out.
bool PushCopy(DICOMObject& object, uint16_t group, uint16_t element, uint32_t length,
              const void* data, uint8_t pad) {
    if (length && !data) return false;
    VR* vr = new (std::nothrow) VR(group, element, length, 1);
    if (!vr) return false;
    if (vr->Length && !vr->Data) {
        delete vr;
        return false;
    }
    if (length) std::memcpy(vr->Data, data, length);
    if (length & 1) static_cast<uint8_t*>(vr->Data)[length] = pad;
    if (object.Push(vr)) return true;
    delete vr;
    return false;
}

// The optional elements: the instance UID of the data set and the move originator.
bool PushOptional(DICOMObject& command, DICOMDataObject* dataSet, VR* moveOriginatorMessageID,
                  const char* moveOriginatorAE) {
    VR* instance = dataSet ? dataSet->GetVR(0x0008, 0x0018) : nullptr;
    if (instance && !PushCopy(command, 0x0000, 0x1000, instance->Length, instance->Data, ZeroPad))
        return false;
    if (moveOriginatorAE &&
        !PushCopy(command, 0x0000, 0x1030, uint32_t(std::strlen(moveOriginatorAE)),
                  moveOriginatorAE, SpacePad))
        return false;
    if (moveOriginatorMessageID &&
        !PushCopy(command, 0x0000, 0x1031, moveOriginatorMessageID->Length,
                  moveOriginatorMessageID->Data, ZeroPad))
        return false;
    return true;
}

} // namespace

int32_t CStoreRQ::Write(PDU_Service* service, DICOMDataObject* dataSet, VR* moveOriginatorMessageID,
                        const char* moveOriginatorAE) {
    if (!service) return 0;
    UID sopClass;
    if (!GetUID(sopClass) || sopClass.Length == 0) return 0;
    uint8_t commandField[2] = {0x01, 0x00};
    uint8_t dataSetType[2] = {0x02, 0x01};
    const uint16_t id = uint16_t(NextOddUniqueID());
    uint8_t messageID[2] = {uint8_t(id), uint8_t(id >> 8)};
    uint8_t priority[2] = {0x00, 0x00};
    DICOMCommandObject command;
    if (!PushBorrowed(command, 0x0000, 0x0002, sopClass.Length, sopClass.Text) ||
        !PushBorrowed(command, 0x0000, 0x0100, 2, commandField) ||
        !PushBorrowed(command, 0x0000, 0x0800, 2, dataSetType) ||
        !PushBorrowed(command, 0x0000, 0x0110, 2, messageID) ||
        !PushBorrowed(command, 0x0000, 0x0700, 2, priority) ||
        !PushOptional(command, dataSet, moveOriginatorMessageID, moveOriginatorAE))
        return 0;
    if (!service->WriteCommand(&command, sopClass)) return 0;
    if (!dataSet) return 1;
    return service->WriteDataSet(dataSet, sopClass);
}
