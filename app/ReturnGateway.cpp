// SPDX-License-Identifier: MIT
#include "app/ReturnGateway.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>

#include "app/DetachedThread.h"
#include "app/Settings.h"

// Starts the process's one return gateway and lets another thread wait for its outcome. The claim
// moves the state from NotStarted to Starting, and the listener's report or a failed start moves
// it on to Listening or Failed, under one lock. The claim has to come before the thread starts, or
// it could overwrite the listener's report with Starting.
std::atomic<int32_t> ReturnGatewayStarted{0};

namespace {

std::mutex ReturnGatewayLock;
std::condition_variable ReturnGatewayChanged;
ReturnGatewayState ReturnGatewayNow = ReturnGatewayState::NotStarted;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// The waiter is woken with the lock still held: once AwaitReturnGateway has seen the new state,
// this thread no longer touches the condition variable, which a process that ends right after
// the wait destroys.
void ReportReturnGateway(bool listening) {
    std::lock_guard<std::mutex> hold(ReturnGatewayLock);
    ReturnGatewayNow = listening ? ReturnGatewayState::Listening : ReturnGatewayState::Failed;
    ReturnGatewayChanged.notify_all();
}

bool ReturnGatewayHost(const char* moveDestination, char (&host)[GatewayTextSize]) {
    if (moveDestination[0] == 0) return false;
    if (IsDigit(moveDestination[1])) {
        SetGatewayText(host, moveDestination + 1);
        return true;
    }
    // A one-character destination ends here, before the index could pass its terminating zero.
    if (moveDestination[1] == 0 || !IsDigit(moveDestination[2])) return false;
    SetGatewayText(host, moveDestination + 2);
    return true;
}

bool ClaimReturnGateway() {
    std::lock_guard<std::mutex> hold(ReturnGatewayLock);
    // The exchange returns the old value, 0 for the first caller only; later callers leave the
    // state as it is.
    if (ReturnGatewayStarted.exchange(1) != 0) return false;
    ReturnGatewayNow = ReturnGatewayState::Starting;
    return true;
}

bool StartReturnGatewayListener(GatewayConfig* config) {
    if (config->ReturnListener &&
        StartDetachedThread(config->ReturnListener, config, ReturnGatewayListenerStack))
        return true;
    // No thread took the configuration over, so it is freed here, and the report releases a
    // waiter.
    delete config;
    ReportReturnGateway(false);
    return false;
}

void StartReturnGateway(const char* moveDestination, GatewayThread listener,
                        const TlsContext* serverSide, const TlsContext* clientSide,
                        std::shared_ptr<GatewayHandlers> handlers) {
    GatewayConfig config;
    // The server connects to the return gateway as it is reached itself, and the return
    // gateway reaches the move destination as the gateway's clients reach the gateway.
    config.ListenTls = serverSide;
    config.ForwardTls = clientSide;
    if (!ReturnGatewayHost(moveDestination, config.Host) || !ClaimReturnGateway()) return;
    std::printf("Start return connection  to %s\n", moveDestination);
    SetGatewayText(config.ListenPort, ReturnGatewayListenPort);
    SetGatewayText(config.Port, ReturnGatewayForwardPort);
    config.LogLevel = ReturnGatewayLogLevel;
    config.ReturnListener = listener;
    config.Handlers = std::move(handlers);
    GatewayConfig* own = new (std::nothrow) GatewayConfig(config);
    if (!own) {
        ReportReturnGateway(false);
        return;
    }
    StartReturnGatewayListener(own);
}

ReturnGatewayState AwaitReturnGateway() {
    std::unique_lock<std::mutex> hold(ReturnGatewayLock);
    ReturnGatewayChanged.wait_for(hold, std::chrono::seconds(ReturnGatewayWaitSeconds),
                                  [] { return ReturnGatewayNow != ReturnGatewayState::Starting; });
    return ReturnGatewayNow;
}
