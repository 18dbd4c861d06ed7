// SPDX-License-Identifier: MIT
#include "dicom/net/LingeringClose.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dicom/net/ConnectionWatch.h"

namespace {

// How often the lingering thread looks for newcomers while it holds connections.
constexpr int LookMilliseconds = 50;
constexpr size_t LingerStack = 0x10000;

struct Lingering {
    int Handle;
    int64_t Ends;
    size_t Left;
};

// The connections that linger, and the one thread that reads them; it runs once started.
class Lingerer {
public:
    bool Take(int handle) {
        std::lock_guard<std::mutex> hold(Lock);
        if (Count == LingerHeld || !Started()) return false;
        Held[Count++] = {handle, CoarseMilliseconds() + LingerMilliseconds, LingerBytes};
        Woken.notify_one();
        return true;
    }

    void CloseAll() {
        std::lock_guard<std::mutex> hold(Lock);
        for (size_t i = 0; i < Count; ++i)
            close(Held[i].Handle);
        Count = 0;
    }

private:
    std::mutex Lock;
    std::condition_variable Woken;
    Lingering Held[LingerHeld] = {};
    size_t Count = 0;
    bool Running = false;

    // Under the lock.
    bool Started() {
        if (Running) return true;
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return false;
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_attr_setstacksize(&attributes, std::max(LingerStack, size_t(PTHREAD_STACK_MIN)));
        pthread_t thread;
        Running = pthread_create(&thread, &attributes, Run, this) == 0;
        pthread_attr_destroy(&attributes);
        return Running;
    }

    static void* Run(void* self) {
        static_cast<Lingerer*>(self)->Serve();
        return nullptr;
    }

    [[noreturn]] void Serve() {
        pollfd entries[LingerHeld];
        for (;;) {
            size_t count;
            {
                std::unique_lock<std::mutex> hold(Lock);
                Woken.wait(hold, [this] { return Count > 0; });
                count = Count;
                for (size_t i = 0; i < count; ++i)
                    entries[i] = {Held[i].Handle, POLLIN, 0};
            }
            poll(entries, count, LookMilliseconds);
            Read(entries, count);
        }
    }

    // Drops what came on each connection polled (one taken since waits for the next round)
    // and closes those that are done: the peer closed, or their time or bytes are used up.
    void Read(const pollfd* entries, size_t count) {
        const int64_t now = CoarseMilliseconds();
        std::lock_guard<std::mutex> hold(Lock);
        // From the back, so that the last one moved into a closed one's place was seen.
        for (size_t i = Count; i-- > 0;) {
            Lingering& one = Held[i];
            if (!Done(one, Readiness(entries, count, one.Handle), now)) continue;
            close(one.Handle);
            Held[i] = Held[--Count];
        }
    }

    static short Readiness(const pollfd* entries, size_t count, int handle) {
        for (size_t i = 0; i < count; ++i)
            if (entries[i].fd == handle) return entries[i].revents;
        return 0;
    }

    static bool Done(Lingering& one, short readiness, int64_t now) {
        static char sink[LingerBytes];
        if (now >= one.Ends) return true;
        if (!readiness) return false;
        const ssize_t got = recv(one.Handle, sink, one.Left, MSG_DONTWAIT);
        if (got > 0) one.Left -= size_t(got);
        if (got < 0) return errno != EAGAIN && errno != EINTR;
        return got == 0 || one.Left == 0;
    }
};

// Never destroyed: its thread may wait on it while the process ends. Made in static storage,
// so that its making needs no memory that a crowd may have taken.
Lingerer& TheLingerer() {
    alignas(Lingerer) static unsigned char storage[sizeof(Lingerer)];
    static Lingerer* const lingerer = new (storage) Lingerer;
    return *lingerer;
}

} // namespace

void LingeringClose(int handle) {
    shutdown(handle, SHUT_WR);
    if (!TheLingerer().Take(handle)) close(handle);
}

void CloseLingering() {
    TheLingerer().CloseAll();
}
