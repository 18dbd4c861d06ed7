#pragma once

#include <cstdint>
#include <vector>

#include "dicom/object/Array.h"
#include "dicom/object/DataSetTags.h"
#include "dicom/object/PQueue.h"
#include "dicom/object/VR.h"
#include "dicom/object/VRGroupPQueue.h"

// A set of data elements kept by group. Elements go in with Push in any order and come out with
// Pop in ascending tag order, each group headed by a freshly computed group length element.
// Reading out is destructive: Pop hands each element to the caller.
class DICOMObject : public PQueueOfPtr<VRGroupPQueue*> {
public:
    // The group whose elements Pop is delivering; null between groups.
    VRGroupPQueue* CurrentGroup = nullptr;
    // The group that took the most recent push.
    VRGroupPQueue* LastGroup = nullptr;
    // The element most recently pushed; PushItem attaches items to it.
    VR* LastVR = nullptr;
    // The running encoded length of the object.
    int32_t Length = 0;
    // Set while a read-out is under way.
    int Popping = 0;
    // The groups in order of creation while filling; emptied when a read-out begins.
    Array<VRGroupPQueue*> Groups;

    DICOMObject();
    DICOMObject(const DICOMObject&) = delete;
    DICOMObject& operator=(const DICOMObject&) = delete;
    ~DICOMObject() override;

    // Attaches item as the next item of the sequence of LastVR; 1 when attached (the object
    // then owns it), 0 when refused (it stays with the caller).
    virtual int PushItem(DICOMObject* item);
    // 1 when the object has taken the VR (or deleted it, for a group length element), 0 when it
    // refused it (it stays with the caller).
    virtual int Push(VR* vr);
    // The next element in tag order, owned by the caller from now on; null when exhausted.
    virtual VR* Pop();
    // Deletes every element; returns 1.
    virtual int Reset();

    // The element with that tag, left in the object; null when absent or while reading out.
    VR* GetVR(uint16_t group, uint16_t element);
    VR* GetVR(ElementTag tag) { return GetVR(tag.Group, tag.Element); }
    // The element's value as an unsigned 16-bit little-endian number; 0 when absent or empty.
    uint16_t GetUINT16(uint16_t group, uint16_t element);

    // Deletes a sequence list and its items without recursing through nested sequences.
    static void DeleteSequence(Array<DICOMObject*>* sequence);

private:
    VRGroupPQueue* FindGroup(uint16_t group);
    VRGroupPQueue* GroupFor(uint16_t group);
    int BeginReadOut();
    VR* NextGroup();
    void TakeNestedItems(std::vector<DICOMObject*>& items);
    void DeleteAll();
};

// A DIMSE command set.
class DICOMCommandObject : public DICOMObject {};

// A data set: a message's data, a file's contents or a sequence item.
class DICOMDataObject : public DICOMObject {};
