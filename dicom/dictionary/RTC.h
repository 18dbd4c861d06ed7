// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdio>
#include <new>

#include "dicom/object/Array.h"

class VR;

// One dictionary entry. The keyword text belongs to the RTC that holds the entry.
struct _RTCElement {
    uint16_t Group;
    uint16_t Element;
    // The two letters of the value representation, first letter in the high byte; 0: no type.
    uint16_t TypeCode;
    char* Keyword;
};

// Two parallel arrays of one fixed capacity: Keys[i] belongs to Entries[i].
// Appending to a full array does nothing. Never frees what the values point to.
template <class K, class V> class FixedArray {
public:
    uint32_t Capacity;
    uint32_t Count = 0;
    K* Keys;
    V* Entries;

    // A new, empty array, or null when the memory for it could not be had.
    static FixedArray* Create(uint32_t capacity) {
        FixedArray* array = new (std::nothrow) FixedArray(capacity);
        if (array && (!array->Keys || !array->Entries)) {
            delete array;
            return nullptr;
        }
        return array;
    }

    ~FixedArray() {
        delete[] Keys;
        delete[] Entries;
    }

    FixedArray(const FixedArray&) = delete;
    FixedArray& operator=(const FixedArray&) = delete;

    void Append(const K& key, const V& value) {
        if (Count == Capacity) return;
        Keys[Count] = key;
        Entries[Count] = value;
        ++Count;
    }

private:
    explicit FixedArray(uint32_t capacity)
        : Capacity(capacity), Keys(new (std::nothrow) K[capacity]()),
          Entries(new (std::nothrow) V[capacity]()) {}
};

// The run-time data dictionary: for a tag, its type code and keyword, as the loaded file says.
class RTC {
public:
    // The size of the keyword buffer that Describe fills: 255 characters and the zero.
    static constexpr uint32_t KeywordBufferSize = 256;

    using IndexArray = FixedArray<unsigned int, _RTCElement>;

    // Keys are group * 65536 + element, in ascending order; none while nothing is loaded.
    IndexArray* Index = nullptr;
    // When 0, loads store no keywords.
    int KeepKeywords;

    explicit RTC(int keepKeywords, const char* fileName = nullptr);
    ~RTC();

    RTC(const RTC&) = delete;
    RTC& operator=(const RTC&) = delete;

    // Reads a text dictionary or a "#!BinRTC" image. 1 when a dictionary was loaded, 0 otherwise.
    int Load(const char* fileName);
    // Frees the index and every keyword. Returns 1.
    int Clear();
    // Sets the type code of vr from the dictionary when it is still 0. 1 when the dictionary
    // gives the tag a type, 0 otherwise.
    int AssignType(VR* vr) const;
    // The type code of the tag, 0 when unknown. keywordOut, when given, holds at least
    // KeywordBufferSize bytes and receives the keyword (empty when there is none).
    uint16_t Describe(uint16_t group, uint16_t element, char* keywordOut) const;

private:
    int BuildIndex(Array<_RTCElement>& entries);
    int SortIndex();
    int LoadBinary(const char* fileName);
    int ReadKeywords(std::FILE* file, uint32_t offset, uint32_t size);
    int TakeKeywords(const char* block, uint32_t size);
    void DropKeywords();
    const _RTCElement* Find(uint32_t key) const;
};

extern RTC GlobalDictionary;
