/*
 * Checks the network classes against DCMTK's command line programs over a local TCP connection,
 * once as the requesting side and once as the accepting side. Each test negotiates an association,
 * exchanges one C-ECHO request and response, and then releases the association; the steps depend
 * on that order. SocketStream lets the PDU classes read and write through a Socket, while small
 * helpers build, send, receive and search the command sets. A test is skipped when its program is
 * not installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dicom/net/AAssociateAC.h"
#include "dicom/net/AAssociateRQ.h"
#include "dicom/net/AReleaseRP.h"
#include "dicom/net/AReleaseRQ.h"
#include "dicom/net/PDataTF.h"
#include "dicom/net/Socket.h"
#include "support/Bytes.h"
#include "support/DCMTKProcess.h"
#include "support/FreePort.h"
#include "support/PDUBytes.h"
#include "support/ScriptedBuffer.h"

namespace {

const char* const Verification = "1.2.840.10008.1.1";
const char* const ImplicitLittle = "1.2.840.10008.1.2";

// Joins the Buffer interface to a connected Socket so that PDUs can be read from and written to
// the network. It refers to the socket without owning it, so the socket must outlive the stream.
class SocketStream : public Buffer {
public:
    Socket& Link;
    explicit SocketStream(Socket& link) : Link(link) {
        // PDU headers are big endian. Command sets are little endian, but they are built as
        // finished bytes beforehand, so this setting does not touch them.
        InputByteOrder = BigEndian;
        OutputByteOrder = BigEndian;
    }
    int32_t ReadBlock(void* data, int32_t max) override { return Link.ReadBytes(data, max); }
    int32_t SendBlock(const void* data, uint32_t n) override { return Link.SendBytes(data, n); }
};

Bytes Le16(uint16_t value) {
    return {uint8_t(value), uint8_t(value >> 8)};
}
// The low half goes first, then the high half: 0x00000038 becomes 38 00 00 00.
Bytes Le32(uint32_t value) {
    return Cat({Le16(uint16_t(value)), Le16(uint16_t(value >> 16))});
}

// One implicit VR little endian element of group 0000.
Bytes Element(uint16_t element, const Bytes& value) {
    // The header is 8 bytes: group, element and a 32-bit length. Implicit VR has no type field, so
    // a 2-byte value makes an element of 10 bytes.
    return Cat({Le16(0), Le16(element), Le32(uint32_t(value.size())), value});
}

// A command set headed by its group length.
Bytes Command(const Bytes& elements) {
    // The group length counts what follows it and not its own 12 bytes. The echo request has 26 +
    // 10 + 10 + 10 = 56 bytes of elements, so the value is 56 and the whole command 68 bytes.
    return Cat({Element(0x0000, Le32(uint32_t(elements.size()))), elements});
}

// Serves both directions: a request has its message ID in element 0x0110 and no status, a response
// names the request's ID in 0x0120 and adds a status. The elements must stay in ascending order,
// and the UID of 17 characters gets a zero byte to make its length even.
Bytes EchoCommand(uint16_t field, uint16_t idElement, uint16_t messageID, bool status) {
    return Command(
        Cat({Element(0x0002, Cat({Text(Verification), {0}})), Element(0x0100, Le16(field)),
             Element(idElement, Le16(messageID)), Element(0x0800, Le16(0x0101)),
             status ? Element(0x0900, Le16(0)) : Bytes{}}));
}

// The 16-bit value of element (0000,element) of a command set, or -1.
int CommandValue(const Bytes& command, uint16_t element) {
    // Steps from header to header and stops when fewer than 8 bytes remain, so an empty command
    // gives -1 at once.
    for (size_t at = 0; at + 8 <= command.size();) {
        const uint16_t tag = uint16_t(command[at + 2] | command[at + 3] << 8);
        const uint32_t length = uint32_t(command[at + 4] | command[at + 5] << 8 |
                                         command[at + 6] << 16 | command[at + 7] << 24);
        // A matching element with any other length is passed over. Found values lie between 0 and
        // 65535, so -1 cannot be mistaken for one.
        if (tag == element && length == 2 && at + 10 <= command.size())
            return command[at + 8] | command[at + 9] << 8;
        at += 8 + length;
    }
    return -1;
}

// Queues the command in Message before Write, and marks it as a command so that the peer does not
// take it for a data set.
void SendCommand(Buffer& stream, uint8_t contextID, const Bytes& command) {
    PDataTF pdata;
    pdata.Message.Write(command.data(), uint32_t(command.size()));
    pdata.ContextID = contextID;
    pdata.ControlFlags = PDataTF::CommandBit;
    pdata.Write(stream);
}

// Collects one message, which may span several PDUs: the same object is filled until it reports
// completion. A failed read or another PDU type gives an empty result, which CommandValue turns
// into -1 and the caller's comparison reports.
Bytes ReceiveMessage(Buffer& stream) {
    PDataTF pdata;
    while (!pdata.Complete) {
        uint8_t type = 0;
        // The type byte has to be taken first, since ReadBody continues behind it; the order of
        // the three conditions ensures this.
        if (!stream.Read(&type, 1) || type != 0x04 || !pdata.ReadBody(stream)) return {};
    }
    return Drain(pdata.Message);
}

TEST(DCMTKPeer, StorescpAnswersOurEchoRequest) {
    if (!Installed("storescp")) GTEST_SKIP() << "storescp is not installed";
    const std::string port = FreePort();
    DCMTKProcess server({"storescp", port});
    ASSERT_TRUE(server.Started());
    Socket link;
    link.ReadTimeout = 30;
    // A started process is not necessarily listening yet, so connecting is tried up to 200 times
    // with 20 ms between attempts, about 4 seconds of waiting.
    for (int attempt = 0; attempt < 200 && !link.Open("127.0.0.1", port.c_str()); ++attempt)
        usleep(20000);
    ASSERT_EQ(link.Connected, 1);
    SocketStream stream(link);

    AAssociateRQ rq;
    rq.SetCalledAE("ANY-SCP");
    rq.SetCallingAE("ECHOSCU");
    rq.RQApplicationContext.Value.Set("1.2.840.10008.3.1.1.1");
    PresentationContext context{AbstractSyntax(Verification), TransferSyntax(ImplicitLittle)};
    rq.AddPresentationContext(context);
    rq.RQUserInformation.MaxLength.MaximumLength = 16384;
    rq.RQUserInformation.ImpClass.Value.Set("2.25.84719305527100936281447731902");
    rq.RQUserInformation.ImpVersion.Value.Set("3.2.09/WIN32");
    rq.Write(stream);

    AAssociateAC ac;
    ASSERT_EQ(ac.Read(stream), 1);
    EXPECT_EQ(ac.ACType, 0x02);
    ASSERT_EQ(ac.ACPresentationContexts.Count, 1u);
    const PresentationContextAccept& answer = *ac.ACPresentationContexts.Get(0);
    // Answers are matched to proposals by ID, so the peer has to return the one this context was
    // sent with.
    EXPECT_EQ(answer.PresentationContextID, context.PresentationContextID);
    EXPECT_EQ(answer.Result, 0);
    EXPECT_EQ(answer.TrnSyntax.Value, ImplicitLittle);
    EXPECT_GT(ac.ACUserInformation.MaxLength.MaximumLength, 0u);

    // Message ID 7 is arbitrary, but it must come back in element 0x0120 of the response. The
    // response's command field is the request's 0x0030 with the top bit set, 0x8030.
    SendCommand(stream, answer.PresentationContextID, EchoCommand(0x0030, 0x0110, 7, false));
    const Bytes response = ReceiveMessage(stream);
    EXPECT_EQ(CommandValue(response, 0x0100), 0x8030);
    EXPECT_EQ(CommandValue(response, 0x0120), 7);
    EXPECT_EQ(CommandValue(response, 0x0900), 0);

    AReleaseRQ release;
    release.Write(stream);
    AReleaseRP released;
    EXPECT_EQ(released.Read(stream), 1);
    EXPECT_EQ(released.ReleaseRPType, 0x06);
}

TEST(DCMTKPeer, EchoscuIsServedByOurPDUs) {
    if (!Installed("echoscu")) GTEST_SKIP() << "echoscu is not installed";
    Socket listener;
    std::string port;
    // Another process can take the port between FreePort and Listen. Clearing the string after a
    // failure keeps the loop going, and leaves it empty for the check below if all 20 attempts
    // fail.
    for (int attempt = 0; attempt < 20 && port.empty(); ++attempt) {
        port = FreePort();
        if (!listener.Listen(port.c_str())) port.clear();
    }
    ASSERT_FALSE(port.empty());
    // The client is started only after Listen has succeeded, so its connection attempt finds an
    // open port.
    DCMTKProcess client({"echoscu", "-aet", "PEER-SCU", "-aec", "OUR-SCP", "127.0.0.1", port});
    ASSERT_TRUE(client.Started());
    ASSERT_EQ(listener.Accept(), 1);
    listener.ReadTimeout = 30;
    // After Accept the same object carries the connection, so the stream is built on the listener
    // itself.
    SocketStream stream(listener);

    AAssociateRQ rq;
    ASSERT_EQ(rq.Read(stream), 1);
    EXPECT_EQ(std::string(rq.RQCalledAE), "OUR-SCP         ");
    EXPECT_EQ(std::string(rq.RQCallingAE), "PEER-SCU        ");
    ASSERT_EQ(rq.RQPresentationContexts.Count, 1u);
    const PresentationContext& proposed = *rq.RQPresentationContexts.Get(0);
    EXPECT_EQ(proposed.AbsSyntax.Value, Verification);
    // The peer may propose several transfer syntaxes in any order; it is enough that the one used
    // for the answer is among them.
    bool implicitProposed = false;
    for (uint32_t i = 0; i < proposed.TrnSyntax.Count; ++i)
        implicitProposed |= proposed.TrnSyntax.Get(i)->Value == ImplicitLittle;
    EXPECT_TRUE(implicitProposed);

    AAssociateAC ac;
    // The titles come back in padded form, already 16 characters long, so setting them changes
    // nothing.
    ac.SetCalledAE(rq.RQCalledAE);
    ac.SetCallingAE(rq.RQCallingAE);
    ac.ACApplicationContext = rq.RQApplicationContext;
    PresentationContextAccept answer;
    answer.PresentationContextID = proposed.PresentationContextID;
    answer.Result = 0;
    answer.TrnSyntax.Value.Set(ImplicitLittle);
    ac.AddPresentationContext(answer);
    ac.ACUserInformation.MaxLength.MaximumLength = 16384;
    ac.ACUserInformation.ImpClass.Value.Set("2.25.84719305527100936281447731902");
    ac.ACUserInformation.ImpVersion.Value.Set("3.2.09/WIN32");
    ac.Write(stream);

    const Bytes request = ReceiveMessage(stream);
    EXPECT_EQ(CommandValue(request, 0x0100), 0x0030);
    const int messageID = CommandValue(request, 0x0110);
    // The test must stop here if no ID was found, because -1 converted to 16 bits would be sent as
    // message ID 65535.
    ASSERT_GE(messageID, 0);
    SendCommand(stream, proposed.PresentationContextID,
                EchoCommand(0x8030, 0x0120, uint16_t(messageID), true));

    // Reads the type byte separately and then the body, so a PDU of another kind shows up as a
    // wrong type.
    uint8_t type = 0;
    ASSERT_TRUE(stream.Read(&type, 1));
    EXPECT_EQ(type, 0x05);
    AReleaseRQ release;
    EXPECT_EQ(release.ReadBody(stream), 1);
    AReleaseRP released;
    released.Write(stream);
    // The exit code is the peer's own verdict: it covers the answer, the echo response and the
    // release as echoscu saw them.
    EXPECT_EQ(client.ExitCode(60), 0);
}

} // namespace
