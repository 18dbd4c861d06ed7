// SPDX-License-Identifier: MIT
#include "app/StartUpDictionary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Chooses the dictionary path by testing which candidate files exist, the installed one being
// located from the executable's directory.
const char CurrentDirectoryDictionary[] = "dd.txt";

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

} // namespace

std::string InstalledDictionary(const std::string& executable) {
    std::string::size_type slash = executable.rfind('/');
    // For /opt/tool/bin/dicom the directory is /opt/tool/bin; a name without a slash gives the
    // current directory.
    std::string directory = slash == std::string::npos ? "." : executable.substr(0, slash);
    return directory + "/" + DICOM_INSTALLED_DICTIONARY;
}

std::string StartUpDictionary(const std::string& executable) {
    if (Exists(CurrentDirectoryDictionary) || executable.empty()) return CurrentDirectoryDictionary;
    std::string installed = InstalledDictionary(executable);
    return Exists(installed) ? installed : CurrentDirectoryDictionary;
}

std::string RunningExecutable() {
    std::vector<char> path(4096);
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no terminating zero and cuts silently, so a completely filled buffer counts as
    // failure.
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "";
    return std::string(path.data(), static_cast<size_t>(length));
}
