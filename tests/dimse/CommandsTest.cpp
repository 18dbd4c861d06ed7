// SPDX-License-Identifier: MIT
#include "dicom/dimse/Commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dicom/dimse/CommandReaders.h"
#include "dicom/object/ElementMakers.h"
#include "support/Bytes.h"
#include "support/TestUIDs.h"

// The numbers stand here as the standard writes them (PS3.7 §E.1), not through the library's
// names, so that a wrong number in CommandFields.h, CommandTags.h or DataSetTypes.h shows.
namespace {

// (element, value) of a command group element; every command element is in group 0000.
using Element = std::pair<uint16_t, Bytes>;

using TestUID::SecondaryCapture; // 25 characters
using TestUID::StudyRootFind;    // 27
using TestUID::StudyRootMove;
using TestUID::Verification; // 17: odd

// The object read out, group length included, every element (group, element) of group 0000
// given as element alone; an element of another group makes the test fail.
std::vector<Element> ReadOut(DICOMObject& object) {
    std::vector<Element> elements;
    while (VR* vr = object.Pop()) {
        EXPECT_EQ(vr->Group, 0x0000) << "element " << vr->Element;
        const uint8_t* data = static_cast<const uint8_t*>(vr->Data);
        elements.emplace_back(vr->Element, data ? Bytes(data, data + vr->Length) : Bytes());
        delete vr;
    }
    return elements;
}

// The group length (0000,0000) that heads a group of these elements: odd values count padded.
Element GroupLength(const std::vector<Element>& elements) {
    uint32_t length = 0;
    for (const Element& element : elements)
        length += 8 + uint32_t((element.second.size() + 1) & ~size_t(1));
    return {0x0000, Le32(length)};
}

std::vector<Element> WithGroupLength(const std::vector<Element>& elements) {
    std::vector<Element> all = {GroupLength(elements)};
    all.insert(all.end(), elements.begin(), elements.end());
    return all;
}

// A request to answer, as a peer would send it.
void FillRequest(DICOMObject& request, uint16_t field, uint16_t messageID) {
    ASSERT_TRUE(PushValue(request, 0x0000, 0x0002, Verification, 17));
    ASSERT_TRUE(PushUINT16(request, 0x0000, 0x0100, field));
    ASSERT_TRUE(PushUINT16(request, 0x0000, 0x0110, messageID));
    ASSERT_TRUE(PushUINT16(request, 0x0000, 0x0200, 0x1234)); // initiator
    ASSERT_TRUE(PushUINT16(request, 0x0000, 0x0300, 0x5678)); // receiver
    ASSERT_TRUE(PushUINT16(request, 0x0000, 0x0700, 0x0002)); // priority: low
    ASSERT_TRUE(PushUINT16(request, 0x0000, 0x0800, 0x0101));
}

struct BuildCase {
    const char* Name;
    std::function<bool(DICOMCommandObject&)> Build;
    // In tag order, without the group length.
    std::vector<Element> Expected;
};

DICOMDataObject* DataSetWithInstance(const std::string& instance) {
    DICOMDataObject* data = new DICOMDataObject;
    PushValue(*data, 0x0008, 0x0018, instance.data(), uint32_t(instance.size()));
    return data;
}

const std::string Instance = "1.2.826.0.1.3680043.9.7.3.1"; // 27 characters

const BuildCase BuildCases[] = {
    {"CEchoRQ",
     [](DICOMCommandObject& c) { return BuildCEchoRQ(c, UID(Verification), 7); },
     {{0x0002, Text(Verification)},
      {0x0100, Le16(0x0030)},
      {0x0110, Le16(7)},
      {0x0800, Le16(0x0101)}}},
    {"CFindRQ",
     [](DICOMCommandObject& c) { return BuildCFindRQ(c, UID(StudyRootFind), 3); },
     {{0x0002, Text(StudyRootFind)},
      {0x0100, Le16(0x0020)},
      {0x0110, Le16(3)},
      {0x0700, Le16(0x0000)},
      {0x0800, Le16(0x0102)}}},
    {"CMoveRQ",
     [](DICOMCommandObject& c) { return BuildCMoveRQ(c, UID(StudyRootMove), 5, "DEST"); },
     {{0x0002, Text(StudyRootMove)},
      {0x0100, Le16(0x0021)},
      {0x0110, Le16(5)},
      {0x0600, Text("DEST            ")},
      {0x0700, Le16(0x0000)},
      {0x0800, Le16(0x0102)}}},
    {"CMoveRQ_LongDestinationCut",
     [](DICOMCommandObject& c) {
         return BuildCMoveRQ(c, UID(StudyRootMove), 5, "ABCDEFGHIJKLMNOPQRST");
     },
     {{0x0002, Text(StudyRootMove)},
      {0x0100, Le16(0x0021)},
      {0x0110, Le16(5)},
      {0x0600, Text("ABCDEFGHIJKLMNOP")},
      {0x0700, Le16(0x0000)},
      {0x0800, Le16(0x0102)}}},
    {"CStoreRQ_Plain",
     [](DICOMCommandObject& c) {
         return BuildCStoreRQ(c, UID(SecondaryCapture), 9, nullptr, nullptr, nullptr);
     },
     {{0x0002, Text(SecondaryCapture)},
      {0x0100, Le16(0x0001)},
      {0x0110, Le16(9)},
      {0x0700, Le16(0x0000)},
      {0x0800, Le16(0x0102)}}},
    {"CStoreRQ_Options",
     [](DICOMCommandObject& c) {
         DICOMDataObject* data = DataSetWithInstance(Instance);
         uint8_t id[2] = {0x2A, 0x00};
         VR originatorID(0x0000, 0x1031, 2, id, 0);
         const bool built = BuildCStoreRQ(c, UID(SecondaryCapture), 11, data, &originatorID, "ABC");
         delete data;
         return built;
     },
     {{0x0002, Text(SecondaryCapture)},
      {0x0100, Le16(0x0001)},
      {0x0110, Le16(11)},
      {0x0700, Le16(0x0000)},
      {0x0800, Le16(0x0102)},
      {0x1000,
       [] {
           Bytes b = Text(Instance);
           b.push_back(0);
           return b;
       }()},
      {0x1030, Text("ABC ")},
      {0x1031, Le16(42)}}},
    {"CStoreRQ_DataSetWithoutInstance",
     [](DICOMCommandObject& c) {
         DICOMDataObject data;
         return BuildCStoreRQ(c, UID(SecondaryCapture), 13, &data, nullptr, nullptr);
     },
     {{0x0002, Text(SecondaryCapture)},
      {0x0100, Le16(0x0001)},
      {0x0110, Le16(13)},
      {0x0700, Le16(0x0000)},
      {0x0800, Le16(0x0102)}}},
    {"CStoreRSP",
     [](DICOMCommandObject& c) {
         DICOMCommandObject request;
         FillRequest(request, 0x0001, 9);
         return BuildCStoreRSP(c, request);
     },
     {{0x0100, Le16(0x8001)},
      {0x0110, Le16(9)},
      {0x0120, Le16(9)},
      {0x0200, Le16(0x1234)},
      {0x0300, Le16(0x5678)},
      {0x0700, Le16(0x0000)},
      {0x0800, Le16(0x0101)},
      {0x0900, Le16(0x0000)}}},
    // Of the request only the SOP class and data set type stay; the message ID becomes the one
    // being responded to.
    {"CEchoRSP",
     [](DICOMCommandObject& c) {
         DICOMCommandObject request;
         FillRequest(request, 0x0030, 21);
         BuildCEchoRSP(request, c, nullptr);
         return true;
     },
     {{0x0002, Text(Verification)},
      {0x0100, Le16(0x8030)},
      {0x0120, Le16(21)},
      {0x0800, Le16(0x0101)},
      {0x0900, Le16(0x0000)}}},
    // A command field too short to hold the response's gets a value of its own.
    {"CEchoRSP_ShortCommandField",
     [](DICOMCommandObject& c) {
         DICOMCommandObject request;
         const uint8_t field = 0x30;
         PushValue(request, 0x0000, 0x0100, &field, 1);
         BuildCEchoRSP(request, c, nullptr);
         return true;
     },
     {{0x0100, Le16(0x8030)}, {0x0900, Le16(0x0000)}}},
};

class BuildTest : public testing::TestWithParam<BuildCase> {};

TEST_P(BuildTest, PushesTheElementsOfTheCommand) {
    DICOMCommandObject command;
    ASSERT_TRUE(GetParam().Build(command));
    EXPECT_EQ(ReadOut(command), WithGroupLength(GetParam().Expected));
}

INSTANTIATE_TEST_SUITE_P(Commands, BuildTest, testing::ValuesIn(BuildCases),
                         [](const testing::TestParamInfo<BuildCase>& info) {
                             return std::string(info.param.Name);
                         });

// The echo answer shows every element of the request to the watcher, in tag order.
TEST(BuildCEchoRSP, ShowsEveryElementOfTheRequest) {
    static std::vector<uint16_t> seen;
    seen.clear();
    DICOMCommandObject request;
    FillRequest(request, 0x0030, 1);
    DICOMCommandObject answer;
    BuildCEchoRSP(request, answer, [](const VR& vr) { seen.push_back(vr.Element); });
    EXPECT_EQ(seen, (std::vector<uint16_t>{0x0000, 0x0002, 0x0100, 0x0110, 0x0200, 0x0300, 0x0700,
                                           0x0800}));
    EXPECT_EQ(request.Pop(), nullptr);
}

// What each reader makes of a command holding the given elements.
struct ReadCase {
    const char* Name;
    std::vector<Element> Elements;
    uint16_t Field;
    uint16_t Status;
    uint16_t MessageID;
    bool HasDataSet;
};

const ReadCase ReadCases[] = {
    // An absent data set type is not 0x0101: a data set is taken to follow.
    {"Empty", {}, 0x0000, 0x0000, 0, true},
    {"FindResponsePending",
     {{0x0100, Le16(0x8020)}, {0x0120, Le16(3)}, {0x0800, Le16(0x0102)}, {0x0900, Le16(0xFF00)}},
     0x8020,
     0xFF00,
     0,
     true},
    {"StoreRequestWithoutData",
     {{0x0100, Le16(0x0001)}, {0x0110, Le16(0x1235)}, {0x0800, Le16(0x0101)}},
     0x0001,
     0x0000,
     0x1235,
     false},
    // Any data set type but 0x0101 announces one, 0x0000 too.
    {"DataSetTypeZero", {{0x0800, Le16(0x0000)}}, 0, 0, 0, true},
    {"PendingWithWarnings", {{0x0900, Le16(0xFF01)}}, 0, 0xFF01, 0, true},
    // A one-byte value reads as that byte; an empty one as 0.
    {"OneByteValues", {{0x0100, {0x30}}, {0x0900, {}}, {0x0800, {0x01}}}, 0x0030, 0, 0, true},
};

class ReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadTest, ReadsWhatTheCommandSays) {
    DICOMCommandObject command;
    for (const Element& element : GetParam().Elements)
        ASSERT_TRUE(PushValue(command, 0x0000, element.first, element.second.data(),
                              uint32_t(element.second.size())));
    EXPECT_EQ(CommandFieldOf(command), GetParam().Field);
    EXPECT_EQ(StatusOf(command), GetParam().Status);
    EXPECT_EQ(MessageIDOf(command), GetParam().MessageID);
    EXPECT_EQ(HasDataSet(command), GetParam().HasDataSet);
    EXPECT_EQ(Command16Of(command, {0x0000, 0x0100}), GetParam().Field);
}

INSTANTIATE_TEST_SUITE_P(Commands, ReadTest, testing::ValuesIn(ReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             return std::string(info.param.Name);
                         });

TEST(IsResponseTo, WantsTheRequestFieldWithTheResponseBit) {
    const struct {
        uint16_t Field;
        uint16_t Request;
        bool Response;
    } rows[] = {
        {0x8001, 0x0001, true},
        {0x8021, 0x0021, true},
        {0x8FFF, 0x0FFF, true},
        {0x8001, 0x0021, false},
        {0x0021, 0x0021, false},
        {0x0000, 0x0000, false},
        // A field with the response bit is no request: nothing answers it.
        {0x8001, 0x8001, false},
    };
    for (const auto& row : rows) {
        DICOMCommandObject command;
        ASSERT_TRUE(PushUINT16(command, 0x0000, 0x0100, row.Field));
        EXPECT_EQ(IsResponseTo(command, row.Request), row.Response)
            << std::hex << row.Field << " to " << row.Request;
    }
}

} // namespace
