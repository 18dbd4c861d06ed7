// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RetrieveClient.h"
#include "app/Settings.h"
#include "support/ClientRun.h"
#include "support/ScriptedPeer.h"

namespace {

// The numbers of the command set come by the library's names here; tests/dimse/CommandsTest.cpp
// spells them out.
const char* const MoveModel = TestUID::StudyRootMove;
const char* const FindModel = TestUID::StudyRootFind;
using TestUID::ImplicitLittle;

constexpr uint16_t MoveResponse = CommandField::CMoveRSP;
using DataSetType::NoDataSet;
using Status::Pending;
// Stands in both directions: in the expected request, which announces the identifier behind it,
// and in responses that announce a data set of their own.
constexpr uint16_t DataSetFollows = DataSetType::DataSetPresent;

// The command the client is expected to send, compared byte by byte, so the elements stand in
// ascending tag order and the destination must come in already filled to 16 characters.
Bytes MoveRequestBytes(const std::string& destination) {
    return RequestBytes(CommandField::CMoveRQ, MoveModel, 5,
                        {CommandElement(CommandTag::MoveDestination, Text(destination)),
                         CommandElement(CommandTag::Priority, US(MediumPriority)),
                         CommandElement(CommandTag::DataSetType, US(DataSetFollows))});
}

// The expected query behind the command. Just the level and the patient ID carry values; the six
// other elements go with zero length. Callers pass both values already padded to even length, as
// "STUDY " or "12345 ".
Bytes IdentifierBytes(const std::string& level, const std::string& patientID) {
    return DataSetBytes({ImplicitElement(0x0008, 0x0018, {}), ImplicitElement(0x0008, 0x0020, {}),
                         ImplicitElement(0x0008, 0x0052, Text(level)),
                         ImplicitElement(0x0008, 0x0060, {}), ImplicitElement(0x0010, 0x0010, {}),
                         ImplicitElement(0x0010, 0x0020, Text(patientID)),
                         ImplicitElement(0x0020, 0x0011, {}), ImplicitElement(0x0020, 0x0013, {})});
}

// A C-MOVE-RSP with the numbers of remaining and completed sub-operations.
Bytes Progress(uint16_t status, uint16_t remaining, uint16_t completed,
               uint16_t dataSetType = NoDataSet) {
    // Remaining comes before completed, in tag order, while the client prints them the other way
    // round: Progress(Pending, 2, 1) shows as "(1) Images sent/ (2) Image to go".
    return ResponseBytes(MoveResponse, dataSetType, status,
                         {CommandElement(CommandTag::RemainingSuboperations, US(remaining)),
                          CommandElement(CommandTag::CompletedSuboperations, US(completed))});
}

class RetrieveClientTest : public ClientRunTest {
protected:
    // What the scripted peer saw of the client. Tests that run several cases assign a fresh Seen
    // before each, so that a value left by an earlier case cannot satisfy a check.
    Seen Peer;

    // Runs the client against a peer following the script and returns the client's result, which
    // the tests expect to be 1 for a completed move and 0 otherwise. The keys go as a count and an
    // array, in the manner of argc and argv; no keys means a count of 0.
    int Retrieve(std::function<void(PeerLink&)> script, const std::vector<const char*>& keys = {}) {
        // Comes before the run because the client needs its port, and lives until the client has
        // returned.
        ScriptedPeer peer(std::move(script));
        return Run([&] {
            return RetrieveClient("127.0.0.1", peer.Port.c_str(), int(keys.size()), keys.data());
        });
    }

    int RetrieveWithReplies(std::vector<Reply> replies, const std::vector<const char*>& keys = {}) {
        return Retrieve(ClientPeer(Peer, MoveModel, std::move(replies)), keys);
    }
};

// The local title serves twice, as calling title and as move destination, in the same 16
// characters: "ARCHIVE" gets nine spaces, a title of 19 characters loses its last three. The first
// key is the level, "STUDY" when absent, and the second the patient ID, empty when absent.
TEST_F(RetrieveClientTest, RequestAsSent) {
    const struct {
        const char* Name;
        const char* LocalTitle; // null: the initial setting
        std::vector<const char*> Keys;
        std::string Destination;
        Bytes Identifier;
    } cases[] = {
        {"initial title, no keys", nullptr, {}, "none            ", IdentifierBytes("STUDY ", "")},
        {"short title filled with spaces",
         "ARCHIVE",
         {"PATIENT", "12345"},
         "ARCHIVE         ",
         IdentifierBytes("PATIENT ", "12345 ")},
        {"title of 16 characters",
         "ABCDEFGHIJKLMNOP",
         {},
         "ABCDEFGHIJKLMNOP",
         IdentifierBytes("STUDY ", "")},
        {"longer title cut to 16",
         "ABCDEFGHIJKLMNOPQRS",
         {"SERIES"},
         "ABCDEFGHIJKLMNOP",
         IdentifierBytes("SERIES", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Drops the title of the previous case, which a case with a null title would otherwise
        // inherit. The remote title has to be set after this.
        ResetSettings();
        if (c.LocalTitle) SetTextSetting(LocalAE, c.LocalTitle);
        SetTextSetting(RemoteAE, "ARCHIVE");
        Peer = Seen();
        EXPECT_EQ(RetrieveWithReplies({CommandReply(Progress(0, 0, 0))}, c.Keys), 1);
        EXPECT_EQ(Peer.CallingAE, c.Destination);
        EXPECT_EQ(Peer.CalledAE, "ARCHIVE         ");
        // Compares the whole list, so an extra context, a further transfer syntax or a changed
        // order fails too.
        EXPECT_EQ(Peer.Proposed,
                  (std::vector<std::string>{std::string(MoveModel) + "|" + ImplicitLittle,
                                            std::string(FindModel) + "|" + ImplicitLittle}));
        EXPECT_EQ(HexOf(Peer.Command.Data), HexOf(MoveRequestBytes(c.Destination)));
        // Command and identifier form one DICOM message and so must travel in the same
        // presentation context.
        EXPECT_EQ(Peer.Command.ContextID, Peer.Context);
        EXPECT_EQ(HexOf(Peer.DataSet.Data), HexOf(c.Identifier));
        EXPECT_EQ(Peer.DataSet.ContextID, Peer.Context);
        EXPECT_TRUE(Peer.Released);
    }
}

TEST_F(RetrieveClientTest, ProgressThenCompletion) {
    EXPECT_EQ(RetrieveWithReplies({CommandReply(Progress(Pending, 2, 1)),
                                   CommandReply(Progress(Pending, 1, 2)),
                                   CommandReply(Progress(0, 0, 3))}),
              1);
    // Each pending response gives a progress line, the final one just the completion line. The 1
    // in that line is not the number of images, which is 3 here.
    EXPECT_EQ(Err, "C-Move-Rsp: (1) Images sent/ (2) Image to go\n"
                   "C-Move-Rsp: (2) Images sent/ (1) Image to go\n"
                   "C-Move 1 Complete\n");
    EXPECT_EQ(Out, "");
    EXPECT_TRUE(Peer.Released);
}

// Were the data set left unread, the client would meet it where it expects the final response. Its
// content shows up in neither output.
TEST_F(RetrieveClientTest, DataSetOfAResponseIsReadAndDropped) {
    const Bytes dataSet = DataSetBytes({ImplicitElement(0x0008, 0x0058, Text("1.2.3 "))});
    EXPECT_EQ(RetrieveWithReplies({CommandReply(Progress(Pending, 1, 0, DataSetFollows)),
                                   DataSetReply(dataSet), CommandReply(Progress(0, 0, 1))}),
              1);
    EXPECT_EQ(Err, "C-Move-Rsp: (0) Images sent/ (1) Image to go\nC-Move 1 Complete\n");
    EXPECT_EQ(Out, "");
}

// Pending is matched exactly: 0xff01 ends the move although it differs from the plain pending
// status only in its last digit. A warning counts as failure as well, even with two completed
// sub-operations. The status is printed in hexadecimal and decimal, 0xa701 being 42753.
TEST_F(RetrieveClientTest, EveryOtherStatusEndsTheMove) {
    const Bytes comment = ImplicitElement(0x0000, 0x0902, Text("no room "));
    const struct {
        const char* Name;
        Bytes Response;
        std::string Message;
    } cases[] = {
        {"failure", Progress(0xa701, 0, 0), "Remote DICOM Error code a701 (42753)\n"},
        {"failure with an error comment", ResponseBytes(MoveResponse, NoDataSet, 0xa701, {comment}),
         ""},
        {"pending with warning", Progress(0xff01, 1, 1), "Remote DICOM Error code ff01 (65281)\n"},
        {"warning", Progress(0xb000, 0, 2), "Remote DICOM Error code b000 (45056)\n"},
        {"cancel", Progress(0xfe00, 1, 0), "Remote DICOM Error code fe00 (65024)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Peer = Seen();
        EXPECT_EQ(RetrieveWithReplies({CommandReply(c.Response)}), 0);
        EXPECT_EQ(Err, c.Message);
        // A refused move still ends with an orderly release, since the connection itself is
        // intact.
        EXPECT_TRUE(Peer.Released);
    }
}

// A response of the wrong type fails even with status 0, but the association is still released.
// Once the peer aborts or closes, no release can follow. The truncated response announces 40 bytes
// and delivers 5 of them before the close. In the last case the progress line appears although the
// announced data set never comes, so it is printed before that data set is awaited.
TEST_F(RetrieveClientTest, PeerFaults) {
    const struct {
        const char* Name;
        std::vector<Reply> Replies;
        std::string Message;
        bool Released;
    } cases[] = {
        {"find response",
         {CommandReply(ResponseBytes(0x8020, NoDataSet, 0))},
         "not a C-Move-RSP: 8020\n",
         true},
        {"echo response",
         {CommandReply(ResponseBytes(0x8030, NoDataSet, 0))},
         "not a C-Move-RSP: 8030\n",
         true},
        {"abort", {RawReply(AbortPDU)}, "Remote modality dropped Association\n", false},
        {"connection closed", {CloseReply()}, "Remote modality dropped Association\n", false},
        {"closed after a pending response",
         {CommandReply(Progress(Pending, 2, 1)), CloseReply()},
         "C-Move-Rsp: (1) Images sent/ (2) Image to go\nRemote modality dropped Association\n",
         false},
        {"closed inside a response",
         {RawReply({0x04, 0, 0, 0, 0, 40, 0, 0, 0, 36, 1}), CloseReply()},
         "Remote modality dropped Association\n",
         false},
        {"closed before the announced data set",
         {CommandReply(Progress(Pending, 1, 0, DataSetFollows)), CloseReply()},
         "C-Move-Rsp: (0) Images sent/ (1) Image to go\nRemote modality dropped Association\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Peer = Seen();
        EXPECT_EQ(RetrieveWithReplies(c.Replies), 0);
        EXPECT_EQ(Err, c.Message);
        EXPECT_EQ(Peer.Released, c.Released);
    }
}

TEST_F(RetrieveClientTest, RejectionPrintsItsThreeValues) {
    // Goes through Retrieve directly because the peer answers the association request itself with
    // a rejection, so no move request or reply takes place.
    EXPECT_EQ(Retrieve(AnsweringPeer(RejectPDU(1, 1, 3))), 0);
    EXPECT_EQ(Err, "AAssociateRJ: 1, 1, 3\n");
}

} // namespace
