// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "app/GatewayConfig.h"

// Stack of the return gateway's listener thread (raised to the platform's minimum where that
// is larger). It only accepts and starts connection threads.
constexpr size_t ReturnGatewayListenerStack = 0x8000;

// Set once the return gateway has been claimed; never cleared, so a process runs at most one.
extern std::atomic<int32_t> ReturnGatewayStarted;

// The host of the return gateway's destination, taken from a move destination such as
// X192.168.1.20: from the second character on when that is a digit, else from the third when
// that is one (trailing spaces kept). False when neither is a digit.
bool ReturnGatewayHost(const char* moveDestination, char (&host)[GatewayTextSize]);

// Tests and sets ReturnGatewayStarted in one step: true for the first caller only. From then on
// AwaitReturnGateway waits for the listener that the caller starts.
bool ClaimReturnGateway();

// Starts config->ReturnListener on config (ownership passes) as the claimed return gateway.
// False, after telling AwaitReturnGateway, when the thread could not be started.
bool StartReturnGatewayListener(GatewayConfig* config);

// b mode, on a C-MOVE: starts the return gateway towards the host of the move destination,
// its listener running listener and sharing handlers (when given), unless one was started
// before or the destination names no host. Its listening side speaks TLS with serverSide, its
// forward side with clientSide (none: plain TCP).
void StartReturnGateway(const char* moveDestination, GatewayThread listener,
                        const TlsContext* serverSide, const TlsContext* clientSide,
                        std::shared_ptr<GatewayHandlers> handlers = nullptr);

// The return gateway's listener tells AwaitReturnGateway whether it listens.
void ReportReturnGateway(bool listening);

// What became of the return gateway's listening socket.
enum class ReturnGatewayState { NotStarted, Starting, Listening, Failed };

// Waits, at most ReturnGatewayWaitSeconds, while a claimed return gateway has not yet
// listened or failed to; returns the state then (Starting when the wait ran out).
ReturnGatewayState AwaitReturnGateway();

constexpr int ReturnGatewayWaitSeconds = 10;
