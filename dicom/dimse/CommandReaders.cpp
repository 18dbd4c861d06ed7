// SPDX-License-Identifier: MIT
#include "dicom/dimse/CommandReaders.h"

#include "dicom/dimse/CommandFields.h"
#include "dicom/dimse/CommandTags.h"
#include "dicom/dimse/DataSetTypes.h"

uint16_t Command16Of(const DICOMObject& command, ElementTag tag) {
    return command.GetUINT16(tag);
}

uint16_t CommandFieldOf(const DICOMObject& command) {
    return Command16Of(command, CommandTag::CommandField);
}

uint16_t StatusOf(const DICOMObject& command) {
    return Command16Of(command, CommandTag::Status);
}

uint16_t MessageIDOf(const DICOMObject& command) {
    return Command16Of(command, CommandTag::MessageID);
}

bool HasDataSet(const DICOMObject& command) {
    return Command16Of(command, CommandTag::DataSetType) != DataSetType::NoDataSet;
}

bool IsResponseTo(const DICOMObject& command, uint16_t requestField) {
    if (requestField & CommandField::ResponseBit) return false;
    return CommandFieldOf(command) == (requestField | CommandField::ResponseBit);
}
