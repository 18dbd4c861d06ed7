// SPDX-License-Identifier: MIT
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dicom/net/TlsContext.h"

// Keys and certificates made afresh for a test run, valid for a day, in PEM files of a
// temporary folder (removed again): a CA, a server and a client certificate signed by it, and a
// self-signed client certificate that no one trusts. EC P-256 keys, made in microseconds.
class TlsCredentials {
public:
    std::string Folder;

    TlsCredentials() {
        char folder[] = "/tmp/tls-test-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        Folder = folder;
        EVP_PKEY* caKey = NewKey();
        X509* ca = NewCertificate("test CA", caKey, nullptr, caKey);
        Write("ca", caKey, ca);
        for (const char* name : {"server", "client"}) {
            EVP_PKEY* key = NewKey();
            X509* certificate = NewCertificate(name, key, ca, caKey);
            Write(name, key, certificate);
            X509_free(certificate);
            EVP_PKEY_free(key);
        }
        EVP_PKEY* rogueKey = NewKey();
        X509* rogue = NewCertificate("rogue", rogueKey, nullptr, rogueKey);
        Write("rogue", rogueKey, rogue);
        X509_free(rogue);
        EVP_PKEY_free(rogueKey);
        X509_free(ca);
        EVP_PKEY_free(caKey);
    }
    TlsCredentials(const TlsCredentials&) = delete;
    TlsCredentials& operator=(const TlsCredentials&) = delete;
    ~TlsCredentials() {
        for (const char* name : {"ca", "server", "client", "rogue"}) {
            unlink(Path(name, ".key").c_str());
            unlink(Path(name, ".pem").c_str());
        }
        rmdir(Folder.c_str());
    }

    std::string Path(const char* name, const char* extension) const {
        return Folder + "/" + name + extension;
    }

    // The settings of a side with the key and certificate of name, trusting the CA.
    TlsSettings Settings(const char* name) const {
        TlsSettings settings;
        settings.KeyFile = Path(name, ".key");
        settings.CertificateFile = Path(name, ".pem");
        settings.TrustedFile = Path("ca", ".pem");
        return settings;
    }

private:
    static EVP_PKEY* NewKey() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        if (!key) std::abort();
        return key;
    }

    // A certificate for key under the common name, signed by issuerKey (issued by issuer, or
    // by itself when issuer is null).
    static X509* NewCertificate(const char* name, EVP_PKEY* key, X509* issuer,
                                EVP_PKEY* issuerKey) {
        static long serial = 1;
        X509* certificate = X509_new();
        if (!certificate) std::abort();
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* subject = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
        X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : subject);
        if (!issuer) {
            X509_EXTENSION* authority =
                X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
            X509_add_ext(certificate, authority, -1);
            X509_EXTENSION_free(authority);
        }
        if (!X509_sign(certificate, issuerKey, EVP_sha256())) std::abort();
        return certificate;
    }

    void Write(const char* name, EVP_PKEY* key, X509* certificate) const {
        std::FILE* keyFile = std::fopen(Path(name, ".key").c_str(), "w");
        std::FILE* certificateFile = std::fopen(Path(name, ".pem").c_str(), "w");
        if (!keyFile || !certificateFile) std::abort();
        PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr);
        PEM_write_X509(certificateFile, certificate);
        std::fclose(keyFile);
        std::fclose(certificateFile);
    }
};
