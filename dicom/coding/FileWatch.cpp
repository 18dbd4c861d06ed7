// SPDX-License-Identifier: MIT
#include "dicom/coding/FileWatch.h"

#include <fcntl.h>
#include <unistd.h>

#include "dicom/object/MappedBlock.h"

namespace {

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

FileWatch::~FileWatch() {
    if (Descriptor >= 0) close(Descriptor);
}

bool FileWatch::Start(int descriptor) {
    if (Descriptor >= 0) close(Descriptor);
    LostPages = MappedBlock::LostPages();
    // The duplicate stays open after LoadDICOMFile closes its own stream, and close-on-exec keeps
    // it out of programs this process starts.
    Descriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (Descriptor >= 0 && fstat(Descriptor, &Seen) == 0) return true;
    if (Descriptor >= 0) close(Descriptor);
    // Back to -1, so that Changed answers true and neither the destructor nor a later Start closes
    // the same descriptor twice.
    Descriptor = -1;
    return false;
}

bool FileWatch::Changed() const {
    struct stat now;
    if (Descriptor < 0 || fstat(Descriptor, &now) != 0) return true;
    return now.st_size != Seen.st_size || !SameTime(now.st_mtim, Seen.st_mtim) ||
           !SameTime(now.st_ctim, Seen.st_ctim) || MappedBlock::LostPages() != LostPages;
}
