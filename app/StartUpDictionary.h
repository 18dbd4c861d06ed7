// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The data dictionary the tool reads at start-up, in this order:
// 1. "dd.txt" in the current directory, when there is one;
// 2. otherwise the dictionary installed with the tool, found relative to the executable
//    (../share/dicom/dd.txt beside bin/dicom), so that a moved installation finds its own;
// 3. otherwise "dd.txt" again, which then cannot be read: every lookup fails and every element
//    shows as "Type Unknown".
// There is no environment variable and no configuration file.

// The installed dictionary that belongs to the executable at this path.
std::string InstalledDictionary(const std::string& executable);

// The file to load, by the order above; an empty executable path skips step 2.
std::string StartUpDictionary(const std::string& executable);

// The path of the running executable, symbolic links resolved; empty when it cannot be told.
std::string RunningExecutable();
