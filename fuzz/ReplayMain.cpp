// Replays a fuzz target's seed corpus (and anything scripts/fuzz kept) as ordinary tests, one test per
// input file, so that every build checks the inputs that once mattered.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

class ReplayInput : public testing::Test {
public:
    explicit ReplayInput(std::string path) : path_(std::move(path)) {}
    void TestBody() override {
        std::ifstream in(path_, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << path_;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The target asserts its own invariants (aborting on a violation); reaching here is the check.
        EXPECT_EQ(0, LLVMFuzzerTestOneInput(bytes.data(), bytes.size()));
    }

private:
    std::string path_;
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::vector<std::filesystem::path> files;
    for (const char* folder : {POSTERN_FUZZ_CORPUS, POSTERN_FUZZ_CORPUS "/../findings"}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no corpus files in %s\n", POSTERN_FUZZ_CORPUS);
        return 1;
    }
    for (const auto& file : files) {
        std::string path = file.string();
        testing::RegisterTest("Replay", file.filename().string().c_str(), nullptr, nullptr, __FILE__,
                              __LINE__, [path]() -> testing::Test* { return new ReplayInput(path); });
    }
    return RUN_ALL_TESTS();
}
