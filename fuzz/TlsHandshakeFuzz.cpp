// SPDX-License-Identifier: MIT
// The accepting side of a TLS connection, fed arbitrary bytes from its peer through a socket
// pair: the ClientHello (and whatever follows it) that PDU_Service::AdoptSocket's handshake
// reads before any A-ASSOCIATE-RQ. The server's key and certificate are made at start-up (an
// EC key, a self-signed certificate valid for a day), so nothing that expires is kept.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dicom/net/PDU_Service.h"
#include "dicom/net/TlsContext.h"
#include "fuzz/FuzzSupport.h"

namespace {

TlsContext Context;

// Writes a fresh key and a self-signed certificate for it into files of their own.
void MakeCredentials(const std::string& keyPath, const std::string& certificatePath) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (!key || !certificate) std::abort();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("fuzz"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    if (!X509_sign(certificate, key, EVP_sha256())) std::abort();
    std::FILE* keyFile = std::fopen(keyPath.c_str(), "w");
    std::FILE* certificateFile = std::fopen(certificatePath.c_str(), "w");
    if (!keyFile || !certificateFile) std::abort();
    PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_X509(certificateFile, certificate);
    std::fclose(keyFile);
    std::fclose(certificateFile);
    X509_free(certificate);
    EVP_PKEY_free(key);
}

void Deliver(int peer, const uint8_t* data, size_t size) {
    fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = send(peer, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    shutdown(peer, SHUT_WR);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzing();
    char folder[] = "/tmp/tls-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    TlsSettings settings;
    settings.KeyFile = std::string(folder) + "/key.pem";
    settings.CertificateFile = std::string(folder) + "/certificate.pem";
    settings.TrustedFile = settings.CertificateFile;
    MakeCredentials(settings.KeyFile, settings.CertificateFile);
    settings.Verify = TlsVerify::IfPresent;
    if (!Context.Load(settings)) std::abort();
    unlink(settings.KeyFile.c_str());
    unlink(settings.CertificateFile.c_str());
    rmdir(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
    Deliver(ends[1], data, size);
    {
        PDU_Service service;
        service.Connection.ReadTimeout = 1;
        service.Connection.Tls = &Context;
        service.AdoptSocket(ends[0]);
    }
    close(ends[1]);
    return 0;
}
