#pragma once
// Certificates made at run time for the TLS tests: an authority of the test's own, server
// certificates it signs (names, addresses and dates as a case needs), and self-signed ones. Keys are
// P-256 and live only in the test's temporary folder.
#include <string>
#include <vector>

namespace testing_support {

struct CertificateRequest {
    std::vector<std::string> names;     // DNS names
    std::vector<std::string> addresses; // IP addresses
    int validFromDays = -1;             // relative to now
    int validToDays = 30;
};

struct TestIdentity {
    std::string certificateFile; // PEM, the certificate alone
    std::string keyFile;         // PEM, unencrypted
    std::string pin;             // SHA-256 of the public key, 64 lowercase hexadecimal digits
};

class TestAuthority {
public:
    // Writes the authority's certificate to folder/<label>-ca.pem.
    TestAuthority(const std::string& folder, const std::string& label = "test");
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    const std::string& CertificateFile() const { return caFile_; }
    // A server certificate signed by this authority, written as folder/<name>.pem and -key.pem.
    TestIdentity Issue(const std::string& name, const CertificateRequest& request) const;

private:
    std::string folder_;
    std::string caFile_;
    void* key_ = nullptr;         // EVP_PKEY
    void* certificate_ = nullptr; // X509
};

// A certificate signed by its own key.
TestIdentity MakeSelfSigned(const std::string& folder, const std::string& name,
                            const CertificateRequest& request);

} // namespace testing_support
