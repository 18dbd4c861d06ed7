// SPDX-License-Identifier: MIT
#include "dicom/net/AssociationItems.h"

#include <cstring>
#include <new>

#include "dicom/buffer/Buffer.h"
#include "dicom/net/PDUReader.h"
#include "dicom/net/PDUWriter.h"
#include "dicom/net/UniqueIDCounter.h"

namespace {

// Computes, writes and reads the variable items of the association PDUs. Each Write calls its own
// Size first, because the header goes out ahead of the body and must already carry the length.
// Each ReadBody starts behind the type byte; presentation contexts and user information open a
// nested PDUReader over their declared length, while the simpler items read straight from the
// reader they are given. A read failure sticks to the reader, so several methods test it just
// once, at the end.
constexpr uint32_t TextCapacity = 64;

void WriteHeader(Buffer& link, uint8_t type, uint8_t reserved, uint16_t length) {
    PDUWriter(link).Byte(type).Byte(reserved).Write16(length);
}

// The most bytes either block of a TransferSyntaxList grows to; far beyond what a request holds.
constexpr uint32_t MaxListBlock = 1u << 30;

// Moves the used part of a block into a new one of twice its room (at least first elements)
// that holds at least needed; false, after the report, when none could be had.
template <class T>
bool Grow(T*& block, uint32_t& room, uint32_t used, uint32_t needed, uint32_t first) {
    uint64_t wanted = room ? uint64_t(room) * 2 : first;
    if (wanted < needed) wanted = needed;
    T* grown = wanted * sizeof(T) <= MaxListBlock ? new (std::nothrow) T[wanted] : nullptr;
    if (!grown) {
        ReportBufferShortage(
            uint32_t(wanted * sizeof(T) < MaxListBlock ? wanted * sizeof(T) : MaxListBlock));
        return false;
    }
    if (used) std::memcpy(grown, block, used * sizeof(T));
    delete[] block;
    block = grown;
    room = uint32_t(wanted);
    return true;
}

} // namespace

uint32_t TextItem::Size() {
    // A 70-character value is cut to 64: ItemLength becomes 64 and the returned size 68, and Write
    // sends the same 64 characters.
    ItemLength = uint16_t(Value.Length < TextCapacity ? Value.Length : TextCapacity);
    return 4 + uint32_t(ItemLength);
}

int32_t TextItem::Write(Buffer& link) {
    Size();
    WriteHeader(link, ItemType, Reserved1, ItemLength);
    PDUWriter(link).Bytes(Value.Text, ItemLength);
    return 1;
}

int32_t TextItem::ReadBody(PDUReader& reader) {
    Reserved1 = reader.Byte();
    ItemLength = reader.Read16();
    return reader.Text(Value, ItemLength) ? 1 : 0;
}

TransferSyntaxList::TransferSyntaxList(const TransferSyntaxList& source) noexcept
    : Count(source.Count), OwnsStorage(0), Text(source.Text), TextUsed(source.TextUsed),
      TextRoom(source.TextRoom), Starts(source.Starts), StartRoom(source.StartRoom) {}

TransferSyntaxList::~TransferSyntaxList() {
    if (!OwnsStorage) return;
    delete[] Text;
    delete[] Starts;
}

bool TransferSyntaxList::MakeRoom(uint32_t bytes) {
    if (!OwnsStorage) return false;
    if (TextRoom - TextUsed < bytes && !Grow(Text, TextRoom, TextUsed, TextUsed + bytes, 256))
        return false;
    return StartRoom > Count || Grow(Starts, StartRoom, Count, Count + 1, 4);
}

bool TransferSyntaxList::Add(const TransferSyntax& syntax) {
    const uint8_t length =
        uint8_t(syntax.Value.Length < TextCapacity ? syntax.Value.Length : TextCapacity);
    if (!MakeRoom(1u + length)) return false;
    Starts[Count++] = TextUsed;
    Text[TextUsed] = length;
    std::memcpy(Text + TextUsed + 1, syntax.Value.Text, length);
    TextUsed += 1u + length;
    return true;
}

TransferSyntax TransferSyntaxList::Get(uint32_t i) const {
    TransferSyntax syntax;
    if (i < Count) syntax.Value.Set(Text + Starts[i] + 1, Text[Starts[i]]);
    return syntax;
}

// The ID field is one byte, so only the low 8 bits of the counter value are kept.
PresentationContext::PresentationContext() : PresentationContextID(uint8_t(NextOddUniqueID())) {}

PresentationContext::PresentationContext(const AbstractSyntax& abstractSyntax,
                                         const TransferSyntax& transferSyntax)
    : PresentationContext() {
    // The delegated constructor has already taken the ID; this one only fills in the syntaxes.
    AbsSyntax = abstractSyntax;
    AddTransferSyntax(transferSyntax);
}

int32_t PresentationContext::SetAbstractSyntax(const AbstractSyntax& abstractSyntax) {
    AbsSyntax = abstractSyntax;
    return 1;
}

int32_t PresentationContext::AddTransferSyntax(const TransferSyntax& transferSyntax) {
    return TrnSyntax.Add(transferSyntax) ? 1 : 0;
}

uint32_t PresentationContext::Size() {
    uint32_t length = 4 + AbsSyntax.Size();
    for (uint32_t i = 0; i < TrnSyntax.Count; ++i)
        length += TrnSyntax.Get(i).Size();
    ItemLength = uint16_t(length);
    return 4 + length;
}

int32_t PresentationContext::Write(Buffer& link) {
    Size();
    WriteHeader(link, ItemType, Reserved1, ItemLength);
    PDUWriter(link).Byte(PresentationContextID).Byte(Reserved2).Byte(Reserved3).Byte(Reserved4);
    AbsSyntax.Write(link);
    link.Flush();
    for (uint32_t i = 0; i < TrnSyntax.Count; ++i) {
        TrnSyntax.Get(i).Write(link);
        link.Flush();
    }
    return 1;
}

int32_t PresentationContext::ReadBody(PDUReader& reader) {
    Reserved1 = reader.Byte();
    ItemLength = reader.Read16();
    PDUReader item(reader, ItemLength);
    PresentationContextID = item.Byte();
    Reserved2 = item.Byte();
    Reserved3 = item.Byte();
    Reserved4 = item.Byte();
    item.Byte(); // the first sub-item is the abstract syntax, whatever its type says
    if (!AbsSyntax.ReadBody(item)) return 0;
    while (item.Left > 0) {
        item.Byte();
        TransferSyntax transferSyntax;
        if (!transferSyntax.ReadBody(item)) return 0;
        if (!AddTransferSyntax(transferSyntax)) {
            item.FailOutOfMemory();
            return 0;
        }
    }
    return item.Failed ? 0 : 1;
}

PresentationContextAccept::PresentationContextAccept()
    : PresentationContextID(uint8_t(NextUniqueID())) {}

uint32_t PresentationContextAccept::Size() {
    // A transfer syntax of 17 characters takes 21 bytes, so ItemLength is 25 and the returned size
    // 29.
    ItemLength = uint16_t(4 + TrnSyntax.Size());
    return 4 + uint32_t(ItemLength);
}

int32_t PresentationContextAccept::Write(Buffer& link) {
    Size();
    WriteHeader(link, ItemType, Reserved1, ItemLength);
    PDUWriter(link).Byte(PresentationContextID).Byte(Reserved2).Byte(Result).Byte(Reserved3);
    TrnSyntax.Write(link);
    link.Flush();
    return 1;
}

int32_t PresentationContextAccept::ReadBody(PDUReader& reader) {
    Reserved1 = reader.Byte();
    ItemLength = reader.Read16();
    PresentationContextID = reader.Byte();
    Reserved2 = reader.Byte();
    Result = reader.Byte();
    Reserved3 = reader.Byte();
    reader.Byte(); // exactly one sub-item follows, taken as the transfer syntax
    // This result also covers the fields above: once one of them has failed, the text read fails
    // too, even for a length of 0.
    return TrnSyntax.ReadBody(reader);
}

uint32_t MaxLengthItem::Size() {
    ItemLength = 4;
    return 8;
}

int32_t MaxLengthItem::Write(Buffer& link) {
    Size();
    WriteHeader(link, ItemType, Reserved1, ItemLength);
    PDUWriter(link).Write32(MaximumLength);
    return 1;
}

int32_t MaxLengthItem::ReadBody(PDUReader& reader) {
    Reserved1 = reader.Byte();
    reader.Read16(); // always taken as 4
    MaximumLength = reader.Read32();
    ItemLength = 4;
    return reader.Failed ? 0 : 1;
}

int32_t RoleSelectionItem::ReadBody(PDUReader& reader) {
    Reserved1 = reader.Byte();
    ItemLength = reader.Read16();
    const uint16_t uidLength = reader.Read16();
    // The result can be ignored here: an overlong UID marks the reader failed, the roles then read
    // as 0 and the final check returns 0.
    reader.Text(SOPClass, uidLength);
    SCURole = reader.Byte();
    SCPRole = reader.Byte();
    // Replaces the received length by the one the fields really took: 2 bytes of UID length, the
    // UID and two role bytes. A 17-character UID gives 21, and UserInformationItem relies on this
    // value for SkippedLength.
    ItemLength = uint16_t(uidLength + 4);
    return reader.Failed ? 0 : 1;
}

uint32_t UserInformationItem::Size() {
    // Role is left out because Write does not send it; counting it would make the header promise
    // bytes that never follow. A 20-character class and a 12-character version give 8 + 24 + 16 =
    // 48, and 52 is returned.
    ItemLength = uint16_t(MaxLength.Size() + ImpClass.Size() + ImpVersion.Size());
    return 4 + uint32_t(ItemLength);
}

int32_t UserInformationItem::Write(Buffer& link) {
    Size();
    WriteHeader(link, ItemType, Reserved1, ItemLength);
    MaxLength.Write(link);
    link.Flush();
    ImpClass.Write(link);
    link.Flush();
    ImpVersion.Write(link);
    link.Flush();
    return 1;
}

int32_t UserInformationItem::ReadBody(PDUReader& reader) {
    Reserved1 = reader.Byte();
    ItemLength = reader.Read16();
    // Only this count starts afresh. A sub-item that is absent leaves its field as it was, and a
    // repeated one overwrites the earlier value.
    SkippedLength = 0;
    PDUReader item(reader, ItemLength);
    // The results of the sub-item reads are not looked at, because a failure stays in item and
    // ends the loop here.
    while (item.Left > 0 && !item.Failed) {
        switch (item.Byte()) {
        case MaxLengthType:
            MaxLength.ReadBody(item);
            break;
        case ImplementationClassType:
            ImpClass.ReadBody(item);
            break;
        case RoleSelectionType:
            Role.ReadBody(item);
            // The 4 bytes are the sub-item's header, so a role selection with ItemLength 21 counts
            // as 25.
            SkippedLength += 4 + uint32_t(Role.ItemLength);
            break;
        case ImplementationVersionType:
            ImpVersion.ReadBody(item);
            break;
        default:
            // The 1 is the type byte already taken: with 11 bytes behind it, 12 are counted. The
            // count must come before Skip, which brings Left to 0.
            SkippedLength += 1 + item.Left;
            item.Skip(item.Left);
        }
    }
    return item.Failed ? 0 : 1;
}
