// SPDX-License-Identifier: MIT
#include "dicom/net/TlsContext.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include "dicom/net/TlsLink.h"

namespace {

// TLS 1.2 suites of the profiles; TLS 1.3 brings AEAD suites only, and the extended profile
// keeps its 256-bit one.
const char* const NonDowngradingSuites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384";
const char* const ExtendedSuites = "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384";
const char* const ExtendedSuites13 = "TLS_AES_256_GCM_SHA384";
// OpenSSL's TLS 1.3 suites with the fastest one first (the server's order counts).
const char* const NonDowngradingSuites13 =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

// The longest key password taken from its file.
constexpr size_t PasswordCapacity = 1024;

// The key's password for OpenSSL, and whether OpenSSL asked for one.
struct KeyPassword {
    const std::string* Given = nullptr; // none: no password file
    bool Asked = false;
};

// Hands OpenSSL the password of the KeyPassword given as user data; none: the key cannot be
// decrypted (OpenSSL would otherwise ask on the terminal).
int GivePassword(char* out, int size, int, void* data) {
    if (!data) return 0;
    KeyPassword& password = *static_cast<KeyPassword*>(data);
    password.Asked = true;
    if (!password.Given || size <= 0) return 0;
    const std::string& given = *password.Given;
    const size_t length = given.size() < size_t(size) ? given.size() : size_t(size);
    std::memcpy(out, given.data(), length);
    return int(length);
}

// Empty when path names a readable file (a folder when folder is set), else why not.
std::string Unreadable(const std::string& path, bool folder) {
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) return std::strerror(errno);
    if (folder != S_ISDIR(status.st_mode)) return folder ? "not a folder" : "not a file";
    if (folder) return "";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::strerror(errno);
    std::fclose(file);
    return "";
}

// The first line of the file, without its line end; false with why when it cannot be read.
bool ReadPassword(const std::string& path, std::string& password, std::string& why) {
    why = Unreadable(path, false);
    if (!why.empty()) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    char line[PasswordCapacity + 1] = {};
    const size_t got = std::fread(line, 1, PasswordCapacity, file);
    std::fclose(file);
    password.assign(line, got);
    password = password.substr(0, password.find_first_of("\r\n"));
    return true;
}

} // namespace

std::string TlsErrorText() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code) return "unknown reason";
    const char* reason = ERR_reason_error_string(code);
    if (reason) return reason;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

TlsContext::~TlsContext() {
    SSL_CTX_free(Context);
}

bool TlsContext::Fail(const std::string& cause) {
    Error = cause;
    SSL_CTX_free(Context);
    Context = nullptr;
    return false;
}

bool TlsContext::Load(const TlsSettings& settings) {
    SSL_CTX_free(Context);
    Error.clear();
    Judging = settings.Verify;
    Context = SSL_CTX_new(TLS_method());
    if (!Context) return Fail("TLS cannot be set up: " + TlsErrorText());
    const bool extended = settings.Profile == TlsProfile::Extended;
    SSL_CTX_set_min_proto_version(Context, TLS1_2_VERSION);
    if (!SSL_CTX_set_cipher_list(Context, extended ? ExtendedSuites : NonDowngradingSuites) ||
        !SSL_CTX_set_ciphersuites(Context, extended ? ExtendedSuites13 : NonDowngradingSuites13))
        return Fail("TLS cipher suites cannot be set: " + TlsErrorText());
    SSL_CTX_set_dh_auto(Context, 1);
    // No renegotiation (a peer could make us do handshakes for ever), no compression.
    // A peer that closes without telling the session ends it as one that tells it: many DICOM
    // peers do.
    SSL_CTX_set_options(Context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION |
                                     SSL_OP_CIPHER_SERVER_PREFERENCE |
                                     SSL_OP_IGNORE_UNEXPECTED_EOF);
    // An idle connection gives its record buffers back; a busy one reads whatever records have
    // arrived at once.
    SSL_CTX_set_mode(Context, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_read_ahead(Context, 1);
    SSL_CTX_set_default_read_buffer_len(Context, 64 * 1024);
    SSL_CTX_set_default_passwd_cb(Context, GivePassword);
    // A client without a certificate of its own notes that a server asked for one.
    if (settings.CertificateFile.empty())
        SSL_CTX_set_client_cert_cb(Context, TlsLink::NoteCertificateAsked);
    return LoadOwn(settings) && LoadTrusted(settings);
}

bool TlsContext::LoadOwn(const TlsSettings& settings) {
    const std::string& key = settings.KeyFile;
    const std::string& certificate = settings.CertificateFile;
    if (key.empty() != certificate.empty())
        return Fail(key.empty() ? "a TLS certificate needs its key (--tls-key)"
                                : "a TLS key needs its certificate (--tls-cert)");
    std::string password;
    std::string why;
    if (!settings.KeyPasswordFile.empty() && !ReadPassword(settings.KeyPasswordFile, password, why))
        return Fail("cannot read the TLS key password file " + settings.KeyPasswordFile + ": " +
                    why);
    if (key.empty()) return true;
    why = Unreadable(certificate, false);
    if (why.empty() && SSL_CTX_use_certificate_chain_file(Context, certificate.c_str()) != 1)
        why = TlsErrorText();
    if (!why.empty()) return Fail("cannot read the TLS certificate " + certificate + ": " + why);
    why = Unreadable(key, false);
    KeyPassword asked;
    if (!settings.KeyPasswordFile.empty()) asked.Given = &password;
    SSL_CTX_set_default_passwd_cb_userdata(Context, &asked);
    bool mismatch = false;
    if (why.empty() && SSL_CTX_use_PrivateKey_file(Context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        mismatch = ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH;
        why = TlsErrorText();
        // A locked key without its password says so rather than "bad decrypt".
        if (asked.Asked && !asked.Given)
            why = "it is locked by a password (--tls-key-password-file)";
    }
    SSL_CTX_set_default_passwd_cb_userdata(Context, nullptr);
    if (!why.empty() && !mismatch) return Fail("cannot read the TLS key " + key + ": " + why);
    if (mismatch || SSL_CTX_check_private_key(Context) != 1) {
        ERR_clear_error();
        return Fail("the TLS key " + key + " does not match the certificate " + certificate);
    }
    return true;
}

bool TlsContext::LoadTrusted(const TlsSettings& settings) {
    const std::string& file = settings.TrustedFile;
    const std::string& folder = settings.TrustedFolder;
    if (file.empty() && folder.empty()) {
        if (SSL_CTX_set_default_verify_paths(Context) != 1) ERR_clear_error();
        return true;
    }
    for (const bool isFolder : {false, true}) {
        const std::string& path = isFolder ? folder : file;
        const std::string why = path.empty() ? "" : Unreadable(path, isFolder);
        if (!why.empty()) return Fail("cannot read the trusted certificates " + path + ": " + why);
    }
    if (SSL_CTX_load_verify_locations(Context, file.empty() ? nullptr : file.c_str(),
                                      folder.empty() ? nullptr : folder.c_str()) != 1)
        return Fail("cannot read the trusted certificates " + (file.empty() ? folder : file) +
                    ": " + TlsErrorText());
    return true;
}
