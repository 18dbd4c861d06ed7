// SPDX-License-Identifier: MIT
#pragma once

// The TLS options of the command line. They are long options that come before the mode:
//   --tls                      TLS on every connection the mode makes or accepts
//   --tls-listen, --tls-forward   the gateway: TLS on its listening or its forward side only
//   --tls-key FILE, --tls-cert FILE, --tls-key-password-file FILE
//   --tls-ca-file FILE, --tls-ca-dir DIR
//   --tls-verify require|if-present|ignore, --tls-profile bcp195-nd|bcp195-ex
// A value may also follow the option's name after '='.

// What the command line asked of TLS.
struct TlsRequest {
    bool Both = false;    // --tls
    bool Listen = false;  // --tls-listen
    bool Forward = false; // --tls-forward
    bool Any() const { return Both || Listen || Forward; }
};

// Reads the TLS options at the front of argv (after its first element) into the request and
// the settings kept for LoadTls; first becomes the index of the first other argument. False,
// the fault told on standard error, for an unknown TLS option, a missing or unknown value, or
// settings without a switch that uses them.
bool ReadTlsOptions(int argc, char** argv, int& first, TlsRequest& request);

// Which sides of the mode speak TLS.
enum class TlsSides { Connecting, Accepting, Gateway };

// Loads the settings read last and sets ClientTls and ServerTls for the sides the request
// turns on (--tls-listen and --tls-forward count only for the gateway). False, the cause told
// on standard error, when they cannot be loaded: a client then has ClientTls set to the failed
// settings, so that it makes no connection.
bool LoadTls(const TlsRequest& request, TlsSides sides);
