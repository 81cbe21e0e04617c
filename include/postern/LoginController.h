#pragma once
// The object a host program drives the login window through, obtained from CreateLoginController
// and freed with Release. Call it on the user-interface thread only (the thread that called
// StartLibrary).
//
// The order of the operations is fixed: slot numbers count from 0 in declaration order and never
// change.
#include <postern/AccountRecord.h>
#include <postern/Types.h>

#include <cstdint>

namespace postern {

class LoginWindow; // opaque to hosts

class LoginController {
public:
    // Slot 0. Opens the login window (397 x 286) over the resource folder (null: the folder set
    // before), owned by parent (WindowHandle::None or a handle that is not a window: a top-level
    // window centred on the screen). Returns the window, or None when the library is not started,
    // a window is already open or the window cannot be made.
    virtual WindowHandle Open(const char* title, WindowHandle parent, std::int32_t unused,
                              const char* resourceDirectory) = 0;
    // Slot 1. Destroys the window; 1, or 0 when none is open.
    virtual std::int32_t Close(std::int32_t unused) = 0;
    // Slot 2. Moves and sizes the window; 0 when none is open.
    virtual std::int32_t SetBounds(std::int32_t x, std::int32_t y, std::int32_t width,
                                   std::int32_t height) = 0;
    // Slot 3. Stores a text of the host's (cut to 255 bytes); 0 for a null or empty text.
    virtual std::int32_t SetTag(const char* text) = 0;
    // Slot 4. The stored text, or null when none was stored.
    virtual const char* GetTag() = 0;
    // Slot 5. The login window in the open window, or null.
    virtual LoginWindow* GetLoginWindow() = 0;
    // Slot 6. The record of the last login, or null without a login window.
    virtual const AccountRecord* GetAccountRecord() = 0;
    // Slot 7. Logs in to the selected server with what the fields hold; 0 without a login window.
    virtual std::int32_t Login(std::int32_t unused) = 0;
    // Slot 8. Does nothing; returns 0.
    virtual std::int32_t HostHook(std::int32_t value) = 0;
    // Slot 9. The version text sent with every login; 0 without a login window.
    virtual std::int32_t SetVersionText(const char* text) = 0;
    // Slot 10. Offers a queued keyboard message to the login window before the host dispatches it;
    // non-zero when the window consumed it (then do not dispatch it).
    virtual std::int32_t PreTranslate(const Message* message) = 0;
    // Slot 11. Hands the first value to HostHook; 1 when a login window exists, else 0.
    virtual std::int32_t HostMessage(std::int32_t first, std::int32_t second) = 0;
    // Slot 12. Selector 0: the banner shows the address. 0 for another selector, an empty address
    // or no login window.
    virtual std::int32_t SetBannerUrl(std::int32_t selector, const char* address) = 0;
    // Slot 13. Logs in with the account a previous instance handed over; 1 when a login started.
    virtual std::int32_t AutoLoginFromHandoff() = 0;
    // Slot 14. Shows (non-zero, with the keyboard focus) or hides the window; 0 when none is open.
    virtual std::int32_t Show(std::int32_t flag) = 0;
    // Slot 15. Destroys the window, if one is open, and frees the controller.
    virtual void Release() = 0;

protected:
    ~LoginController() = default; // freed by Release only
};

} // namespace postern
