// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "dicom/buffer/Buffer.h"
#include "dicom/buffer/MemoryBuffer.h"
#include "dicom/dictionary/RTC.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/VR.h"
#include "support/Bytes.h"
#include "support/DimseBytes.h"
#include "support/ElementBytes.h"
#include "support/ReportLog.h"
#include "support/ScriptedBuffer.h"

constexpr uint16_t Code(const char (&vr)[3]) {
    return uint16_t(uint8_t(vr[0]) << 8 | uint8_t(vr[1]));
}

// A MemoryBuffer reading a copy of the bytes.
inline std::unique_ptr<MemoryBuffer> Input(const Bytes& bytes, int32_t order = LittleEndian) {
    void* block = bytes.empty() ? nullptr : std::malloc(bytes.size());
    if (block) std::memcpy(block, bytes.data(), bytes.size());
    return std::make_unique<MemoryBuffer>(block, uint32_t(bytes.size()), 1, order);
}

// The explicit VR coders of one byte order.
inline int32_t ExplicitParse(PDU_Service& service, Buffer& buffer, DICOMObject* object, bool big) {
    return big ? service.ExplicitBig_Parse(buffer, object)
               : service.ExplicitLittle_Parse(buffer, object);
}
inline int32_t ExplicitEncode(PDU_Service& service, DICOMObject* object, Buffer& buffer, bool big) {
    return big ? service.ExplicitBig_Encode(object, buffer)
               : service.ExplicitLittle_Encode(object, buffer);
}

// The value bytes of an element.
inline Bytes Value(const VR* vr) {
    if (!vr || !vr->Data) return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(vr->Data);
    return Bytes(bytes, bytes + vr->Length);
}

// The item objects of a sequence element.
inline DICOMObject* Item(const VR* vr, uint32_t i) {
    if (!vr || !vr->Sequence) return nullptr;
    DICOMObject** item = vr->Sequence->Get(i);
    return item ? *item : nullptr;
}

inline uint32_t ItemCount(const VR* vr) {
    return vr && vr->Sequence ? vr->Sequence->Count : 0;
}

// Reads an object out into text, group length elements left out: one line per element with
// tag, type code (unless left out), length and value bytes, items indented below their
// sequence. Destructive.
inline std::string Describe(DICOMObject& object, bool withTypes = true, int indent = 0) {
    std::string text;
    while (VR* vr = object.Pop()) {
        std::unique_ptr<VR> owned(vr);
        if (vr->Element == 0x0000) continue;
        char line[64];
        std::snprintf(line, sizeof line, "%*s(%04x,%04x) %04x %u :", indent, "", vr->Group,
                      vr->Element, withTypes ? vr->TypeCode : 0, vr->Length);
        text += line;
        for (uint8_t byte : Value(vr)) {
            std::snprintf(line, sizeof line, " %02x", byte);
            text += line;
        }
        text += "\n";
        for (uint32_t i = 0; i < ItemCount(vr); ++i) {
            text += std::string(indent + 2, ' ') + "item\n";
            text += Describe(*Item(vr, i), withTypes, indent + 4);
        }
    }
    return text;
}

// A temporary directory for the files of one test, removed afterwards.
class TemporaryFiles : public ::testing::Test {
protected:
    std::filesystem::path Directory;

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "coding-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Directory = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(Directory); }

    std::string Write(const Bytes& bytes, const std::string& name = "file.dcm") {
        std::string path = (Directory / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
};

// A dictionary of the tags the tests use, loaded from a text file.
inline std::unique_ptr<RTC> TestDictionary() {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("coding-dd-" + std::to_string(getpid())))
            .string();
    std::ofstream(path) << "(0008,0016) VR=\"UI\" Keyword=\"SOPClassUID\"\n"
                           "(0008,0018) VR=\"UI\" Keyword=\"SOPInstanceUID\"\n"
                           "(0008,1140) VR=\"SQ\" Keyword=\"ReferencedImageSequence\"\n"
                           "(0008,1150) VR=\"UI\" Keyword=\"ReferencedSOPClassUID\"\n"
                           "(0010,0010) VR=\"PN\" Keyword=\"PatientName\"\n"
                           "(0028,0010) VR=\"US\" Keyword=\"Rows\"\n"
                           "(0040,A730) VR=\"SQ\" Keyword=\"ContentSequence\"\n"
                           "(7FE0,0010) VR=\"OW\" Keyword=\"PixelData\"\n";
    auto dictionary = std::make_unique<RTC>(1, path.c_str());
    std::remove(path.c_str());
    return dictionary;
}

// File meta information in explicit VR little endian naming the transfer syntax, headed by a
// correct (0002,0000).
inline Bytes MetaGroup(const std::string& transferSyntax) {
    Bytes body = ExplicitElement(0x0002, 0x0001, "OB", Hex("00 01")) +
                 ExplicitElement(0x0002, 0x0010, "UI", Text(transferSyntax));
    return ExplicitElement(0x0002, 0x0000, "UL", Le32(uint32_t(body.size()))) + body;
}
