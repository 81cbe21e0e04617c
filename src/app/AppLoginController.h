/*
 * Declares the controller the host holds: one window handle and one tag per controller, with each
 * host operation overriding the LoginController interface.
 */
#pragma once
// The controller handed to the host: the host's handle on the one login window it opens at a time.
#include <postern/LoginController.h>

namespace postern {

class LoginWindow;

class AppLoginController final : public LoginController {
public:
    // SetTag keeps at most TagSize - 1 bytes, 255, plus the terminator.
    static constexpr size_t TagSize = 256;

    WindowHandle Open(const char* title, WindowHandle parent, std::int32_t unused,
                      const char* resourceDirectory) override;
    std::int32_t Close(std::int32_t unused) override;
    std::int32_t SetBounds(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
    std::int32_t SetTag(const char* text) override;
    const char* GetTag() override;
    LoginWindow* GetLoginWindow() override;
    const AccountRecord* GetAccountRecord() override;
    std::int32_t Login(std::int32_t unused) override;
    std::int32_t HostHook(std::int32_t value) override;
    std::int32_t SetVersionText(const char* text) override;
    std::int32_t PreTranslate(const Message* message) override;
    std::int32_t HostMessage(std::int32_t first, std::int32_t second) override;
    std::int32_t SetBannerUrl(std::int32_t selector, const char* address) override;
    std::int32_t AutoLoginFromHandoff() override;
    std::int32_t Show(std::int32_t flag) override;
    void Release() override;

    // WindowHandle::None while no window is open; Open refuses to run until Close or Release sets
    // it back.
    WindowHandle windowHandle = WindowHandle::None;
    char tag[TagSize] = {};

private:
    // Private, so the host cannot delete the controller itself; Release does it, deferred to the
    // outermost library frame.
    ~AppLoginController() = default;
    LoginWindow* FindLoginWindow() const;
};

} // namespace postern
