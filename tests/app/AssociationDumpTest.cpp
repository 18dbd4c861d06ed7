// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "app/AssociationDump.h"

namespace {

// Builds an association request and an answer in memory, passes them to the dump functions and
// compares the text that reaches stdout. StdoutOf captures whatever its callable prints and hands
// it back as one string. The fixture fills both PDUs afresh before each test, so a test may change
// them freely. Three tests compare the full text with a shared heading; the last builds its own
// request and searches for single lines.
template <class F> std::string StdoutOf(F run) {
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

// A request from ECHOSCU to ANY-SCP proposing verification (one transfer syntax) and CT image
// storage (two), in that order.
class AssociationDump : public testing::Test {
protected:
    AAssociateRQ Request;
    AAssociateAC Answer;

    void SetUp() override {
        Request.SetCallingAE("ECHOSCU");
        Request.SetCalledAE("ANY-SCP");
        Request.RQApplicationContext.Value.Set("1.2.840.10008.3.1.1.1");
        PresentationContext verification{AbstractSyntax("1.2.840.10008.1.1"),
                                         TransferSyntax("1.2.840.10008.1.2")};
        // The ID differs from the position on purpose: the request dump must show 0 for this
        // context, so a dump that printed the ID would show 7 and fail.
        verification.PresentationContextID = 7;
        PresentationContext ct{AbstractSyntax("1.2.840.10008.5.1.4.1.1.2"),
                               TransferSyntax("1.2.840.10008.1.2.1")};
        // Added after 1.2.840.10008.1.2.1, and the full dump is expected to list the two in that
        // order, not sorted.
        ct.AddTransferSyntax(TransferSyntax("1.2.840.10008.1.2"));
        Request.AddPresentationContext(verification);
        Request.AddPresentationContext(ct);

        Answer.SetCallingAE("ECHOSCU");
        Answer.SetCalledAE("ANY-SCP");
        Answer.ACApplicationContext.Value.Set("1.2.840.10008.3.1.1.1");
        PresentationContextAccept accepted, refused;
        accepted.PresentationContextID = 7;
        accepted.Result = 0;
        accepted.TrnSyntax.Value.Set("1.2.840.10008.1.2");
        refused.PresentationContextID = 9;
        // A nonzero result and no transfer syntax: the dump still lists this context, with an
        // empty syntax text and no trace of the 4.
        refused.Result = 4;
        Answer.AddPresentationContext(accepted);
        Answer.AddPresentationContext(refused);
    }
};

// Titles print at their full width of 16 characters: "ECHOSCU" has 7, so 9 blanks follow before
// the closing quote.
const std::string Head = "\tCalling Application Title : \"ECHOSCU         \"\n"
                         "\tCalled Application Title : \"ANY-SCP         \"\n"
                         "\tApplication Context : \"1.2.840.10008.3.1.1.1\"\n";

TEST_F(AssociationDump, RequestListsEveryContextByPositionWithItsTransferSyntaxes) {
    EXPECT_EQ(StdoutOf([&] { DumpAAssociateRQ(Request); }),
              "A-ASSOCIATE-RQ Packet Dump\n\n" + Head +
                  "\tNumber of Proposed Presentation Contexts: 2\n"
                  "\tPresentation Context 0 \"1.2.840.10008.1.1\"\n"
                  "\t\tTransfer Syntax: \"1.2.840.10008.1.2\"\n"
                  "\tPresentation Context 1 \"1.2.840.10008.5.1.4.1.1.2\"\n"
                  "\t\tTransfer Syntax: \"1.2.840.10008.1.2.1\"\n"
                  "\t\tTransfer Syntax: \"1.2.840.10008.1.2\"\n");
}

TEST_F(AssociationDump, ShortRequestHasOneLineEndAfterItsHeadingAndNoTransferSyntaxes) {
    EXPECT_EQ(StdoutOf([&] { DumpAAssociateRQShort(Request); }),
              "A-ASSOCIATE-RQ Packet Dump\n" + Head +
                  "\tNumber of Proposed Presentation Contexts: 2\n"
                  "\tPresentation Context 0 \"1.2.840.10008.1.1\"\n"
                  "\tPresentation Context 1 \"1.2.840.10008.5.1.4.1.1.2\"\n");
}

// The count line says 2 although one context carries a nonzero result, because it counts the items
// and not the acceptances.
TEST_F(AssociationDump, AnswerListsEveryItemWithItsIDAndNotItsResult) {
    EXPECT_EQ(StdoutOf([&] { DumpAAssociateAC(Answer); }),
              "A-ASSOCIATE-AC Packet Dump\n\n" + Head +
                  "\tNumber of Accepted Presentation Contexts: 2\n"
                  "\t[0] Presentation Context ID=7\n\t\tTransfer Syntax: \"1.2.840.10008.1.2\"\n"
                  "\t[1] Presentation Context ID=9\n\t\tTransfer Syntax: \"\"\n");
}

TEST_F(AssociationDump, UIDsOfSixtyFourCharactersArePrintedWhole) {
    // 64 characters is the longest UID that DICOM allows, so a print buffer without room for the
    // terminator would show here.
    const std::string uid(64, '9');
    AAssociateRQ request;
    request.RQApplicationContext.Value.Set(uid.c_str());
    const std::string dump = StdoutOf([&] { DumpAAssociateRQ(request); });
    EXPECT_NE(dump.find("\tApplication Context : \"" + uid + "\"\n"), std::string::npos);
    // Titles that were never set still print as 16 blanks.
    EXPECT_NE(dump.find("\tCalling Application Title : \"                \"\n"), std::string::npos);
    EXPECT_NE(dump.find("Contexts: 0\n"), std::string::npos);
}

} // namespace
