// SPDX-License-Identifier: MIT
// A preloaded counter of the calls into the allocator for bench/echo_cost.sh: malloc, calloc,
// realloc and the aligned forms count as allocations, free of a block as a release. The counts
// go to the file that COUNT_ALLOCATIONS names when the process ends, by exit or by SIGTERM.
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);
extern void __libc_free(void*);

static atomic_ulong allocations, releases;

static void Count(atomic_ulong* counter) {
    atomic_fetch_add_explicit(counter, 1, memory_order_relaxed);
}

void* malloc(size_t n) {
    Count(&allocations);
    return __libc_malloc(n);
}
void* calloc(size_t count, size_t n) {
    Count(&allocations);
    return __libc_calloc(count, n);
}
void* realloc(void* block, size_t n) {
    Count(&allocations);
    return __libc_realloc(block, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    Count(&allocations);
    return __libc_memalign(alignment, n);
}
void* memalign(size_t alignment, size_t n) {
    Count(&allocations);
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    Count(&allocations);
    *out = __libc_memalign(alignment, n);
    return *out ? 0 : 12;
}
void free(void* block) {
    if (block) Count(&releases);
    __libc_free(block);
}

static void Report(void) {
    const char* path = getenv("COUNT_ALLOCATIONS");
    if (!path) return;
    char line[64];
    const int n = snprintf(line, sizeof line, "%lu %lu\n", atomic_load(&allocations),
                           atomic_load(&releases));
    const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) return;
    if (write(file, line, (size_t)n) < 0) {
    }
    close(file);
}

static void OnTerminate(int signal) {
    (void)signal;
    Report();
    _exit(0);
}

__attribute__((constructor)) static void Start(void) {
    signal(SIGTERM, OnTerminate);
    atexit(Report);
}
