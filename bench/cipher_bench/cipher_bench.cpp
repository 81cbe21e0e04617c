// MessageCipher's body cipher and digest, side by side with libcrypto used directly: the EVP anchor
// (cipher fetched once, key schedule set once, only the IV reset per message), the classic
// AES_cfb128_encrypt path (key expanded per message, as the cipher's algorithm was first written),
// and MD5().
#define OPENSSL_SUPPRESS_DEPRECATED
#include "BenchReport.h"
#include "support/MessageCipher.h"

#include <benchmark/benchmark.h>
#include <openssl/aes.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using postern::GetCipherSettings;
using postern::MessageCipher;

constexpr int Sizes[] = {16, 64, 256, 1024, 4096};

std::vector<uint8_t> Body(size_t size) {
    std::vector<uint8_t> body(size);
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<uint8_t>(i * 31 + 7);
    return body;
}

void Ours(benchmark::State& state, bool encrypt) {
    auto body = Body(static_cast<size_t>(state.range(0)));
    MessageCipher cipher;
    const uint8_t* iv = GetCipherSettings().fixedIv;
    for (auto _ : state) {
        if (encrypt)
            cipher.EncryptStream(body.data(), body.data(), body.size(), iv, 0);
        else
            cipher.DecryptStream(body.data(), body.data(), body.size(), iv, 0);
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void EvpAnchor(benchmark::State& state, bool encrypt) {
    auto body = Body(static_cast<size_t>(state.range(0)));
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CFB", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex2(ctx, cipher, GetCipherSettings().defaultKey, nullptr, encrypt ? 1 : 0, nullptr);
    const uint8_t* iv = GetCipherSettings().fixedIv;
    for (auto _ : state) {
        int written = 0;
        EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv, encrypt ? 1 : 0, nullptr);
        EVP_CipherUpdate(ctx, body.data(), &written, body.data(), static_cast<int>(body.size()));
        benchmark::DoNotOptimize(body.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Legacy(benchmark::State& state, bool encrypt) {
    auto body = Body(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        AES_KEY key;
        uint8_t iv[16];
        int num = 0;
        AES_set_encrypt_key(GetCipherSettings().defaultKey, 256, &key);
        std::memcpy(iv, GetCipherSettings().fixedIv, sizeof iv);
        AES_cfb128_encrypt(body.data(), body.data(), body.size(), &key, iv, &num, encrypt ? AES_ENCRYPT : AES_DECRYPT);
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Digest(benchmark::State& state) {
    auto body = Body(static_cast<size_t>(state.range(0)));
    uint8_t out[16];
    for (auto _ : state) {
        MessageCipher::Digest(body.data(), body.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Md5Anchor(benchmark::State& state) {
    auto body = Body(static_cast<size_t>(state.range(0)));
    uint8_t out[16];
    for (auto _ : state) {
        MD5(body.data(), body.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Keeps each run's time per iteration, by name, for the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The median of the repetitions: a loaded machine slows single runs at random.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times[run.run_name.str()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    for (int size : Sizes) {
        std::string s = "/" + std::to_string(size);
        benchmark::RegisterBenchmark("encrypt_ours", Ours, true)->Arg(size);
        benchmark::RegisterBenchmark("encrypt_evp", EvpAnchor, true)->Arg(size);
        benchmark::RegisterBenchmark("encrypt_legacy", Legacy, true)->Arg(size);
        benchmark::RegisterBenchmark("decrypt_ours", Ours, false)->Arg(size);
        benchmark::RegisterBenchmark("decrypt_evp", EvpAnchor, false)->Arg(size);
        benchmark::RegisterBenchmark("decrypt_legacy", Legacy, false)->Arg(size);
        benchmark::RegisterBenchmark("digest_ours", Digest)->Arg(size);
        benchmark::RegisterBenchmark("digest_md5", Md5Anchor)->Arg(size);
    }
    // Repetitions by default (a later flag on the command line overrides them).
    std::vector<char*> arguments(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5", aggregates = "--benchmark_report_aggregates_only=true";
    arguments.insert(arguments.begin() + 1, {repetitions.data(), aggregates.data()});
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    for (int size : Sizes) {
        std::string s = "/" + std::to_string(size);
        for (const char* direction : {"encrypt", "decrypt"}) {
            std::string ours = std::string(direction) + "_ours" + s;
            // Throughput ratio: the anchor's time over ours.
            if (t.count(ours) && t.count(std::string(direction) + "_evp" + s))
                bench::AddGoal(std::string(direction) + "_" + std::to_string(size) + "_vs_evp",
                               t[std::string(direction) + "_evp" + s] / t[ours], ">=", 0.9);
            if (size >= 256 && t.count(ours) && t.count(std::string(direction) + "_legacy" + s))
                bench::AddGoal(std::string(direction) + "_" + std::to_string(size) + "_vs_legacy",
                               t[std::string(direction) + "_legacy" + s] / t[ours], ">=", 3.5);
        }
        if (t.count("digest_ours" + s) && t.count("digest_md5" + s))
            bench::AddGoal("digest_" + std::to_string(size) + "_vs_md5", t["digest_md5" + s] / t["digest_ours" + s],
                           ">=", 0.95);
    }
    bench::PrintGoals();
    benchmark::Shutdown();
    return 0;
}
