// SPDX-License-Identifier: MIT
#include "dicom/coding/ItemsAndSequences.h"

#include <new>

#include "dicom/coding/DataEndReports.h"
#include "dicom/coding/ElementHeaders.h"
#include "dicom/coding/ParseLevel.h"
#include "dicom/coding/SyntaxDetection.h"
#include "dicom/coding/ValueReads.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/ByteOrder.h"
#include "dicom/object/ReportError.h"
#include "dicom/object/TypeCodes.h"

namespace coding {

namespace {

// The tag of the sequence whose items are parsed into object: its last element.
uint32_t SequenceTag(const DICOMObject* object) {
    const VR* sequence = object->LastVR();
    return sequence ? TagValue(sequence->Group, sequence->Element) : 0;
}

// The data ended inside an item of the object's last element.
bool ReportItemEnd(const DICOMObject* object, uint64_t missing) {
    ReportDataEnd(TagValue(DataSetTag::Item), missing);
    ReportError(2, "In sequence %08x\n", SequenceTag(object));
    return false;
}

// Parses a level of undefined length, an item or a sequence's items, with parse; the level
// must end by its delimiter, not by the end of the data. Each level of undefined length still
// open then misses its 8 bytes of delimiter.
bool ParseDelimited(PDU_Service& service, Parser parse, Buffer& buffer, DICOMObject* object,
                    int32_t& endedByDelimiter, uint32_t& missing) {
    ++service.OpenDelimitedLevels;
    const bool parsed = (service.*parse)(buffer, object);
    missing = 8 * uint32_t(service.OpenDelimitedLevels);
    --service.OpenDelimitedLevels;
    endedByDelimiter = service.EndedByDelimiter;
    return parsed;
}

// Parses one item into a new object and attaches it to the object's last element; one of
// undefined length up to its item delimiter.
bool ParseIntoItem(PDU_Service& service, Parser parse, Buffer& buffer, DICOMObject* object,
                   bool delimited) {
    std::unique_ptr<DICOMObject> item = NewItem();
    if (!item) return false;
    int32_t endedByDelimiter = 1;
    uint32_t missing = 0;
    if (delimited ? !ParseDelimited(service, parse, buffer, item.get(), endedByDelimiter, missing)
                  : !(service.*parse)(buffer, item.get()))
        return false;
    if (!AttachItem(object, std::move(item))) return false;
    return endedByDelimiter || ReportItemEnd(object, missing);
}

} // namespace

ItemStep ParseItem(PDU_Service& service, Parser parse, Buffer& buffer, DICOMObject* object,
                   std::unique_ptr<VR> vr, uint32_t length, const ParseLevel& level,
                   const char* lengthMessage) {
    const uint16_t element = vr->Element;
    if (IsDelimiter(element)) return ItemStep::EndOfLevel;
    if (length == UndefinedLength) {
        vr.reset();
        return ParseIntoItem(service, parse, buffer, object, true) ? ItemStep::Next
                                                                   : ItemStep::Fail;
    }
    if (!level.LengthAcceptable(length, DataSetTag::ItemGroup, element, lengthMessage))
        return ItemStep::Fail;
    if (element != DataSetTag::Item.Element) {
        ReportError(2, "Sequence parse error during load of DCM file (after %08x)\n",
                    TagValue(DataSetTag::ItemGroup, element));
        return ItemStep::Fail;
    }
    if (const uint64_t missing = MissingValueBytes(buffer, length)) {
        ReportItemEnd(object, missing);
        return ItemStep::Fail;
    }
    std::unique_ptr<MemoryBuffer> block = ReadNestedBlock(buffer, *vr, length);
    if (!block) return ItemStep::Fail;
    vr.reset();
    return ParseIntoItem(service, parse, *block, object, false) ? ItemStep::Next : ItemStep::Fail;
}

bool ParseUndefinedLength(PDU_Service& service, Parser parse, Buffer& buffer, DICOMObject* object,
                          std::unique_ptr<VR> vr) {
    const uint32_t tag = TagValue(vr->Group, vr->Element);
    // A group length always has its four bytes.
    if (vr->Element == 0x0000) {
        ReportError(2, "Group length of undefined length during load of DCM file (in %08x)\n", tag);
        return false;
    }
    const bool pixelData = IsPixelData(vr->Group, vr->Element);
    vr->Length = 0;
    if (!PushVR(object, std::move(vr))) return false;
    if (pixelData) return service.Encapsulated_Parse(buffer, object);
    int32_t endedByDelimiter;
    uint32_t missing;
    if (!ParseDelimited(service, parse, buffer, object, endedByDelimiter, missing)) return false;
    return endedByDelimiter || ReportDataEnd(tag, missing);
}

namespace {

// Whether the items ahead, those of a UN of undefined length, are coded explicit VR in the
// stream's byte order. An empty sequence or first item shows nothing and counts as implicit.
bool HoldsExplicitItems(Buffer& buffer) {
    unsigned char head[14];
    const uint32_t count = buffer.Peek(head, sizeof head);
    if (buffer.InputByteOrder != LittleEndian)
        return count >= 2 && BigEndian16(head) == DataSetTag::ItemGroup;
    return count == sizeof head && LittleEndian16(head) == DataSetTag::ItemGroup &&
           LittleEndian16(head + 2) == DataSetTag::Item.Element && IsVRLetters(head[12], head[13]);
}

} // namespace

bool ParseExplicitUndefinedLength(PDU_Service& service, Buffer& buffer, DICOMObject* object,
                                  std::unique_ptr<VR> vr) {
    const Parser explicitParse = &PDU_Service::Explicit_ParseRaw;
    if (vr->TypeCode != TypeCode::UN || IsPixelData(vr->Group, vr->Element))
        return ParseUndefinedLength(service, explicitParse, buffer, object, std::move(vr));
    vr->TypeCode = TypeCode::SQ;
    if (HoldsExplicitItems(buffer))
        return ParseUndefinedLength(service, explicitParse, buffer, object, std::move(vr));
    const int32_t order = buffer.InputByteOrder;
    buffer.InputByteOrder = LittleEndian;
    const bool parsed =
        ParseUndefinedLength(service, &PDU_Service::Implicit_Parse, buffer, object, std::move(vr));
    buffer.InputByteOrder = order;
    return parsed;
}

bool ParseDefinedSequence(PDU_Service& service, Parser parse, Buffer& buffer, DICOMObject* object,
                          std::unique_ptr<VR> vr, uint32_t length) {
    std::unique_ptr<MemoryBuffer> block = ReadNestedBlock(buffer, *vr, length);
    if (!block || !PushVR(object, std::move(vr))) return false;
    return (service.*parse)(*block, object);
}

void EncodeSequence(PDU_Service& service, Encoder encode, VR& vr, Buffer& buffer) {
    if (IsPixelData(vr.Group, vr.Element)) {
        service.Encapsulated_Encode(vr.Sequence, buffer);
        return;
    }
    for (uint32_t i = 0; i < vr.Sequence->Count; ++i) {
        WriteItemHeader(buffer, DataSetTag::Item, UndefinedLength);
        (service.*encode)(*vr.Sequence->Get(i), buffer);
        WriteItemHeader(buffer, DataSetTag::ItemDelimiter, 0);
    }
    WriteItemHeader(buffer, DataSetTag::SequenceDelimiter, 0);
}

std::unique_ptr<DICOMObject> NewItem() {
    std::unique_ptr<DICOMObject> item(new (std::nothrow) DICOMDataObject);
    if (!item) ReportVRShortage(sizeof(DICOMDataObject));
    return item;
}

bool AttachItem(DICOMObject* object, std::unique_ptr<DICOMObject> item) {
    if (!object->PushItem(item.get())) {
        ReportVRShortage(sizeof(DICOMObject*));
        return false;
    }
    item.release();
    return true;
}

} // namespace coding
