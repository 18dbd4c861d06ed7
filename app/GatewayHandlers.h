// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

// The connection handlers of one gateway listener, at most Limit at once.
//
// A handler is waiting until its client's association request has been read. When every slot
// is taken, the oldest waiting connection is cut to make room for a newcomer, so that idle
// connections cannot lock a real client out (a real client sends its request at once); when
// none is waiting, the newcomer is refused. To cut a connection that its handler owns, a
// second handle of it is kept while the handler waits, so that the cut reaches that
// connection and no other that might have taken its number.
class GatewayHandlers {
public:
    explicit GatewayHandlers(uint32_t limit) : Limit(limit ? limit : 1) {}
    GatewayHandlers(const GatewayHandlers&) = delete;
    GatewayHandlers& operator=(const GatewayHandlers&) = delete;
    ~GatewayHandlers();

    const uint32_t Limit;

    // A slot for the accepted connection: its number (from 1 on), or 0 when every slot holds
    // an association (or no memory was left to note it).
    uint64_t Admit(int connection);
    // The handler of slot has read its client's request (whatever became of it): it can no
    // longer be cut.
    void Associated(uint64_t slot);
    // The handler of slot has ended.
    void Leave(uint64_t slot);
    // Cuts the oldest waiting connection; false when none is waiting.
    bool CutOldestWaiting();
    // Slots taken.
    uint32_t Live();

private:
    std::mutex Lock;
    uint32_t Taken = 0;
    uint64_t Next = 1;
    // Waiting slots, oldest first, with the second handle of each connection (-1 when none
    // could be had: such a connection cannot be cut).
    std::map<uint64_t, int> Waiting;
    // Slots cut whose handlers have not yet ended; they no longer count as taken.
    std::set<uint64_t> Cut;

    bool CutOldestLocked();
};
