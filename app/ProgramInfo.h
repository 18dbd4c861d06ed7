// SPDX-License-Identifier: MIT
#pragma once

// The texts of --help and --version, both printed on standard output.
extern const char HelpText[];
extern const char VersionText[];
