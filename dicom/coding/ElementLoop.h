// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

#include "dicom/buffer/Buffer.h"
#include "dicom/coding/DataEndReports.h"
#include "dicom/coding/ElementHeaders.h"
#include "dicom/coding/ItemsAndSequences.h"
#include "dicom/coding/ParseLevel.h"
#include "dicom/coding/ValueReads.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/DataSetTags.h"
#include "dicom/object/TypeCodes.h"

// The loop of one parse level, written once for the implicit, explicit and dynamic parsers; each
// syntax gives only how it reads an element header.
namespace coding {

// The reports of one parser that name it.
struct LevelMessages {
    const char* GroupOrder;
    const char* ElementOrder;
    const char* ItemLength;
    const char* ElementLength;
};

// What a header reader made of the header behind an element's tag.
enum class Header {
    Element, // the type code (where the syntax has one) and the length are read
    Done,    // the element is parsed and pushed whole
    Failed,  // reported
};

// How a plain value is taken: made little endian or not, and the byte order of a group length.
struct ValueForm {
    bool Swap;
    int32_t GroupLengthOrder;
};

// Parses the elements of one level until the data end (1) or a delimiter ends the level (1, with
// EndedByDelimiter set); 0 on failure, the elements parsed so far left in the object. depth is
// the service's nesting depth. Headers tells how the syntax reads its headers:
// - Messages, its reports; GroupOrderFirst: the group order is checked before the element
//   number is read (else after); SequenceLengthChecked: a sequence of defined length gets the
//   length report as a value does;
// - Begin(buffer): before an element's tag;
// - TakeGroup(buffer, level, group): the group just read, which it may turn around with the
//   byte order; false stops the parse;
// - Read(buffer, object, level, vr, length): the header behind the tag of vr, an element
//   outside the item group;
// - ExplicitVR(): items of an undefined length follow the explicit rules; Nested(): the parser
//   of the levels below; Form(buffer): how a plain value is taken;
// - Parsed(group, element, vr): the element of that tag parsed into the object, vr where it
//   stays there (a group length element is not kept).
template <class Headers>
int32_t ParseElements(PDU_Service& service, int& depth, Buffer& buffer, DICOMObject* object,
                      Headers& headers) {
    if (!object) return 0;
    NestingLevel nesting(depth);
    if (!nesting.Allowed()) return 0;
    const LevelMessages& messages = Headers::Messages;
    ParseLevel level;
    while (buffer.Available() != 0) {
        headers.Begin(buffer);
        uint16_t group, element;
        if (!ReadU16(buffer, group)) return CutInTag(buffer, level, 0);
        if (Headers::GroupOrderFirst && !level.GroupInOrder(group, messages.GroupOrder)) return 0;
        if (!headers.TakeGroup(buffer, level, group)) return 0;
        if (!ReadU16(buffer, element)) return CutInTag(buffer, level, 2);
        if (!Headers::GroupOrderFirst && !level.GroupInOrder(group, messages.GroupOrder)) return 0;
        level.EnterGroup(group);
        if (!level.ElementInOrder(element, messages.ElementOrder)) return 0;
        std::unique_ptr<VR> vr = NewVR(group, element);
        if (!vr) return 0;
        uint32_t length;
        if (group == DataSetTag::ItemGroup) {
            if (!ReadU32(buffer, length))
                return CutInHeader(buffer, TagValue(group, element), 4, 8);
            const ItemStep step = ParseItem(service, headers.Nested(), buffer, object,
                                            std::move(vr), length, level, messages.ItemLength);
            if (step == ItemStep::Fail) return 0;
            if (step == ItemStep::EndOfLevel) {
                service.EndedByDelimiter = 1;
                return 1;
            }
            continue;
        }
        const Header header = headers.Read(buffer, object, level, vr, length);
        if (header == Header::Failed) return 0;
        if (header == Header::Done) continue;
        const VR* parsed = vr.get();
        bool ok;
        if (length == UndefinedLength) {
            ok = headers.ExplicitVR()
                     ? ParseExplicitUndefinedLength(service, buffer, object, std::move(vr))
                     : ParseUndefinedLength(service, headers.Nested(), buffer, object,
                                            std::move(vr));
        } else if (Headers::SequenceLengthChecked &&
                   !level.LengthAcceptable(length, group, element, messages.ElementLength)) {
            return 0;
        } else if (vr->TypeCode == TypeCode::SQ) {
            ok = ParseDefinedSequence(service, headers.Nested(), buffer, object, std::move(vr),
                                      length);
        } else {
            const ValueForm form = headers.Form(buffer);
            const char* lengthMessage =
                Headers::SequenceLengthChecked ? nullptr : messages.ElementLength;
            ok = ParseValue(buffer, object, std::move(vr), length, level, lengthMessage, form.Swap,
                            form.GroupLengthOrder);
        }
        if (!ok) return 0;
        headers.Parsed(group, element, parsed);
    }
    service.EndedByDelimiter = 0;
    return 1;
}

} // namespace coding
