// SPDX-License-Identifier: MIT
#include "app/NormalizePatientID.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dicom/object/DataSetTags.h"
#include "dicom/object/ElementMakers.h"
#include "dicom/object/LeadingDecimal.h"
#include "dicom/object/VR.h"

namespace {

// Both placeholders are 8 bytes: the name's seven characters are followed by a zero byte.
const char NamePlaceholder[8] = {'N', 'O', ' ', 'N', 'A', 'M', 'E', '\0'};
const char IDPlaceholder[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
const uint32_t PlaceholderLength = 8;

const char RuleLine[] = "----------------------------------------------------------------\n";
// Only IDs whose leading number exceeds this lose their zeros.
const uint64_t Threshold = 1000000;
// The two ID lengths whose leading zeros are stripped.
const uint32_t LongID = 10;
const uint32_t ShortID = 8;

void PrintAddedID() {
    std::fputs(RuleLine, stdout);
    std::fputs("Added missing patient ID: 00000000\n", stdout);
    std::fputs(RuleLine, stdout);
}

void PrintStripped(const char* old, const char* stripped) {
    std::fputs(RuleLine, stdout);
    std::printf("stripped leading zeros of patient ID: %s to %s\n", old, stripped);
    std::fputs(RuleLine, stdout);
}

// Pushes a new element holding a copy of the 8 placeholder bytes; true when the object took it.
bool PushPlaceholder(DICOMDataObject* object, ElementTag tag, const char* placeholder) {
    return PushValue(*object, tag.Group, tag.Element, placeholder, PlaceholderLength);
}

// Gives the element a fresh value of the bytes given, padded with a zero byte to even length.
// When no storage can be had the element is left without a value and the result is 0.
int StoreValue(VR* vr, const char* bytes, uint32_t length) {
    if (!vr->Reallocate(length)) {
        vr->Length = 0;
        return 0;
    }
    char* data = static_cast<char*>(vr->Data);
    std::memcpy(data, bytes, length);
    if (vr->Length > length) data[length] = '\0';
    return 1;
}

// The number formed by the decimal digits at the start of the text.
uint64_t LeadingNumber(const char* text) {
    return LeadingDecimal::Read(text, false).Value;
}

// How many leading zeros the ID loses: up to three of ten characters, one of eight, and none
// unless the number the ID begins with exceeds the threshold.
uint32_t ZerosToStrip(const char* text, uint32_t length) {
    if (LeadingNumber(text) <= Threshold) return 0;
    if (length == LongID && text[0] == '0' && text[1] == '0') return text[2] == '0' ? 3 : 2;
    if (length == ShortID && text[0] == '0') return 1;
    return 0;
}

void StripLeadingZeros(VR* id) {
    char old[LongID + 1] = {};
    std::memcpy(old, id->Data, id->Length);
    uint32_t zeros = ZerosToStrip(old, id->Length);
    if (!zeros) return;
    const char* stripped = old + zeros;
    PrintStripped(old, stripped);
    StoreValue(id, stripped, id->Length - zeros);
}

} // namespace

int NormalizePatientID(DICOMDataObject* object) {
    if (!object->GetVR(DataSetTag::PatientName))
        PushPlaceholder(object, DataSetTag::PatientName, NamePlaceholder);
    VR* id = object->GetVR(DataSetTag::PatientID);
    if (!id) {
        if (PushPlaceholder(object, DataSetTag::PatientID, IDPlaceholder)) PrintAddedID();
        return 1;
    }
    // An element that claims a length but holds no bytes has no value.
    uint32_t length = id->Data ? id->Length : 0;
    if (length <= 1) {
        if (StoreValue(id, IDPlaceholder, PlaceholderLength)) PrintAddedID();
        return 1;
    }
    if (length == LongID || length == ShortID) StripLeadingZeros(id);
    return 1;
}
