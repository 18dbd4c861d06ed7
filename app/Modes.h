// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The mode functions that the command line calls, reached through one table
// so that each can be replaced (the tests put recorders in their place).
struct ModeTable {
    int (*EchoClient)(const char* host, const char* port, const char* text3, const char* text4);
    int (*QueryClient)(const char* host, const char* port, int keyCount, const char* const* keys);
    int (*RetrieveClient)(const char* host, const char* port, int keyCount,
                          const char* const* keys);
    int (*EchoServer)();
    int (*StorageServer)();
    int (*StoreEchoListener)();
    int (*StoreEchoServer)();
    int (*ViewFile)(const char* fileName);
    void (*StoreClient)(const char* fileName, const char* host, const char* port);
    int (*GatewayListener)(const char* listenPort, const char* host, const char* port,
                           int32_t logLevel, char mode);
    // Asked before every round of the looping storage server, which goes on
    // while it answers non-zero. The tool's answer is always 1.
    int (*KeepServing)();
};

extern ModeTable Modes;
