/*
 * A push adds the element's encoded size to the group length, and a pop subtracts it.
 */
#include "dicom/object/VRGroupPQueue.h"

int VRGroupPQueue::Push(VR* vr) {
    if (vr->Group != Group) return 0;
    uint32_t before = Count;
    PQueueOfPtr<VR*>::Push(vr);
    // An unchanged Count is the only sign of a failed add.
    if (Count == before) return 0;
    Length += EncodedSize(*vr);
    return 1;
}

VR* VRGroupPQueue::Pop() {
    if (!Count) return nullptr;
    VR* vr = PQueueOfPtr<VR*>::Pop();
    Length -= EncodedSize(*vr);
    return vr;
}
