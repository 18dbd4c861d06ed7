// SPDX-License-Identifier: MIT
#pragma once

#include "dicom/object/Array.h"
#include "dicom/object/VR.h"

class DICOMObject;

// Deletes elements and the items of their sequences without recursing through nested sequences
// and without allocating, however deeply the items nest: an element with items gives up its
// value and is chained through its own value pointer, and the chain is worked off when the
// chain ends, each item's elements joining it.
class DeletionChain {
public:
    DeletionChain() = default;
    DeletionChain(const DeletionChain&) = delete;
    DeletionChain& operator=(const DeletionChain&) = delete;
    // Deletes every element chained, and their items.
    ~DeletionChain() {
        if (Pending) WorkOff();
    }

    // Deletes the element, or, when it has items, chains it.
    void Dispose(VR* vr) {
        if (vr->Sequence)
            Chain(vr);
        else
            delete vr;
    }
    // Takes every element of each item, deletes the items and the list.
    void DeleteItems(Array<DICOMObject*>* items);

private:
    VR* Pending = nullptr;

    // Frees the element's value and makes the element the first link of the chain.
    void Chain(VR* vr);
    // Deletes the chained elements and their items until the chain is empty.
    void WorkOff();
};
