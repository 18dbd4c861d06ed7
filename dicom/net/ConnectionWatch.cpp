// SPDX-License-Identifier: MIT
#include "dicom/net/ConnectionWatch.h"

#include <sys/socket.h>
#include <time.h>

namespace {

constexpr auto Relaxed = std::memory_order_relaxed;

} // namespace

int64_t CoarseMilliseconds() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

uint64_t ConnectionWatch::PackSpan(int64_t start, uint64_t bytes) {
    return uint64_t(start) << SpanBits | (bytes < SpanBytes ? bytes : SpanBytes);
}

bool ConnectionWatch::SlowSpan(uint64_t span, int64_t now) const {
    const int64_t start = int64_t(span >> SpanBits);
    const uint64_t bytes = span & SpanBytes;
    const int64_t length = now - start;
    if (length < FloorMilliseconds) return false;
    return bytes * uint64_t(FloorMilliseconds) < uint64_t(FloorBytes) * uint64_t(length);
}

void ConnectionWatch::AwaitMessage(int64_t now) {
    Last.store(now, Relaxed);
    MessageStart.store(0, Relaxed);
    Slow.store(false, Relaxed);
    uint32_t working = Working;
    Phase.compare_exchange_strong(working, WaitsForPeer, std::memory_order_acq_rel);
}

void ConnectionWatch::Arrived(uint32_t bytes, int64_t now) {
    // Only the reader writes these: plain read-modify-write steps suffice.
    Total.store(Total.load(Relaxed) + bytes, Relaxed);
    Last.store(now, Relaxed);
    if (MessageStart.load(Relaxed) == 0) {
        Span.store(PackSpan(now, bytes), Relaxed);
        // Whoever sees the message begun sees its span.
        MessageStart.store(now, std::memory_order_release);
        return;
    }
    const uint64_t span = Span.load(Relaxed);
    if (now - int64_t(span >> SpanBits) < FloorMilliseconds) {
        Span.store(PackSpan(int64_t(span >> SpanBits), (span & SpanBytes) + bytes), Relaxed);
        return;
    }
    Slow.store(SlowSpan(span, now), Relaxed);
    Span.store(PackSpan(now, bytes), Relaxed);
}

bool ConnectionWatch::MessageRead() {
    MessageStart.store(0, Relaxed);
    uint32_t waiting = WaitsForPeer;
    return Phase.compare_exchange_strong(waiting, Working, std::memory_order_acq_rel) ||
           waiting != WasCut;
}

void ConnectionWatch::Closing() {
    std::lock_guard<std::mutex> hold(HandleLock);
    Handle = -1;
}

void ConnectionWatch::Hold(int handle) {
    std::lock_guard<std::mutex> hold(HandleLock);
    Handle = handle;
}

bool ConnectionWatch::SentNothing() {
    if (Total.load(Relaxed) != 0) return false;
    std::lock_guard<std::mutex> hold(HandleLock);
    if (Handle < 0) return false;
    // Bytes the reader has not yet taken count as sent (its thread may not have run yet); a
    // peer that closed has sent nothing either.
    char byte;
    return recv(Handle, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

bool ConnectionWatch::BelowFloor(int64_t now) const {
    if (MessageStart.load(std::memory_order_acquire) == 0) return false;
    return Slow.load(Relaxed) || SlowSpan(Span.load(Relaxed), now);
}

bool ConnectionWatch::Cut(const void* notice, size_t size) {
    std::lock_guard<std::mutex> hold(HandleLock);
    if (Handle < 0) return false;
    uint32_t waiting = WaitsForPeer;
    if (!Phase.compare_exchange_strong(waiting, WasCut, std::memory_order_acq_rel)) return false;
    if (notice && size) send(Handle, notice, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(Handle, SHUT_RDWR);
    return true;
}
