// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include "CodingTestSupport.h"
#include "dicom/coding/TransferSyntaxTable.h"
#include "support/NamedRow.h"

namespace {

// The lengths of these UIDs matter to the cases below: 17, 19, 19 and 22 characters for the
// transfer syntaxes, so only JPEGBaseline is even and needs no padding.
const char* const ImplicitLittle = "1.2.840.10008.1.2";
const char* const ExplicitLittle = "1.2.840.10008.1.2.1";
const char* const ExplicitBig = "1.2.840.10008.1.2.2";
const char* const JPEGBaseline = "1.2.840.10008.1.2.4.50";
const char* const StorageClass = "1.2.840.10008.5.1.4.1.1.7";

// A service whose association has the given proposed and accepted contexts, filled by hand.
class Association {
public:
    PDU_Service Service;

    // Records only the id and the abstract syntax. The transfer syntax comes from Accept, and a
    // test that encodes by abstract syntax has to call both with the same id.
    void Propose(uint8_t id, const char* abstractSyntax) {
        PresentationContext context;
        context.PresentationContextID = id;
        context.SetAbstractSyntax(AbstractSyntax(abstractSyntax));
        Service.AAssociateRQ::AddPresentationContext(context);
    }
    void Accept(uint8_t id, const char* transferSyntax) {
        PresentationContextAccept accepted;
        accepted.PresentationContextID = id;
        // In DICOM a result of 0 means that the context was accepted.
        accepted.Result = 0;
        accepted.TrnSyntax = TransferSyntax(transferSyntax);
        Service.AcceptedContexts.Add(accepted);
    }
};

TEST(TransferSyntaxTable, CodesOfTheSupportedSyntaxes) {
    EXPECT_EQ(FindTransferSyntax(ImplicitLittle)->Code, SyntaxImplicitLittle);
    EXPECT_EQ(FindTransferSyntax(ExplicitLittle)->Code, SyntaxExplicitLittle);
    EXPECT_EQ(FindTransferSyntax(ExplicitBig)->Code, SyntaxExplicitBig);
    // JPEG 2000 data sets are coded as explicit VR little endian; only the pixel data inside is
    // compressed.
    EXPECT_EQ(FindTransferSyntax("1.2.840.10008.1.2.4.91")->Code, SyntaxExplicitLittle);
    EXPECT_EQ(FindTransferSyntax("1.2.840.10008.1.2.1.99"), nullptr); // deflate
    EXPECT_EQ(FindTransferSyntax("1.2.840.10008.1.2 "), nullptr);     // exact match only
    int rows = 0;
    // A row with a null UID ends the table. The count is fixed at 26, so adding or removing a row
    // means changing this test too.
    while (TransferSyntaxTable[rows].UID)
        ++rows;
    EXPECT_EQ(rows, 26);
}

// Both messages hold (0010,0010) with the value "AB". The implicit form has a 4-byte length right
// after the tag; the explicit form has the type code PN (50 4e) and a 2-byte length.
const Bytes ImplicitMessage = Hex("10 00 10 00  02 00 00 00  41 42");
const Bytes ExplicitMessage = Hex("10 00 10 00  50 4e  02 00  41 42");

struct ReceiveCase : NamedRow {
    const char* Syntax;
    Bytes Message;
    bool HoldsSyntaxAlready;
    uint32_t RecordedLength;
    // May be one byte longer than RecordedLength, so that the NUL stored behind an odd value is
    // compared as well.
    Bytes RecordedValue;
};

class ParseRawVRTest : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ParseRawVRTest, RecordsTheSyntaxAndParses) {
    const ReceiveCase& c = GetParam();
    Association association;
    association.Accept(5, c.Syntax);
    DICOMDataObject object;
    // The element starts with a length of 2, so the check below also proves that an existing value
    // is replaced by the longer UID.
    if (c.HoldsSyntaxAlready) object.Push(new VR(0x0002, 0x0010, 2, 1));
    auto input = Input(c.Message);
    // 0x105 & 0xFF is 5, the id accepted above.
    ASSERT_EQ(association.Service.ParseRawVRIntoDCM(0x105, *input, &object), 1); // low 8 bits
    const VR* recorded = object.GetVR(0x0002, 0x0010);
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->Length, c.RecordedLength);
    // The byte count comes from the expected value, not from Length: for ImplicitNew 18 bytes are
    // read although Length is 17.
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(recorded->Data),
                    static_cast<uint8_t*>(recorded->Data) + c.RecordedValue.size()),
              c.RecordedValue);
    EXPECT_EQ(Value(object.GetVR(0x0010, 0x0010)), Text("AB"));
}

// In the ExplicitBig message the tag and length bytes are swapped, while the characters of PN and
// AB keep their order.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRawVRTest,
    ::testing::Values(
        // A new element keeps the odd length; a NUL follows the value in storage.
        ReceiveCase{"ImplicitNew", ImplicitLittle, ImplicitMessage, false, 17,
                    Text(ImplicitLittle) + Bytes{0}},
        // An element already there is padded to even with a NUL.
        ReceiveCase{"ImplicitExisting", ImplicitLittle, ImplicitMessage, true, 18,
                    Text(ImplicitLittle) + Bytes{0}},
        ReceiveCase{"JPEGIsExplicitLittle", JPEGBaseline, ExplicitMessage, false, 22,
                    Text(JPEGBaseline)},
        ReceiveCase{"ExplicitBig", ExplicitBig, Hex("00 10 00 10  50 4e  00 02  41 42"), false, 19,
                    Text(ExplicitBig) + Bytes{0}}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) { return info.param.Name; });

TEST(ParseRawVR, UnknownContextIsReportedAndLeavesTheObjectAlone) {
    Association association;
    association.Accept(1, ImplicitLittle);
    DICOMDataObject object;
    auto input = Input(ImplicitMessage);
    testing::internal::CaptureStdout();
    EXPECT_EQ(association.Service.ParseRawVRIntoDCM(3, *input, &object), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DICOM ERROR no UID associated with PCID 3 during load of DCM file in "
              "ParseRawVRIntoDCM\n");
    // An empty object shows that no transfer syntax element was pushed before the lookup failed.
    EXPECT_EQ(object.Pop(), nullptr);
}

// Here the context id is found, but its syntax (deflate) is not in the table. That gives 0 as
// well, yet without the report that an unknown id causes.
TEST(ParseRawVR, UnsupportedSyntaxFailsSilently) {
    Association association;
    association.Accept(1, "1.2.840.10008.1.2.1.99");
    DICOMDataObject object;
    auto input = Input(ImplicitMessage);
    testing::internal::CaptureStdout();
    EXPECT_EQ(association.Service.ParseRawVRIntoDCM(1, *input, &object), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(object.Pop(), nullptr);
}

// The caller owns the returned object.
DICOMDataObject* DataSet() {
    auto* object = new DICOMDataObject;
    void* data = std::malloc(2);
    std::memcpy(data, "AB", 2);
    VR* vr = new VR(0x0010, 0x0010, 2, data, 1);
    // Set by hand because explicit encoding writes the type code; it becomes the 50 4e in
    // ExplicitMessage.
    vr->TypeCode = Code("PN");
    object->Push(vr);
    return object;
}

struct SendCase : NamedRow {
    std::vector<std::pair<uint8_t, const char*>> Accepted;
    // 1 for a data set, 0 for a command, which DICOM always encodes as implicit VR little endian.
    int32_t DataSetFlag;
    // Expected return value: the id of the chosen context, or 0 if there is none.
    uint8_t Id;
    Bytes Encoded;
};

class EncodeObjectTest : public ::testing::TestWithParam<SendCase> {};

TEST_P(EncodeObjectTest, PicksTheMostPreferredAcceptedContext) {
    const SendCase& c = GetParam();
    Association association;
    for (const auto& accepted : c.Accepted) {
        association.Propose(accepted.first, StorageClass);
        association.Accept(accepted.first, accepted.second);
    }
    std::unique_ptr<DICOMDataObject> object(DataSet());
    ScriptedBuffer out;
    EXPECT_EQ(association.Service.EncodeObject(object.get(), out, UID(StorageClass), c.DataSetFlag),
              c.Id);
    EXPECT_EQ(out.Take(), c.Encoded);
}

// ImplicitPreferred expects id 3 although id 1 was accepted first, so preference outranks order.
// CommandAlwaysImplicit still returns id 1, accepted for explicit VR, but the bytes are implicit.
// NoContext returns 0 and writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeObjectTest,
    ::testing::Values(
        SendCase{
            "ImplicitPreferred", {{1, ExplicitLittle}, {3, ImplicitLittle}}, 1, 3, ImplicitMessage},
        SendCase{"OnlyExplicit", {{1, ExplicitLittle}}, 1, 1, ExplicitMessage},
        SendCase{"CommandAlwaysImplicit", {{1, ExplicitLittle}}, 0, 1, ImplicitMessage},
        SendCase{
            "OnlyBigEndian", {{7, ExplicitBig}}, 1, 7, Hex("00 10 00 10  50 4e  00 02  41 42")},
        SendCase{"NoContext", {}, 1, 0, {}}),
    [](const ::testing::TestParamInfo<SendCase>& info) { return info.param.Name; });

// A data set that carries (0002,0010), as a file's does, with (0010,0010) "AB".
DICOMDataObject* DataSetNaming(const char* syntax) {
    DICOMDataObject* object = DataSet();
    const Bytes text = Text(syntax) + Bytes(std::strlen(syntax) & 1, 0);
    void* data = std::malloc(text.size());
    std::memcpy(data, text.data(), text.size());
    VR* vr = new VR(0x0002, 0x0010, uint32_t(text.size()), data, 1);
    vr->TypeCode = Code("UI");
    object->Push(vr);
    return object;
}

struct TravellingCase : NamedRow {
    const char* Named;    // by the data set's (0002,0010)
    const char* Accepted; // the one context's transfer syntax
    int32_t DataSetFlag;
    bool AnyContext; // sent with EncodeObjectAnyContext
    Bytes Encoded;
};

class TravellingSyntaxTest : public ::testing::TestWithParam<TravellingCase> {};

TEST_P(TravellingSyntaxTest, TheDataSetsSyntaxElementNamesTheContexts) {
    const TravellingCase& c = GetParam();
    Association association;
    association.Propose(1, StorageClass);
    association.Accept(1, c.Accepted);
    std::unique_ptr<DICOMDataObject> object(DataSetNaming(c.Named));
    ScriptedBuffer out;
    const uint8_t id =
        c.AnyContext
            ? association.Service.EncodeObjectAnyContext(object.get(), out)
            : association.Service.EncodeObject(object.get(), out, UID(StorageClass), c.DataSetFlag);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(out.Take(), c.Encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TravellingSyntaxTest,
    ::testing::Values(
        TravellingCase{"BigEndianFileGoesImplicit", ExplicitBig, ImplicitLittle, 1, false,
                       Hex("02 00 10 00  12 00 00 00") + Text(ImplicitLittle) + Hex("00") +
                           ImplicitMessage},
        TravellingCase{"CompressedKeepsItsSyntax", ImplicitLittle, JPEGBaseline, 1, false,
                       Hex("02 00 10 00  55 49  16 00") + Text(JPEGBaseline) + ExplicitMessage},
        TravellingCase{"AnyContextToo", ImplicitLittle, ExplicitLittle, 1, true,
                       Hex("02 00 10 00  55 49  14 00") + Text(ExplicitLittle) + Hex("00") +
                           ExplicitMessage},
        // A command is always implicit VR; what it carries is left as it is.
        TravellingCase{"CommandKeepsItsElement", ExplicitBig, ExplicitLittle, 0, false,
                       Hex("02 00 10 00  14 00 00 00") + Text(ExplicitBig) + Hex("00") +
                           ImplicitMessage}),
    [](const ::testing::TestParamInfo<TravellingCase>& info) { return info.param.Name; });

// A usable context is set up first, so the 0 can only come from the null object.
TEST(EncodeObject, NullObjectGivesZero) {
    Association association;
    association.Propose(1, StorageClass);
    association.Accept(1, ImplicitLittle);
    ScriptedBuffer out;
    EXPECT_EQ(association.Service.EncodeObject(nullptr, out, UID(StorageClass), 1), 0);
}

// An accepted context carries no abstract syntax of its own; that is known only from the proposal
// with the same id. EncodeObjectAnyContext ignores it and so finds context 1.
TEST(EncodeObject, AcceptedContextOfAnotherAbstractSyntaxIsNotUsed) {
    Association association;
    association.Propose(1, "1.2.840.10008.1.1");
    association.Accept(1, ImplicitLittle);
    std::unique_ptr<DICOMDataObject> object(DataSet());
    ScriptedBuffer out;
    EXPECT_EQ(association.Service.EncodeObject(object.get(), out, UID(StorageClass), 1), 0);
    EXPECT_EQ(association.Service.EncodeObjectAnyContext(object.get(), out), 1);
    // Exactly one message in the buffer shows that the refused call before wrote nothing.
    EXPECT_EQ(out.Take(), ImplicitMessage);
}

TEST(ContextLookup, ByIdAndByTransferSyntax) {
    Association association;
    association.Accept(1, ExplicitLittle);
    association.Accept(3, ImplicitLittle);
    association.Accept(5, ImplicitLittle);
    // Filled beforehand to show that the lookup replaces both the old text and its length.
    UID syntax("left over");
    // Only the low 8 bits count: 0x303 & 0xFF is 3.
    EXPECT_EQ(association.Service.GetContextTransferSyntax(0x303, syntax), 1);
    EXPECT_EQ(syntax, ImplicitLittle);
    EXPECT_EQ(syntax.Length, 17u);
    EXPECT_EQ(association.Service.GetContextTransferSyntax(7, syntax), 0);
    // Contexts 3 and 5 both use this syntax; the one accepted first is returned. 0 can stand for
    // no match because valid context ids are odd.
    EXPECT_EQ(association.Service.FindContextByTransferSyntax(UID(ImplicitLittle)), 3);
    EXPECT_EQ(association.Service.FindContextByTransferSyntax(UID(ExplicitBig)), 0);
}

} // namespace
