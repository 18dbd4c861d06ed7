// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The tag of a data element.
struct ElementTag {
    uint16_t Group;
    uint16_t Element;
};

// Whether group and element are the tag's.
constexpr bool IsTag(uint16_t group, uint16_t element, ElementTag tag) {
    return group == tag.Group && element == tag.Element;
}

// The length of an element or item whose end a delimiter marks instead (PS3.5 §7.1, §7.5).
constexpr uint32_t UndefinedLength = 0xFFFFFFFF;

// The tags of the data set and file meta elements that the library and the tool read or write
// by name (PS3.6 §6, §7); the command group's are in dicom/dimse/CommandTags.h.
namespace DataSetTag {

constexpr uint16_t MetaGroup = 0x0002;
constexpr ElementTag FileMetaInformationVersion{MetaGroup, 0x0001};
constexpr ElementTag MediaStorageSOPClassUID{MetaGroup, 0x0002};
constexpr ElementTag MediaStorageSOPInstanceUID{MetaGroup, 0x0003};
constexpr ElementTag TransferSyntaxUID{MetaGroup, 0x0010};
constexpr ElementTag ImplementationClassUID{MetaGroup, 0x0012};
constexpr ElementTag ImplementationVersionName{MetaGroup, 0x0013};

constexpr ElementTag SOPClassUID{0x0008, 0x0016};
constexpr ElementTag SOPInstanceUID{0x0008, 0x0018};
constexpr ElementTag StudyDate{0x0008, 0x0020};
constexpr ElementTag QueryRetrieveLevel{0x0008, 0x0052};
constexpr ElementTag Modality{0x0008, 0x0060};
constexpr ElementTag PatientName{0x0010, 0x0010};
constexpr ElementTag PatientID{0x0010, 0x0020};
constexpr ElementTag SeriesNumber{0x0020, 0x0011};
constexpr ElementTag InstanceNumber{0x0020, 0x0013};
constexpr ElementTag PixelData{0x7FE0, 0x0010};

// The items of sequences and the fragments of encapsulated pixel data, and their delimiters
// (PS3.5 §7.5, §A.4).
constexpr uint16_t ItemGroup = 0xFFFE;
constexpr ElementTag Item{ItemGroup, 0xE000};
constexpr ElementTag ItemDelimiter{ItemGroup, 0xE00D};
constexpr ElementTag SequenceDelimiter{ItemGroup, 0xE0DD};

} // namespace DataSetTag
