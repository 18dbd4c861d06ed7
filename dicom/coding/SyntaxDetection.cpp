#include "dicom/coding/SyntaxDetection.h"

#include <algorithm>
#include <iterator>

#include "dicom/coding/CoderSupport.h"
#include "dicom/coding/TransferSyntaxTable.h"
#include "dicom/object/ByteOrder.h"

namespace coding {

namespace {

constexpr uint16_t Letters(char first, char second) {
    return uint16_t(uint8_t(first) << 8 | uint8_t(second));
}

const uint16_t KnownVRs[] = {
    Letters('A', 'E'), Letters('A', 'S'), Letters('A', 'T'), Letters('C', 'S'), Letters('D', 'A'),
    Letters('D', 'S'), Letters('D', 'T'), Letters('F', 'D'), Letters('F', 'L'), Letters('I', 'S'),
    Letters('L', 'O'), Letters('L', 'T'), Letters('O', 'B'), Letters('O', 'D'), Letters('O', 'F'),
    Letters('O', 'L'), Letters('O', 'V'), Letters('O', 'W'), Letters('P', 'N'), Letters('S', 'H'),
    Letters('S', 'L'), Letters('S', 'Q'), Letters('S', 'S'), Letters('S', 'T'), Letters('S', 'V'),
    Letters('T', 'M'), Letters('U', 'C'), Letters('U', 'I'), Letters('U', 'L'), Letters('U', 'N'),
    Letters('U', 'R'), Letters('U', 'S'), Letters('U', 'T'), Letters('U', 'V')};

} // namespace

bool IsVRLetters(unsigned char first, unsigned char second) {
    const uint16_t code = uint16_t(first << 8 | second);
    return std::find(std::begin(KnownVRs), std::end(KnownVRs), code) != std::end(KnownVRs);
}

int32_t DetectDataSetSyntax(const unsigned char* head, uint32_t count, uint64_t available) {
    if (count < 6 || !IsVRLetters(head[4], head[5])) return SyntaxImplicitLittle;
    const bool longForm = IsLongForm(BigEndian16(head + 4));
    const uint32_t headerSize = longForm ? 12 : 8;
    if (count < headerSize) return SyntaxExplicitLittle;
    const uint32_t little = longForm ? LittleEndian32(head + 8) : LittleEndian16(head + 6);
    const uint32_t big = longForm ? BigEndian32(head + 8) : BigEndian16(head + 6);
    const bool groupSwapped = BigEndian16(head) < LittleEndian16(head);
    const bool lengthFits = big == UndefinedLength || headerSize + uint64_t(big) <= available;
    return groupSwapped && big <= little && lengthFits ? SyntaxExplicitBig : SyntaxExplicitLittle;
}

} // namespace coding
