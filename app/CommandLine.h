// SPDX-License-Identifier: MIT
#pragma once

// The entry point of the tool: reads the command line, runs one mode and
// returns the process exit code.
int RunCommandLine(int argc, char** argv);
