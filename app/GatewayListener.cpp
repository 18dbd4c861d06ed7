// SPDX-License-Identifier: MIT
#include "app/GatewayListener.h"

#include <cstdio>
#include <memory>
#include <new>

#include "app/DetachedThread.h"
#include "app/GatewayConnection.h"
#include "app/GatewayHandlers.h"
#include "app/ListenFailure.h"
#include "app/ProcessLimits.h"
#include "app/ReturnGateway.h"
#include "app/Settings.h"
#include "dicom/buffer/Buffer.h"
#include "dicom/net/LingeringClose.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/net/RequestBudget.h"
#include "dicom/net/Socket.h"
#include "dicom/object/ReportError.h"

namespace {

// The most connections the gateway serves at once (its return gateway's included),
// descriptors allowing.
constexpr uint64_t MaxHandlers = 1024;
// Descriptors kept for the process itself (standard streams, listening sockets, the return
// gateway's listener, files).
constexpr uint64_t ReservedDescriptors = 16;
// A handler holds two descriptors: the client's connection and the server's.
constexpr uint64_t DescriptorsPerHandler = 2;
// Connections the system completes for the listener before it accepts them. Clients arriving
// together (a crowd of modalities, a burst after a network outage) would overflow a backlog
// of a few, and each connection that finds it full waits for its SYN to be retried: a second
// or more. The system caps it at its own limit (net.core.somaxconn).
constexpr int ListenBacklog = 1024;

// A-ASSOCIATE-RJ to a connection beyond the limit: rejected transient, service provider
// (presentation related), local limit exceeded.
constexpr uint8_t RejectedTransient = 2;
constexpr uint8_t ServiceProviderPresentation = 3;
constexpr uint8_t LocalLimitExceeded = 2;

uint32_t HandlerLimit(uint64_t descriptors) {
    if (descriptors == 0) return MaxHandlers;
    const uint64_t room = descriptors > ReservedDescriptors ? descriptors - ReservedDescriptors : 0;
    const uint64_t handlers = room / DescriptorsPerHandler;
    return uint32_t(handlers < 1 ? 1 : handlers > MaxHandlers ? MaxHandlers : handlers);
}

// What the requests being read may take, shared by every listener of the process (the return
// gateway's too).
RequestBudget& SharedRequestBudget() {
    static RequestBudget budget(RequestBudgetBytes());
    return budget;
}

// Rejects the connection for now (A-ASSOCIATE-RJ 2 3 2) and closes it.
void RejectForNow(int connection) {
    std::unique_ptr<PDU_Service> service(new (std::nothrow) PDU_Service);
    if (!service) {
        Socket::DropHandle(connection);
        return;
    }
    service->Connection.Adopt(connection);
    service->RejectAssociation(RejectedTransient, ServiceProviderPresentation, LocalLimitExceeded);
}

// Tells a connection beyond the limit so, and closes it; the first of a run of refusals is
// reported.
void Refuse(int connection, uint32_t limit, bool report) {
    if (report) ReportError(3, "%d connections served: association refused", limit);
    RejectForNow(connection);
}

// New handlers for the limit; false, after the report, when memory ran out.
bool MakeHandlers(std::shared_ptr<GatewayHandlers>& handlers, uint32_t limit) {
    try {
        handlers = std::make_shared<GatewayHandlers>(limit);
        return true;
    } catch (const std::bad_alloc&) {
        ReportBufferShortage(uint32_t(sizeof(GatewayHandlers)));
        return false;
    }
}

// Gives every accepted connection, with a copy of the configuration, a thread of its own, as
// long as the limit allows.
class HandOver : public ConnectionSink {
public:
    HandOver(const GatewayConfig& config, std::shared_ptr<GatewayHandlers> handlers,
             const Socket& listener)
        : Config(config), Handlers(std::move(handlers)), Listener(listener) {}

    void Take(int connection) override {
        // The listener's address is that of the peer just accepted.
        const uint64_t slot =
            Handlers->Admit(connection, Listener.Address.sin_addr.s_addr, Config.ListenTls);
        if (!slot && Config.ListenTls) {
            // An answer over TLS needs a handshake, which this thread does not wait for.
            if (!Refusing)
                ReportError(3, "%d connections served: connection closed", Handlers->Limit);
            Refusing = true;
            Socket::DropHandle(connection);
            return;
        }
        if (!slot) {
            Refuse(connection, Handlers->Limit, !Refusing);
            Refusing = true;
            return;
        }
        Refusing = false;
        GatewayConfig* copy = new (std::nothrow) GatewayConfig(Config);
        if (copy) {
            copy->Connection = connection;
            copy->Handlers = Handlers;
            copy->Slot = slot;
            copy->Budget = &SharedRequestBudget();
        }
        if (copy && StartDetachedThread(GatewayConnectionThread, copy, GatewayConnectionStack))
            return;
        // No configuration or no thread for it: the client learns at once to try again later.
        ReportBufferShortage(uint32_t(copy ? GatewayConnectionStack : sizeof(GatewayConfig)));
        delete copy;
        Handlers->Leave(slot);
        RejectForNow(connection);
    }

    // Descriptors are short: connections that linger after a refusal are closed, and one
    // that may give way does.
    void Starved() override {
        CloseLingering();
        Handlers->MakeRoom();
    }

private:
    const GatewayConfig& Config;
    std::shared_ptr<GatewayHandlers> Handlers;
    const Socket& Listener;
    // The last connection was refused.
    bool Refusing = false;
};

int Serve(const GatewayConfig& config, bool returnGateway, uint64_t descriptors) {
    Socket listener;
    const bool listening = listener.Listen(config.ListenPort, ListenBacklog);
    if (!listening)
        PrintListenFailure(stdout, "failed to listen", config.ListenPort, listener.ListenError);
    if (returnGateway) ReportReturnGateway(listening);
    if (!listening) return 0;
    // The return gateway's listener shares the handlers of the listener that started it, and
    // so the one budget of descriptors.
    std::shared_ptr<GatewayHandlers> handlers = config.Handlers;
    if (!handlers && !MakeHandlers(handlers, HandlerLimit(descriptors))) return 0;
    // A spent budget makes room the way a newcomer does when every slot is taken. Each
    // reading holds the handlers (through its configuration) while it may ask them.
    if (!config.Handlers) SharedRequestBudget().SetRoomMaker(handlers.get());
    HandOver sink(config, handlers, listener);
    listener.AcceptEach(sink);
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
    config.Mode = GatewayModeOf(mode);
    config.ReturnListener = GatewayListenerThread;
    config.ListenTls = ServerTls;
    config.ForwardTls = ClientTls;
    return Serve(config, false, PrepareForManyConnections());
}

void* GatewayListenerThread(void* config) {
    GatewayConfig* own = static_cast<GatewayConfig*>(config);
    Serve(*own, true, 0);
    delete own;
    return nullptr;
}
