// SPDX-License-Identifier: MIT
// Reading a DICOM file, with the preamble and "DICM" or as a bare data set.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "dicom/coding/FileInputBuffer.h"
#include "dicom/coding/FileWatch.h"
#include "dicom/coding/SyntaxDetection.h"
#include "dicom/coding/TransferSyntaxTable.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/DataSetTags.h"
#include "dicom/object/MappedBlock.h"
#include "dicom/object/ReportError.h"
#include "dicom/object/TypeCodes.h"

namespace {

const long PreambleSize = 128;

// The size of the file, or -1 when the stream cannot seek.
long FileSize(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    return std::ftell(file);
}

// Where the elements begin: behind "DICM" at offset 128, else at the start of the file.
long ElementStart(std::FILE* file) {
    char magic[4];
    if (std::fseek(file, PreambleSize, SEEK_SET) != 0) return 0;
    if (std::fread(magic, 1, 4, file) != 4 || std::memcmp(magic, "DICM", 4) != 0) return 0;
    return PreambleSize + 4;
}

// A file that cannot be opened, or that opens but cannot be read through (a directory, a
// pipe): reported with the system's reason, error; null.
DICOMDataObject* Unusable(const char* what, int error) {
    char message[160];
    std::snprintf(message, sizeof message, "File cannot be %s during load of DCM file: %s\n", what,
                  std::strerror(error));
    ReportText(2, message);
    return nullptr;
}

DICOMDataObject* Unreadable() {
    return Unusable("read", errno);
}

// Parses the elements of an open file, starting in the coding the first of them shows (the data
// set's first element decides again for the data set, see Dynamic_Parse). The file is
// parsed as it is read, so that each value goes from the file straight into its element and
// memory holds little more than the parsed object.
DICOMDataObject* ParseFile(PDU_Service& service, std::FILE* file) {
    const long size = FileSize(file);
    if (size < 0) return Unreadable();
    const long start = ElementStart(file);
    unsigned char head[12];
    if (std::fseek(file, start, SEEK_SET) != 0) return Unreadable();
    const uint32_t count = uint32_t(std::fread(head, 1, sizeof head, file));
    const int32_t guess = coding::DetectDataSetSyntax(head, count, uint64_t(size - start));
    if (std::ferror(file) || std::fseek(file, start, SEEK_SET) != 0) return Unreadable();
    std::unique_ptr<DICOMDataObject> object(new (std::nothrow) DICOMDataObject);
    FileInputBuffer buffer(file, uint64_t(size - start));
    const uint64_t lost = MappedBlock::LostPages();
    if (!object || !service.Dynamic_Parse(buffer, object.get(), guess)) return nullptr;
    // A value mapped from the file lost pages while it was parsed (a big endian one is turned
    // around in place): the file was cut short under the load.
    if (MappedBlock::LostPages() != lost) {
        ReportError(2, "File changed during load of DCM file\n", 0);
        return nullptr;
    }
    return object.release();
}

// A meta element holding count bytes of text in a zero-filled block of even length.
VR* MetaElement(uint16_t element, uint16_t typeCode, const void* text, uint32_t count) {
    VR* vr = new (std::nothrow) VR(DataSetTag::MetaGroup, element, count, 1);
    if (!vr) return nullptr;
    if (!vr->Data && vr->Length) {
        delete vr;
        return nullptr;
    }
    if (count) {
        std::memset(vr->Data, 0, vr->Length);
        if (text) std::memcpy(vr->Data, text, count);
    }
    vr->TypeCode = typeCode;
    return vr;
}

void PushMetaElement(DICOMObject* object, VR* vr) {
    if (vr && !object->Push(vr)) delete vr;
}

// Copies the value of a data set element into a meta element, if the object holds it.
void PushCopiedUID(DICOMObject* object, uint16_t element, ElementTag sourceTag) {
    const VR* source = object->GetVR(sourceTag);
    if (!source) return;
    PushMetaElement(object, MetaElement(element, TypeCode::UI, source->Data, source->Length));
}

void PushText(DICOMObject* object, uint16_t element, uint16_t typeCode, const char* text) {
    const uint32_t count = text ? uint32_t(std::strlen(text)) : 0;
    PushMetaElement(object, MetaElement(element, typeCode, text, count));
}

// Takes every group 0002 element out of the object.
void RemoveMetaGroup(DICOMObject* object) {
    DICOMDataObject kept;
    while (VR* vr = object->Pop()) {
        if (vr->Group == DataSetTag::MetaGroup || !kept.Push(vr)) delete vr;
    }
    while (VR* vr = kept.Pop()) {
        if (!object->Push(vr)) delete vr;
    }
}

} // namespace

DICOMDataObject* PDU_Service::LoadDICOMFile(const char* fileName, FileWatch* watch) {
    if (!fileName) return nullptr;
    std::FILE* file = std::fopen(fileName, "rb");
    if (!file) return Unusable("opened", errno);
    if (watch && !watch->Start(fileno(file))) {
        const int error = errno;
        std::fclose(file);
        return Unusable("read", error);
    }
    DICOMDataObject* object = ParseFile(*this, file);
    std::fclose(file);
    return object;
}

int32_t PDU_Service::SetFileMetaInformation(DICOMDataObject* object, const char* transferSyntax) {
    ImplementationClassItem implementationClass;
    ImplementationVersionItem implementationVersion;
    GetImplementationClassUID(implementationClass);
    GetImplementationVersionName(implementationVersion);
    if (!object) return 1;
    RemoveMetaGroup(object);
    const unsigned char version[2] = {0x00, 0x01};
    using namespace DataSetTag;
    PushMetaElement(object,
                    MetaElement(FileMetaInformationVersion.Element, TypeCode::OB, version, 2));
    PushCopiedUID(object, MediaStorageSOPClassUID.Element, SOPClassUID);
    PushCopiedUID(object, MediaStorageSOPInstanceUID.Element, SOPInstanceUID);
    PushText(object, TransferSyntaxUID.Element, TypeCode::UI, transferSyntax);
    PushText(object, ImplementationClassUID.Element, TypeCode::UI, implementationClass.Value.Text);
    PushText(object, ImplementationVersionName.Element, TypeCode::SH,
             implementationVersion.Value.Text);
    return 1;
}
