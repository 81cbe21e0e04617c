// The clipboard without a display of its own: open, set, read and close, one thread at a time.
#include "platform/window/Clipboard.h"

#include <gtest/gtest.h>

#include <thread>

using namespace postern::platform;

namespace {

// The order of steps matters. Every call fails before the first open. A second open from the same
// thread succeeds, but another thread cannot open while this one holds the clipboard. Once it is
// closed, a fresh thread opens it and reads what was set.
TEST(Clipboard, TextIsKeptBetweenOpeningsAndOneThreadHoldsItAtATime) {
    std::string text;
    EXPECT_FALSE(SetClipboardData(CF_TEXT, "closed")) << "only while open";
    EXPECT_FALSE(GetClipboardData(CF_TEXT, &text));
    EXPECT_FALSE(CloseClipboard());

    ASSERT_TRUE(OpenClipboard(WindowHandle::None));
    EXPECT_TRUE(OpenClipboard(WindowHandle::None)) << "the same thread may open it again";
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_FALSE(GetClipboardData(CF_TEXT, &text)) << "empty";
    // The length of 25 carries the embedded NUL and "hidden" into the call, yet reading back stops
    // at the NUL.
    EXPECT_TRUE(SetClipboardData(CF_TEXT, std::string_view("line one\nline two\0hidden", 25)));
    // Only CF_TEXT is accepted; format 2 is refused for both setting and getting.
    EXPECT_FALSE(SetClipboardData(2, "bitmap"));
    EXPECT_FALSE(GetClipboardData(2, &text));
    bool otherOpened = true;
    std::thread([&] { otherOpened = OpenClipboard(WindowHandle::None); }).join();
    EXPECT_FALSE(otherOpened);
    EXPECT_TRUE(CloseClipboard());

    std::thread([&] {
        ASSERT_TRUE(OpenClipboard(WindowHandle::None));
        EXPECT_TRUE(GetClipboardData(CF_TEXT, &text));
        EXPECT_TRUE(CloseClipboard());
    }).join();
    EXPECT_EQ("line one\nline two", text) << "cut at the terminator";
    // An owner handle other than WindowHandle::None is refused.
    EXPECT_FALSE(OpenClipboard(static_cast<WindowHandle>(uintptr_t{0x1234567890}))) << "a foreign owner";
}

} // namespace
