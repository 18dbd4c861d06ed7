// SPDX-License-Identifier: MIT
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

// A TCP port on 127.0.0.1 that nothing is bound to right now (tried and released again), as
// text. It lies below the system's ephemeral range (32768 up), as tests/integration/ports.sh
// picks them, so that no outgoing connection of a test running in parallel can take it as its
// local port before the test's listener binds it.
inline std::string FreePort() {
    constexpr uint16_t First = 20000, Last = 32767;
    std::minstd_rand pick(uint32_t(getpid()) * 7919u +
                          uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<int> among(First, Last);
    uint16_t port = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        port = uint16_t(among(pick));
        const int handle = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool bound = bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(handle);
        if (bound) break;
    }
    return std::to_string(port);
}
