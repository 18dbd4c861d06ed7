#include "app/Modes.h"

#include "app/ViewMode.h"

namespace {

// Stand-ins for the modes that are not built yet: each does nothing and answers 0.
int PendingEchoClient(const char*, const char*, const char*, const char*) {
    return 0;
}
int PendingFindClient(const char*, const char*, int, const char* const*) {
    return 0;
}
int PendingServer() {
    return 0;
}
void PendingStoreClient(const char*, const char*, const char*) {}
int PendingGatewayListener(const char*, const char*, const char*, int32_t, char) {
    return 0;
}

int ServeForever() {
    return 1;
}

} // namespace

// One line an entry, in the order of ModeTable.
ModeTable Modes = {
    PendingEchoClient,      // EchoClient
    PendingFindClient,      // QueryClient
    PendingFindClient,      // RetrieveClient
    PendingServer,          // EchoServer
    PendingServer,          // StorageServer
    PendingServer,          // StoreEchoListener
    PendingServer,          // StoreEchoServer
    ViewFile,               // ViewFile
    PendingStoreClient,     // StoreClient
    PendingGatewayListener, // GatewayListener
    ServeForever,           // KeepServing
};
