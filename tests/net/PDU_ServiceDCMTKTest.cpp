// PDU_Service against DCMTK's storescp and echoscu: a C-ECHO in each role.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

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
    bool connected = false;
    for (int attempt = 0; attempt < PeerSeconds * 50 && !connected; ++attempt) {
        connected = requestor.Connect("127.0.0.1", port.c_str()) == 1;
        if (!connected) usleep(20000);
    }
    ASSERT_TRUE(connected) << "storescp did not accept the association";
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
    char title[17];
    acceptor.GetCallingAE(title);
    EXPECT_EQ(std::string(title), "PEER-SCU        ");

    DICOMCommandObject request, response, none;
    ASSERT_EQ(acceptor.Read(&request), 1);
    EXPECT_EQ(request.GetUINT16(0x0000, 0x0100), 0x0030);
    EchoResponse(response, request.GetUINT16(0x0000, 0x0110));
    ASSERT_EQ(acceptor.WriteCommand(&response, UID(Verification)), 1);
    // echoscu releases the association, which the read answers.
    EXPECT_EQ(acceptor.Read(&none), 0);
    EXPECT_EQ(echoscu.ExitCode(PeerSeconds), 0);
}

} // namespace
