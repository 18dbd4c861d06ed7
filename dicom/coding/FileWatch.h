// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include <sys/stat.h>

// Whether a file loaded earlier is still as it was: what its values (some of them mapped, see
// MappedBlock) were read from. It keeps a descriptor of its own, so that the file is the one
// loaded even when another has taken its name since.
class FileWatch {
public:
    FileWatch() = default;
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;
    ~FileWatch();

    // Begins to watch the open file: a descriptor of its own, the file's size, modification and
    // change times, and the pages of mapped blocks lost so far. False when it cannot.
    bool Start(int descriptor);
    // Whether the file is no longer as it was at Start: another size, modification or change
    // time, or a page of a mapped block lost since. Also true when nothing is watched. One fstat.
    bool Changed() const;

private:
    int Descriptor = -1;
    struct stat Seen = {};
    uint64_t LostPages = 0;
};
