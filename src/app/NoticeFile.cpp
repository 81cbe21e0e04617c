/*
 * Turns the notice file's first block into a NoticeContent. LoadNotice reads exactly
 * NoticeFileBlock bytes and hands them to DecodeNotice, which checks the length word, inflates the
 * zlib data into the fixed-size record and formats the record's text into the notice line. Every
 * failure along the way returns Fallback: the fixed text, a zero record and decoded false.
 */
#include "app/NoticeFile.h"

#include "app/StatusText.h"
#include "app/TextFields.h"
#include "res/Paths.h"
#include "support/FileStream.h"
#include "support/LittleEndian.h"
#include "support/Logger.h"

#include <zlib.h>

namespace postern {

namespace {

NoticeContent Fallback() {
    NoticeContent content;
    content.text = NoticeFallbackText;
    return content;
}

} // namespace

NoticeContent DecodeNotice(const uint8_t* bytes, size_t size) {
    if (size < NoticeFileBlock)
        return Fallback();
    uint32_t length = ReadLe32(bytes);
    // The length word may not exceed the bytes that follow it, at most 4096, so the data read from
    // bytes + 4 stays inside the 4100-byte block.
    if (length == 0 || length > NoticeDataLimit) {
        LogMessage(Trace, "notice: data length %u does not fit the block", length);
        return Fallback();
    }
    NoticeContent content;
    uLongf inflated = content.record.size();
    // inflated starts as the record's size, so data that would inflate past the record makes
    // uncompress fail, and the fallback is used.
    int result = uncompress(content.record.data(), &inflated, bytes + 4, length);
    if (result != Z_OK) {
        LogMessage(Trace, "notice: the data does not inflate (%d)", result);
        return Fallback();
    }
    content.record.back() = 0;
    content.decoded = true;
    const char* text = reinterpret_cast<const char*>(content.record.data()) + NoticeTextOffset;
    std::string shown = FormatBounded(NoticeLineCapacity, NoticeLineFormat, text);
    content.text = shown;
    return content;
}

NoticeContent LoadNotice(bool* found) {
    std::string path = ResolveAgainstBase(NoticeFileName);
    std::unique_ptr<FileStream> stream = OpenFileStream(path.c_str(), FileStreamFlags::AccessRead);
    if (found)
        *found = stream != nullptr;
    if (!stream)
        return Fallback();
    if (stream->Length() < static_cast<int64_t>(NoticeFileBlock))
        return Fallback();
    std::array<uint8_t, NoticeFileBlock> block{};
    uint32_t read = stream->Read(block.data(), static_cast<uint32_t>(block.size()));
    if (read != block.size())
        return Fallback();
    return DecodeNotice(block.data(), block.size());
}

} // namespace postern
