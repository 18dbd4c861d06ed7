// SPDX-License-Identifier: MIT
// PDU_Service against DCMTK's storescp and echoscu: a C-ECHO in each role, with the PDUs as
// the library read them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/DCMTKProcess.h"
#include "support/DimseBytes.h"
#include "support/PDUBytes.h"
#include "support/ReportLog.h"
#include "support/ScriptedPeer.h"

using namespace TestUID;

namespace {

// How long a DCMTK peer may take, and how long a service waits for it.
constexpr int PeerSeconds = 30;

TEST(DCMTKInterop, StorescpAnswersTheEchoOfOurRequestor) {
    if (!Installed("storescp")) GTEST_SKIP() << "DCMTK's storescp is not installed";
    const std::string port = FreePort();
    DCMTKProcess storescp({"storescp", "--ignore", port});
    ASSERT_TRUE(storescp.Started());
    PDU_Service requestor;
    PrepareRequestor(requestor, {Verification});
    requestor.Connection.ReadTimeout = PeerSeconds;
    ASSERT_TRUE(TryWithin(PeerSeconds * 1000, [&] {
        return requestor.Connect("127.0.0.1", port.c_str()) == 1;
    })) << "storescp did not accept the association";
    // The A-ASSOCIATE-AC as read: the one context accepted (result 0) under the ID proposed,
    // implicit VR little endian, and a maximum length of storescp's own.
    EXPECT_EQ(requestor.ACType, 0x02);
    ASSERT_EQ(requestor.ACPresentationContexts.Count, 1u);
    const PresentationContextAccept& answer = *requestor.ACPresentationContexts.Get(0);
    EXPECT_EQ(answer.PresentationContextID,
              requestor.RQPresentationContexts.Get(0)->PresentationContextID);
    EXPECT_EQ(answer.Result, 0);
    EXPECT_EQ(answer.TrnSyntax.Value, ImplicitLittle);
    EXPECT_GT(requestor.ACUserInformation.MaxLength.MaximumLength, 0u);
    ASSERT_EQ(requestor.AcceptedContexts.Count, 1u);
    EXPECT_EQ(requestor.AcceptedContexts.Get(0)->TrnSyntax.Value, ImplicitLittle);

    DICOMCommandObject request, response;
    EchoRequest(request, 11);
    ASSERT_EQ(requestor.WriteCommand(&request, UID(Verification)), 1);
    ASSERT_EQ(requestor.Read(&response), 1);
    EXPECT_EQ(response.GetUINT16(0x0000, 0x0100), 0x8030);
    EXPECT_EQ(response.GetUINT16(0x0000, 0x0120), 11);
    EXPECT_EQ(response.GetUINT16(0x0000, 0x0900), 0);
    EXPECT_EQ(requestor.Close(), 1);
    EXPECT_EQ(requestor.ReleaseRPType, 0x06);
}

TEST(DCMTKInterop, EchoscuCompletesAnEchoWithOurAcceptor) {
    if (!Installed("echoscu")) GTEST_SKIP() << "DCMTK's echoscu is not installed";
    LoopbackListener listener;
    DCMTKProcess echoscu(
        {"echoscu", "-aet", "PEER-SCU", "-aec", "OUR-SCP", "127.0.0.1", listener.PortText()});
    ASSERT_TRUE(echoscu.Started());
    const int handle = listener.Accept(PeerSeconds * 1000);
    ASSERT_GE(handle, 0) << "echoscu did not connect";
    PDU_Service acceptor;
    acceptor.Connection.ReadTimeout = PeerSeconds;
    ASSERT_EQ(acceptor.AdoptSocket(handle), 1);
    EXPECT_EQ(CallingTitle(acceptor), "PEER-SCU        ");
    // The A-ASSOCIATE-RQ as read: the titles, one context of verification that offers implicit
    // VR little endian among its transfer syntaxes.
    EXPECT_EQ(std::string(acceptor.RQCalledAE), "OUR-SCP         ");
    EXPECT_EQ(std::string(acceptor.RQCallingAE), "PEER-SCU        ");
    ASSERT_EQ(acceptor.RQPresentationContexts.Count, 1u);
    const PresentationContext& proposed = *acceptor.RQPresentationContexts.Get(0);
    EXPECT_EQ(proposed.AbsSyntax.Value, Verification);
    bool implicitProposed = false;
    for (uint32_t i = 0; i < proposed.TrnSyntax.Count; ++i)
        implicitProposed |= proposed.TrnSyntax.Get(i).Value == ImplicitLittle;
    EXPECT_TRUE(implicitProposed);

    DICOMCommandObject request, response, none;
    ASSERT_EQ(acceptor.Read(&request), 1);
    EXPECT_EQ(request.GetUINT16(0x0000, 0x0100), 0x0030);
    ASSERT_NE(request.GetVR(0x0000, 0x0110), nullptr);
    EchoResponse(response, request.GetUINT16(0x0000, 0x0110));
    ASSERT_EQ(acceptor.WriteCommand(&response, UID(Verification)), 1);
    // echoscu releases the association, which the read answers.
    EXPECT_EQ(acceptor.Read(&none), 0);
    EXPECT_EQ(echoscu.ExitCode(PeerSeconds), 0);
}

} // namespace
