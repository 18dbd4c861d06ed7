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
#include "dicom/object/ReportError.h"
#include "dicom/object/VR.h"

using Bytes = std::vector<uint8_t>;

// Bytes from hexadecimal text; everything but hex digits (spaces, line breaks) is ignored, so
// fixtures can be written a field at a time with a comment each.
inline Bytes Hex(const char* text) {
    Bytes bytes;
    int high = -1;
    for (const char* p = text; *p; ++p) {
        int digit =
            std::isxdigit(static_cast<unsigned char>(*p))
                ? (std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (*p | 0x20) - 'a' + 10)
                : -1;
        if (digit < 0) continue;
        if (high < 0) {
            high = digit;
            continue;
        }
        bytes.push_back(uint8_t(high << 4 | digit));
        high = -1;
    }
    return bytes;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

constexpr uint16_t Code(const char (&vr)[3]) {
    return uint16_t(uint8_t(vr[0]) << 8 | uint8_t(vr[1]));
}

// Element builders for generated inputs (fixed fixtures are written in Hex).
inline Bytes U16(uint16_t v, bool big = false) {
    return big ? Bytes{uint8_t(v >> 8), uint8_t(v)} : Bytes{uint8_t(v), uint8_t(v >> 8)};
}
inline Bytes U32(uint32_t v, bool big = false) {
    return big ? U16(uint16_t(v >> 16), true) + U16(uint16_t(v), true)
               : U16(uint16_t(v)) + U16(uint16_t(v >> 16));
}
inline Bytes ImplicitHeader(uint16_t group, uint16_t element, uint32_t length) {
    return U16(group) + U16(element) + U32(length);
}
inline Bytes ExplicitHeader(uint16_t group, uint16_t element, const char* vr, uint32_t length,
                            bool big = false) {
    Bytes head = U16(group, big) + U16(element, big) + Bytes{uint8_t(vr[0]), uint8_t(vr[1])};
    static const std::vector<std::string> longForm = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                      "SV", "UC", "UN", "UR", "UT", "UV"};
    if (std::find(longForm.begin(), longForm.end(), vr) != longForm.end())
        return head + Bytes{0, 0} + U32(length, big);
    return head + U16(uint16_t(length), big);
}
inline Bytes ItemHeader(uint16_t element, uint32_t length, bool big = false) {
    return U16(0xFFFE, big) + U16(element, big) + U32(length, big);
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

// A Buffer that collects what is flushed into it.
class CaptureBuffer : public Buffer {
public:
    Bytes Sent;

    int32_t ReadBlock(void*, int32_t) override { return -1; }
    int32_t SendBlock(const void* data, uint32_t n) override {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        Sent.insert(Sent.end(), bytes, bytes + n);
        return 1;
    }
    Bytes Take() {
        Flush();
        Bytes bytes;
        bytes.swap(Sent);
        return bytes;
    }
};

// Installs an ErrorHandler that records every report, formatted, for as long as it lives. An
// installed handler makes the parsers stop at order faults and large odd lengths.
class ReportLog {
public:
    ReportLog() {
        Messages().clear();
        ErrorHandler = &Record;
    }
    ~ReportLog() { ErrorHandler = nullptr; }
    ReportLog(const ReportLog&) = delete;
    ReportLog& operator=(const ReportLog&) = delete;

    static std::vector<std::string>& Messages() {
        static std::vector<std::string> messages;
        return messages;
    }

private:
    static int Record(int, const char* format, uint32_t value) {
        char text[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(text, sizeof text, format, value);
#pragma GCC diagnostic pop
        Messages().push_back(text);
        return 1;
    }
};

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

// An explicit VR element: header and value (padded with a zero byte to even length).
inline Bytes ExplicitElement(uint16_t group, uint16_t element, const char* vr, Bytes value,
                             bool big = false) {
    if (value.size() & 1) value.push_back(0);
    return ExplicitHeader(group, element, vr, uint32_t(value.size()), big) + value;
}

inline Bytes ImplicitElement(uint16_t group, uint16_t element, Bytes value) {
    if (value.size() & 1) value.push_back(0);
    return ImplicitHeader(group, element, uint32_t(value.size())) + value;
}

// File meta information in explicit VR little endian naming the transfer syntax, headed by a
// correct (0002,0000).
inline Bytes MetaGroup(const std::string& transferSyntax) {
    Bytes body = ExplicitElement(0x0002, 0x0001, "OB", Hex("00 01")) +
                 ExplicitElement(0x0002, 0x0010, "UI", Text(transferSyntax));
    return ExplicitElement(0x0002, 0x0000, "UL", U32(uint32_t(body.size()))) + body;
}
