// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"
#include "dicom/dictionary/RTC.h"
#include "dicom/net/AAbortRQ.h"
#include "dicom/net/AAssociateAC.h"
#include "dicom/net/AAssociateRJ.h"
#include "dicom/net/AAssociateRQ.h"
#include "dicom/net/AReleaseRP.h"
#include "dicom/net/AReleaseRQ.h"
#include "dicom/net/AssociationItems.h"
#include "dicom/net/PDataTF.h"
#include "dicom/net/RequestBudget.h"
#include "dicom/net/Socket.h"
#include "dicom/object/Array.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/UID.h"

class FileWatch;

// One end of one DICOM association: the byte stream of its connection (big endian, through the
// Socket), the holder of every PDU, the negotiator of presentation contexts and, through its
// coder operations, the encoder and decoder of DICOM objects and the reader of DICOM files.
//
// Derived classes change what is proposed and accepted, and how objects are coded, by overriding
// the virtual operations.
class PDU_Service : public Buffer,
                    public AAssociateRQ,
                    public AAssociateAC,
                    public AAssociateRJ,
                    public AReleaseRQ,
                    public AReleaseRP,
                    public AAbortRQ,
                    public PDataTF {
public:
    // Abstract syntaxes to propose, in the order given.
    Array<AbstractSyntax> ProposedSyntaxes;
    // The contexts accepted on this association (result 0): on the requestor the AC's answers,
    // on the acceptor the answers it gave.
    Array<PresentationContextAccept> AcceptedContexts;
    // The dictionary that gives implicit VR elements their type codes; none after construction.
    RTC* Dictionary = nullptr;
    int32_t OwnsDictionary = 0;
    // The connection; Connection.Connected tells whether the association is connected.
    Socket Connection;
    // The budget that the acceptor's reading of the request draws on, shared with others; none
    // (the default): the reading is bounded by the request limits alone. AdoptSocket reserves
    // RequestCost bytes for every byte it may read next, and gives them back once the request
    // has been answered.
    RequestBudget* Budget = nullptr;
    static constexpr uint32_t RequestCost = 3;
    // Set when a reading found Budget spent; the request was then refused unread.
    int32_t BudgetSpent = 0;

    PDU_Service();
    PDU_Service(const PDU_Service&) = delete;
    PDU_Service& operator=(const PDU_Service&) = delete;
    // Releases an association that is still up, drops the proposals and an owned dictionary; the
    // Socket closes what is still open.
    ~PDU_Service() override;

    // The connection as the source and sink of the stream.
    int32_t ReadBlock(void* data, int32_t max) override;
    int32_t SendBlock(const void* data, uint32_t n) override;
    int32_t SendPieces(const BufferPiece* pieces, uint32_t count) override;

    // Acceptance hooks: the AE titles as received (16 characters and a zero byte), the items of
    // the request. The defaults accept everything.
    virtual int32_t AcceptCallingAE(const char* title);
    virtual int32_t AcceptCalledAE(const char* title);
    virtual int32_t AcceptApplicationContext(ApplicationContextItem& item);
    virtual int32_t AcceptAbstractSyntax(AbstractSyntax& item);
    // Appends the transfer syntaxes to propose in the context: implicit VR little endian.
    virtual int32_t ProposeTransferSyntaxes(PresentationContext& context);
    virtual int32_t GetImplementationClassUID(ImplementationClassItem& item);
    virtual int32_t GetImplementationVersionName(ImplementationVersionItem& item);

    // Decodes a received message: the context's transfer syntax is recorded in the object as
    // (0002,0010) and picks the parser. Only the low 8 bits of id are used. 1 on success.
    virtual int32_t ParseRawVRIntoDCM(int32_t id, Buffer& buffer, DICOMObject* object);
    // True when the accepted context (low 8 bits of id) carries implicit VR little endian.
    int32_t FollowsElements(uint8_t contextID) override;
    // Encodes an object for the accepted context of the abstract syntax whose transfer syntax
    // stands highest in TransferSyntaxTable; a command set (dataSet 0) always implicit VR little
    // endian. The context ID used, 0 when no context fits.
    virtual uint8_t EncodeObject(DICOMObject* object, Buffer& buffer, const UID& abstractSyntax,
                                 int32_t dataSet);
    // Encodes a data set for the first accepted context of the most preferred transfer syntax,
    // whatever its abstract syntax. The context ID used, 0 when none fits.
    virtual uint8_t EncodeObjectAnyContext(DICOMObject* object, Buffer& buffer);

    // The coders. Parsers read every number in the buffer's input byte order and stop when the
    // buffer is used up or a delimiter ends the level; 1 on success, 0 on failure (the elements
    // parsed so far stay in the object). Encoders consume the object.
    virtual int32_t Implicit_Parse(Buffer& buffer, DICOMObject* object);
    virtual int32_t Implicit_Encode(DICOMObject* object, Buffer& buffer);
    virtual int32_t ImplicitLittle_Parse(Buffer& buffer, DICOMObject* object);
    virtual int32_t ImplicitLittle_Encode(DICOMObject* object, Buffer& buffer);
    virtual int32_t Explicit_ParseRaw(Buffer& buffer, DICOMObject* object);
    virtual int32_t Explicit_Encode(DICOMObject* object, Buffer& buffer);
    virtual int32_t ExplicitLittle_Parse(Buffer& buffer, DICOMObject* object);
    virtual int32_t ExplicitLittle_Encode(DICOMObject* object, Buffer& buffer);
    virtual int32_t ExplicitBig_Parse(Buffer& buffer, DICOMObject* object);
    virtual int32_t ExplicitBig_Encode(DICOMObject* object, Buffer& buffer);
    // A stream that names its own transfer syntax in (0002,0010), starting in mode (a syntax
    // code). A big endian file is turned little endian throughout.
    virtual int32_t Dynamic_Parse(Buffer& buffer, DICOMDataObject* object, int32_t mode);
    virtual int32_t Dynamic_Encode(DICOMObject* object, Buffer& buffer, int32_t mode);
    // Encapsulated pixel data: the fragments of (7FE0,0010), each an item object holding one
    // (FFFE,E000) element.
    virtual int32_t Encapsulated_Encode(Array<DICOMObject*>* sequence, Buffer& buffer);
    virtual int32_t Encapsulated_Parse(Buffer& buffer, DICOMObject* object);

    // True exactly for implicit VR little endian.
    virtual int32_t AcceptTransferSyntax(TransferSyntax& item);
    // Replaces the group 0002 elements by a fresh file meta information group for the transfer
    // syntax. Returns 1.
    virtual int32_t SetFileMetaInformation(DICOMDataObject* object, const char* transferSyntax);

    virtual int32_t ProposeAbstractSyntax(const UID& uid);
    virtual int32_t CloneProposedContext(const UID& first, const UID& second);
    virtual int32_t SetApplicationContext(const UID& uid);
    virtual int32_t SetCallingAE(const char* title);
    virtual int32_t SetCalledAE(const char* title);
    // The AC's titles, 16 characters with their spaces and a zero byte, into 17 bytes.
    virtual int32_t GetCallingAE(char* out);
    virtual int32_t GetCalledAE(char* out);

    int32_t ResetProposedSyntaxes();
    // Keeps the dictionary, destroying an owned one it replaces.
    int32_t AttachRTC(RTC* dictionary, int32_t owns);

    // Association establishment and release.
    //
    // Requests an association: one presentation context per proposed abstract syntax (at most
    // 128), each with the odd ID it took from UniqueIDCounter when it was made (the next odd one
    // when that ID is in use in the request already). 1 when the acceptor took at least one; an
    // acceptance of none is released (Close), an answer that cannot be read leaves the
    // connection open, any other failure closes it.
    int32_t Connect(const char* host, const char* port);
    // Listens on port, accepts one connection and acts as acceptor; 1 when established. The
    // listening socket stays open until Close.
    int32_t Listen(const char* port);
    // Acts as acceptor on a connection accepted elsewhere; 1 when established. A request that
    // Budget cannot hold (even once its room maker has ended a stalled reading), or memory not,
    // is refused with A-ASSOCIATE-RJ 2 3 2 (rejected transient, service provider, local limit
    // exceeded).
    int32_t AdoptSocket(int handle);
    // Judges the request received and sends the AC or the RJ; 1 when a context was accepted.
    // When memory runs out for the answer, A-ASSOCIATE-RJ 2 3 2 is sent after the report.
    int32_t InterogateAAssociateRQ();
    // Sends an A-ASSOCIATE-RJ with the three codes and closes the connection; 0.
    int32_t RejectAssociation(uint8_t result, uint8_t source, uint8_t reason);
    // Releases the association (A-RELEASE-RQ, then the ten bytes of the answer) and closes both
    // handles; 1.
    int32_t Close();
    // Aborts the association: sends an A-ABORT and closes the connection.
    void Abort();

    // Message exchange on an established association.
    //
    // Receives one command or data set into object; 1 when it arrived whole and was decoded.
    // Other PDUs on the way end the read with 0: a release request is answered and the
    // connection then closed, once the peer has closed it or after ReleasedCloseWait
    // milliseconds (no longer than a read waits), with nothing more sent; an abort or a release
    // answer closes the connection; anything else is aborted (an association PDU that cannot
    // be read leaves the connection open, as does a P-DATA-TF whose PDVs do not fit).
    int32_t Read(DICOMObject* object);
    // The longest wait, in milliseconds, of an answered release for the peer's close.
    static constexpr int ReleasedCloseWait = 2000;
    // Encode the object (consuming it) for the accepted context of the abstract syntax and send
    // it; 0, with nothing sent, when there is none, and 0 when a fragment was not delivered
    // (the connection is then closed) or MayFinishDataSet refused the last (the association is
    // then aborted).
    int32_t WriteCommand(DICOMObject* object, const UID& abstractSyntax);
    int32_t WriteDataSet(DICOMObject* object, const UID& abstractSyntax);
    // The first proposed context with the abstract syntax, accepted or not; 0 when none.
    uint8_t FindPresentationContext(const UID& abstractSyntax);
    // The accepted context for the pair; 0 when none. It looks at each proposed context of the
    // abstract syntax once (at most 128), each finding its answer by ID at once.
    uint8_t MatchPresentationContext(const UID& abstractSyntax, const UID& transferSyntax);
    // The first accepted context with the ID, found at once; null when none. The index behind
    // it follows AcceptedContexts by its head and count; whoever fills the list anew calls
    // IndexAcceptedContexts.
    const PresentationContextAccept* AcceptedContext(uint8_t id);
    void IndexAcceptedContexts();

    // The transfer syntax of an accepted context (low 8 bits of id); 1 when found.
    int32_t GetContextTransferSyntax(int32_t id, UID& transferSyntax);
    // The first accepted context with the transfer syntax; 0 when none.
    uint8_t FindContextByTransferSyntax(const UID& transferSyntax);

    // Reads a DICOM file, with or without preamble and meta information, with this service's
    // dictionary. A new object owned by the caller, or null when the file cannot be opened or
    // parsed, or lost bytes of a mapped value while it was parsed; a file that cannot be opened
    // or read is reported with the system's reason. A watch given is started on the file as it
    // is opened, before anything is read.
    DICOMDataObject* LoadDICOMFile(const char* fileName, FileWatch* watch = nullptr);

    // The parsers' account of the levels of undefined length (items and sequences) they are in:
    // how many are open, and whether the level that ended last was ended by a delimiter rather
    // than by the end of the data. Each of them must end by its delimiter.
    int OpenDelimitedLevels = 0;
    int EndedByDelimiter = 0;

private:
    // Budget reserved by the reading under way, and the bytes it has read; Reserving while
    // AdoptSocket reads and answers a request.
    bool Reserving = false;
    uint64_t Reserved = 0;
    uint64_t ReservedRead = 0;

    bool ReserveBeforeReading(uint32_t max);
    // The budget is spent: takes bytes once a stalled reading has been ended to make room.
    bool ReserveAfterRoomMade(uint64_t bytes);
    void BeginReserving();
    void EndReserving();
    int32_t AnswerAdoptedRequest();

    // The A-ABORT the connection sends when a read runs out its time-out.
    uint8_t TimeOutAbort[AAbortRQ::Size] = {};
    // Position + 1 in AcceptedContexts of the first context with each ID, 0 for none; valid
    // while the list has the head and count it had when the index was built.
    uint16_t AcceptedIndex[256] = {};
    const void* IndexedHead = nullptr;
    uint32_t IndexedCount = 0;

    // Sequences and items the parsers are inside of.
    int NestingDepth = 0;
    // Set while a file is parsed: values that nested parsers read big endian are turned little
    // endian as the top level's are.
    int SwapNestedValues = 0;
};
