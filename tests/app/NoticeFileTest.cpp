/*
 * Checks the decoding of notice files and the lookup of the file in the base folder. A notice file
 * is a block of NoticeFileBlock bytes: a little-endian 32-bit length word, that many bytes of zlib
 * data, and zero padding. The data inflates to a NoticeRecordSize-byte record with its text at
 * NoticeTextOffset. DecodeNotice turns the bytes into a NoticeContent with a decoded flag, the
 * display line and the record. LoadNotice reads the file from the base folder and also reports
 * whether the file was found. Compress, Block and RecordWithText build valid inputs, and Block can
 * also write a false length word to make damaged ones.
 */
#include "app/NoticeFile.h"

#include "common/TempDir.h"
#include "res/Paths.h"
#include "support/LittleEndian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <zlib.h>

using namespace postern;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The line shown whenever a notice can't be decoded.
const std::string Fallback = "Notices after login";
const std::string Wide = "\xC4\xE3"; // one character of two bytes in code page 936
const std::string Prefix = "Notice: ";

// Sizes the buffer with compressBound for the worst case, then trims it to the length compress
// reports.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& plain) {
    uLongf size = compressBound(plain.size());
    std::vector<uint8_t> out(size);
    EXPECT_EQ(Z_OK, compress(out.data(), &size, plain.data(), plain.size()));
    out.resize(size);
    return out;
}

// A notice block: the length word, the data, zeros up to the block's size (or beyond).
std::vector<uint8_t> Block(const std::vector<uint8_t>& data, size_t total = NoticeFileBlock,
                           std::optional<uint32_t> lengthWord = std::nullopt) {
    // The block is at least total bytes long and grows to fit when the data needs more. This lets
    // the damaged-file cases write a length word that disagrees with the data.
    std::vector<uint8_t> block(std::max(total, data.size() + 4));
    WriteLe32(block.data(), lengthWord.value_or(static_cast<uint32_t>(data.size())));
    std::copy(data.begin(), data.end(), block.begin() + 4);
    return block;
}

std::vector<uint8_t> RecordWithText(const std::string& text, size_t recordSize = NoticeRecordSize) {
    std::vector<uint8_t> record(recordSize, 0);
    // A nonzero first byte, so the comparison of whole records also covers a byte outside the
    // text.
    record[0] = 0x42;
    // The caller must keep the text inside the record; nothing here bounds the copy.
    std::copy(text.begin(), text.end(), record.begin() + NoticeTextOffset);
    return record;
}

} // namespace

TEST(NoticeFile, DecodesTheRecordAndItsText) {
    std::vector<uint8_t> plain = RecordWithText("Server maintenance at noon");
    std::vector<uint8_t> block = Block(Compress(plain));
    NoticeContent content = DecodeNotice(block.data(), block.size());
    EXPECT_TRUE(content.decoded);
    EXPECT_EQ("Notice: Server maintenance at noon", content.text);
    // The decoded record must match the inflated bytes one for one, not just in its text.
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), content.record.begin()));

    // A text that fills the record to its end is ended inside it; the line is cut to 127 bytes.
    std::string longText(NoticeRecordSize - NoticeTextOffset, 'L');
    block = Block(Compress(RecordWithText(longText)));
    content = DecodeNotice(block.data(), block.size());
    EXPECT_TRUE(content.decoded);
    // The decoded record must end in a zero byte even though the text fills the record up to that
    // point.
    EXPECT_EQ(0, content.record.back());
    // The whole line, prefix included, is cut to 127 bytes, which leaves room for 127 - 8 = 119
    // 'L' characters.
    EXPECT_EQ(Prefix + std::string(127 - Prefix.size(), 'L'), content.text);

    // The 127-byte cut does not split a character.
    const std::string before(126 - Prefix.size(), 'a');
    block = Block(Compress(RecordWithText(before + Wide + "tail")));
    EXPECT_EQ(Prefix + before, DecodeNotice(block.data(), block.size()).text);
    // The record's text is only ever an argument of the line's format.
    block = Block(Compress(RecordWithText("100% %s%n")));
    EXPECT_EQ("Notice: 100% %s%n", DecodeNotice(block.data(), block.size()).text);
}

TEST(NoticeFile, ADamagedOrShortFileShowsTheFixedTextWithAnEmptyRecord) {
    std::vector<uint8_t> good = Compress(RecordWithText("news"));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Each case has to fail in the same way: decoded false, the fallback line and a record of all
    // zeros.
    const Case cases[] = {
        {"empty", {}},
        {"one byte short", Block(good, NoticeFileBlock - 1)},
        {"length word beyond the block", Block(good, NoticeFileBlock, NoticeDataLimit + 1)},
        {"length word of the whole file", Block(good, NoticeFileBlock + 500, NoticeFileBlock + 400)},
        {"length word 0", Block(good, NoticeFileBlock, 0)},
        {"data cut short", Block(good, NoticeFileBlock, static_cast<uint32_t>(good.size() / 2))},
        {"not zlib", Block(std::vector<uint8_t>(300, 0x77))},
        {"inflates to more than the record", Block(Compress(RecordWithText("x", NoticeRecordSize + 1)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoticeContent content = DecodeNotice(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(content.decoded);
        EXPECT_EQ(Fallback, content.text);
        // On every failure the whole record comes back zeroed.
        EXPECT_TRUE(
            std::all_of(content.record.begin(), content.record.end(), [](uint8_t b) { return b == 0; }));
    }
}

// Checks that LoadNotice looks the file up in the base folder and reports, through its out
// parameter, whether the file exists.
TEST(NoticeFile, IsFoundAgainstTheBaseFolder) {
    TempDir dir;
    ASSERT_TRUE(SetBaseDirectory((dir.Path() + "/").c_str()));
    // Starts as true so the test can show that LoadNotice sets it to false when no file is there.
    bool found = true;
    NoticeContent content = LoadNotice(&found);
    EXPECT_FALSE(found);
    EXPECT_EQ(Fallback, content.text);

    // Bytes past the first block are ignored, so a file 100 bytes longer still decodes.
    std::vector<uint8_t> block = Block(Compress(RecordWithText("From the file")), NoticeFileBlock + 100);
    WriteFile(dir / "postern-notice.dat", std::string(block.begin(), block.end()));
    content = LoadNotice(&found);
    EXPECT_TRUE(found);
    EXPECT_TRUE(content.decoded);
    EXPECT_EQ("Notice: From the file", content.text);

    // A file cut to its first 4000 bytes counts as found, but it is not decoded and shows the
    // fallback line.
    WriteFile(dir / "postern-notice.dat", std::string(block.begin(), block.begin() + 4000));
    content = LoadNotice(&found);
    EXPECT_TRUE(found);
    EXPECT_FALSE(content.decoded);
    EXPECT_EQ(Fallback, content.text);
    SetBaseDirectory(nullptr);
}
