#pragma once
// One JSON object per line, for tools whose output a script reads. Texts of the library are in its
// code page; the writer converts them to UTF-8 with the converter it is given (the tools link the code
// page layer or ask the loaded library), so that a reader sees the characters, not escaped bytes.
// Keys keep the order they were added in.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace postern::tools {

using JsonObject = nlohmann::ordered_json;
// Code page bytes to UTF-8.
using TextToUtf8 = std::function<std::string(std::string_view)>;

class JsonLines {
public:
    JsonLines(std::FILE* out, TextToUtf8 toUtf8);

    // A text of the library as a JSON string.
    JsonObject Text(std::string_view codePageText) const;
    JsonObject Text(const char* codePageText) const;
    // Writes the object on one line and flushes, so that a reader waiting for it sees it at once.
    // Any thread may call it; lines never interleave.
    void Write(const JsonObject& object);

private:
    std::FILE* out_;
    TextToUtf8 toUtf8_;
    std::mutex lock_;
};

} // namespace postern::tools
