// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"
#include "dicom/object/Array.h"
#include "dicom/object/UID.h"

class PDUReader;

// Item and sub-item types of the association PDUs (PS3.8 §9.3.2, §9.3.3; PS3.7 Annex D).
constexpr uint8_t ApplicationContextType = 0x10;
constexpr uint8_t PresentationContextType = 0x20;
constexpr uint8_t PresentationContextAcceptType = 0x21;
constexpr uint8_t AbstractSyntaxType = 0x30;
constexpr uint8_t TransferSyntaxType = 0x40;
constexpr uint8_t UserInformationType = 0x50;
constexpr uint8_t MaxLengthType = 0x51;
constexpr uint8_t ImplementationClassType = 0x52;
constexpr uint8_t AsynchronousWindowType = 0x53;
constexpr uint8_t RoleSelectionType = 0x54;
constexpr uint8_t ImplementationVersionType = 0x55;

// The application context name of DICOM (PS3.7 §A.2.1), the one the tool proposes.
constexpr char DICOMApplicationContext[] = "1.2.840.10008.3.1.1.1";

// An item or sub-item whose body is one text value (a UID or a name).
//
// Every ReadBody starts behind the item's type byte, on which the caller has dispatched. Every
// Write computes the item's lengths first; a text item is written without a flush.
class TextItem {
public:
    uint8_t ItemType;
    uint8_t Reserved1 = 0;
    uint16_t ItemLength = 0;
    UID Value;

    explicit TextItem(uint8_t itemType) : ItemType(itemType) {}
    TextItem(uint8_t itemType, const UID& value) : ItemType(itemType), Value(value) {}
    TextItem(uint8_t itemType, const char* text) : ItemType(itemType), Value(text) {}

    // Sets ItemLength from the value; returns the item's size with its header.
    uint32_t Size();
    int32_t Write(Buffer& link);
    // Reserved byte, length and characters. Fails on a value longer than the 64 characters a
    // UID holds (the characters are consumed), on bytes beyond the reader's limit and at the
    // end of the data.
    int32_t ReadBody(PDUReader& reader);
};

// A text item of one type: a new one is empty or holds the value given.
template <uint8_t Type> class TypedTextItem : public TextItem {
public:
    TypedTextItem() : TextItem(Type) {}
    explicit TypedTextItem(const UID& value) : TextItem(Type, value) {}
    explicit TypedTextItem(const char* text) : TextItem(Type, text) {}
};

// The application context name (item 0x10, PS3.8 §9.3.2.1).
class ApplicationContextItem : public TypedTextItem<ApplicationContextType> {
public:
    using TypedTextItem<ApplicationContextType>::TypedTextItem;
};

// The abstract syntax of a proposed context (sub-item 0x30, PS3.8 §9.3.2.2.1).
class AbstractSyntax : public TypedTextItem<AbstractSyntaxType> {
public:
    using TypedTextItem<AbstractSyntaxType>::TypedTextItem;
};

// A transfer syntax of a context (sub-item 0x40, PS3.8 §9.3.2.2.2, §9.3.3.2.1).
class TransferSyntax : public TypedTextItem<TransferSyntaxType> {
public:
    using TypedTextItem<TransferSyntaxType>::TypedTextItem;
};

// The implementation class UID (sub-item 0x52, PS3.7 §D.3.3.2).
class ImplementationClassItem : public TypedTextItem<ImplementationClassType> {
public:
    using TypedTextItem<ImplementationClassType>::TypedTextItem;
};

// The implementation version name (sub-item 0x55, PS3.7 §D.3.3.2).
class ImplementationVersionItem : public TypedTextItem<ImplementationVersionType> {
public:
    using TypedTextItem<ImplementationVersionType>::TypedTextItem;
};

// The transfer syntaxes of a proposed context, in proposal order, held compactly: a request can
// carry some 250,000 of them in its 1 MiB, and each costs the list its characters and five
// bytes (its length and where it starts), not an item of its own.
//
// A copy is a view of the source's syntaxes that never frees them (OwnsStorage 0 in the copy);
// it stays valid while the source neither grows nor goes.
class TransferSyntaxList {
public:
    uint32_t Count = 0;
    int OwnsStorage = 1;

    TransferSyntaxList() = default;
    TransferSyntaxList(const TransferSyntaxList& source) noexcept;
    TransferSyntaxList& operator=(const TransferSyntaxList&) = delete;
    ~TransferSyntaxList();

    // Appends the syntax's value. False when no room could be had, after the out-of-memory
    // report, and for a view; the list is then as it was.
    bool Add(const TransferSyntax& syntax);
    // The syntax at position i; an empty one when i >= Count.
    TransferSyntax Get(uint32_t i) const;

private:
    // Each syntax as its length byte and its characters, one after the other.
    uint8_t* Text = nullptr;
    uint32_t TextUsed = 0;
    uint32_t TextRoom = 0;
    // Where each syntax starts in Text.
    uint32_t* Starts = nullptr;
    uint32_t StartRoom = 0;

    bool MakeRoom(uint32_t bytes);
};

// A proposed presentation context (item 0x20, PS3.8 §9.3.2.2): one abstract syntax and the transfer
// syntaxes in the order of preference.
//
// A copy refers to the same transfer syntaxes without owning them (TrnSyntax.OwnsStorage is 0
// in the copy); the list inside an AAssociateRQ owns them.
class PresentationContext {
public:
    uint8_t ItemType = PresentationContextType;
    uint8_t Reserved1 = 0;
    uint16_t ItemLength = 0;
    uint8_t PresentationContextID;
    uint8_t Reserved2 = 0;
    uint8_t Reserved3 = 0;
    uint8_t Reserved4 = 0;
    AbstractSyntax AbsSyntax;
    TransferSyntaxList TrnSyntax;

    // Takes the next odd ID from UniqueIDCounter.
    PresentationContext();
    PresentationContext(const AbstractSyntax& abstractSyntax, const TransferSyntax& transferSyntax);
    PresentationContext(const PresentationContext&) = default;
    PresentationContext& operator=(const PresentationContext&) = delete;

    int32_t SetAbstractSyntax(const AbstractSyntax& abstractSyntax);
    // Appends a transfer syntax; 0 when no room could be had (reported).
    int32_t AddTransferSyntax(const TransferSyntax& transferSyntax);
    // Sets every length field; returns the item's size with its header.
    uint32_t Size();
    // Size, then the item and its sub-items, flushing the link behind every sub-item.
    int32_t Write(Buffer& link);
    // Reserved byte, length, ID, three reserved bytes, then the sub-items: the first is the
    // abstract syntax whatever its type byte says, all further ones are transfer syntaxes.
    // Fails when a sub-item does not fit into the item or the item not into the reader.
    int32_t ReadBody(PDUReader& reader);
};

// An answer to one presentation context (item 0x21, PS3.8 §9.3.3.2). Results used: 0 acceptance, 3
// abstract syntax not supported, 4 transfer syntaxes not supported.
class PresentationContextAccept {
public:
    uint8_t ItemType = PresentationContextAcceptType;
    uint8_t Reserved1 = 0;
    uint16_t ItemLength = 0;
    uint8_t PresentationContextID;
    uint8_t Reserved2 = 0;
    uint8_t Result = 2;
    uint8_t Reserved3 = 0;
    TransferSyntax TrnSyntax;

    // Takes the counter value of UniqueIDCounter as the ID.
    PresentationContextAccept();
    PresentationContextAccept(const PresentationContextAccept&) = default;
    PresentationContextAccept& operator=(const PresentationContextAccept&) = default;

    uint32_t Size();
    int32_t Write(Buffer& link);
    // Reserved byte, length (kept, not used for reading), ID, reserved, result, reserved, then
    // exactly one sub-item taken as the transfer syntax.
    int32_t ReadBody(PDUReader& reader);
};

// The maximum PDU length the sender can receive (sub-item 0x51, PS3.8 §D.1).
class MaxLengthItem {
public:
    uint8_t ItemType = MaxLengthType;
    uint8_t Reserved1 = 0;
    uint16_t ItemLength = 4;
    uint32_t MaximumLength = 0;

    uint32_t Size();
    int32_t Write(Buffer& link);
    int32_t ReadBody(PDUReader& reader);
};

// SCP/SCU role selection (sub-item 0x54, PS3.7 §D.3.3.4): read and kept, never sent.
class RoleSelectionItem {
public:
    uint8_t ItemType = RoleSelectionType;
    uint8_t Reserved1 = 0;
    uint16_t ItemLength = 0;
    UID SOPClass;
    uint8_t SCURole = 0;
    uint8_t SCPRole = 0;

    int32_t ReadBody(PDUReader& reader);
};

// User information (item 0x50, PS3.8 §9.3.2.3). Only the maximum length, the implementation class
// and the implementation version are sent.
class UserInformationItem {
public:
    uint8_t ItemType = UserInformationType;
    uint8_t Reserved1 = 0;
    uint16_t ItemLength = 0;
    // Bytes of received sub-items that are neither stored as fields nor sent again: every role
    // selection sub-item and an unreadable tail.
    uint32_t SkippedLength = 0;
    MaxLengthItem MaxLength;
    ImplementationClassItem ImpClass;
    ImplementationVersionItem ImpVersion;
    RoleSelectionItem Role;

    uint32_t Size();
    int32_t Write(Buffer& link);
    // Reads the sub-items within the declared item length. A sub-item of another type than
    // 0x51, 0x52, 0x54 and 0x55 (the asynchronous operations window 0x53 among them) ends the
    // reading: the rest of the item is skipped and counted in SkippedLength.
    int32_t ReadBody(PDUReader& reader);
};
