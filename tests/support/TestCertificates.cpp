/*
 * Builds a small certificate chain with OpenSSL and writes it as PEM files. The constructor makes
 * a self-signed CA first, because the server certificate needs the CA's name, key identifier and
 * private key. Both go through NewCert, which fills in the fields, adds the extensions and signs.
 * Check turns the failures it is given into exceptions, and the unique_ptr aliases free the
 * OpenSSL objects when one is thrown.
 */
#include "tests/support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace qov::test {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void Check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

Key NewKey() {
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context names the issuer and the subject, which "hash" and "keyid" need to work out
    // their identifiers from the certificates. For a self-signed certificate both are the same
    // object.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so the original is still owned here and must be freed.
    X509_EXTENSION_free(ext);
}

// `issuer` null: self-signed.
Cert NewCert(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey,
             bool ca) {
    Cert cert(X509_new());
    Check(cert != nullptr, "certificate");
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour in the past tolerates small clock differences; the end is 24 hours from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (ca) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        // Copies the signer's subject key identifier, so the CA certificate must already carry its
        // own.
        AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    // X509_sign returns the signature's size, or 0 on failure.
    Check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signature");
    return cert;
}

void WriteCert(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr, "open certificate file");
    const bool ok = PEM_write_X509(f, cert) == 1;
    // Closes the file before the check, so a failed write does not leak the handle when Check
    // throws.
    std::fclose(f);
    Check(ok, "write certificate");
}

void WriteKey(const std::string& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr, "open key file");
    // No cipher and no passphrase: the key is stored unencrypted and can be loaded without a
    // prompt.
    const bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    Check(ok, "write key");
}

}  // namespace

TestCertificates::TestCertificates() {
    Key caKey = NewKey();
    Cert ca = NewCert(caKey.get(), "qov test CA", 1, nullptr, nullptr, true);
    Key serverKey = NewKey();
    Cert server = NewCert(serverKey.get(), "127.0.0.1", 2, ca.get(), caKey.get(), false);
    caFile_ = dir_.At("ca.pem");
    certFile_ = dir_.At("server.pem");
    keyFile_ = dir_.At("server.key");
    WriteCert(caFile_, ca.get());
    WriteCert(certFile_, server.get());
    WriteKey(keyFile_, serverKey.get());
}

}  // namespace qov::test
