// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The command field (0000,0100) of each DIMSE message (PS3.7 §E.1). A response carries its
// request's field with the response bit set.
namespace CommandField {

constexpr uint16_t CStoreRQ = 0x0001;
constexpr uint16_t CGetRQ = 0x0010;
constexpr uint16_t CFindRQ = 0x0020;
constexpr uint16_t CMoveRQ = 0x0021;
constexpr uint16_t CEchoRQ = 0x0030;
// From here on the N-services and C-CANCEL.
constexpr uint16_t NEventReportRQ = 0x0100;
constexpr uint16_t NGetRQ = 0x0110;
constexpr uint16_t NSetRQ = 0x0120;
constexpr uint16_t NActionRQ = 0x0130;
constexpr uint16_t NCreateRQ = 0x0140;
constexpr uint16_t NDeleteRQ = 0x0150;
constexpr uint16_t CCancelRQ = 0x0FFF;

constexpr uint16_t ResponseBit = 0x8000;

constexpr uint16_t CStoreRSP = CStoreRQ | ResponseBit;
constexpr uint16_t CFindRSP = CFindRQ | ResponseBit;
constexpr uint16_t CMoveRSP = CMoveRQ | ResponseBit;
constexpr uint16_t CEchoRSP = CEchoRQ | ResponseBit;

} // namespace CommandField
