// Notice files: any bytes give either the decoded record or the fixed text with a zero record; the
// record always ends in a zero byte and the shown text is at most 127 bytes that end on a character
// boundary and hold no zero byte.
#include "app/NoticeFile.h"
#include "app/TextFields.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using postern::NoticeContent;

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NoticeContent content = postern::DecodeNotice(data, size);
    Check(content.record.back() == 0);
    Check(content.text.size() < postern::NoticeLineCapacity);
    Check(content.text.find('\0') == std::string::npos);
    Check(postern::FitToCharacters(content.text, content.text.size()) == content.text.size());
    if (!content.decoded)
        Check(std::all_of(content.record.begin(), content.record.end(), [](uint8_t b) { return b == 0; }));
    else
        Check(size >= postern::NoticeFileBlock);
    return 0;
}
