// SPDX-License-Identifier: MIT
#include "dicom/object/DeletionChain.h"

#include "dicom/object/DICOMObject.h"
#include "dicom/object/LargeBlock.h"

void DeletionChain::WorkOff() {
    while (Pending) {
        VR* vr = Pending;
        // Unlinked before its items are deleted, because DeleteItems may put their elements in
        // front of Pending; nested sequences thus lengthen the chain, not the call stack.
        Pending = static_cast<VR*>(vr->Data);
        Array<DICOMObject*>* items = vr->Sequence;
        vr->Data = nullptr;
        vr->Sequence = nullptr;
        delete vr;
        DeleteItems(items);
    }
}

void DeletionChain::Chain(VR* vr) {
    if (vr->OwnsData) LargeBlock::Release(vr->Data);
    // From here Data is a link to another element, not a value to free.
    vr->OwnsData = 0;
    vr->Data = Pending;
    Pending = vr;
}

void DeletionChain::DeleteItems(Array<DICOMObject*>* items) {
    for (uint32_t i = 0; i < items->Count; ++i) {
        DICOMObject* item = *items->Get(i);
        item->TakeElements(*this);
        delete item;
    }
    delete items;
}
