// SPDX-License-Identifier: MIT
#pragma once

#include "app/GatewayConfig.h"

// Serves one client connection of the gateway (config.Connection, which it takes over): accepts
// the client's association, opens one of its own to the server on the first request, with the
// client's AE titles, and forwards every request to the server and every response back,
// logging the traffic at config.LogLevel.
//
// 0 when the client's association cannot be established, the server refuses its association,
// or a read from the client or of a response command fails; 1 when a response ended the
// connection (a response of the wrong type, a status other than success and pending, an
// unreadable response data set), after both associations were closed.
int GatewayConnection(const GatewayConfig& config);

// Thread routine: takes ownership of its GatewayConfig, runs GatewayConnection on it and ends.
void* GatewayConnectionThread(void* config);
