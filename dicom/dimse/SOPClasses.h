// SPDX-License-Identifier: MIT
#pragma once

// The SOP classes the tool names (PS3.4).
namespace SOPClass {

// Gives SOP class UIDs as zero-terminated text for verification, study root query and move, and
// printing. sizeof counts the terminating zero byte too: 18 for the 17 characters of Verification.
constexpr char Verification[] = "1.2.840.10008.1.1";
constexpr char StudyRootFind[] = "1.2.840.10008.5.1.4.1.2.2.1";
constexpr char StudyRootMove[] = "1.2.840.10008.5.1.4.1.2.2.2";

// A meta class stands for a group negotiated together: this one covers film session, film box,
// grayscale image box and printer.
constexpr char BasicGrayscalePrintManagementMeta[] = "1.2.840.10008.5.1.1.9";
constexpr char BasicColorPrintManagementMeta[] = "1.2.840.10008.5.1.1.18";
constexpr char BasicFilmSession[] = "1.2.840.10008.5.1.1.1";
constexpr char BasicFilmBox[] = "1.2.840.10008.5.1.1.2";
constexpr char BasicGrayscaleImageBox[] = "1.2.840.10008.5.1.1.4";
constexpr char BasicColorImageBox[] = "1.2.840.10008.5.1.1.4.1";
constexpr char Printer[] = "1.2.840.10008.5.1.1.16";

} // namespace SOPClass
