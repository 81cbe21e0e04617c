#pragma once
// Points OPENSSL_CONF at a configuration that activates only libcrypto's base provider, which offers
// neither AES nor MD5, for the processes started while it lives (a death test's child re-runs the
// test from the start and reads the configuration on its first use of libcrypto). The previous value
// comes back on destruction.
#include "common/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace testing_support {

class OpenSslBaseOnly {
public:
    OpenSslBaseOnly() {
        if (const char* old = std::getenv("OPENSSL_CONF"))
            previous_ = old;
        std::ofstream(dir_ / "base-only.cnf") << "openssl_conf = openssl_init\n"
                                                 "[openssl_init]\nproviders = provider_sect\n"
                                                 "[provider_sect]\nbase = base_sect\n"
                                                 "[base_sect]\nactivate = 1\n";
        setenv("OPENSSL_CONF", (dir_ / "base-only.cnf").c_str(), 1);
    }
    ~OpenSslBaseOnly() {
        if (previous_)
            setenv("OPENSSL_CONF", previous_->c_str(), 1);
        else
            unsetenv("OPENSSL_CONF");
    }
    OpenSslBaseOnly(const OpenSslBaseOnly&) = delete;
    OpenSslBaseOnly& operator=(const OpenSslBaseOnly&) = delete;

private:
    TempDir dir_;
    std::optional<std::string> previous_;
};

} // namespace testing_support
