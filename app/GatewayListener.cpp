#include "app/GatewayListener.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <unistd.h>

#include "app/DetachedThread.h"
#include "app/GatewayConnection.h"
#include "app/ListenFailure.h"
#include "app/Settings.h"
#include "dicom/net/Socket.h"

std::atomic<int32_t> ReturnGatewayStarted{0};

namespace {

std::mutex ReturnGatewayLock;
std::condition_variable ReturnGatewayChanged;
ReturnGatewayState ReturnGatewayNow = ReturnGatewayState::NotStarted;

void ReportReturnGateway(bool listening) {
    {
        std::lock_guard<std::mutex> hold(ReturnGatewayLock);
        ReturnGatewayNow = listening ? ReturnGatewayState::Listening : ReturnGatewayState::Failed;
    }
    ReturnGatewayChanged.notify_all();
}

// Hands the accepted connection of listener, with a copy of config, to a thread of its own.
// When no thread can be had the connection is closed.
void HandOver(Socket& listener, const GatewayConfig& config) {
    GatewayConfig* copy = new (std::nothrow) GatewayConfig(config);
    if (copy) copy->Connection = listener.ConnectionHandle;
    if (!copy || !StartDetachedThread(GatewayConnectionThread, copy, GatewayConnectionStack)) {
        delete copy;
        close(listener.ConnectionHandle);
    }
    listener.ConnectionHandle = 0;
    listener.Connected = 0;
}

int Serve(const GatewayConfig& config, bool returnGateway) {
    Socket listener;
    const bool listening = listener.Listen(config.ListenPort);
    if (!listening)
        PrintListenFailure(stdout, "failed to listen", config.ListenPort, listener.ListenError);
    if (returnGateway) ReportReturnGateway(listening);
    if (!listening) return 0;
    while (listener.Accept())
        HandOver(listener, config);
    return 0;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

int GatewayListener(const char* listenPort, const char* host, const char* port, int32_t logLevel,
                    char mode) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    GatewayConfig config;
    SetGatewayText(config.ListenPort, listenPort);
    SetGatewayText(config.Host, host);
    SetGatewayText(config.Port, port);
    config.LogLevel = logLevel;
    config.Mode = mode;
    return Serve(config, false);
}

void* GatewayListenerThread(void* config) {
    GatewayConfig* own = static_cast<GatewayConfig*>(config);
    Serve(*own, true);
    delete own;
    return nullptr;
}

bool ReturnGatewayHost(const char* moveDestination, char (&host)[GatewayTextSize]) {
    if (moveDestination[0] == 0) return false;
    if (IsDigit(moveDestination[1])) {
        SetGatewayText(host, moveDestination + 1);
        return true;
    }
    if (moveDestination[1] == 0 || !IsDigit(moveDestination[2])) return false;
    SetGatewayText(host, moveDestination + 2);
    return true;
}

bool ClaimReturnGateway() {
    std::lock_guard<std::mutex> hold(ReturnGatewayLock);
    if (ReturnGatewayStarted.exchange(1) != 0) return false;
    ReturnGatewayNow = ReturnGatewayState::Starting;
    return true;
}

bool StartReturnGatewayListener(GatewayConfig* config) {
    if (StartDetachedThread(GatewayListenerThread, config, ReturnGatewayListenerStack)) return true;
    delete config;
    ReportReturnGateway(false);
    return false;
}

void StartReturnGateway(const char* moveDestination) {
    GatewayConfig config;
    if (!ReturnGatewayHost(moveDestination, config.Host) || !ClaimReturnGateway()) return;
    std::printf("Start return connection  to %s\n", moveDestination);
    SetGatewayText(config.ListenPort, ReturnGatewayListenPort);
    SetGatewayText(config.Port, ReturnGatewayForwardPort);
    config.LogLevel = ReturnGatewayLogLevel;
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
