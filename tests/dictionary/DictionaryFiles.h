// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dicom/dictionary/RTC.h"

// The two letters of a VR as a type code, first letter in the high byte.
constexpr uint16_t Code(const char (&vr)[3]) {
    return uint16_t(vr[0] << 8 | vr[1]);
}

// A temporary directory for the dictionary files of one test, removed afterwards.
class DictionaryFiles : public ::testing::Test {
protected:
    std::filesystem::path Directory;

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "rtc-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Directory = pattern;
    }

    void TearDown() override { std::filesystem::remove_all(Directory); }

    // Writes bytes as the file name in the directory; returns its path.
    std::string Write(const std::string& bytes, const std::string& name = "dd.txt") {
        std::string path = (Directory / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

// The keyword and type code that a dictionary gives for a tag.
struct Description {
    uint16_t TypeCode;
    std::string Keyword;
};

inline Description Describe(const RTC& dictionary, uint16_t group, uint16_t element) {
    char keyword[RTC::KeywordBufferSize];
    uint16_t type = dictionary.Describe(group, element, keyword);
    return {type, keyword};
}

// Header fields of a "#!BinRTC" image: byte offsets of the 32-bit little-endian numbers.
enum HeaderField : size_t {
    CountField = 12,
    KeyOffsetField = 16,
    KeySizeField = 20,
    EntryOffsetField = 24,
    EntrySizeField = 28,
    KeywordOffsetField = 32,
    KeywordSizeField = 36,
};

inline void Put32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char(value >> (8 * i));
}

inline void Append16(std::string& bytes, uint16_t value) {
    bytes += char(value);
    bytes += char(value >> 8);
}

struct BinaryEntry {
    uint32_t Key;
    uint16_t Group;
    uint16_t Element;
    uint16_t TypeCode;
};

// A binary dictionary image: a 1024-byte header, then the key, entry and keyword blocks.
struct BinaryImage {
    std::vector<BinaryEntry> Entries;
    // Zero-ended texts in entry order; empty: the image has no keyword block.
    std::string Keywords;

    std::string Bytes() const {
        std::string bytes(1024, '\0');
        bytes.replace(0, 8, "#!BinRTC");
        uint32_t count = uint32_t(Entries.size());
        Put32(bytes, CountField, count);
        Put32(bytes, KeyOffsetField, uint32_t(bytes.size()));
        Put32(bytes, KeySizeField, 4 * count);
        for (const BinaryEntry& entry : Entries) {
            Append16(bytes, uint16_t(entry.Key));
            Append16(bytes, uint16_t(entry.Key >> 16));
        }
        Put32(bytes, EntryOffsetField, uint32_t(bytes.size()));
        Put32(bytes, EntrySizeField, 12 * count);
        for (const BinaryEntry& entry : Entries) {
            Append16(bytes, entry.Group);
            Append16(bytes, entry.Element);
            Append16(bytes, entry.TypeCode);
            bytes.append(6, '\x55');
        }
        if (!Keywords.empty()) {
            Put32(bytes, KeywordOffsetField, uint32_t(bytes.size()));
            Put32(bytes, KeywordSizeField, uint32_t(Keywords.size()));
            bytes += Keywords;
        }
        return bytes;
    }
};

inline BinaryEntry EntryFor(uint16_t group, uint16_t element, uint16_t type) {
    return {uint32_t(group) << 16 | element, group, element, type};
}
