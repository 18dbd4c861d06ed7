// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

// Bytes of a text field of GatewayConfig, the terminating zero included.
constexpr int GatewayTextSize = 64;

// The move destination that the b mode writes into C-MOVE requests; the server knows this
// title as the return gateway's port on this machine.
constexpr const char* GatewayAE = "GATEWAY ";
// The port the return gateway listens on, and the port of the real move destination it
// forwards to.
constexpr const char* ReturnGatewayListenPort = "1233";
constexpr const char* ReturnGatewayForwardPort = "1234";

class GatewayHandlers;
class RequestBudget;
class TlsContext;

// What the gateway's mode letter asks for.
enum class GatewayMode {
    Plain,           // e, and any letter not below: forwarding alone
    Print,           // p or P: the association to the server proposes print management
    NormaliseAll,    // f: patient IDs of every request's data set are normalised
    NormaliseStores, // F: those of C-STORE requests only
    Return,          // b or B: C-MOVE destinations go through the return gateway
};

// The mode of the letter as typed.
inline GatewayMode GatewayModeOf(char letter) {
    switch (letter) {
    case 'p':
    case 'P':
        return GatewayMode::Print;
    case 'f':
        return GatewayMode::NormaliseAll;
    case 'F':
        return GatewayMode::NormaliseStores;
    case 'b':
    case 'B':
        return GatewayMode::Return;
    default:
        return GatewayMode::Plain;
    }
}

// A thread routine that takes ownership of the GatewayConfig it is given.
using GatewayThread = void* (*)(void*);

// The configuration of one gateway listener and of the connection handlers it starts. Each
// handler works on a copy of its own.
struct GatewayConfig {
    char ListenPort[GatewayTextSize] = {};
    char Host[GatewayTextSize] = {}; // the server
    char Port[GatewayTextSize] = {};
    int32_t LogLevel = 0;
    // The accepted TCP connection of a connection handler.
    int Connection = 0;
    GatewayMode Mode = GatewayMode::Plain;
    // TLS of the clients' connections and of the connections to the server; none: plain TCP.
    const TlsContext* ListenTls = nullptr;
    const TlsContext* ForwardTls = nullptr;
    // The routine that runs the return gateway's listener, set by the listener: a connection
    // handler starts the return gateway through it. None: the return gateway fails to start.
    GatewayThread ReturnListener = nullptr;
    // The handlers of the listener that accepted Connection, and the handler's slot among
    // them; none for a handler run on its own. In a listener's own configuration: the
    // handlers it is to share (the return gateway's listener those of the gateway).
    std::shared_ptr<GatewayHandlers> Handlers;
    uint64_t Slot = 0;
    // What the client's request may take while it is read, shared by every handler of the
    // process; none: the request limits alone.
    RequestBudget* Budget = nullptr;
};

// Copies text into a field of the configuration; a longer text is cut at 63 characters.
inline void SetGatewayText(char (&field)[GatewayTextSize], const char* text) {
    std::memset(field, 0, sizeof field);
    if (text) std::strncpy(field, text, sizeof field - 1);
}
