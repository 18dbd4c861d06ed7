// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The type byte that opens each PDU.
namespace PDUType {

constexpr uint8_t AssociateRQ = 0x01;
constexpr uint8_t AssociateAC = 0x02;
constexpr uint8_t AssociateRJ = 0x03;
constexpr uint8_t PDataTF = 0x04;
constexpr uint8_t ReleaseRQ = 0x05;
constexpr uint8_t ReleaseRP = 0x06;
constexpr uint8_t Abort = 0x07;

} // namespace PDUType
