// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/GatewayConfig.h"

// Stack of the thread that serves one client connection.
constexpr size_t GatewayConnectionStack = 0x80000;

// Listens on listenPort and serves every connection on a thread of its own, forwarding to the
// server at host and port, until accepting fails. Prints "failed to listen" when the port
// cannot be had. Returns 0.
int GatewayListener(const char* listenPort, const char* host, const char* port, int32_t logLevel,
                    char mode);

// Thread routine of the return gateway's listener: takes ownership of its GatewayConfig,
// serves as GatewayListener does and tells AwaitReturnGateway once it listens (or could not).
void* GatewayListenerThread(void* config);
