// SPDX-License-Identifier: MIT
#include "dicom/object/ElementMakers.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "dicom/object/ByteOrder.h"
#include "dicom/object/ReportError.h"

namespace {

// Settles ownership of vr either way: the object takes it or it is deleted here. A null vr, from a
// maker that failed, gives false, and deleting it does nothing.
bool PushOrDelete(DICOMObject& object, VR* vr) {
    if (vr && object.Push(vr)) return true;
    delete vr;
    return false;
}

} // namespace

VR* NewCopiedVR(uint16_t group, uint16_t element, const void* data, uint32_t length) {
    if (length && !data) return nullptr;
    // Widened before the addition, so that with a 64-bit size_t a length of 0xFFFFFFFF does not
    // wrap to 0.
    const size_t size = size_t(length) + 1;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
    if (!copy) {
        ReportVRShortage(uint32_t(size));
        return nullptr;
    }
    if (length) std::memcpy(copy, data, length);
    copy[length] = 0;
    VR* vr = new (std::nothrow) VR(group, element, length, copy, 1);
    // Without an element nothing owns the copy yet, so it is freed here.
    if (!vr) std::free(copy);
    return vr;
}

bool PushValue(DICOMObject& object, uint16_t group, uint16_t element, const void* data,
               uint32_t length) {
    if (length && !data) return false;
    return PushOrDelete(object, NewCopiedVR(group, element, data, length));
}

VR* NewPaddedVR(uint16_t group, uint16_t element, const void* data, uint32_t length, uint8_t pad) {
    if (length && !data) return nullptr;
    VR* vr = new (std::nothrow) VR(group, element, length, 1);
    if (!vr) return nullptr;
    // A length without data means the constructor got no memory for the value; a zero length needs
    // none.
    if (vr->Length && !vr->Data) {
        delete vr;
        return nullptr;
    }
    if (length) std::memcpy(vr->Data, data, length);
    // The pad goes right behind the value: 5 bytes fill indexes 0 to 4 and the pad takes 5.
    if (length & 1) static_cast<uint8_t*>(vr->Data)[length] = pad;
    return vr;
}

bool PushPadded(DICOMObject& object, uint16_t group, uint16_t element, const void* data,
                uint32_t length, uint8_t pad) {
    if (length && !data) return false;
    return PushOrDelete(object, NewPaddedVR(group, element, data, length, pad));
}

bool PushUINT16(DICOMObject& object, uint16_t group, uint16_t element, uint16_t value) {
    uint8_t bytes[2];
    PutLittleEndian16(bytes, value);
    // The element gets its own copy, so the local array may end with this call.
    return PushValue(object, group, element, bytes, 2);
}
