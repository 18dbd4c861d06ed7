// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "app/StoreClient.h"
#include "support/ElementBytes.h"
#include "support/ScriptedPeer.h"

namespace {

using TestUID::SecondaryCapture;

using TestUID::ExplicitLittle;
using TestUID::ImplicitLittle;
const char InstanceUID[] = "1.2.826.0.1.3680043.9.7.4.1";

constexpr uint16_t StoreResponse = CommandField::CStoreRSP;
using DataSetType::NoDataSet;

// A DICOM file: preamble, "DICM", meta information for explicit VR little endian, then the
// data set with (0008,0016) holding sopClassValue (left out when empty), the instance UID and
// a patient's name.
Bytes FileBytes(const Bytes& sopClassValue) {
    const Bytes meta = Cat({ExplicitElement(0x0002, 0x0010, "UI", Text(ExplicitLittle))});
    Bytes dataSet;
    if (!sopClassValue.empty()) dataSet = ExplicitElement(0x0008, 0x0016, "UI", sopClassValue);
    dataSet = Cat({dataSet, ExplicitElement(0x0008, 0x0018, "UI", Text(InstanceUID)),
                   ExplicitElement(0x0010, 0x0010, "PN", Text("Doe^John"))});
    return Cat({Bytes(128, 0), Text("DICM"), meta, dataSet});
}

// The data set as the store client must send it: the meta element stays in it, naming the
// syntax the data set travels in.
Bytes SentDataSet(const Bytes& sopClassValue) {
    return DataSetBytes({ImplicitElement(0x0002, 0x0010, Text(ImplicitLittle)),
                         ImplicitElement(0x0008, 0x0016, sopClassValue),
                         ImplicitElement(0x0008, 0x0018, Text(InstanceUID)),
                         ImplicitElement(0x0010, 0x0010, Text("Doe^John"))});
}

// Encapsulated pixel data as a compressed file holds it: OB of undefined length (explicit VR,
// or the bare undefined length of implicit VR), an empty offset table, two fragments (one of
// odd-looking bytes), the sequence delimiter.
Bytes EncapsulatedPixelData(bool explicitVR = true) {
    const auto item = [](uint16_t element, const Bytes& fragment) {
        return ItemHeader(element, uint32_t(fragment.size())) + fragment;
    };
    return Cat({explicitVR ? ExplicitHeader(0x7FE0, 0x0010, "OB", 0xFFFFFFFF)
                           : ImplicitHeader(0x7FE0, 0x0010, 0xFFFFFFFF),
                item(0xE000, {}), item(0xE000, {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43}),
                item(0xE000, {0x01, 0x00, 0xFF, 0xD9}), item(0xE0DD, {})});
}

const Bytes NativePixels = {0x01, 0x00, 0x02, 0x00};

// Native pixel data: OW of defined length (explicit VR) or the plain implicit VR element.
Bytes NativePixelData(bool explicitVR) {
    if (!explicitVR) return ImplicitElement(0x7FE0, 0x0010, NativePixels);
    return ExplicitElement(0x7FE0, 0x0010, "OW", NativePixels);
}

// A secondary capture data set with the pixel data given, explicit or implicit VR.
Bytes ImageDataSet(bool explicitVR, const Bytes& pixelData) {
    if (!explicitVR)
        return Cat({ImplicitElement(0x0008, 0x0016, Text(SecondaryCapture)),
                    ImplicitElement(0x0008, 0x0018, Text(InstanceUID)),
                    ImplicitElement(0x0010, 0x0010, Text("Doe^John")), pixelData});
    return Cat({ExplicitElement(0x0008, 0x0016, "UI", Text(SecondaryCapture)),
                ExplicitElement(0x0008, 0x0018, "UI", Text(InstanceUID)),
                ExplicitElement(0x0010, 0x0010, "PN", Text("Doe^John")), pixelData});
}

// The data set of a compressed file, explicit VR little endian.
Bytes CompressedDataSet() {
    return ImageDataSet(true, EncapsulatedPixelData());
}

// A file holding the data set: preamble, "DICM" and a meta naming syntax; the bare data set
// when syntax is null.
Bytes InFile(const char* syntax, const Bytes& dataSet) {
    if (!syntax) return dataSet;
    return Cat({Bytes(128, 0), Text("DICM"), ExplicitElement(0x0002, 0x0010, "UI", Text(syntax)),
                dataSet});
}

Bytes CompressedFileBytes(const char* syntax) {
    return InFile(syntax, CompressedDataSet());
}

// The ID of the first proposed context of an A-ASSOCIATE-RQ: the first item behind the
// application context.
uint8_t FirstContextID(const Bytes& request) {
    const size_t context = 74 + 4 + (size_t(request[76]) << 8 | request[77]);
    return request.size() > context + 4 ? request[context + 4] : 0;
}

// Whether the request proposes the transfer syntax (a sub-item 0x40).
bool ProposesSyntax(const Bytes& request, const std::string& syntax) {
    const Bytes item = Cat({{0x40, 0, 0, uint8_t(syntax.size())}, Text(syntax)});
    return std::search(request.begin(), request.end(), item.begin(), item.end()) != request.end();
}

// Answers the first proposed context with the result, once per syntax given, keeping the
// request; then takes a store, answers it with success and answers the release.
std::function<void(PeerLink&)> AnswerWithSyntax(Seen& seen, Bytes& request,
                                                std::vector<const char*> answered,
                                                uint8_t result = 0) {
    return [&seen, &request, answered, result](PeerLink& link) {
        request = link.ReadPDU();
        if (request.empty()) return;
        seen.Context = FirstContextID(request);
        Bytes answers;
        for (const char* syntax : answered)
            answers = Cat({answers, AnswerItem(seen.Context, result, syntax)});
        link.Send(AcceptPDU(answers));
        ServeRequest(link, seen, {CommandReply(ResponseBytes(StoreResponse, NoDataSet, 0x0000))});
    };
}

class StoreClientTest : public ::testing::Test {
protected:
    // One file per test and process: the tests may run at the same time.
    std::string FileName = testing::TempDir() + "store-client-" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                           std::to_string(getpid()) + ".dcm";
    Seen Peer;
    std::string Out;
    std::string Err;
    // Set unless a test expects the library's reports: standard output then stays empty.
    bool QuietLibrary = true;

    void TearDown() override {
        std::remove(FileName.c_str());
        ResetSettings();
    }

    void WriteFile(const Bytes& bytes) {
        FILE* file = std::fopen(FileName.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    void Store(const char* port) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        StoreClient(FileName.c_str(), "127.0.0.1", port);
        Out = testing::internal::GetCapturedStdout();
        Err = testing::internal::GetCapturedStderr();
        if (QuietLibrary) {
            EXPECT_EQ(Out, "");
        }
    }

    void StoreTo(std::function<void(PeerLink&)> script) {
        ScriptedPeer peer(std::move(script));
        Store(peer.Port.c_str());
    }

    void StoreAnswered(const char* sopClass, uint16_t status) {
        StoreTo(ClientPeer(Peer, sopClass,
                           {CommandReply(ResponseBytes(StoreResponse, NoDataSet, status))}));
    }
};

TEST_F(StoreClientTest, SendsTheFileAsLoadedUnderItsOwnClass) {
    const struct {
        const char* Name;
        Bytes Stored;
        std::string Proposed;
    } cases[] = {
        {"odd UID with a zero pad byte", Cat({Text(SecondaryCapture), {0}}), SecondaryCapture},
        {"odd UID with a space pad byte", Cat({Text(SecondaryCapture), {' '}}), SecondaryCapture},
        {"even UID ending in a digit", Text("1.2.840.10008.5.1.4.1.1.12"),
         "1.2.840.10008.5.1.4.1.1.12"},
    };
    SetTextSetting(LocalAE, "ME");
    SetTextSetting(RemoteAE, "YOU");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Peer = Seen();
        WriteFile(FileBytes(c.Stored));
        StoreAnswered(c.Proposed.c_str(), 0x0000);
        EXPECT_EQ(Err, "");
        EXPECT_EQ(Peer.CallingAE, "caller          ");
        EXPECT_EQ(Peer.CalledAE, "called          ");
        EXPECT_EQ(Peer.Proposed, std::vector<std::string>{c.Proposed + "|" + ImplicitLittle});
        EXPECT_EQ(Peer.Command.ContextID, Peer.Context);
        EXPECT_EQ(HexOf(Peer.DataSet.Data), HexOf(SentDataSet(c.Stored)));
        EXPECT_TRUE(Peer.Released);
    }
}

TEST_F(StoreClientTest, EachFailureHasItsMessage) {
    const Bytes sopClass = Text(SecondaryCapture);
    const struct {
        const char* Name;
        Bytes File;
        std::function<void(PeerLink&)> Script;
        std::string Message;
    } cases[] = {
        {"rejected", FileBytes(sopClass), AnsweringPeer(RejectPDU(1, 1, 7)), "failed to connect\n"},
        {"aborted instead of an answer", FileBytes(sopClass), AnsweringPeer(AbortPDU),
         "failed to connect\n"},
        {"warning status", FileBytes(sopClass),
         ClientPeer(Peer, SecondaryCapture,
                    {CommandReply(ResponseBytes(StoreResponse, NoDataSet, 0xb000))}),
         "failed to send DICOM image\n"},
        {"failure status", FileBytes(sopClass),
         ClientPeer(Peer, SecondaryCapture,
                    {CommandReply(ResponseBytes(StoreResponse, NoDataSet, 0xa700))}),
         "failed to send DICOM image\n"},
        {"aborted after the data set", FileBytes(sopClass),
         ClientPeer(Peer, SecondaryCapture, {RawReply(AbortPDU)}), "failed to send DICOM image\n"},
        {"closed inside the response", FileBytes(sopClass),
         ClientPeer(Peer, SecondaryCapture,
                    {RawReply({0x04, 0, 0, 0, 0, 40, 0, 0, 0, 36, 1}), CloseReply()}),
         "failed to send DICOM image\n"},
    };
    // The reports of refusing statuses are for the next test.
    QuietLibrary = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Peer = Seen();
        WriteFile(c.File);
        StoreTo(c.Script);
        EXPECT_EQ(Err, c.Message);
    }
}

// A store answered with a status other than success says which, and the error comment with it
// when there is one (as it can be shown: printable, without padding), on standard output
// before the message; a store answered by nobody says nothing more.
TEST_F(StoreClientTest, RefusedStoreReportsTheStatusAndComment) {
    const auto answered = [this](uint16_t status, const std::vector<Bytes>& more) {
        return ClientPeer(Peer, SecondaryCapture,
                          {CommandReply(ResponseBytes(StoreResponse, NoDataSet, status, more))});
    };
    const auto comment = [](const std::string& text) {
        return std::vector<Bytes>{CommandElement(CommandTag::ErrorComment, Text(text))};
    };
    const struct {
        const char* Name;
        std::function<void(PeerLink&)> Script;
        const char* Report;
    } cases[] = {
        {"warning without a comment", answered(0xb000, {}),
         "DICOM ERROR C-STORE answered with status 0xb000\n"},
        {"failure with a comment", answered(0xa700, comment("Out of resources")),
         "DICOM ERROR C-STORE answered with status 0xa700: Out of resources\n"},
        {"comment with padding, a control character and a per cent sign",
         answered(0xc123, comment("100%\x07"
                                  "full ")),
         "DICOM ERROR C-STORE answered with status 0xc123: 100%?full\n"},
        {"aborted instead of a response", ClientPeer(Peer, SecondaryCapture, {RawReply(AbortPDU)}),
         ""},
    };
    QuietLibrary = false;
    WriteFile(FileBytes(Text(SecondaryCapture)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Peer = Seen();
        StoreTo(c.Script);
        EXPECT_EQ(Out, c.Report);
        EXPECT_EQ(Err, "failed to send DICOM image\n");
    }
}

// An answer that accepts a context, but not the one proposed: no context carries the class.
TEST_F(StoreClientTest, AnswerForAnotherContextIsNoAcceptance) {
    WriteFile(FileBytes(Text(SecondaryCapture)));
    bool released = false;
    StoreTo([&released](PeerLink& link) {
        const Bytes request = link.ReadPDU();
        // The first item behind the application context is the proposed context.
        const size_t context = 74 + 4 + (size_t(request[76]) << 8 | request[77]);
        if (request.size() <= context + 4) return;
        const uint8_t other = uint8_t(request[context + 4] + 2);
        link.Send(AcceptPDU(AnswerItem(other, 0, ImplicitLittle)));
        released = link.AnswerRelease();
    });
    EXPECT_EQ(Err, "DICOM server does not accept type of sent image\n");
    EXPECT_TRUE(released);
}

// A compressed file goes in its own transfer syntax only, which can carry its encapsulated
// pixel data: the data set as loaded, explicit VR little endian, fragments byte for byte.
TEST_F(StoreClientTest, CompressedFileIsProposedAndSentInItsOwnSyntax) {
    for (const char* syntax : {"1.2.840.10008.1.2.5", "1.2.840.10008.1.2.4.50",
                               "1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.91"}) {
        SCOPED_TRACE(syntax);
        WriteFile(CompressedFileBytes(syntax));
        Peer = Seen();
        Bytes request;
        StoreTo(AnswerWithSyntax(Peer, request, {syntax}));
        EXPECT_EQ(Err, "");
        EXPECT_TRUE(ProposesSyntax(request, syntax));
        EXPECT_FALSE(ProposesSyntax(request, ImplicitLittle));
        EXPECT_EQ(Peer.DataSet.ContextID, Peer.Context);
        EXPECT_EQ(
            HexOf(Peer.DataSet.Data),
            HexOf(Cat({ExplicitElement(0x0002, 0x0010, "UI", Text(syntax)), CompressedDataSet()})));
        EXPECT_TRUE(Peer.Released);
    }
}

// An implicit VR data set under a meta naming JPEG baseline, with encapsulated pixel data: it
// goes in JPEG baseline, explicit VR, in a form a reader can read: the elements read without a
// type code as UN of their own lengths, the pixel data as OB, its fragments byte for byte.
TEST_F(StoreClientTest, ImplicitDataSetUnderACompressedMetaGoesReadable) {
    const char* const jpeg = "1.2.840.10008.1.2.4.50";
    WriteFile(InFile(jpeg, ImageDataSet(false, EncapsulatedPixelData(false))));
    Peer = Seen();
    Bytes request;
    StoreTo(AnswerWithSyntax(Peer, request, {jpeg}));
    EXPECT_EQ(Err, "");
    EXPECT_TRUE(ProposesSyntax(request, jpeg));
    EXPECT_EQ(HexOf(Peer.DataSet.Data),
              HexOf(Cat({ExplicitElement(0x0002, 0x0010, "UI", Text(jpeg)),
                         ExplicitElement(0x0008, 0x0016, "UN", Text(SecondaryCapture)),
                         ExplicitElement(0x0008, 0x0018, "UN", Text(InstanceUID)),
                         ExplicitElement(0x0010, 0x0010, "UN", Text("Doe^John")),
                         EncapsulatedPixelData()})));
    EXPECT_TRUE(Peer.Released);
}

// An answer that does not take the context as proposed gets nothing sent, for every file: a
// refusal of its syntax, or an acceptance in a syntax that was not proposed (also next to one
// that was). Either way the association is released.
TEST_F(StoreClientTest, ContextNotAcceptedAsProposedGetsNothing) {
    const char* const jpeg = "1.2.840.10008.1.2.4.50";
    const std::string notAccepted = "DICOM server does not accept type of sent image\n";
    const struct {
        const char* Name;
        Bytes File;
        std::vector<const char*> Answered;
        uint8_t Result;
        std::string Message;
    } cases[] = {
        {"compressed file, syntax refused",
         CompressedFileBytes(jpeg),
         {jpeg},
         4,
         "failed to connect\n"},
        {"compressed file, implicit VR little endian",
         CompressedFileBytes(jpeg),
         {ImplicitLittle},
         0,
         notAccepted},
        {"uncompressed file, explicit VR little endian",
         FileBytes(Text(SecondaryCapture)),
         {ExplicitLittle},
         0,
         notAccepted},
        {"uncompressed file, JPEG baseline",
         FileBytes(Text(SecondaryCapture)),
         {jpeg},
         0,
         notAccepted},
        {"uncompressed file, implicit and explicit VR little endian",
         FileBytes(Text(SecondaryCapture)),
         {ImplicitLittle, ExplicitLittle},
         0,
         notAccepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(c.File);
        Peer = Seen();
        Bytes request;
        StoreTo(AnswerWithSyntax(Peer, request, c.Answered, c.Result));
        EXPECT_EQ(Err, c.Message);
        EXPECT_FALSE(Peer.Command.Complete);
        EXPECT_TRUE(Peer.Released);
    }
}

// A meta naming a compressed syntax over native pixel data, or no meta at all: the data set is
// what it is and goes uncompressed, implicit VR little endian, with the meta element naming it.
TEST_F(StoreClientTest, NativePixelDataGoesImplicitWhateverTheMetaSays) {
    const char* const jpeg = "1.2.840.10008.1.2.4.50";
    const struct {
        const char* Name;
        const char* Syntax;
        bool ExplicitVR;
    } cases[] = {
        {"JPEG baseline meta, explicit VR data set", jpeg, true},
        {"JPEG baseline meta, implicit VR data set", jpeg, false},
        {"bare explicit VR data set", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Peer = Seen();
        WriteFile(InFile(c.Syntax, ImageDataSet(c.ExplicitVR, NativePixelData(c.ExplicitVR))));
        StoreAnswered(SecondaryCapture, 0x0000);
        EXPECT_EQ(Err, "");
        EXPECT_EQ(Peer.Proposed,
                  std::vector<std::string>{std::string(SecondaryCapture) + "|" + ImplicitLittle});
        const Bytes meta =
            c.Syntax ? ImplicitElement(0x0002, 0x0010, Text(ImplicitLittle)) : Bytes();
        EXPECT_EQ(HexOf(Peer.DataSet.Data),
                  HexOf(Cat({meta, ImageDataSet(false, NativePixelData(false))})));
        EXPECT_TRUE(Peer.Released);
    }
}

// A data set that does not say what it is, or whose encapsulated pixel data no transfer syntax
// of the file names, is refused with its message before any association.
TEST_F(StoreClientTest, DataSetThatCannotBeSentAsItIsOpensNoAssociation) {
    const std::string noClass = "no usable SOP class UID (0008,0016) in ";
    const std::string noSyntax = "encapsulated pixel data without a compressed transfer syntax in ";
    // An icon image sequence whose one item holds encapsulated pixel data.
    const Bytes icon = Cat({Le16(0x0088),
                            Le16(0x0200),
                            Text("SQ"),
                            {0, 0},
                            Le32(0xFFFFFFFF),
                            Le16(0xFFFE),
                            Le16(0xE000),
                            Le32(0xFFFFFFFF),
                            EncapsulatedPixelData(),
                            Le16(0xFFFE),
                            Le16(0xE00D),
                            Le32(0),
                            Le16(0xFFFE),
                            Le16(0xE0DD),
                            Le32(0)});
    const struct {
        const char* Name;
        Bytes File;
        std::string Message;
    } cases[] = {
        {"no SOP class", FileBytes({}), noClass},
        {"empty SOP class",
         InFile(ExplicitLittle, Cat({ExplicitElement(0x0008, 0x0016, "UI", {}),
                                     ExplicitElement(0x0008, 0x0018, "UI", Text(InstanceUID))})),
         noClass},
        {"SOP class longer than a UID", FileBytes(Text(std::string(66, '1'))), noClass},
        {"SOP class of zero bytes", FileBytes({0, 0}), noClass},
        {"bare explicit VR data set", InFile(nullptr, CompressedDataSet()), noSyntax},
        {"bare implicit VR data set",
         InFile(nullptr, ImageDataSet(false, EncapsulatedPixelData(false))), noSyntax},
        {"explicit VR little endian meta", InFile(ExplicitLittle, CompressedDataSet()), noSyntax},
        {"implicit VR little endian meta",
         InFile(ImplicitLittle, ImageDataSet(false, EncapsulatedPixelData(false))), noSyntax},
        {"encapsulated icon under an explicit VR little endian meta",
         InFile(ExplicitLittle, ImageDataSet(true, Cat({icon, NativePixelData(true)}))), noSyntax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(c.File);
        bool reached = false;
        StoreTo([&reached](PeerLink&) { reached = true; });
        EXPECT_EQ(Err, c.Message + FileName + "\n");
        EXPECT_FALSE(reached);
    }
}

// A file that changes once it is loaded, before it is sent (another program writes into it
// or cuts it short; the file was last written long before): no store completes. The change
// is seen before the last fragment, and the association aborted; a mapped value that lost its
// pages fails the send at once. The file is named.
TEST_F(StoreClientTest, FileChangedAfterItWasLoadedIsNeverStored) {
    const Bytes mappedPixels = ExplicitElement(0x7FE0, 0x0010, "OW", Bytes(2 << 20, 0x5A));
    const struct {
        const char* Name;
        Bytes File;
        std::function<void(int)> Change;
        bool Aborted;
    } cases[] = {
        {"written over in place", FileBytes(Text(SecondaryCapture)),
         [](int file) { EXPECT_EQ(pwrite(file, "Roe", 3, lseek(file, 0, SEEK_END) - 8), 3); },
         true},
        {"cut short", FileBytes(Text(SecondaryCapture)),
         [](int file) { EXPECT_EQ(ftruncate(file, 200), 0); }, true},
        {"mapped value cut short", InFile(ExplicitLittle, ImageDataSet(true, mappedPixels)),
         [](int file) { EXPECT_EQ(ftruncate(file, 0), 0); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(c.File);
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, FileName.c_str(), past, 0), 0);
        Seen seen;
        StoreTo([&](PeerLink& link) {
            // The client has loaded the file: it connects only then.
            const int file = open(FileName.c_str(), O_WRONLY);
            c.Change(file);
            close(file);
            if (!link.Accept()) return;
            seen.Command = link.ReadMessage();
            seen.DataSet = link.ReadMessage();
        });
        EXPECT_TRUE(seen.Command.Complete);
        EXPECT_FALSE(seen.DataSet.Complete);
        if (c.Aborted) {
            EXPECT_EQ(HexOf(seen.DataSet.Other), HexOf(AbortPDU));
        }
        EXPECT_EQ(Err, FileName + " changed while it was sent\nfailed to send DICOM image\n");
    }
}

TEST_F(StoreClientTest, FileThatCannotBeLoaded) {
    enum Kind { Missing, Written, Directory };
    const struct {
        const char* Name;
        Kind What;
        Bytes File;
        const char* Reports; // the library's, on standard output
    } cases[] = {
        {"missing",
         Missing,
         {},
         "DICOM ERROR File cannot be opened during load of DCM file: No such file or directory\n"},
        // Permission bits would not stop the tests, which may run as root.
        {"a directory",
         Directory,
         {},
         "DICOM ERROR File cannot be read during load of DCM file: Is a directory\n"},
        {"element longer than the file", Written,
         Cat({Bytes(128, 0), Text("DICM"), Le16(0x0002), Le16(0x0010), Text("UI"), Le16(64),
              Text("1.2")}),
         "DICOM ERROR Data ended inside 00020010 during load of DCM file\n"
         "DICOM ERROR Missing bytes = 61\n"},
    };
    QuietLibrary = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::remove(FileName.c_str());
        if (c.What == Written) WriteFile(c.File);
        if (c.What == Directory) {
            ASSERT_EQ(mkdir(FileName.c_str(), 0700), 0);
        }
        Store(FreePort().c_str());
        EXPECT_EQ(Out, c.Reports);
        EXPECT_EQ(Err, "failed to load " + FileName + "\n");
    }
}

TEST_F(StoreClientTest, NobodyListening) {
    WriteFile(FileBytes(Text(SecondaryCapture)));
    Store(FreePort().c_str());
    EXPECT_EQ(Err, "failed to connect\n");
}

} // namespace
