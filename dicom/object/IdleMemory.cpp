// SPDX-License-Identifier: MIT
#include "dicom/object/IdleMemory.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include <malloc.h>
#include <pthread.h>

#include "dicom/object/LargeBlock.h"

namespace {

using Clock = std::chrono::steady_clock;

// The notes, and the thread waiting for them to stop, under one lock.
struct Watch {
    std::mutex Lock;
    std::condition_variable Noted;
    Clock::time_point Last;
    bool Pending = false;
    bool Watching = false;
    bool AtOnce = false;
};

// Made in place, never destroyed: the thread may still wait on it while the process ends, and a
// destructor that notes the end of its work must not allocate.
Watch& Notes() {
    alignas(Watch) static unsigned char storage[sizeof(Watch)];
    static Watch* watch = new (storage) Watch;
    return *watch;
}

void GiveBack() {
    LargeBlock::ReleaseKept();
    malloc_trim(0);
}

void* WaitForIdle(void*) {
    Watch& watch = Notes();
    std::unique_lock<std::mutex> hold(watch.Lock);
    for (;;) {
        watch.Noted.wait(hold, [&] { return watch.Pending; });
        const auto due = watch.Last + std::chrono::seconds(IdleMemory::IdleDelaySeconds);
        if (Clock::now() < due) {
            // While work goes on, a block kept for the delay without a taker is not held on
            // for the peak that left it (a crowd of large data sets once, then small ones).
            hold.unlock();
            LargeBlock::ReleaseKeptFor(IdleMemory::IdleDelaySeconds);
            hold.lock();
            watch.Noted.wait_until(hold, due);
            continue;
        }
        watch.Pending = false;
        hold.unlock();
        GiveBack();
        hold.lock();
    }
    return nullptr;
}

// A small stack: the thread only waits, frees and trims.
constexpr size_t StackSize = 64 << 10;

bool StartThread() {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, StackSize) == 0 &&
                         pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                         pthread_create(&thread, &attributes, WaitForIdle, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

} // namespace

namespace IdleMemory {

void Start() {
    Watch& watch = Notes();
    std::lock_guard<std::mutex> hold(watch.Lock);
    if (watch.Watching || watch.AtOnce) return;
    watch.Watching = StartThread();
    watch.AtOnce = !watch.Watching;
}

void NoteWorkEnded() {
    Watch& watch = Notes();
    std::unique_lock<std::mutex> hold(watch.Lock);
    if (watch.AtOnce) {
        hold.unlock();
        GiveBack();
        return;
    }
    if (!watch.Watching) return;
    watch.Last = Clock::now();
    watch.Pending = true;
    watch.Noted.notify_one();
}

} // namespace IdleMemory
