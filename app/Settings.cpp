// SPDX-License-Identifier: MIT
#include "app/Settings.h"

// Holds the process-wide settings with their initial values, which ResetSettings repeats: change a
// default in both places. Nothing here locks, so writes must come before other threads read.
char LocalAE[SettingTextSize] = "none";
char RemoteAE[SettingTextSize] = "none";
char Port[SettingTextSize] = "10004";
int32_t ThreadedStoreSink = 0;
int32_t ReturnGatewayLogLevel = 0;
const TlsContext* ClientTls = nullptr;
const TlsContext* ServerTls = nullptr;

void SetTextSetting(char (&setting)[SettingTextSize], const char* value) {
    int length = 0;
    // With 25 characters given, the loop stops at length 19, the last index, which takes the zero.
    for (; length < SettingTextSize - 1 && value[length] != '\0'; ++length)
        setting[length] = value[length];
    setting[length] = '\0';
}

void ResetSettings() {
    SetTextSetting(LocalAE, "none");
    SetTextSetting(RemoteAE, "none");
    SetTextSetting(Port, "10004");
    ThreadedStoreSink = 0;
    ReturnGatewayLogLevel = 0;
    ClientTls = nullptr;
    ServerTls = nullptr;
}
