#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/ReportError.h"
#include "dicom/object/VR.h"

// What the association tests share: the UIDs, the PDUs as bytes, command objects, and a record
// of library reports.

namespace service_test {

const char* const ApplicationContext = "1.2.840.10008.3.1.1.1";
const char* const Verification = "1.2.840.10008.1.1";
const char* const CTImageStorage = "1.2.840.10008.5.1.4.1.1.2";
const char* const SecondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
const char* const ImplicitLittle = "1.2.840.10008.1.2";
const char* const ExplicitLittle = "1.2.840.10008.1.2.1";
const char* const ExplicitBig = "1.2.840.10008.1.2.2";
const char* const ImplementationClass = "2.25.84719305527100936281447731902";
const char* const ImplementationVersion = "3.2.09/WIN32";

// How long a service under test waits for its peer.
constexpr int32_t ServiceReadTimeout = 5;

// The short PDUs the service sends: type, reserved, length 4, body.
inline const Bytes AbortPDU = {0x07, 0, 0, 0, 0, 4, 0, 0, /*source*/ 3, /*reason*/ 1};
inline const Bytes ReleaseRQPDU = {0x05, 0, 0, 0, 0, 4, 0, 0, 0, 0};
inline const Bytes ReleaseRPPDU = {0x06, 0, 0, 0, 0, 4, 0, 0, 0, 0};
inline Bytes RejectPDU(uint8_t result, uint8_t source, uint8_t reason) {
    return {0x03, 0, 0, 0, 0, 4, 0, result, source, reason};
}

// A proposed context (item 0x20): ID, three reserved bytes, abstract syntax, transfer syntaxes.
inline Bytes ProposedContextItem(uint8_t id, const char* abstractSyntax,
                                 const std::vector<const char*>& transferSyntaxes) {
    Bytes body = Cat({{id, 0, 0, 0}, Item(0x30, Text(abstractSyntax))});
    for (const char* syntax : transferSyntaxes)
        body = Cat({body, Item(0x40, Text(syntax))});
    return Item(0x20, body);
}

// An answer (item 0x21): ID, reserved, result, reserved, one transfer syntax.
inline Bytes AnswerItem(uint8_t id, uint8_t result, const char* transferSyntax) {
    return Item(0x21, Cat({{id, 0, result, 0}, Item(0x40, Text(transferSyntax))}));
}

// User information as the library sends it: maximum length 16384, class UID, version name.
inline Bytes OwnUserInformationItem() {
    return Item(0x50, Cat({Item(0x51, Be32(16384)), Item(0x52, Text(ImplementationClass)),
                           Item(0x55, Text(ImplementationVersion))}));
}

// An A-ASSOCIATE-RQ from CALLING-AE to CALLED-AE with the given context items.
inline Bytes RequestPDU(const Bytes& contexts) {
    return AssociatePDUBytes(
        0x01, Cat({Item(0x10, Text(ApplicationContext)), contexts, OwnUserInformationItem()}));
}

// An A-ASSOCIATE-AC for that request with the given answers.
inline Bytes AcceptPDU(const Bytes& answers) {
    return AssociatePDUBytes(
        0x02, Cat({Item(0x10, Text(ApplicationContext)), answers, OwnUserInformationItem()}));
}

inline Bytes Le16(uint16_t value) {
    return {uint8_t(value), uint8_t(value >> 8)};
}

inline Bytes Le32(uint32_t value) {
    return Cat({Le16(uint16_t(value)), Le16(uint16_t(value >> 16))});
}

// One implicit VR little endian element.
inline Bytes ImplicitElement(uint16_t group, uint16_t element, const Bytes& value) {
    return Cat({Le16(group), Le16(element), Le32(uint32_t(value.size())), value});
}

// A C-ECHO-RQ command set as encoded: group length 56, affected SOP class (padded to 18),
// command field 0x0030, message ID, no data set (0x0101).
inline Bytes EchoRequestBytes(uint16_t messageID) {
    return Cat({ImplicitElement(0, 0x0000, Le32(56)),
                ImplicitElement(0, 0x0002, Cat({Text(Verification), {0}})),
                ImplicitElement(0, 0x0100, Le16(0x0030)),
                ImplicitElement(0, 0x0110, Le16(messageID)),
                ImplicitElement(0, 0x0800, Le16(0x0101))});
}

inline VR* UInt16VR(uint16_t group, uint16_t element, uint16_t value) {
    VR* vr = new VR(group, element, 2, 1);
    std::memcpy(vr->Data, Le16(value).data(), 2);
    return vr;
}

// A text element owning a copy of text; an odd length stays odd (the encoder pads it).
inline VR* TextVR(uint16_t group, uint16_t element, const std::string& text) {
    void* data = std::malloc(text.size() + 1);
    std::memcpy(data, text.c_str(), text.size() + 1);
    return new VR(group, element, uint32_t(text.size()), data, 1);
}

// A value of length bytes counting 0, 1, 2, ...
inline VR* CountingVR(uint16_t group, uint16_t element, uint32_t length) {
    VR* vr = new VR(group, element, length, 1);
    for (uint32_t i = 0; i < length; ++i)
        static_cast<uint8_t*>(vr->Data)[i] = uint8_t(i);
    return vr;
}

inline void EchoRequest(DICOMObject& command, uint16_t messageID) {
    command.Push(TextVR(0, 0x0002, Verification));
    command.Push(UInt16VR(0, 0x0100, 0x0030));
    command.Push(UInt16VR(0, 0x0110, messageID));
    command.Push(UInt16VR(0, 0x0800, 0x0101));
}

inline void EchoResponse(DICOMObject& command, uint16_t messageID) {
    command.Push(TextVR(0, 0x0002, Verification));
    command.Push(UInt16VR(0, 0x0100, 0x8030));
    command.Push(UInt16VR(0, 0x0120, messageID));
    command.Push(UInt16VR(0, 0x0800, 0x0101));
    command.Push(UInt16VR(0, 0x0900, 0x0000));
}

// The text of an element, without the pad byte; empty when absent.
inline std::string TextOf(DICOMObject& object, uint16_t group, uint16_t element) {
    VR* vr = object.GetVR(group, element);
    if (!vr || !vr->Data) return "";
    return std::string(static_cast<const char*>(vr->Data),
                       strnlen(static_cast<const char*>(vr->Data), vr->Length));
}

// A requestor that proposes the abstract syntaxes as the tool's clients do.
inline void PrepareRequestor(PDU_Service& service, const std::vector<const char*>& syntaxes) {
    service.Connection.ReadTimeout = ServiceReadTimeout;
    service.ResetProposedSyntaxes();
    service.SetCallingAE("CALLING-AE");
    service.SetCalledAE("CALLED-AE");
    service.SetApplicationContext(UID(ApplicationContext));
    for (const char* syntax : syntaxes)
        service.ProposeAbstractSyntax(UID(syntax));
}

// One report through ReportError.
struct Report {
    int Level;
    std::string Format;
    uint32_t Value;
    bool operator==(const Report& other) const {
        return Level == other.Level && Format == other.Format && Value == other.Value;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Report& report) {
    return out << "{" << report.Level << ", \"" << report.Format << "\", " << report.Value << "}";
}

// Records every report for as long as it lives, from any thread.
class ReportLog {
public:
    ReportLog() {
        Clear();
        ErrorHandler = &Record;
    }
    ~ReportLog() { ErrorHandler = nullptr; }
    ReportLog(const ReportLog&) = delete;
    ReportLog& operator=(const ReportLog&) = delete;

    // The reports of one level, in order.
    static std::vector<Report> AtLevel(int level) {
        std::lock_guard<std::mutex> hold(Lock());
        std::vector<Report> found;
        for (const Report& report : Reports())
            if (report.Level == level) found.push_back(report);
        return found;
    }

    static void Clear() {
        std::lock_guard<std::mutex> hold(Lock());
        Reports().clear();
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<Report>& Reports() {
        static std::vector<Report> reports;
        return reports;
    }
    static int Record(int level, const char* format, uint32_t value) {
        std::lock_guard<std::mutex> hold(Lock());
        Reports().push_back({level, format, value});
        return 1;
    }
};

} // namespace service_test
