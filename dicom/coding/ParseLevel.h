// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/object/DataSetTags.h"

// The state of one parse level: its order and length bookkeeping, and the depth of nesting the
// parsers are at.
namespace coding {

// The deepest nesting of sequences and items a parse follows: each sequence and each item is one
// level. Deeper data is refused, so that the recursion stays far within any thread's stack.
constexpr int MaxNestingDepth = 128;

// The order and length bookkeeping of one parse level.
struct ParseLevel {
    uint16_t LastGroup = 0;
    uint16_t LastElement = 0;
    uint32_t GroupLength = UndefinedLength;

    // Reports a group below the last one; false when the parse stops (a handler took the report).
    bool GroupInOrder(uint16_t group, const char* message) const;
    // A new group starts its element order and group length afresh.
    void EnterGroup(uint16_t group);
    // Reports an element below the last one and notes the element; false when the parse stops.
    bool ElementInOrder(uint16_t element, const char* message);
    // The length report for a length above the group length or odd; false when the parse stops.
    bool LengthAcceptable(uint32_t length, uint16_t group, uint16_t element,
                          const char* message) const;
};

// Counts one level of nesting for as long as it lives.
class NestingLevel {
public:
    explicit NestingLevel(int& depth) : Depth(depth) { ++Depth; }
    ~NestingLevel() { --Depth; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

    // False, after a report, when the level lies deeper than MaxNestingDepth.
    bool Allowed() const;

private:
    int& Depth;
};

// Sets a flag for as long as it lives, then restores the value it found.
class FlagScope {
public:
    FlagScope(int& flag, int value) : Flag(flag), Saved(flag) { Flag = value; }
    ~FlagScope() { Flag = Saved; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    int& Flag;
    int Saved;
};

} // namespace coding
