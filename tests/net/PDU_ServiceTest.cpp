// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dicom/dictionary/RTC.h"
#include "dicom/net/PDU_Service.h"

namespace {

// Literals rather than library constants, so the expected UIDs are independent of the code under
// test.
const char* const ImplicitLittle = "1.2.840.10008.1.2";
const char* const ExplicitLittle = "1.2.840.10008.1.2.1";
const char* const Verification = "1.2.840.10008.1.1";
const char* const Storage = "1.2.840.10008.5.1.4.1.1.7";

TEST(PDU_Service, ConstructedBigEndianAndEmpty) {
    PDU_Service service;
    // The fields of PDU headers are big endian whatever transfer syntax is negotiated, so both
    // directions start that way.
    EXPECT_EQ(service.InputByteOrder, BigEndian);
    EXPECT_EQ(service.OutputByteOrder, BigEndian);
    EXPECT_EQ(service.BlockSize, 32600u);
    EXPECT_EQ(service.Dictionary, nullptr);
    EXPECT_EQ(service.ProposedSyntaxes.Count, 0u);
    EXPECT_EQ(service.AcceptedContexts.Count, 0u);
    EXPECT_EQ(service.Connection.Connected, 0);
}

TEST(PDU_Service, DefaultHooks) {
    PDU_Service service;
    TransferSyntax implicit(ImplicitLittle), explicitLittle(ExplicitLittle);
    EXPECT_EQ(service.AcceptTransferSyntax(implicit), 1);
    // Implicit VR alone is accepted by default. The scripted acceptor relies on this when a
    // context offering only explicit VR is answered with result 4.
    EXPECT_EQ(service.AcceptTransferSyntax(explicitLittle), 0);
    ImplementationClassItem implementationClass;
    ImplementationVersionItem version;
    EXPECT_EQ(service.GetImplementationClassUID(implementationClass), 1);
    EXPECT_EQ(service.GetImplementationVersionName(version), 1);
    EXPECT_EQ(implementationClass.Value, "2.25.84719305527100936281447731902");
    EXPECT_EQ(version.Value, "3.2.09/WIN32");
    PresentationContext context;
    // The hook fills an empty context with one syntax, the same one that AcceptTransferSyntax
    // takes by default.
    EXPECT_EQ(service.ProposeTransferSyntaxes(context), 1);
    ASSERT_EQ(context.TrnSyntax.Count, 1u);
    EXPECT_EQ(context.TrnSyntax.Get(0).Value, ImplicitLittle);
    AbstractSyntax abstractSyntax(Storage);
    EXPECT_EQ(service.AcceptAbstractSyntax(abstractSyntax), 1);
    // Titles are passed at their full width of 16 characters: "ANY" and 13 spaces.
    EXPECT_EQ(service.AcceptCallingAE("ANY             "), 1);
    EXPECT_EQ(service.AcceptCalledAE("ANY             "), 1);
}

TEST(PDU_Service, SameAbstractSyntaxIsProposedOnce) {
    PDU_Service service;
    service.ProposeAbstractSyntax(UID(Verification));
    service.ProposeAbstractSyntax(UID(Storage));
    // A repeat adds no entry and leaves the order alone: three calls give two entries, with
    // Storage still at index 1.
    service.ProposeAbstractSyntax(UID(Verification));
    ASSERT_EQ(service.ProposedSyntaxes.Count, 2u);
    EXPECT_EQ(service.ProposedSyntaxes.Get(1)->Value, Storage);
    service.ResetProposedSyntaxes();
    EXPECT_EQ(service.ProposedSyntaxes.Count, 0u);
}

TEST(PDU_Service, ReplacedOwnedDictionaryIsDestroyed) {
    // Under the leak checker a dictionary left behind would show.
    PDU_Service service;
    // The second argument, 1, hands the dictionary to the service, which must then destroy it.
    service.AttachRTC(new RTC(1), 1);
    // Destroying the old dictionary before comparing the pointers would leave the service holding
    // a dead one.
    service.AttachRTC(service.Dictionary, 1); // the same one again stays alive
    RTC kept(1);
    // Attached with 0, the dictionary stays the caller's. It is declared after the service and so
    // is destroyed first, which means the service's destructor must not touch it.
    service.AttachRTC(&kept, 0);
    EXPECT_EQ(service.Dictionary, &kept);
    EXPECT_EQ(service.OwnsDictionary, 0);
}

TEST(PDU_Service, CalledTitleOfTheAssociation) {
    PDU_Service service;
    // Only the accept side of the service is given a title, and GetCalledAE has to find it there.
    service.AAssociateAC::SetCalledAE("STORE");
    // 16 characters and the terminating zero; "STORE" comes back with 11 spaces behind it.
    char title[17];
    EXPECT_EQ(service.GetCalledAE(title), 1);
    EXPECT_EQ(std::string(title), "STORE           ");
}

// Contexts 1 (verification) and 3 (storage) proposed; only 3 accepted, with explicit VR.
class ContextsTest : public ::testing::Test {
protected:
    PDU_Service Service;

    void SetUp() override {
        Propose(1, Verification);
        Propose(3, Storage);
        PresentationContextAccept accepted;
        accepted.PresentationContextID = 3;
        accepted.Result = 0;
        // Differs on purpose from the implicit VR proposed under ID 3, so that a lookup using the
        // proposed syntax instead of the accepted one is noticed.
        accepted.TrnSyntax = TransferSyntax(ExplicitLittle);
        Service.AcceptedContexts.Add(accepted);
    }

    void Propose(uint8_t id, const char* abstractSyntax) {
        PresentationContext context;
        context.PresentationContextID = id;
        context.SetAbstractSyntax(AbstractSyntax(abstractSyntax));
        context.AddTransferSyntax(TransferSyntax(ImplicitLittle));
        Service.AAssociateRQ::AddPresentationContext(context);
    }
};

// Find searches the proposals by abstract syntax alone, while Match also needs an accepted context
// with that ID and the given transfer syntax. Both return the context ID, or 0 for none, which no
// valid context uses because IDs are odd.
TEST_F(ContextsTest, FindIgnoresAcceptanceMatchDoesNot) {
    EXPECT_EQ(Service.FindPresentationContext(UID(Verification)), 1);
    EXPECT_EQ(Service.MatchPresentationContext(UID(Verification), UID(ImplicitLittle)), 0);
    EXPECT_EQ(Service.FindPresentationContext(UID(Storage)), 3);
    EXPECT_EQ(Service.MatchPresentationContext(UID(Storage), UID(ExplicitLittle)), 3);
    // Implicit VR was proposed for context 3, but the acceptance names explicit VR, and that
    // decides.
    EXPECT_EQ(Service.MatchPresentationContext(UID(Storage), UID(ImplicitLittle)), 0);
    EXPECT_EQ(Service.FindPresentationContext(UID("1.2.3")), 0);
}

TEST_F(ContextsTest, CloneProposesASecondAbstractSyntaxUnderTheSameID) {
    // The clone is appended behind the two proposals, taking ID 3 and the transfer syntaxes from
    // the Storage context.
    EXPECT_EQ(Service.CloneProposedContext(UID(Storage), UID("1.2.3")), 1);
    ASSERT_EQ(Service.RQPresentationContexts.Count, 3u);
    const PresentationContext* clone = Service.RQPresentationContexts.Get(2);
    EXPECT_EQ(clone->PresentationContextID, 3);
    EXPECT_EQ(clone->AbsSyntax.Value, "1.2.3");
    ASSERT_EQ(clone->TrnSyntax.Count, 1u);
    EXPECT_EQ(clone->TrnSyntax.Get(0).Value, ImplicitLittle);
    // Repeating the call still succeeds but adds nothing, so the count stays at 3.
    EXPECT_EQ(Service.CloneProposedContext(UID(Storage), UID("1.2.3")), 1);
    EXPECT_EQ(Service.RQPresentationContexts.Count, 3u);
    // Without a proposed context for the first UID there is nothing to copy, and the result is 0.
    EXPECT_EQ(Service.CloneProposedContext(UID("9.9"), UID("1.2.4")), 0);
}

} // namespace
