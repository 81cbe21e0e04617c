#include "JsonLines.h"

namespace postern::tools {

JsonLines::JsonLines(std::FILE* out, TextToUtf8 toUtf8) : out_(out), toUtf8_(std::move(toUtf8)) {}

JsonObject JsonLines::Text(std::string_view codePageText) const {
    return JsonObject(toUtf8_(codePageText));
}

JsonObject JsonLines::Text(const char* codePageText) const {
    return Text(std::string_view(codePageText != nullptr ? codePageText : ""));
}

void JsonLines::Write(const JsonObject& object) {
    // A converter that let an invalid sequence through must not end the tool: such bytes become
    // U+FFFD instead of an exception.
    std::string line = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::lock_guard hold(lock_);
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

} // namespace postern::tools
