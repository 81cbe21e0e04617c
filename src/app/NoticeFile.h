#pragma once
// The notice file: a block of 4100 bytes whose first 32-bit word is the length of the zlib data that
// follows it; the data inflates to the notice record (812 bytes) that the host receives with the login
// completion, and the text at offset 256 of that record is what the notice line beside the notice box
// shows. A missing, short or damaged file shows a fixed text instead and leaves the record zero.
#include "postern/Types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace postern {

constexpr size_t NoticeFileBlock = 4100;
constexpr size_t NoticeDataLimit = NoticeFileBlock - 4;
constexpr size_t NoticeTextOffset = 256;
// The notice line is formatted into 128 bytes: at most 127 are shown.
constexpr size_t NoticeLineCapacity = 128;
// The file, found against the base folder (the downloaded document is another file).
constexpr const char* NoticeFileName = "postern-notice.dat";
// Shown without a notice; the record's text is shown through NoticeLineFormat.
constexpr const char* NoticeFallbackText = "Notices after login";
constexpr const char* NoticeLineFormat = "Notice: %s";

struct NoticeContent {
    bool decoded = false; // the record came from the file
    std::array<uint8_t, NoticeRecordSize> record{};
    std::string text; // what the notice line shows
};

// Decodes the first bytes of a notice file (at most NoticeFileBlock are looked at). The record's last
// byte is always zero, so its text ends inside it.
NoticeContent DecodeNotice(const uint8_t* bytes, size_t size);

// Reads the notice file found against the base folder. *found tells whether a file was there.
NoticeContent LoadNotice(bool* found = nullptr);

} // namespace postern
