// The display seam: backends chosen by name, installed once, and woken through a descriptor.
#include "common/TempDir.h"
#include "platform/WindowTestSupport.h"
#include "platform/headless/HeadlessScreen.h"
#include "platform/window/DisplayBackend.h"
#include "platform/window/WakeDescriptor.h"
#include "platform/window/WindowConstants.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using namespace postern::platform;

// Counts its waits under a mutex and notifies on each one, so a test thread can block until the UI
// thread has really entered WaitForEvents; its 640 x 480 bounds let a child test see them come
// back through GetSystemMetrics.
class TestBackend final : public DisplayBackend {
public:
    const char* Name() const override { return "test-display"; }
    Rect ScreenBounds() const override { return Rect{0, 0, 640, 480}; }
    Rect WorkArea() const override { return Rect{0, 0, 640, 450}; }
    bool WaitsOnDescriptors() const override { return true; }
    // The count is raised and announced before wake.Wait blocks, so once AwaitWaits returns, only
    // a signal on the descriptor can end the wait early.
    void WaitForEvents(const WakeDescriptor& wake, int timeoutMs) override {
        {
            std::lock_guard lock(lock_);
            ++waits_;
        }
        changed_.notify_all();
        wake.Wait(timeoutMs);
    }
    // The predicate form also covers waits that began before this call, and spurious wakeups.
    void AwaitWaits(int count) {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return waits_ >= count; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int waits_ = 0;
};

// Runs in the test process itself, where headless is already in use, so a duplicate name, an empty
// name and a second install are all refused.
TEST(DisplayBackend, HeadlessRegistersItselfAndIsTheDefault) {
    auto names = RegisteredDisplayBackends();
    EXPECT_NE(std::find(names.begin(), names.end(), "headless"), names.end());
    EXPECT_STREQ("headless", GetDisplayBackend().Name());
    EXPECT_FALSE(RegisterDisplayBackend("headless", [] { return std::unique_ptr<DisplayBackend>(); }));
    EXPECT_FALSE(RegisterDisplayBackend("", [] { return std::unique_ptr<DisplayBackend>(); }));
    // Once a backend is in use nothing replaces it: waiting threads may hold on to it.
    EXPECT_FALSE(SetDisplayBackend(std::make_unique<TestBackend>()));
    EXPECT_STREQ("headless", GetDisplayBackend().Name());
}

// The signal is level-triggered: two signals and two zero-timeout waits all see it set, a wait
// does not consume it, and only Clear resets it.
TEST(WakeDescriptor, SignalsStayUntilCleared) {
    WakeDescriptor wake;
    ASSERT_GE(wake.Fd(), 0);
    EXPECT_FALSE(wake.Wait(0));
    wake.Signal();
    wake.Signal();
    EXPECT_TRUE(wake.Wait(0));
    EXPECT_TRUE(wake.Wait(0));
    wake.Clear();
    EXPECT_FALSE(wake.Wait(0));
}

// Runs the DisplayBackendChild tests in a fresh process, where no backend is chosen yet.
int RunChild(const std::string& filter, const std::string& environment) {
    // The child is this same binary, filtered to one DisplayBackendChild test. env -u drops any
    // inherited POSTERN_PLATFORM before the environment argument may set it again, and
    // POSTERN_BACKEND_CHILD stops the child tests from skipping. Output is discarded, so only the
    // status returned by RunCommand is checked against 0.
    std::string program = std::string(POSTERN_BINARY_DIR) + "/bin/platform_tests";
    return testing_support::RunCommand("env -u POSTERN_PLATFORM POSTERN_BACKEND_CHILD=1 " + environment +
                                       " " + program + " --gtest_filter=DisplayBackendChild." + filter +
                                       " >/dev/null 2>&1");
}

// Each case needs its own process because a backend, once chosen, cannot be replaced within that
// process.
TEST(DisplayBackend, ChosenByNameInstalledOnceAndWokenThroughTheDescriptor) {
    EXPECT_EQ(0, RunChild("UnknownNameGivesHeadless", "POSTERN_PLATFORM=no-such-display"));
    EXPECT_EQ(0, RunChild("RegisteredNameIsChosen", "POSTERN_PLATFORM=test-display"));
    EXPECT_EQ(0, RunChild("InstalledOnceAndWoken", ""));
}

bool IsChild() {
    return std::getenv("POSTERN_BACKEND_CHILD") != nullptr;
}

TEST(DisplayBackendChild, UnknownNameGivesHeadless) {
    if (!IsChild())
        GTEST_SKIP() << "runs as a child of ChosenByNameInstalledOnceAndWokenThroughTheDescriptor";
    EXPECT_STREQ("headless", GetDisplayBackend().Name());
}

TEST(DisplayBackendChild, RegisteredNameIsChosen) {
    if (!IsChild())
        GTEST_SKIP() << "runs as a child of ChosenByNameInstalledOnceAndWokenThroughTheDescriptor";
    // Registration has to come before the first GetDisplayBackend call, which picks the factory
    // matching the name the parent passed; 640 is TestBackend's screen width.
    ASSERT_TRUE(RegisterDisplayBackend("test-display", [] { return std::make_unique<TestBackend>(); }));
    EXPECT_STREQ("test-display", GetDisplayBackend().Name());
    EXPECT_EQ(640, GetSystemMetrics(SM_CXSCREEN));
}

TEST(DisplayBackendChild, InstalledOnceAndWoken) {
    if (!IsChild())
        GTEST_SKIP() << "runs as a child of ChosenByNameInstalledOnceAndWokenThroughTheDescriptor";
    // The raw pointer is kept before ownership moves, so the test can still call AwaitWaits and
    // compare identity after the install.
    auto owned = std::make_unique<TestBackend>();
    TestBackend* backend = owned.get();
    ASSERT_TRUE(SetDisplayBackend(std::move(owned)));
    // A second install fails even though the first backend has not been fetched yet.
    EXPECT_FALSE(SetDisplayBackend(std::make_unique<TestBackend>()));
    ASSERT_EQ(backend, &GetDisplayBackend());

    window_tests::RegisterRecordingClasses();
    std::promise<WindowHandle> made;
    std::promise<unsigned> received;
    // The UI thread creates the window on itself and then blocks in GetMessage filtered to
    // WM_USER, which is the wait that AwaitWaits observes.
    std::thread ui([&] {
        WindowHandle w = CreateWindowEx(0, window_tests::RecordingClass, "", WS_POPUP, 0, 0, 10, 10,
                                        WindowHandle::None, 0, nullptr, nullptr);
        made.set_value(w);
        Msg msg;
        GetMessage(&msg, WindowHandle::None, WM_USER, WM_USER);
        received.set_value(msg.message);
        DestroyWindow(w);
    });
    WindowHandle w = made.get_future().get();
    // Only once the thread sleeps in the backend's wait does the post have to wake it.
    backend->AwaitWaits(1);
    ASSERT_TRUE(PostMessage(w, WM_USER, 0, 0));
    std::future<unsigned> result = received.get_future();
    // A post that does not signal the descriptor leaves the thread asleep for good.
    if (result.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
        std::_Exit(2);
    EXPECT_EQ(WM_USER, result.get());
    ui.join();
}

} // namespace
