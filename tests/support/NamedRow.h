// SPDX-License-Identifier: MIT
#pragma once

#include <ostream>

// The first field of a row of a table of cases: a row that derives from it prints as its name
// in GoogleTest's messages ("where GetParam() = ...").
struct NamedRow {
    const char* Name;
};

inline std::ostream& operator<<(std::ostream& out, const NamedRow& row) {
    return out << row.Name;
}
