/*
 * Makes throwaway P-256 keys and X.509 certificates with OpenSSL and writes them as PEM files for
 * tests. A TestAuthority makes a self-signed CA certificate on construction, keeps its key and
 * certificate, and signs server certificates with Issue. MakeSelfSigned signs a certificate with
 * that certificate's own key. Each identity gets "<name>.pem", "<name>-key.pem" and the hex
 * SHA-256 of its public key. Serial numbers come from one counter shared by every certificate made
 * in the process, starting at 100.
 */
#include "common/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace testing_support {

namespace {

// Each call makes a new key on the P-256 curve; the caller frees it.
EVP_PKEY* NewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key)
        throw std::runtime_error("cannot make a test key");
    return key;
}

void AddExtension(X509* certificate, X509* issuer, int id, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The issuer side feeds the authority key identifier and the certificate side feeds the
    // subject key identifier; no request or CRL is involved.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value.c_str());
    if (!extension)
        throw std::runtime_error("cannot make extension " + value);
    // X509_add_ext stores its own copy, so the local extension is freed at once.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

X509* NewCertificate(const std::string& commonName, EVP_PKEY* key, long serial, int fromDays, int toDays) {
    X509* certificate = X509_new();
    // Version value 2 means X.509 v3, which the extensions require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Validity bounds are offsets from now in days, turned into seconds; fromDays -1 and toDays 30
    // give yesterday until thirty days ahead (2592000 seconds).
    X509_gmtime_adj(X509_getm_notBefore(certificate), static_cast<long>(fromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate), static_cast<long>(toDays) * 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    // Length -1 takes the length from the terminating zero; location -1 with set 0 appends the
    // entry.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return certificate;
}

void Write(const std::string& path, X509* certificate) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file || PEM_write_X509(file, certificate) != 1)
        throw std::runtime_error("cannot write " + path);
    std::fclose(file);
}

// The key is written unencrypted (no cipher, no passphrase), so tests can load it without a
// password.
void Write(const std::string& path, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file || PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("cannot write " + path);
    std::fclose(file);
}

// Digests the DER SubjectPublicKeyInfo with SHA-256; the 32 bytes become 64 lower-case hex
// characters.
std::string Pin(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(key, &der);
    unsigned char digest[32];
    unsigned int size = 0;
    EVP_Digest(der, static_cast<size_t>(length), digest, &size, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    std::string hex;
    char pair[3];
    for (unsigned i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

std::string AlternativeNames(const CertificateRequest& request) {
    std::string value;
    for (const std::string& name : request.names)
        value += (value.empty() ? "DNS:" : ",DNS:") + name;
    for (const std::string& address : request.addresses)
        value += (value.empty() ? "IP:" : ",IP:") + address;
    return value;
}

TestIdentity Finish(const std::string& folder, const std::string& name, X509* certificate, EVP_PKEY* key) {
    // Folder "/tmp/x" and name "server" give "/tmp/x/server.pem" and "/tmp/x/server-key.pem".
    TestIdentity identity{folder + "/" + name + ".pem", folder + "/" + name + "-key.pem", Pin(key)};
    Write(identity.certificateFile, certificate);
    Write(identity.keyFile, key);
    return identity;
}

// Each certificate made in this process takes the next number, whichever authority or function
// makes it.
long nextSerial = 100;

} // namespace

TestAuthority::TestAuthority(const std::string& folder, const std::string& label)
    : folder_(folder), caFile_(folder + "/" + label + "-ca.pem") {
    EVP_PKEY* key = NewKey();
    X509* certificate = NewCertificate(label + " test authority", key, nextSerial++, -1, 30);
    // Issuer name equal to subject name makes the certificate self-issued.
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    // CA:TRUE and keyCertSign mark it as an authority; its subject key identifier is what issued
    // certificates refer to through keyid.
    AddExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(certificate, certificate, NID_subject_key_identifier, "hash");
    X509_sign(certificate, key, EVP_sha256());
    Write(caFile_, certificate);
    // Kept as untyped members; the destructor and Issue cast them back to OpenSSL types.
    key_ = key;
    certificate_ = certificate;
}

TestAuthority::~TestAuthority() {
    X509_free(static_cast<X509*>(certificate_));
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

TestIdentity TestAuthority::Issue(const std::string& name, const CertificateRequest& request) const {
    auto* authority = static_cast<X509*>(certificate_);
    EVP_PKEY* key = NewKey();
    X509* certificate = NewCertificate(name, key, nextSerial++, request.validFromDays, request.validToDays);
    X509_set_issuer_name(certificate, X509_get_subject_name(authority));
    AddExtension(certificate, authority, NID_basic_constraints, "critical,CA:FALSE");
    // Issued certificates are end-entity certificates for server authentication only.
    AddExtension(certificate, authority, NID_ext_key_usage, "serverAuth");
    AddExtension(certificate, authority, NID_authority_key_identifier, "keyid");
    if (std::string names = AlternativeNames(request); !names.empty())
        AddExtension(certificate, authority, NID_subject_alt_name, names);
    // Signed with the authority's key; the new key only goes into the identity's key file.
    X509_sign(certificate, static_cast<EVP_PKEY*>(key_), EVP_sha256());
    TestIdentity identity = Finish(folder_, name, certificate, key);
    // Finish has already written both PEM files, so the objects are freed here; the identity keeps
    // only the paths and the pin.
    X509_free(certificate);
    EVP_PKEY_free(key);
    return identity;
}

TestIdentity MakeSelfSigned(const std::string& folder, const std::string& name,
                            const CertificateRequest& request) {
    EVP_PKEY* key = NewKey();
    X509* certificate = NewCertificate(name, key, nextSerial++, request.validFromDays, request.validToDays);
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    // A self-signed certificate gets no constraint or usage extensions, only alternative names
    // when the request has any.
    if (std::string names = AlternativeNames(request); !names.empty())
        AddExtension(certificate, certificate, NID_subject_alt_name, names);
    X509_sign(certificate, key, EVP_sha256());
    TestIdentity identity = Finish(folder, name, certificate, key);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return identity;
}

} // namespace testing_support
