// SPDX-License-Identifier: MIT
#pragma once

#include <string>

struct ssl_ctx_st;

// How a side judges the certificate of its peer. A server that requires one asks for it and
// refuses a peer without one; if-present verifies one that is given; ignore neither asks nor
// verifies. A client always gets the server's certificate: require and if-present verify it.
enum class TlsVerify { Require, IfPresent, Ignore };

// Which protocol versions and cipher suites are offered and taken: the non-downgrading BCP 195
// profile (TLS 1.2 and later, ECDHE or DHE key exchange with AES-GCM), or its extended form
// (TLS 1.2 and later, ECDHE with AES-256-GCM only).
enum class TlsProfile { NonDowngrading, Extended };

// What a TLS side is made of: its own key and certificate (PEM; either may be left out, not
// one alone), the file holding the key's password, the certificates it trusts (a PEM file,
// a folder of hashed names; neither: the system's), and how it judges its peer.
struct TlsSettings {
    std::string KeyFile;
    std::string CertificateFile;
    std::string KeyPasswordFile;
    std::string TrustedFile;
    std::string TrustedFolder;
    TlsVerify Verify = TlsVerify::Require;
    TlsProfile Profile = TlsProfile::NonDowngrading;
};

// The loaded settings shared by every TLS connection of a side, from any thread.
class TlsContext {
public:
    TlsContext() = default;
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;
    ~TlsContext();

    // Loads the settings; false, with Failure naming the cause (a file that cannot be read, a
    // key that does not match its certificate, a wrong password), when they cannot be used.
    bool Load(const TlsSettings& settings);
    const std::string& Failure() const { return Error; }
    TlsVerify Verify() const { return Judging; }
    ssl_ctx_st* Handle() const { return Context; }

private:
    ssl_ctx_st* Context = nullptr;
    TlsVerify Judging = TlsVerify::Require;
    std::string Error;

    bool Fail(const std::string& cause);
    bool LoadOwn(const TlsSettings& settings);
    bool LoadTrusted(const TlsSettings& settings);
};

// The oldest queued OpenSSL error as text, the queue cleared; "unknown reason" when empty.
std::string TlsErrorText();
