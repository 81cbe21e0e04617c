// The login window on the X display (the GTK backend on a virtual X server): what its frames hand the
// display. Without a display the case is skipped.
#include "app/IdleFrameCheck.h"
#include "app/LibraryFixture.h"
#include "webview/VirtualDisplay.h"

#include <gtest/gtest.h>

namespace postern::testing {
namespace {

class LoginWindowGtkTest : public LibraryTest {
protected:
    void SetUp() override {
        if (!HaveDisplay())
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        LibraryTest::SetUp();
    }
};

TEST_F(LoginWindowGtkTest, AFrameWithNothingChangedPresentsNothing) {
    ASSERT_STREQ("gtk", platform::GetDisplayBackend().Name());
    LoginController* controller = OpenWindow();
    ASSERT_NE(controller, nullptr);
    LoginWindow* window = controller->GetLoginWindow();
    ASSERT_NE(window, nullptr);
    ExpectAnIdleFrameToPresentNothing(*window);
}

} // namespace
} // namespace postern::testing
