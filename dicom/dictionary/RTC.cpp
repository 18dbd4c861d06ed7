// SPDX-License-Identifier: MIT
#include "dicom/dictionary/RTC.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "dicom/object/ByteOrder.h"
#include "dicom/object/FixedArrayElement.h"
#include "dicom/object/LeadingDecimal.h"
#include "dicom/object/PQueue.h"
#include "dicom/object/TypeCodes.h"
#include "dicom/object/VR.h"

RTC GlobalDictionary(1);

namespace {

// A text line is read in pieces of at most 1019 characters; each piece counts as a line.
constexpr int LineCapacity = 1020;
constexpr std::string_view BinaryMagic = "#!BinRTC";
constexpr std::string_view VRMark = "VR=\"";
constexpr std::string_view KeywordMark = "Keyword=\"";
// The binary header: magic, 4 unused bytes, then N and three (offset, size) pairs.
constexpr size_t BinaryHeaderSize = 40;
constexpr uint32_t KeySize = 4;
constexpr uint32_t EntrySize = 12;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

uint32_t KeyOf(uint16_t group, uint16_t element) {
    return uint32_t(group) << 16 | element;
}

// A zero-terminated copy of text, or null when memory is short.
char* CopyText(std::string_view text) {
    char* copy = new (std::nothrow) char[text.size() + 1];
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
    return copy;
}

void FreeKeywords(Array<_RTCElement>& entries) {
    for (auto* node = entries.Head; node; node = node->Next)
        delete[] node->Data.Keyword;
}

// ---- Text dictionaries ----

// The lines of a text dictionary, without their line ends.
class DictionaryLines {
public:
    std::string_view Text;

    explicit DictionaryLines(std::FILE* file) : Source(file) {}

    // Reads the next line (or piece of a long line); false at the end of the file.
    bool Next() {
        if (!std::fgets(Buffer, sizeof Buffer, Source)) return false;
        size_t length = std::strlen(Buffer);
        if (length && Buffer[length - 1] == '\n') --length;
        if (length && Buffer[length - 1] == '\r') --length;
        Text = std::string_view(Buffer, length);
        return true;
    }

private:
    std::FILE* Source;
    char Buffer[LineCapacity];
};

enum class LineResult { Ignored, Collected, Unfinished, NoMemory };

// The character at i, or 0 beyond the end of the text.
char At(std::string_view text, size_t i) {
    return i < text.size() ? text[i] : 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four characters from start read as hexadecimal digits; any other character counts as 0.
uint16_t FourHexDigits(std::string_view text, size_t start) {
    uint16_t value = 0;
    for (size_t i = start; i < start + 4; ++i) {
        int digit = HexValue(At(text, i));
        value = uint16_t(value << 4 | (digit < 0 ? 0 : digit));
    }
    return value;
}

// The two characters from i as a type code, first in the high byte; missing characters are 0.
uint16_t TypeCodeAt(std::string_view text, size_t i) {
    return TypeCodeOf(At(text, i), At(text, i + 1));
}

LineResult TakeKeyword(std::string_view text, _RTCElement& entry) {
    if (text.empty()) return LineResult::Collected;
    entry.Keyword = CopyText(text);
    return entry.Keyword ? LineResult::Collected : LineResult::NoMemory;
}

// The text of Keyword="..." found from position from on; empty without one or its closing quote.
std::string_view TagLineKeyword(std::string_view line, size_t from) {
    size_t mark = line.find(KeywordMark, from);
    if (mark == std::string_view::npos) return {};
    size_t start = mark + KeywordMark.size();
    size_t end = line.find('"', start);
    if (end == std::string_view::npos) return {};
    return line.substr(start, end - start);
}

// A line such as (0008,0016) VR="UI" Keyword="SOPClassUID".
LineResult ReadTagLine(std::string_view line, int keepKeywords, _RTCElement& entry) {
    size_t element = 5;
    while (element < line.size() && HexValue(line[element]) < 0)
        ++element;
    if (element >= line.size()) return LineResult::Ignored;
    size_t vr = line.find(VRMark, element + 4);
    if (vr == std::string_view::npos) return LineResult::Ignored;
    size_t type = vr + VRMark.size();
    entry = {FourHexDigits(line, 1), FourHexDigits(line, element), TypeCodeAt(line, type), nullptr};
    if (!keepKeywords) return LineResult::Collected;
    return TakeKeyword(TagLineKeyword(line, type), entry);
}

bool IsSeparator(char c) {
    return c == ' ' || c == '"' || c == '\'' || c == ',';
}

// Hexadecimal digits up to the first other character, cut to 16 bits.
uint16_t HexNumber(std::string_view digits) {
    uint32_t value = 0;
    for (char c : digits) {
        int digit = HexValue(c);
        if (digit < 0) break;
        value = value * 16 + uint32_t(digit);
    }
    return uint16_t(value);
}

// Optional blanks, an optional sign and decimal digits up to the first non-digit, cut to 16 bits.
uint16_t DecimalNumber(std::string_view field) {
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t'))
        ++i;
    const LeadingDecimal number = LeadingDecimal::Read(field.substr(i), true);
    const uint32_t value = uint32_t(number.Value);
    return uint16_t(number.Negative ? 0u - value : value);
}

uint16_t FieldNumber(std::string_view field) {
    if (field.size() > 2 && (field[1] == 'x' || field[1] == 'X')) return HexNumber(field.substr(2));
    return DecimalNumber(field);
}

// Walks through one brace record. A record that has not reached its keyword by the end of its
// line goes on with the following line; a line end separates fields like a separator does.
class BraceCursor {
public:
    explicit BraceCursor(DictionaryLines& lines) : Lines(lines) {}

    // Moves to the start of the next field; false when the file ends first.
    bool SkipSeparators() {
        for (;;) {
            while (Position < Lines.Text.size() && IsSeparator(Lines.Text[Position]))
                ++Position;
            if (Position < Lines.Text.size()) return true;
            if (!Lines.Next()) return false;
            Position = 0;
        }
    }

    // The field up to the next separator or the line end. Valid until the next SkipSeparators.
    std::string_view Field() {
        size_t start = Position;
        while (Position < Lines.Text.size() && !IsSeparator(Lines.Text[Position]))
            ++Position;
        return Lines.Text.substr(start, Position - start);
    }

    // The keyword up to the next double quote or the line end, a backslash taking the
    // character after it literally. out holds LineCapacity bytes; returns the length.
    size_t Keyword(char* out) {
        std::string_view text = Lines.Text;
        size_t length = 0;
        for (; Position < text.size() && text[Position] != '"'; ++Position) {
            if (text[Position] == '\\' && ++Position == text.size()) break;
            out[length++] = text[Position];
        }
        return length;
    }

private:
    DictionaryLines& Lines;
    size_t Position = 1;
};

// A record such as {0x0010, 0x0010, "PN", "PatientName"}.
LineResult ReadBraceRecord(DictionaryLines& lines, int keepKeywords, _RTCElement& entry) {
    BraceCursor cursor(lines);
    uint16_t tag[2];
    for (uint16_t& number : tag) {
        if (!cursor.SkipSeparators()) return LineResult::Unfinished;
        number = FieldNumber(cursor.Field());
    }
    if (!cursor.SkipSeparators()) return LineResult::Unfinished;
    uint16_t type = TypeCodeAt(cursor.Field(), 0);
    if (!cursor.SkipSeparators()) return LineResult::Unfinished;
    char keyword[LineCapacity];
    size_t length = cursor.Keyword(keyword);
    entry = {tag[0], tag[1], type, nullptr};
    if (!keepKeywords) return LineResult::Collected;
    return TakeKeyword(std::string_view(keyword, length), entry);
}

LineResult ReadLine(DictionaryLines& lines, int keepKeywords, _RTCElement& entry) {
    char first = At(lines.Text, 0);
    if (first == '(') return ReadTagLine(lines.Text, keepKeywords, entry);
    if (first == '{') return ReadBraceRecord(lines, keepKeywords, entry);
    return LineResult::Ignored;
}

// Collects the entries of a text dictionary in the order read, from the line that lines holds
// on. Returns 0 when memory ran short; the keywords of entries are then the caller's to free.
int CollectEntries(DictionaryLines& lines, int keepKeywords, Array<_RTCElement>& entries) {
    do {
        _RTCElement entry{};
        LineResult result = ReadLine(lines, keepKeywords, entry);
        if (result == LineResult::Unfinished) return 1;
        if (result == LineResult::NoMemory) return 0;
        if (result == LineResult::Collected && !entries.Add(entry)) {
            delete[] entry.Keyword;
            return 0;
        }
    } while (lines.Next());
    return 1;
}

// ---- Binary images ----

// The numbers of the header, 32-bit little endian from byte 12 on.
struct BinaryHeader {
    uint32_t Count;
    uint32_t KeyOffset;
    uint32_t KeyBlockSize;
    uint32_t EntryOffset;
    uint32_t EntryBlockSize;
    uint32_t KeywordOffset;
    uint32_t KeywordBlockSize;
};

bool ReadAt(std::FILE* file, uint32_t offset, void* out, size_t size) {
    return std::fseek(file, long(offset), SEEK_SET) == 0 && std::fread(out, 1, size, file) == size;
}

// The length of the file, or -1 when it cannot be told.
long FileLength(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    return std::ftell(file);
}

bool BlockFits(uint32_t offset, uint32_t size, uint64_t fileLength) {
    return uint64_t(offset) + size <= fileLength;
}

// Every block must lie inside the file and the key and entry blocks must hold exactly N records.
bool HeaderFits(const BinaryHeader& header, uint64_t fileLength) {
    return uint64_t(header.KeyBlockSize) == uint64_t(KeySize) * header.Count &&
           uint64_t(header.EntryBlockSize) == uint64_t(EntrySize) * header.Count &&
           BlockFits(header.KeyOffset, header.KeyBlockSize, fileLength) &&
           BlockFits(header.EntryOffset, header.EntryBlockSize, fileLength) &&
           BlockFits(header.KeywordOffset, header.KeywordBlockSize, fileLength);
}

bool ReadHeader(std::FILE* file, BinaryHeader& header) {
    long length = FileLength(file);
    uint8_t bytes[BinaryHeaderSize];
    if (length < long(BinaryHeaderSize) || !ReadAt(file, 0, bytes, sizeof bytes)) return false;
    header = {LittleEndian32(bytes + 12), LittleEndian32(bytes + 16), LittleEndian32(bytes + 20),
              LittleEndian32(bytes + 24), LittleEndian32(bytes + 28), LittleEndian32(bytes + 32),
              LittleEndian32(bytes + 36)};
    return HeaderFits(header, uint64_t(length));
}

bool ReadKeys(std::FILE* file, const BinaryHeader& header, RTC::IndexArray& index) {
    if (std::fseek(file, long(header.KeyOffset), SEEK_SET) != 0) return false;
    for (uint32_t i = 0; i < header.Count; ++i) {
        uint8_t bytes[KeySize];
        if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
        index.Keys[i] = LittleEndian32(bytes);
    }
    return true;
}

bool ReadEntries(std::FILE* file, const BinaryHeader& header, RTC::IndexArray& index) {
    if (std::fseek(file, long(header.EntryOffset), SEEK_SET) != 0) return false;
    for (uint32_t i = 0; i < header.Count; ++i) {
        uint8_t bytes[EntrySize];
        if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
        index.Entries[i] = {LittleEndian16(bytes), LittleEndian16(bytes + 2),
                            LittleEndian16(bytes + 4), nullptr};
    }
    return true;
}

// ---- Lookup ----

// Probes from the middle in shrinking steps; returns the position where probing stopped.
uint32_t Probe(const unsigned int* keys, uint32_t count, uint32_t key) {
    uint32_t p = count / 2;
    int64_t step = int64_t(count / 2) - 1;
    while (keys[p] != key) {
        int64_t next = keys[p] > key ? int64_t(p) - step : int64_t(p) + step;
        if (next >= int64_t(count)) return count - 1;
        // A step below the first position stops there, like reaching position 0.
        if (next <= 0) return 0;
        p = uint32_t(next);
        if (step == 0) return p;
        step /= 2;
    }
    return p;
}

// Walks from p to the key; returns its position, or count when it is not there.
uint32_t WalkTo(const unsigned int* keys, uint32_t count, uint32_t p, uint32_t key) {
    if (keys[p] < key) {
        while (++p < count && keys[p] < key) {
        }
        return p < count && keys[p] == key ? p : count;
    }
    while (keys[p] > key && p > 0)
        --p;
    return keys[p] == key ? p : count;
}

} // namespace

RTC::RTC(int keepKeywords, const char* fileName) : KeepKeywords(keepKeywords) {
    if (fileName) Load(fileName);
}

RTC::~RTC() {
    Clear();
}

int RTC::Load(const char* fileName) {
    if (!fileName) return 0;
    File file(std::fopen(fileName, "r"));
    if (!file) return 0;
    DictionaryLines lines(file.get());
    if (!lines.Next()) return 0;
    if (lines.Text.substr(0, BinaryMagic.size()) == BinaryMagic) {
        file.reset();
        return LoadBinary(fileName);
    }
    Array<_RTCElement> entries;
    if (!CollectEntries(lines, KeepKeywords, entries) || entries.Count == 0) {
        FreeKeywords(entries);
        return 0;
    }
    return BuildIndex(entries);
}

int RTC::Clear() {
    if (!Index) return 1;
    DropKeywords();
    delete Index;
    Index = nullptr;
    return 1;
}

int RTC::AssignType(VR* vr) const {
    const _RTCElement* entry = Find(KeyOf(vr->Group, vr->Element));
    if (!entry || !entry->TypeCode) return 0;
    if (!vr->TypeCode) vr->TypeCode = entry->TypeCode;
    return 1;
}

uint16_t RTC::Describe(uint16_t group, uint16_t element, char* keywordOut) const {
    if (keywordOut) keywordOut[0] = 0;
    const _RTCElement* entry = Find(KeyOf(group, element));
    if (!entry) return 0;
    if (keywordOut && entry->Keyword) {
        uint32_t length = 0;
        while (length < KeywordBufferSize - 1 && entry->Keyword[length])
            ++length;
        std::memcpy(keywordOut, entry->Keyword, length);
        keywordOut[length] = 0;
    }
    return entry->TypeCode;
}

// Replaces the contents with the collected entries, whose keywords it takes over.
int RTC::BuildIndex(Array<_RTCElement>& entries) {
    Clear();
    Index = IndexArray::Create(entries.Count);
    if (!Index) {
        FreeKeywords(entries);
        return 0;
    }
    for (auto* node = entries.Head; node; node = node->Next)
        Index->Append(KeyOf(node->Data.Group, node->Data.Element), node->Data);
    if (SortIndex()) return 1;
    Clear();
    return 0;
}

// Sorts the index by key through a smallest-first heap. 0 when the heap ran out of memory.
int RTC::SortIndex() {
    PQueue<FixedArrayElement<unsigned int, _RTCElement>> queue;
    for (uint32_t i = 0; i < Index->Count; ++i)
        queue.Push({Index->Keys[i], Index->Entries[i]});
    if (queue.Count != Index->Count) return 0;
    for (uint32_t i = 0; queue.Count; ++i) {
        const FixedArrayElement<unsigned int, _RTCElement>& pair = queue.Pop();
        Index->Keys[i] = pair.Key;
        Index->Entries[i] = pair.Value;
    }
    return 1;
}

int RTC::LoadBinary(const char* fileName) {
    File file(std::fopen(fileName, "rb"));
    BinaryHeader header;
    if (!file || !ReadHeader(file.get(), header)) return 0;
    std::unique_ptr<IndexArray> index(IndexArray::Create(header.Count));
    if (!index) {
        Clear();
        return 0;
    }
    if (!ReadKeys(file.get(), header, *index) || !ReadEntries(file.get(), header, *index)) return 0;
    index->Count = header.Count;
    Clear();
    Index = index.release();
    if (!KeepKeywords || header.KeywordOffset == 0) return 1;
    return ReadKeywords(file.get(), header.KeywordOffset, header.KeywordBlockSize);
}

// Reads the keyword block (already known to lie inside the file). On failure the entries stay,
// without keywords, and the result is 0.
int RTC::ReadKeywords(std::FILE* file, uint32_t offset, uint32_t size) {
    if (size == 0) return 1;
    std::unique_ptr<char[]> block(new (std::nothrow) char[size]);
    if (!block || !ReadAt(file, offset, block.get(), size)) return 0;
    return TakeKeywords(block.get(), size);
}

// Gives the entries, in order, the zero-ended texts of the block; an empty text is no keyword.
// Entries beyond the last complete text get none.
int RTC::TakeKeywords(const char* block, uint32_t size) {
    uint32_t position = 0;
    for (uint32_t i = 0; i < Index->Count && position < size; ++i) {
        const char* text = block + position;
        const void* end = std::memchr(text, 0, size - position);
        if (!end) return 1;
        uint32_t length = uint32_t(static_cast<const char*>(end) - text);
        position += length + 1;
        if (length == 0) continue;
        Index->Entries[i].Keyword = CopyText(std::string_view(text, length));
        if (!Index->Entries[i].Keyword) {
            DropKeywords();
            return 0;
        }
    }
    return 1;
}

void RTC::DropKeywords() {
    for (uint32_t i = 0; i < Index->Count; ++i) {
        delete[] Index->Entries[i].Keyword;
        Index->Entries[i].Keyword = nullptr;
    }
}

const _RTCElement* RTC::Find(uint32_t key) const {
    if (!Index || Index->Count == 0) return nullptr;
    uint32_t count = Index->Count;
    uint32_t position = WalkTo(Index->Keys, count, Probe(Index->Keys, count, key), key);
    return position < count ? &Index->Entries[position] : nullptr;
}
