// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The tool's process-wide settings. The command line writes them before the
// one mode runs; the modes only read them.

class TlsContext;

// Bytes of a text setting, the terminating zero included.
constexpr int SettingTextSize = 20;

extern char LocalAE[SettingTextSize];  // calling AE title of the clients
extern char RemoteAE[SettingTextSize]; // called AE title of the clients
extern char Port[SettingTextSize];     // listen port of the servers and the gateway
extern int32_t ThreadedStoreSink;      // non-zero: received data sets are discarded on a thread
extern int32_t ReturnGatewayLogLevel;  // log level of the gateway's return gateway
// TLS of the connections the mode makes (clients, the gateway's forward side) and of those it
// accepts (servers, the gateway's listening side); none: plain TCP.
extern const TlsContext* ClientTls;
extern const TlsContext* ServerTls;

// Copies value into a text setting; a longer value is cut at 19 characters.
void SetTextSetting(char (&setting)[SettingTextSize], const char* value);

// Gives every setting its initial value again.
void ResetSettings();
