// The library's dynamic symbol table against the names the public headers declare for export.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string Output(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// Every function a public header marks with POSTERN_EXPORT.
std::set<std::string> DocumentedNames() {
    std::set<std::string> names;
    // A declaration starts its line with the macro; the macro's own definition does not.
    const std::regex declaration(R"((?:^|\n)[ \t]*POSTERN_EXPORT\s+[^;(]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*\()");
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(POSTERN_SOURCE_DIR) + "/include/postern")) {
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        std::string content = text.str();
        for (std::sregex_iterator it(content.begin(), content.end(), declaration), end; it != end; ++it)
            names.insert((*it)[1]);
    }
    return names;
}

} // namespace

TEST(ExportList, TheLibraryExportsExactlyTheDocumentedFunctions) {
    std::set<std::string> documented = DocumentedNames();
    for (const char* name : {"StartLibrary", "StopLibrary", "CreateLoginController", "SetHostSink",
                             "WriteHostLog", "SetHostFlag"})
        EXPECT_EQ(1u, documented.count(name)) << name;

    std::string table = Output("nm -D --defined-only '" POSTERN_LIBRARY_FILE "'");
    ASSERT_FALSE(table.empty()) << "nm gave nothing for " POSTERN_LIBRARY_FILE;
    std::set<std::string> exported;
    std::istringstream lines(table);
    std::string address, type, name;
    while (lines >> address >> type >> name)
        exported.insert(name);
    EXPECT_EQ(documented, exported);
}

TEST(ExportList, TheLibraryIsVersioned) {
    std::string dynamic = Output("readelf -d '" POSTERN_LIBRARY_FILE "'");
    EXPECT_NE(std::string::npos, dynamic.find("Library soname: [libpostern.so.1]")) << dynamic;
    EXPECT_EQ("libpostern.so.1", std::filesystem::path(POSTERN_LIBRARY_FILE).filename());
    EXPECT_EQ("libpostern.so.1",
              std::filesystem::read_symlink(std::filesystem::path(POSTERN_LIBRARY_FILE).parent_path() /
                                            "libpostern.so"));
}

// A host that loads the library as lib/libpostern.so.1 and moves to another folder before starting
// it: the library's code comes from where it was loaded, never from a look-alike tree in the new
// current folder.
TEST(LibraryFolder, IsFixedWhenTheLibraryLoads) {
    namespace fs = std::filesystem;
    fs::path real = fs::path(POSTERN_LIBRARY_FILE).parent_path();
    fs::path planted = fs::temp_directory_path() / ("postern-moved-" + std::to_string(getpid()));
    fs::create_directories(planted / "lib" / "plugins");
    fs::copy_file(POSTERN_LIBRARY_FILE, planted / "lib" / "libpostern.so.1");
    fs::copy_file(POSTERN_TRANSPORT_FILE, planted / "lib" / "libpostern-transport.so");
    std::string output = Output("POSTERN_PLATFORM=headless '" POSTERN_TEST_MODULES "/test-relative-host' '" +
                                real.parent_path().string() + "' '" + planted.string() + "' 2>&1");
    fs::remove_all(planted);

    EXPECT_NE(std::string::npos, output.find("started 1")) << output;
    EXPECT_EQ(std::string::npos, output.find("mapped " + planted.string())) << output;
    EXPECT_NE(std::string::npos, output.find("mapped " + fs::canonical(POSTERN_TRANSPORT_FILE).string()))
        << output;
}
