// MessageCipher's body cipher and digest, side by side with libcrypto used directly: the EVP anchor
// (cipher fetched once, key schedule set once, only the IV reset per message), the classic
// AES_cfb128_encrypt path (key expanded per message, as the cipher's algorithm was first written),
// and MD5(). Each pair alternates batch by batch through the shared helper.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "BenchReport.h"
#include "BenchTiming.h"
#include "support/MessageCipher.h"

#include <openssl/aes.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using postern::GetCipherSettings;
using postern::MessageCipher;

constexpr int Sizes[] = {16, 64, 256, 1024, 4096};

// A call lasts well under a microsecond at the small sizes: short batches, many of them, so that the
// best batch is one the scheduler left alone even on a busy machine. Both sides run on this thread:
// its CPU time is the measure.
std::pair<double, double> Compare(const std::function<void()>& ours, const std::function<void()>& theirs) {
    const bool quick = std::getenv("POSTERN_BENCH_QUICK") != nullptr;
    return bench::Compare(ours, theirs, quick ? 0.005 : 0.02, quick ? 7 : 31, bench::TimeBase::ThreadCpu);
}

std::vector<uint8_t> Body(size_t size) {
    std::vector<uint8_t> body(size);
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<uint8_t>(i * 31 + 7);
    return body;
}

// libcrypto's EVP interface as a careful caller uses it: fetched and keyed once.
class EvpAnchor {
public:
    explicit EvpAnchor(bool encrypt) : encrypt_(encrypt) {
        EVP_CipherInit_ex2(ctx_, cipher_, GetCipherSettings().defaultKey, nullptr, encrypt ? 1 : 0, nullptr);
    }
    ~EvpAnchor() {
        EVP_CIPHER_CTX_free(ctx_);
        EVP_CIPHER_free(cipher_);
    }
    EvpAnchor(const EvpAnchor&) = delete;
    EvpAnchor& operator=(const EvpAnchor&) = delete;
    void Run(std::vector<uint8_t>& body) {
        int written = 0;
        EVP_CipherInit_ex2(ctx_, nullptr, nullptr, GetCipherSettings().fixedIv, encrypt_ ? 1 : 0, nullptr);
        EVP_CipherUpdate(ctx_, body.data(), &written, body.data(), static_cast<int>(body.size()));
    }

private:
    bool encrypt_;
    EVP_CIPHER* cipher_ = EVP_CIPHER_fetch(nullptr, "AES-256-CFB", nullptr);
    EVP_CIPHER_CTX* ctx_ = EVP_CIPHER_CTX_new();
};

void Legacy(std::vector<uint8_t>& body, bool encrypt) {
    AES_KEY key;
    uint8_t iv[16];
    int num = 0;
    AES_set_encrypt_key(GetCipherSettings().defaultKey, 256, &key);
    std::memcpy(iv, GetCipherSettings().fixedIv, sizeof iv);
    AES_cfb128_encrypt(body.data(), body.data(), body.size(), &key, iv, &num,
                       encrypt ? AES_ENCRYPT : AES_DECRYPT);
}

// The anchor's time over ours: above 1 when ours is faster.
double Report(const std::string& what, int size, const char* anchor, std::pair<double, double> times) {
    auto [ours, theirs] = times;
    std::printf("%-8s %5d bytes   ours %8.1f ns   %-7s %8.1f ns   %7.1f MB/s   ratio %.3f\n", what.c_str(),
                size, ours * 1e9, anchor, theirs * 1e9, size / ours / 1e6, theirs / ours);
    return theirs / ours;
}

} // namespace

int main() {
    for (int size : Sizes) {
        const std::string s = std::to_string(size);
        for (bool encrypt : {true, false}) {
            const std::string direction = encrypt ? "encrypt" : "decrypt";
            auto oursBody = Body(static_cast<size_t>(size)), theirBody = oursBody;
            MessageCipher cipher;
            const uint8_t* iv = GetCipherSettings().fixedIv;
            auto ours = [&] {
                if (encrypt)
                    cipher.EncryptStream(oursBody.data(), oursBody.data(), oursBody.size(), iv, 0);
                else
                    cipher.DecryptStream(oursBody.data(), oursBody.data(), oursBody.size(), iv, 0);
            };
            EvpAnchor evp(encrypt);
            bench::AddGoal(direction + "_" + s + "_vs_evp",
                           Report(direction, size, "evp", Compare(ours, [&] { evp.Run(theirBody); })),
                           ">=", 0.9);
            if (size >= 256)
                bench::AddGoal(
                    direction + "_" + s + "_vs_legacy",
                    Report(direction, size, "legacy", Compare(ours, [&] { Legacy(theirBody, encrypt); })),
                    ">=", 3.5);
        }
        auto body = Body(static_cast<size_t>(size));
        uint8_t oursOut[16], theirOut[16];
        auto times = Compare([&] { MessageCipher::Digest(body.data(), body.size(), oursOut); },
                             [&] { MD5(body.data(), body.size(), theirOut); });
        if (std::memcmp(oursOut, theirOut, sizeof oursOut) != 0) {
            std::fprintf(stderr, "cipher_bench: the digests differ\n");
            return 1;
        }
        bench::AddGoal("digest_" + s + "_vs_md5", Report("digest", size, "MD5()", times), ">=", 0.95);
    }
    bench::PrintGoals();
    return 0;
}
