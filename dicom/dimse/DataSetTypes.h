// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The command data set type (0000,0800, PS3.7 §E.1): whether a data set follows the command. Any
// value other than NoDataSet announces one; the tool writes DataSetPresent.
namespace DataSetType {

constexpr uint16_t NoDataSet = 0x0101;
constexpr uint16_t DataSetPresent = 0x0102;

} // namespace DataSetType
