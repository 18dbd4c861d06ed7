// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dicom/dimse/RunTimeClassStorage.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/DICOMObject.h"
#include "support/ScriptedPeer.h"

namespace {

// The peer's responses carry their command fields and data set types as numbers, as the
// standard writes them (PS3.7 §9.1.1): a wrong number in the library's names shows as a
// response it does not take.
using TestUID::SecondaryCapture;

// 27 characters: sent in (0000,1000) as 28 bytes ending in a zero byte.
const std::string InstanceUID = "1.2.826.0.1.3680043.9.7.3.1";
using Status::Success;

// What the peer received of one store.
struct Exchange {
    // When the requestor sends no further store, Complete is false here and Other holds the PDU
    // that came instead, or nothing if the connection ended.
    Message Command;
    Message DataSet;
    // The ID the peer looked up for SecondaryCapture. The tests compare it with the ContextID
    // found in the fragments of the command and of the data set.
    uint8_t Context = 0;
    // Set on the last exchange of an association, and only once the release has come and its
    // answer has been sent.
    bool Released = false;
};

// The message ID a C-STORE-RQ carries; 0 when it has none.
uint16_t MessageIDOf(const Bytes& command) {
    // Kept as an int so that the negative result for an absent element stays apart from the 16-bit
    // IDs. The 0 returned for it is even, so a request without an ID also fails the checks for an
    // odd one.
    const int id = CommandValueOf(command, CommandTag::MessageID);
    return id < 0 ? 0 : uint16_t(id);
}

// The C-STORE-RQ as the request side must encode it, with the given optional elements.
Bytes StoreRequestBytes(uint16_t messageID, const std::vector<Bytes>& optional) {
    // A command set is encoded in ascending tag order, so the optional elements (0000,1000),
    // (0000,1030) and (0000,1031) go behind the data set type (0000,0800). The caller passes them
    // in that order too.
    std::vector<Bytes> more = {
        CommandElement(CommandTag::Priority, US(MediumPriority)),
        CommandElement(CommandTag::DataSetType, US(DataSetType::DataSetPresent)),
    };
    more.insert(more.end(), optional.begin(), optional.end());
    return RequestBytes(CommandField::CStoreRQ, SecondaryCapture, messageID, more);
}

// A peer that takes stores until the release and answers each with the next response.
std::function<void(PeerLink&)> StoragePeer(std::vector<Exchange>& seen,
                                           std::vector<Bytes> responses) {
    // seen is held by reference and filled while the script runs, so it must outlive the peer; the
    // responses are copied into the script.
    return [&seen, responses](PeerLink& link) {
        if (!link.Accept()) return;
        const uint8_t context = link.ContextFor(SecondaryCapture);
        // One pass for each expected store. If the client sends fewer stores than there are
        // responses, the next pass reads its release instead and records it as an exchange of its
        // own, with an incomplete command. One response and no store therefore still gives one
        // entry in seen.
        for (const Bytes& response : responses) {
            Exchange exchange;
            exchange.Context = context;
            exchange.Command = link.ReadMessage();
            if (!exchange.Command.Complete) {
                exchange.Released =
                    exchange.Command.Other == ReleaseRQPDU && link.Send(ReleaseRPPDU);
                seen.push_back(exchange);
                // The release has been dealt with here; going on would wait for a second one in
                // AnswerRelease.
                return;
            }
            exchange.DataSet = link.ReadMessage();
            seen.push_back(exchange);
            // An empty response stands for silence: the store is recorded but not answered.
            if (!response.empty()) link.SendCommand(context, response);
        }
        // Reached when every response was used up by a store, so the release is still to be read
        // and belongs to the last exchange.
        if (!seen.empty()) seen.back().Released = link.AnswerRelease();
    };
}

// The caller owns the result. Elements are pushed in tag order, the order in which DataSetAsSent
// lists them.
DICOMDataObject* NewDataSet(bool withInstance) {
    auto* dataSet = new DICOMDataObject;
    dataSet->Push(TextVR(0x0008, 0x0016, SecondaryCapture));
    if (withInstance) dataSet->Push(TextVR(0x0008, 0x0018, InstanceUID));
    dataSet->Push(TextVR(0x0010, 0x0010, "Doe^John"));
    return dataSet;
}

// Values go out with even length, UIDs padded with a zero byte: the class UID of 25 characters
// takes 26 bytes and the instance UID of 27 takes 28. The 8 characters of the name need no
// padding.
Bytes DataSetAsSent(bool withInstance) {
    std::vector<Bytes> elements = {
        ImplicitElement(0x0008, 0x0016, Cat({Text(SecondaryCapture), {0}}))};
    if (withInstance)
        elements.push_back(ImplicitElement(0x0008, 0x0018, Cat({Text(InstanceUID), {0}})));
    elements.push_back(ImplicitElement(0x0010, 0x0010, Text("Doe^John")));
    return DataSetBytes(elements);
}

// Each call of Store runs one association against a new StoragePeer, which appends to Seen. A test
// that calls Store in a loop must clear Seen first, or its size and Seen[0] would still tell of
// the earlier case.
class StandardStorageTest : public ::testing::Test {
protected:
    RunTimeClassStorage Storage;
    std::vector<Exchange> Seen;

    // Connects to a storage peer that answers with the responses, stores every data set
    // given, releases; the results of the stores.
    std::vector<int32_t> Store(std::vector<Bytes> responses, std::vector<DICOMDataObject*> sets,
                               VR* moveID = nullptr, const char* moveAE = nullptr) {
        ScriptedPeer peer(StoragePeer(Seen, std::move(responses)));
        PDU_Service service;
        PrepareRequestor(service, {SecondaryCapture});
        std::vector<int32_t> results;
        // A failed connection leaves the results empty, so the comparison in the test fails
        // whatever result it expects.
        const bool connected = service.Connect("127.0.0.1", peer.Port.c_str()) != 0;
        for (DICOMDataObject* dataSet : sets) {
            if (connected) results.push_back(Storage.Write(&service, dataSet, moveID, moveAE));
            // Write leaves the data set with its caller, so it is deleted here, also when nothing
            // could be sent.
            delete dataSet;
        }
        // Closing comes before Finish because the script ends by waiting for the release. Seen is
        // complete, and may be read, once the script has ended.
        service.Close();
        peer.Finish();
        return results;
    }

    void SetUp() override { Storage.SetUID(UID(SecondaryCapture)); }
};

TEST_F(StandardStorageTest, SendsCommandAndDataSetAndTakesSuccess) {
    const auto results = Store({ResponseBytes(0x8001, 0x0101, Success)}, {NewDataSet(true)});
    ASSERT_EQ(results, std::vector<int32_t>{1});
    ASSERT_EQ(Seen.size(), 1u);
    const Exchange& store = Seen[0];
    // The test does not know the ID in advance. It takes the one received, checks that it is odd,
    // and builds the expected command around it so that all the other bytes can be compared
    // exactly.
    const uint16_t id = MessageIDOf(store.Command.Data);
    EXPECT_EQ(id % 2, 1);
    EXPECT_EQ(HexOf(store.Command.Data),
              HexOf(StoreRequestBytes(
                  id, {ImplicitElement(0x0000, 0x1000, Cat({Text(InstanceUID), {0}}))})));
    EXPECT_EQ(store.Command.ContextID, store.Context);
    // 0x03 is the command bit 0x01 with the last-fragment bit 0x02; the data set below has the
    // last-fragment bit alone, 0x02.
    EXPECT_EQ(store.Command.Control, 0x03);
    EXPECT_EQ(HexOf(store.DataSet.Data), HexOf(DataSetAsSent(true)));
    EXPECT_EQ(store.DataSet.ContextID, store.Context);
    EXPECT_EQ(store.DataSet.Control, 0x02);
    EXPECT_TRUE(store.Released);
}

struct OptionalCase {
    const char* Name;
    bool WithInstance;
    // Null leaves (0000,1030) out of the request. A title of odd length is padded with a space:
    // "MOVER" goes out as 6 bytes.
    const char* MoveAE;
    bool WithMoveID;
    std::vector<Bytes> Expected;
};

TEST_F(StandardStorageTest, OptionalElementsOfTheRequest) {
    const std::vector<OptionalCase> cases = {
        {"no instance UID", false, nullptr, false, {}},
        {"odd originator title",
         false,
         "ABC",
         false,
         {ImplicitElement(0x0000, 0x1030, Text("ABC "))}},
        {"even originator title",
         false,
         "ABCD",
         false,
         {ImplicitElement(0x0000, 0x1030, Text("ABCD"))}},
        {"empty originator title", false, "", false, {ImplicitElement(0x0000, 0x1030, {})}},
        {"originator message ID",
         true,
         "MOVER",
         true,
         {ImplicitElement(0x0000, 0x1000, Cat({Text(InstanceUID), {0}})),
          ImplicitElement(0x0000, 0x1030, Text("MOVER ")), ImplicitElement(0x0000, 0x1031, US(7))}},
    };
    for (const OptionalCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Seen.clear();
        // The ID is handed over under the tag (0000,0110) it has in a move request, yet is
        // expected under (0000,1031): the store takes the value, here the bytes 07 00, and not the
        // tag.
        VR moveID(0x0000, 0x0110, 2, 1);
        std::memcpy(moveID.Data, US(7).data(), 2);
        const auto results =
            Store({ResponseBytes(0x8001, 0x0101, Success)}, {NewDataSet(c.WithInstance)},
                  c.WithMoveID ? &moveID : nullptr, c.MoveAE);
        ASSERT_EQ(results, std::vector<int32_t>{1});
        ASSERT_EQ(Seen.size(), 1u);
        const Bytes& command = Seen[0].Command.Data;
        EXPECT_EQ(HexOf(command), HexOf(StoreRequestBytes(MessageIDOf(command), c.Expected)));
        EXPECT_EQ(HexOf(Seen[0].DataSet.Data), HexOf(DataSetAsSent(c.WithInstance)));
    }
}

// A result of 1 needs both the command field 0x8001 and a status that is present and zero. A
// warning such as 0xB000 gives 0 as well, and a missing status must not pass for zero, although
// StatusOf reads an absent one as 0.
TEST_F(StandardStorageTest, OnlyAStoreResponseWithStatusZeroIsSuccess) {
    const struct {
        const char* Name;
        Bytes Response;
        int32_t Result;
    } cases[] = {
        {"success", ResponseBytes(0x8001, 0x0101, Success), 1},
        {"warning: coercion of data elements", ResponseBytes(0x8001, 0x0101, 0xB000), 0},
        {"failure: out of resources", ResponseBytes(0x8001, 0x0101, 0xA700), 0},
        {"echo response with status zero", ResponseBytes(0x8030, 0x0101, Success), 0},
        {"store response without a status",
         CommandBytes({ImplicitElement(0x0000, 0x0100, US(0x8001)),
                       ImplicitElement(0x0000, 0x0800, US(0x0101))}),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Seen.clear();
        EXPECT_EQ(Store({c.Response}, {NewDataSet(true)}), std::vector<int32_t>{c.Result});
        ASSERT_EQ(Seen.size(), 1u);
        // A store that was answered but refused leaves the association in order, so the release
        // still goes through.
        EXPECT_TRUE(Seen[0].Released);
    }
}

// The responses are the same for both stores, so the IDs are compared as the peer received them,
// within one association.
TEST_F(StandardStorageTest, TwoStoresUseTwoOddMessageIDs) {
    const Bytes success = ResponseBytes(0x8001, 0x0101, Success);
    EXPECT_EQ(Store({success, success}, {NewDataSet(true), NewDataSet(true)}),
              (std::vector<int32_t>{1, 1}));
    ASSERT_EQ(Seen.size(), 2u);
    const uint16_t first = MessageIDOf(Seen[0].Command.Data);
    const uint16_t second = MessageIDOf(Seen[1].Command.Data);
    EXPECT_EQ(first % 2, 1);
    EXPECT_EQ(second % 2, 1);
    EXPECT_NE(first, second);
}

TEST_F(StandardStorageTest, NothingIsSentWithoutAClassOrAContextForIt) {
    const struct {
        const char* Name;
        const char* ClassUID;
    } cases[] = {
        {"no SOP class", ""},
        {"SOP class never proposed", "1.2.840.10008.5.1.4.1.1.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Seen.clear();
        // Replaces the class given in SetUp, while Store goes on proposing SecondaryCapture alone.
        Storage.SetUID(UID(c.ClassUID));
        EXPECT_EQ(Store({ResponseBytes(0x8001, 0x0101, Success)}, {NewDataSet(true)}),
                  std::vector<int32_t>{0});
        ASSERT_EQ(Seen.size(), 1u);
        // The peer waited for a command and got the release: the one exchange holds no command
        // bytes, which shows that the store failed before sending anything.
        EXPECT_FALSE(Seen[0].Command.Complete);
        EXPECT_TRUE(Seen[0].Command.Data.empty());
        EXPECT_TRUE(Seen[0].Released);
    }
}

TEST_F(StandardStorageTest, NoServiceNoStore) {
    DICOMDataObject dataSet;
    EXPECT_EQ(Storage.Write(nullptr, &dataSet, nullptr, nullptr), 0);
    // The qualified call runs the Write of the base class itself, so its own check for a null
    // service is tested too.
    EXPECT_EQ(Storage.CStoreRQ::Write(nullptr, &dataSet, nullptr, nullptr), 0);
}

// The peer fails the exchange after it has the data set; the store fails without waiting
// for more.
TEST(StandardStorageFault, PeerThatDoesNotAnswerTheStore) {
    const struct {
        const char* Name;
        // Empty means that the peer sends nothing and its script just ends. The cut response
        // declares a PDU body of 40 bytes, of which 8 follow the 6-byte header.
        Bytes Sent;
    } cases[] = {
        {"abort", AbortPDU},
        {"connection closed", {}},
        {"response cut short", Bytes({0x04, 0, 0, 0, 0, 40, 0, 0, 0, 36, 1, 3, 0, 0})},
        {"release request", ReleaseRQPDU},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Declared ahead of the peer, so that it outlives the script that refers to it.
        const Bytes sent = c.Sent;
        ScriptedPeer peer([&sent](PeerLink& link) {
            if (!link.Accept()) return;
            // Both messages are read first, so the failure meets a client that has sent its whole
            // request and is waiting for the response.
            link.ReadMessage();
            link.ReadMessage();
            if (!sent.empty()) link.Send(sent);
        });
        PDU_Service service;
        PrepareRequestor(service, {SecondaryCapture});
        ASSERT_EQ(service.Connect("127.0.0.1", peer.Port.c_str()), 1);
        RunTimeClassStorage storage;
        storage.SetUID(UID(SecondaryCapture));
        DICOMDataObject* dataSet = NewDataSet(true);
        EXPECT_EQ(storage.Write(&service, dataSet, nullptr, nullptr), 0);
        delete dataSet;
        // This script does not wait for a release, so it can be finished while the service is
        // still open.
        peer.Finish();
    }
}

TEST(RunTimeClassStorage, OneClassForBothSides) {
    RunTimeClassStorage storage;
    // Starts with a value so that the length of 0 below proves that GetUID overwrites it; having
    // no class set still counts as success.
    UID uid("9.9");
    EXPECT_EQ(storage.GetUID(uid), 1);
    EXPECT_EQ(uid.Length, 0u);
    EXPECT_EQ(storage.SetUID(UID(SecondaryCapture)), 1);
    UID request, response;
    // The UID was set once through the storage and is read through each base, so both sides must
    // reach the same value.
    CStoreRQ& requestSide = storage;
    CStoreRSP& responseSide = storage;
    EXPECT_EQ(requestSide.GetUID(request), 1);
    EXPECT_EQ(responseSide.GetUID(response), 1);
    EXPECT_EQ(request, SecondaryCapture);
    EXPECT_EQ(response, SecondaryCapture);
    EXPECT_EQ(response.Length, 25u);
}

} // namespace
