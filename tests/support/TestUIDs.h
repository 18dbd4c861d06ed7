// SPDX-License-Identifier: MIT
#pragma once

// The UIDs the tests propose, accept and compare, spelled out as the standard gives them: a test
// that took them from the library's own names could not catch a wrong number there.
namespace TestUID {

constexpr char ApplicationContext[] = "1.2.840.10008.3.1.1.1";
constexpr char Verification[] = "1.2.840.10008.1.1";
constexpr char CTImageStorage[] = "1.2.840.10008.5.1.4.1.1.2";
constexpr char SecondaryCapture[] = "1.2.840.10008.5.1.4.1.1.7";
constexpr char StudyRootFind[] = "1.2.840.10008.5.1.4.1.2.2.1";
constexpr char StudyRootMove[] = "1.2.840.10008.5.1.4.1.2.2.2";
constexpr char ImplicitLittle[] = "1.2.840.10008.1.2";
constexpr char ExplicitLittle[] = "1.2.840.10008.1.2.1";
constexpr char ExplicitBig[] = "1.2.840.10008.1.2.2";
// What the library names itself with in its user information.
constexpr char ImplementationClass[] = "2.25.84719305527100936281447731902";
constexpr char ImplementationVersion[] = "3.2.09/WIN32";

} // namespace TestUID
