// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/EchoClient.h"
#include "app/Settings.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/ReportError.h"
#include "support/ClientRun.h"
#include "support/FreePort.h"
#include "support/NamedRow.h"
#include "support/ScriptedPeer.h"

// The verification client against an acceptor of the library on loopback, run in a thread:
// what the request holds, and what the client makes of the answers.

namespace {

using TestUID::Verification;

// The responses' command fields stand as numbers (0x8030 is C-ECHO-RSP), so that a wrong one in
// the library's names shows.

// One element of the request as received.
struct Element {
    uint16_t Group;
    uint16_t Element;
    std::string Value;
};

std::vector<Element> TakeElements(DICOMObject& object) {
    std::vector<Element> elements;
    while (VR* vr = object.Pop()) {
        if (vr->Element != 0x0000 && vr->Group != 0x0002)
            elements.push_back({vr->Group, vr->Element,
                                std::string(static_cast<const char*>(vr->Data), vr->Length)});
        delete vr;
    }
    return elements;
}

// The peer's script: the library's acceptor establishes the association on the connection
// (refusing the called title when asked to) and hands itself to serve.
std::function<void(PeerLink&)> Serving(std::function<void(PDU_Service&)> serve,
                                       bool refuseCalledAE = false) {
    return [serve, refuseCalledAE](PeerLink& link) {
        link.Acceptor.RefuseCalledAE = refuseCalledAE;
        link.Acceptor.Connection.ReadTimeout = 30;
        Serve(serve)(link);
    };
}

int IgnoreReport(int, const char*, uint32_t) {
    return 1;
}

// The client's standard error with the identity of each element ("%8.8x   ", which follows
// each Object line) taken out; "malformed" when one is missing or not of that form.
std::string WithoutIdentities(const std::string& text) {
    std::string out;
    size_t at = 0;
    bool listing = false;
    while (at < text.size()) {
        if (listing) {
            const std::string identity = text.substr(at, 11);
            if (identity.size() != 11 || identity.substr(8) != "   " ||
                identity.find_first_not_of("0123456789abcdef") != 8)
                return "malformed";
            at += 11;
            if (at == text.size()) return out;
        }
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return "malformed";
        const std::string line = text.substr(at, end + 1 - at);
        listing = line.rfind("Object: ", 0) == 0;
        out += line;
        at = end + 1;
    }
    return listing ? "malformed" : out;
}

// Keeps the library's connection notices off the console and restores the settings that the
// tests change.
class EchoClientTest : public ClientRunTest {
protected:
    void SetUp() override { ErrorHandler = IgnoreReport; }
    void TearDown() override {
        ErrorHandler = nullptr;
        ClientRunTest::TearDown();
    }

    // The client's result, its console in Out and Err.
    int Echo(const std::string& port, const char* text3 = "", const char* text4 = "") {
        return Run([&] { return EchoClient("127.0.0.1", port.c_str(), text3, text4); });
    }
};

struct TextCase : NamedRow {
    const char* Text3;
    const char* Text4;
};

class EchoRequestTest : public EchoClientTest, public ::testing::WithParamInterface<TextCase> {};

// The request: the verification class (17 characters, padded on the wire), the free texts in
// (9999,0300) and (9999,0400) only when given (padded to even), C-ECHO-RQ, message ID 1, no
// data set; under titles "none" and the one proposed context.
TEST_P(EchoRequestTest, HoldsTheCommandElements) {
    const TextCase& texts = GetParam();
    std::vector<Element> received;
    std::string calling, called;
    uint32_t contexts = 0;
    ScriptedPeer peer(Serving([&](PDU_Service& acceptor) {
        calling = CallingTitle(acceptor);
        called = CalledTitle(acceptor);
        contexts = acceptor.AcceptedContexts.Count;
        DICOMCommandObject request;
        if (!acceptor.Read(&request)) return;
        received = TakeElements(request);
        Answer(acceptor, Verification, 0x8030, 0);
        DICOMCommandObject release;
        acceptor.Read(&release);
    }));
    EXPECT_EQ(Echo(peer.Port, texts.Text3, texts.Text4), 1);

    std::vector<Element> expected = {{0x0000, 0x0002, std::string(Verification) + '\0'},
                                     {0x0000, 0x0100, std::string("\x30\x00", 2)},
                                     {0x0000, 0x0110, std::string("\x01\x00", 2)},
                                     {0x0000, 0x0800, std::string("\x01\x01", 2)}};
    for (const auto& [element, text] : {std::pair{0x0300, texts.Text3}, {0x0400, texts.Text4}}) {
        std::string value = text;
        if (value.empty()) continue;
        if (value.size() % 2) value += '\0';
        expected.push_back({0x9999, uint16_t(element), value});
    }
    ASSERT_EQ(received.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(received[i].Group, expected[i].Group) << i;
        EXPECT_EQ(received[i].Element, expected[i].Element) << i;
        EXPECT_EQ(received[i].Value, expected[i].Value) << i;
    }
    EXPECT_EQ(calling, "none            ");
    EXPECT_EQ(called, "none            ");
    EXPECT_EQ(contexts, 1u);
}

INSTANTIATE_TEST_SUITE_P(Texts, EchoRequestTest,
                         ::testing::Values(TextCase{"None", "", ""}, TextCase{"Third", "ABC", ""},
                                           TextCase{"Fourth", "", "DEFG"},
                                           TextCase{"Both", "ABC", "DEFG"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Whatever the answer says, a response read gives 1, and every element of it is listed.
TEST_F(EchoClientTest, AnyResponseGivesOne) {
    for (uint16_t field : {0x8030, 0x8001}) {
        ScriptedPeer peer(Serving([field](PDU_Service& acceptor) {
            DICOMCommandObject request;
            if (!ExpectCommand(acceptor, 0x0030, request)) return;
            Answer(acceptor, Verification, field, 0x0110);
            acceptor.Read(&request);
        }));
        EXPECT_EQ(Echo(peer.Port), 1) << field;
        EXPECT_EQ(WithoutIdentities(Err), "Sending CEcho-RQ 1\n"
                                          "Waiting for CEcho-RSP\n"
                                          "Object: (0000, 0000), 4 Length\n"
                                          "Object: (0000, 0100), 2 Length\n"
                                          "Object: (0000, 0120), 2 Length\n"
                                          "Object: (0000, 0800), 2 Length\n"
                                          "Object: (0000, 0900), 2 Length\n"
                                          "Object: (0002, 0000), 4 Length\n"
                                          "Object: (0002, 0010), 17 Length\n")
            << Err;
    }
}

// The peer releases instead of answering: no response, 0.
TEST_F(EchoClientTest, NoResponseGivesZero) {
    ScriptedPeer peer(Serving([](PDU_Service& acceptor) {
        DICOMCommandObject request;
        acceptor.Read(&request);
        acceptor.Close();
    }));
    EXPECT_EQ(Echo(peer.Port), 0);
    EXPECT_EQ(Err, "Sending CEcho-RQ 1\nWaiting for CEcho-RSP\n");
}

// A rejection shows its result, source and reason; without one the values of a fresh
// association's record stand.
TEST_F(EchoClientTest, RejectionLine) {
    {
        ScriptedPeer peer(Serving([](PDU_Service&) {}, true));
        EXPECT_EQ(Echo(peer.Port), 0);
        EXPECT_EQ(Err, "AAssociateRJ: 1, 1, 7\n");
    }
    EXPECT_EQ(Echo(FreePort()), 0);
    EXPECT_EQ(Err, "AAssociateRJ: 1, 3, 1\n");
}

// The titles come from LocalAE and RemoteAE as typed.
TEST_F(EchoClientTest, TitlesFromTheSettings) {
    SetTextSetting(LocalAE, "ME");
    SetTextSetting(RemoteAE, "YOU");
    std::string calling, called;
    ScriptedPeer peer(Serving([&](PDU_Service& acceptor) {
        calling = CallingTitle(acceptor);
        called = CalledTitle(acceptor);
        DICOMCommandObject request;
        if (!ExpectCommand(acceptor, 0x0030, request)) return;
        Answer(acceptor, Verification, 0x8030, 0);
        acceptor.Read(&request);
    }));
    EXPECT_EQ(Echo(peer.Port), 1);
    EXPECT_EQ(calling, "ME              ");
    EXPECT_EQ(called, "YOU             ");
}

} // namespace
