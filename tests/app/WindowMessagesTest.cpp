/*
 * Checks the exact bytes of the login report and notice answer frames. Each has a 4-byte header
 * holding the body length and the type as little-endian 16-bit values. Little-endian 32-bit
 * integers follow, then strings sent as one length byte plus their bytes. Each test also pushes
 * its string to the largest size its source holds.
 */
#include "app/WindowMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace postern;

namespace {

// Only the first length bytes count, so leftovers in the buffer from an earlier, longer frame do
// not show.
std::vector<uint8_t> Bytes(const SessionFrame& frame) {
    return std::vector<uint8_t>(frame.bytes, frame.bytes + frame.length);
}

} // namespace

TEST(WindowMessages, TheLoginReportIsLaidOutByTheStreamRules) {
    LoginResultRecord reply{};
    std::memcpy(reply.text12, "alice", 5);
    for (uint8_t i = 0; i < 16; ++i)
        reply.ticket[i] = static_cast<uint8_t>(0xA0 + i);
    std::memcpy(reply.text63, "not sent", 8);

    SessionFrame frame;
    ASSERT_TRUE(BuildLoginReport(frame, 0x01020304, reply));
    std::vector<uint8_t> expected = {
        37,   0,    0x79, 0x27,                               // length 37, type 10105
        4,    3,    2,    1,                                  // account tag
        0,    0,    0,    0,    0,    0,    0,    0,          // 0, 0
        5,    'a',  'l',  'i',  'c',  'e',                    // the reply's account name
        0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, // the ticket
        0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,             //
        2,    'L',  'W',                                      // the window's tag
    };
    EXPECT_EQ(expected, Bytes(frame));

    std::memset(reply.text12, 'n', 50); // the longest name the reply can hold goes out whole
    ASSERT_TRUE(BuildLoginReport(frame, -1, reply));
    // The name grows from 5 to 50 bytes, adding 45 to the body. Byte 16 is its length prefix,
    // after the header, the tag and eight zeros.
    EXPECT_EQ(4u + 37u + 45u, frame.length);
    EXPECT_EQ(50, frame.bytes[4 + 12]);
    EXPECT_EQ(0xFF, frame.bytes[4]);
}

TEST(WindowMessages, TheNoticeAnswerEndsAtItsFirstZeroByte) {
    uint8_t answer[NoticeAnswerSize] = {'y', 'e', 's', 0, 'x'};
    SessionFrame frame;
    ASSERT_TRUE(BuildNoticeAnswer(frame, 7, 0x0A0B0C0D, answer));
    std::vector<uint8_t> expected = {12, 0, 0x78, 0x27, 7, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 3, 'y', 'e', 's'};
    EXPECT_EQ(expected, Bytes(frame));

    std::memset(answer, 'k', sizeof answer); // no zero byte: all 24 bytes
    ASSERT_TRUE(BuildNoticeAnswer(frame, 0, 0, answer));
    ASSERT_EQ(4u + 8u + 1u + 24u, frame.length);
    EXPECT_EQ(24, frame.bytes[12]);
    EXPECT_EQ('k', frame.bytes[frame.length - 1]);
}
