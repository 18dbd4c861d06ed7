// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/QueryClient.h"
#include "app/Settings.h"
#include "support/ClientRun.h"
#include "support/ScriptedPeer.h"

namespace {

// The numbers of the command set come by the library's names here; tests/dimse/CommandsTest.cpp
// spells them out.
const char* const FindModel = TestUID::StudyRootFind;
using TestUID::ImplicitLittle;

constexpr uint16_t FindResponse = CommandField::CFindRSP;
using DataSetType::NoDataSet;
using Status::Pending;
// Used on both sides: in the request, which has an identifier behind it, and in scripted responses
// that announce one.
constexpr uint16_t DataSetFollows = DataSetType::DataSetPresent;

// The expected command set is put together here and compared as hex with what the peer received,
// so a changed, missing or additional element fails the test.
Bytes FindRequestBytes() {
    return RequestBytes(CommandField::CFindRQ, FindModel, 3,
                        {CommandElement(CommandTag::Priority, US(MediumPriority)),
                         CommandElement(CommandTag::DataSetType, US(DataSetFollows))});
}

// The identifier as sent: level, patient ID, study date and series number as given (already
// padded), every other element empty.
Bytes IdentifierBytes(const std::string& level, const std::string& patientID,
                      const std::string& studyDate, const std::string& seriesNumber) {
    // All eight elements are sent in ascending tag order, even those without a value. In a C-FIND
    // identifier an empty element matches anything and asks the peer to return it.
    return DataSetBytes(
        {ImplicitElement(0x0008, 0x0018, {}), ImplicitElement(0x0008, 0x0020, Text(studyDate)),
         ImplicitElement(0x0008, 0x0052, Text(level)), ImplicitElement(0x0008, 0x0060, {}),
         ImplicitElement(0x0010, 0x0010, {}), ImplicitElement(0x0010, 0x0020, Text(patientID)),
         ImplicitElement(0x0020, 0x0011, Text(seriesNumber)), ImplicitElement(0x0020, 0x0013, {})});
}

// Three elements, which the client prints as four lines: (0002,0010) comes in front of them. The
// line counts in the tests below rest on this.
Bytes MatchBytes(const std::string& patientID) {
    return DataSetBytes({ImplicitElement(0x0008, 0x0052, Text("STUDY ")),
                         ImplicitElement(0x0010, 0x0010, Text("Doe^John")),
                         ImplicitElement(0x0010, 0x0020, Text(patientID))});
}

// The tags of the element lines printed, "gggg,eeee" each, and their values as printed.
struct Listing {
    // Tags and Values grow together, so the same index in both belongs to the same printed line.
    std::vector<std::string> Tags;
    std::vector<std::string> Values;
};

// Picks the element lines out of the captured text. A line counts when it starts with "(" and has
// at least 12 characters: the bracket, four digits, two separating characters, four digits and the
// closing bracket. Headings and other text are passed over.
Listing ListingOf(const std::string& output) {
    Listing listing;
    size_t at = 0;
    while (at < output.size()) {
        const size_t end = output.find('\n', at);
        // Without a final newline, end is npos and the length becomes huge; substr cuts it at the
        // end of the text, and the next line then ends the loop.
        const std::string line = output.substr(at, end - at);
        at = end == std::string::npos ? output.size() : end + 1;
        if (line.size() < 12 || line[0] != '(') continue;
        listing.Tags.push_back(line.substr(1, 4) + "," + line.substr(7, 4));
        // The value is what follows the first ") ", quotes included. A line without it still adds
        // an empty string, which keeps the two lists equally long.
        const size_t value = line.find(") ");
        listing.Values.push_back(value == std::string::npos ? "" : line.substr(value + 2));
    }
    return listing;
}

class QueryClientTest : public ClientRunTest {
protected:
    Seen Peer;

    // The peer is created first because the client needs its port, and it stays alive until Run
    // has returned.
    int Query(std::function<void(PeerLink&)> script, const std::vector<const char*>& keys = {}) {
        ScriptedPeer peer(std::move(script));
        return Run(peer.Port.c_str(), keys);
    }

    int Run(const char* port, const std::vector<const char*>& keys) {
        return ClientRunTest::Run(
            [&] { return QueryClient("127.0.0.1", port, int(keys.size()), keys.data()); });
    }

    // For peers that accept the association for FindModel, take the request and then play the
    // replies in order.
    int QueryWithReplies(std::vector<Reply> replies, const std::vector<const char*>& keys = {}) {
        return Query(ClientPeer(Peer, FindModel, std::move(replies)), keys);
    }
};

TEST_F(QueryClientTest, RequestAsSent) {
    const struct {
        const char* Name;
        std::vector<const char*> Keys;
        Bytes Identifier;
    } cases[] = {
        {"no keys: level STUDY with its space", {}, IdentifierBytes("STUDY ", "", "", "")},
        {"odd level and patient ID padded with one space",
         {"PATIENT", "12345"},
         IdentifierBytes("PATIENT ", "12345 ", "", "")},
        {"even level sent as typed", {"SERIES"}, IdentifierBytes("SERIES", "", "", "")},
        {"every key, the extra one ignored",
         {"IMAGE", "ID01", "20200102", "7", "extra"},
         IdentifierBytes("IMAGE ", "ID01", "20200102", "7 ")},
    };
    // Set once for all cases: the settings are reset in TearDown, not between the passes of the
    // loop.
    SetTextSetting(LocalAE, "ME");
    SetTextSetting(RemoteAE, "YOU");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh record, so that bytes left by the previous case cannot satisfy the checks of
        // this one.
        Peer = Seen();
        EXPECT_EQ(
            QueryWithReplies({CommandReply(ResponseBytes(FindResponse, NoDataSet, 0))}, c.Keys), 1);
        // Titles travel in fixed fields of 16 characters: "ME" is followed by 14 spaces.
        EXPECT_EQ(Peer.CallingAE, "ME              ");
        EXPECT_EQ(Peer.CalledAE, "YOU             ");
        EXPECT_EQ(Peer.Proposed,
                  std::vector<std::string>{std::string(FindModel) + "|" + ImplicitLittle});
        EXPECT_EQ(HexOf(Peer.Command.Data), HexOf(FindRequestBytes()));
        EXPECT_EQ(Peer.Command.ContextID, Peer.Context);
        // The message control header has bit 0 for a command and bit 1 for the last fragment. So
        // 0x03 is a command complete in one fragment, and the 0x02 expected below is a data set
        // complete in one fragment.
        EXPECT_EQ(Peer.Command.Control, 0x03);
        EXPECT_EQ(HexOf(Peer.DataSet.Data), HexOf(c.Identifier));
        EXPECT_EQ(Peer.DataSet.ContextID, Peer.Context);
        EXPECT_EQ(Peer.DataSet.Control, 0x02);
        EXPECT_TRUE(Peer.Released);
        EXPECT_EQ(Out, "");
        EXPECT_EQ(Err, "");
    }
}

TEST_F(QueryClientTest, PendingIdentifiersArePrintedOneAfterTheOther) {
    const Bytes pending = ResponseBytes(FindResponse, DataSetFollows, Pending);
    EXPECT_EQ(QueryWithReplies({CommandReply(pending), DataSetReply(MatchBytes("PATIENT1")),
                                CommandReply(pending), DataSetReply(MatchBytes("PATIENT2")),
                                CommandReply(ResponseBytes(FindResponse, NoDataSet, 0))}),
              1);
    const Listing listing = ListingOf(Out);
    // What one match prints. The peer does not send (0002,0010) in its identifier; it appears on
    // the client's side and is listed first.
    const std::vector<std::string> run = {"0002,0010", "0008,0052", "0010,0010", "0010,0020"};
    std::vector<std::string> both = run;
    both.insert(both.end(), run.begin(), run.end());
    EXPECT_EQ(listing.Tags, both);
    // ASSERT, since the indexes below would run past the end of a shorter list. With four lines to
    // a match, the patient ID is at 3 in the first and at 3 + 4 = 7 in the second.
    ASSERT_EQ(listing.Values.size(), 8u);
    EXPECT_EQ(listing.Values[1], "\"STUDY \"");
    EXPECT_EQ(listing.Values[3], "\"PATIENT1\"");
    EXPECT_EQ(listing.Values[7], "\"PATIENT2\"");
    EXPECT_EQ(Err, "");
    EXPECT_TRUE(Peer.Released);
}

// A find response ends the query with result 1 when its status is 0 or it announces no data set.
// Any other find response here is followed by an identifier, which is read and printed, even with
// status 0xa700. Another kind of response gives 0 but still releases the association. When the
// association is lost, the result is 0 with a message and no release, and matches already printed
// remain.
TEST_F(QueryClientTest, EndingsOfTheResponseLoop) {
    const Bytes match = MatchBytes("PATIENT1");
    const std::string dropped = "Remote modality dropped Association\n";
    // LinesPrinted counts element lines, 4 for a match received whole. The raw bytes of "closed
    // inside a response" announce a PDU of 40 bytes but deliver only 4 of them before the
    // connection closes.
    const struct {
        const char* Name;
        std::vector<Reply> Replies;
        int Result;
        size_t LinesPrinted;
        std::string Message;
        bool Released;
    } cases[] = {
        {"failure without identifier ends like a success",
         {CommandReply(ResponseBytes(FindResponse, NoDataSet, 0xa700))},
         1,
         0,
         "",
         true},
        {"success announcing a data set ends at once",
         {CommandReply(ResponseBytes(FindResponse, DataSetFollows, 0))},
         1,
         0,
         "",
         true},
        {"failure with identifier counts as pending",
         {CommandReply(ResponseBytes(FindResponse, DataSetFollows, 0xa700)), DataSetReply(match),
          CommandReply(ResponseBytes(FindResponse, NoDataSet, 0))},
         1,
         4,
         "",
         true},
        {"echo response", {CommandReply(ResponseBytes(0x8030, NoDataSet, 0))}, 0, 0, "", true},
        {"abort", {RawReply(AbortPDU)}, 0, 0, dropped, false},
        {"connection closed", {CloseReply()}, 0, 0, dropped, false},
        {"closed inside a response",
         {RawReply({0x04, 0, 0, 0, 0, 40, 0, 0, 0, 36}), CloseReply()},
         0,
         0,
         dropped,
         false},
        {"closed before the identifier",
         {CommandReply(ResponseBytes(FindResponse, DataSetFollows, Pending)), CloseReply()},
         0,
         0,
         dropped,
         false},
        {"closed after a pending identifier",
         {CommandReply(ResponseBytes(FindResponse, DataSetFollows, Pending)), DataSetReply(match),
          CloseReply()},
         0,
         4,
         dropped,
         false},
        {"release requested by the peer", {RawReply(ReleaseRQPDU)}, 0, 0, dropped, false},
        {"unknown PDU type", {RawReply({0x09, 0, 0, 0, 0, 0})}, 0, 0, dropped, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Peer = Seen();
        EXPECT_EQ(QueryWithReplies(c.Replies), c.Result);
        EXPECT_EQ(ListingOf(Out).Tags.size(), c.LinesPrinted);
        EXPECT_EQ(Err, c.Message);
        EXPECT_EQ(Peer.Released, c.Released);
    }
}

// An element of group 0000 belongs in a command, not in an identifier. The client then prints the
// identifier followed by the command it came with, and ends with result 1.
TEST_F(QueryClientTest, IdentifierHoldingCommandElementsIsShownWhole) {
    const Bytes broken = DataSetBytes({ImplicitElement(0x0000, 0x0100, US(0x0020)),
                                       ImplicitElement(0x0010, 0x0020, Text("PAT1"))});
    // No final response is scripted: the client stops after this identifier and releases the
    // association by itself.
    EXPECT_EQ(QueryWithReplies({CommandReply(ResponseBytes(FindResponse, DataSetFollows, Pending)),
                                DataSetReply(broken)}),
              1);
    // The headings go to standard error and the elements to standard output, so the two are
    // checked separately. Of the 12 expected tags, the first 5 are the identifier's and the other
    // 7 the command's.
    EXPECT_EQ(Err, "Data Object:\nCommand Object:\n");
    const std::vector<std::string> expected = {
        // the identifier, from the command element on
        "0000,0100", "0002,0000", "0002,0010", "0010,0000", "0010,0020",
        // the response command
        "0000,0000", "0000,0100", "0000,0120", "0000,0800", "0000,0900", "0002,0000", "0002,0010"};
    EXPECT_EQ(ListingOf(Out).Tags, expected);
    EXPECT_TRUE(Peer.Released);
}

// The three numbers are result, source and reason, printed in the order in which RejectPDU takes
// them. An abort carries no such values, and the client then prints 1, 3, 1.
TEST_F(QueryClientTest, RejectionPrintsItsThreeValues) {
    const struct {
        const char* Name;
        Bytes Answer;
        std::string Message;
    } cases[] = {
        {"called title not recognised", RejectPDU(1, 1, 7), "AAssociateRJ: 1, 1, 7\n"},
        {"transient, provider, local limit", RejectPDU(2, 3, 2), "AAssociateRJ: 2, 3, 2\n"},
        {"abort instead of an answer", AbortPDU, "AAssociateRJ: 1, 3, 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Query(AnsweringPeer(c.Answer)), 0);
        EXPECT_EQ(Err, c.Message);
        EXPECT_EQ(Out, "");
    }
}

// No peer answers at all, so the 1, 3, 1 printed here is made on the client's side, the same as
// for an abort.
TEST_F(QueryClientTest, NobodyListening) {
    EXPECT_EQ(Run(FreePort().c_str(), {}), 0);
    EXPECT_EQ(Err, "AAssociateRJ: 1, 3, 1\n");
}

// "STUDY" has five characters and needs a copy to hold the sixth, the space. "SERIES" is even
// already, so the element points at the caller's text, which must then outlive it.
TEST(MakeTextVR, OddTextIsCopiedWithASpaceEvenTextIsReferred) {
    const struct {
        const char* Text;
        uint32_t Length;
        bool Owned;
        std::string Value;
    } cases[] = {
        {"", 0, false, ""},
        {"SERIES", 6, false, "SERIES"},
        {"STUDY", 6, true, "STUDY "},
        {"A", 2, true, "A "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        VR* vr = MakeTextVR(0x0010, 0x0020, c.Text);
        ASSERT_NE(vr, nullptr);
        EXPECT_EQ(vr->Group, 0x0010);
        EXPECT_EQ(vr->Element, 0x0020);
        EXPECT_EQ(vr->Length, c.Length);
        EXPECT_EQ(vr->OwnsData != 0, c.Owned);
        if (!c.Owned) {
            // Compares addresses, not characters, to prove that nothing was copied. For the empty
            // text the pointer is still not null.
            EXPECT_EQ(vr->Data, c.Text);
        }
        EXPECT_EQ(std::string(static_cast<const char*>(vr->Data), vr->Length), c.Value);
        delete vr;
    }
}

} // namespace
