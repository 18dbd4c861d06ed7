#include "app/GatewayListener.h"

#include <cstdio>
#include <new>
#include <unistd.h>

#include "app/DetachedThread.h"
#include "app/GatewayConnection.h"
#include "app/ListenFailure.h"
#include "app/ReturnGateway.h"
#include "dicom/net/Socket.h"

namespace {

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
    config.ReturnListener = GatewayListenerThread;
    return Serve(config, false);
}

void* GatewayListenerThread(void* config) {
    GatewayConfig* own = static_cast<GatewayConfig*>(config);
    Serve(*own, true);
    delete own;
    return nullptr;
}
