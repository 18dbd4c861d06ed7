#pragma once

#include <cstdint>

#include "dicom/object/PQueue.h"
#include "dicom/object/VR.h"

// The elements of one group, delivered smallest element number first.
class VRGroupPQueue : public PQueueOfPtr<VR*> {
public:
    uint16_t Group;
    // The running group length: the encoded size of every element held, plus what the
    // sequences attached by DICOMObject::PushItem add.
    uint32_t Length = 0;

    explicit VRGroupPQueue(uint16_t group) : Group(group) {}
    VRGroupPQueue(const VRGroupPQueue&) = delete;
    VRGroupPQueue& operator=(const VRGroupPQueue&) = delete;

    // Returns 0 and does nothing when the VR belongs to another group (or no room could be had).
    int Push(VR* vr);
    // The element with the smallest element number, or null when the group is empty.
    VR* Pop();

    uint32_t HeapKey() const { return Group; }

    // What one element adds to a length: 8 bytes of tag and length, the value padded to even.
    static uint32_t EncodedSize(const VR& vr) { return 8 + vr.Length + (vr.Length & 1); }
};
