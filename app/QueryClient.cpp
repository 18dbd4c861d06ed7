// SPDX-License-Identifier: MIT
#include "app/QueryClient.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "app/Display.h"
#include "app/RequestorAssociation.h"
#include "app/Settings.h"
#include "dicom/dimse/CommandFields.h"
#include "dicom/dimse/CommandReaders.h"
#include "dicom/dimse/CommandTags.h"
#include "dicom/dimse/Commands.h"
#include "dicom/dimse/SOPClasses.h"
#include "dicom/dimse/Statuses.h"
#include "dicom/object/DataSetTags.h"
#include "dicom/object/ElementMakers.h"

namespace {

namespace Tag = CommandTag;

const char DefaultLevel[] = "STUDY ";
constexpr uint16_t FindMessageID = 3;

// One identifier element: its tag and the index of the key that fills it (-1: always empty).
struct KeyElement {
    ElementTag Element;
    int Key;
};

constexpr int LevelKey = 0;
const KeyElement IdentifierElements[] = {
    {DataSetTag::SOPInstanceUID, -1},    {DataSetTag::StudyDate, 2},
    {DataSetTag::QueryRetrieveLevel, 0}, {DataSetTag::Modality, -1},
    {DataSetTag::PatientName, -1},       {DataSetTag::PatientID, 1},
    {DataSetTag::SeriesNumber, 3},       {DataSetTag::InstanceNumber, -1},
};

const char* KeyText(const KeyElement& entry, int keyCount, const char* const* keys,
                    const char* defaultLevel) {
    if (entry.Key >= 0 && entry.Key < keyCount) return keys[entry.Key];
    return entry.Key == LevelKey ? defaultLevel : "";
}

// Pops and prints every element left in the object, group lengths included, deleting each.
void PrintRest(DICOMObject& object) {
    while (VR* vr = object.Pop()) {
        PrintElement(vr);
        delete vr;
    }
}

// A heading on standard error, between element lines on standard output.
void PrintHeading(const char* heading) {
    fflush(stdout);
    fputs(heading, stderr);
}

// A response whose identifier holds command elements: everything is shown on the console.
void ShowBrokenResponse(VR* first, DICOMObject& identifier, DICOMObject& command) {
    PrintHeading("Data Object:\n");
    PrintElement(first);
    delete first;
    PrintRest(identifier);
    PrintHeading("Command Object:\n");
    PrintRest(command);
}

// Prints the identifier element by element, without group lengths. False when the identifier
// turned out to hold command elements (shown as a broken response instead).
bool PrintIdentifier(DICOMObject& identifier, DICOMObject& command) {
    while (VR* vr = identifier.Pop()) {
        if (vr->Group == Tag::CommandGroup && vr->Element != Tag::GroupLength.Element) {
            ShowBrokenResponse(vr, identifier, command);
            return false;
        }
        if (vr->Element != Tag::GroupLength.Element) PrintElement(vr);
        delete vr;
    }
    return true;
}

void SendRequest(PDU_Service& service, const UID& model, int keyCount, const char* const* keys) {
    DICOMCommandObject command;
    BuildCFindRQ(command, model, FindMessageID);
    DICOMDataObject identifier;
    FillQueryIdentifier(identifier, keyCount, keys, DefaultLevel);
    service.WriteCommand(&command, model);
    service.WriteDataSet(&identifier, model);
}

// A read of a response that failed: the peer has gone, or sent what cannot be read.
void ReportDroppedAssociation() {
    PrintHeading("Remote modality dropped Association\n");
}

// Reads and prints the responses; the query's result.
int ReadResponses(PDU_Service& service) {
    for (;;) {
        DICOMCommandObject command;
        if (!service.Read(&command)) {
            ReportDroppedAssociation();
            return 0;
        }
        if (!IsResponseTo(command, CommandField::CFindRQ)) {
            service.Close();
            return 0;
        }
        if (!HasDataSet(command) || StatusOf(command) == Status::Success) {
            service.Close();
            return 1;
        }
        DICOMDataObject identifier;
        if (!service.Read(&identifier)) {
            ReportDroppedAssociation();
            service.Close();
            return 0;
        }
        if (!PrintIdentifier(identifier, command)) {
            service.Close();
            return 1;
        }
    }
}

} // namespace

VR* MakeTextVR(uint16_t group, uint16_t element, const char* text) {
    const size_t length = std::strlen(text);
    if (length % 2 == 0)
        return new (std::nothrow) VR(group, element, uint32_t(length), const_cast<char*>(text), 0);
    return NewPaddedVR(group, element, text, uint32_t(length), ' ');
}

int FillQueryIdentifier(DICOMDataObject& identifier, int keyCount, const char* const* keys,
                        const char* defaultLevel) {
    int complete = 1;
    for (const KeyElement& entry : IdentifierElements) {
        const char* text = KeyText(entry, keyCount, keys, defaultLevel);
        VR* vr = MakeTextVR(entry.Element.Group, entry.Element.Element, text);
        if (identifier.Push(vr)) continue;
        delete vr;
        complete = 0;
    }
    return complete;
}

int QueryClient(const char* host, const char* port, int keyCount, const char* const* keys) {
    PDU_Service service;
    const UID model(SOPClass::StudyRootFind);
    if (!OpenAssociation(service, host, port, LocalAE, RemoteAE, {model}, ClientTls)) {
        ReportRejection(service);
        return 0;
    }
    SendRequest(service, model, keyCount, keys);
    return ReadResponses(service);
}
