// SPDX-License-Identifier: MIT
#include "app/Modes.h"

#include "app/EchoClient.h"
#include "app/GatewayListener.h"
#include "app/QueryClient.h"
#include "app/RetrieveClient.h"
#include "app/StoreClient.h"
#include "app/TestServers.h"
#include "app/ViewMode.h"

namespace {

int ServeForever() {
    return 1;
}

} // namespace

// One line an entry, in the order of ModeTable.
ModeTable Modes = {
    EchoClient,        // EchoClient
    QueryClient,       // QueryClient
    RetrieveClient,    // RetrieveClient
    EchoServer,        // EchoServer
    StorageServer,     // StorageServer
    StoreEchoListener, // StoreEchoListener
    StoreEchoServer,   // StoreEchoServer
    ViewFile,          // ViewFile
    StoreClient,       // StoreClient
    GatewayListener,   // GatewayListener
    ServeForever,      // KeepServing
};
