#pragma once
// What the login window asks of the objects its plug-in modules create. A plug-in module exports
// three functions with C linkage (PluginInitName, PluginExitName, PluginCreateName); the object of
// PluginCreate is released through its slot 0. Slot numbers count from 0 in declaration order and
// never change.
#include "platform/window/Window.h"

#include <postern/AccountRecord.h>

#include <cstdint>

namespace postern {

constexpr const char* PluginInitName = "PluginInit";
constexpr const char* PluginExitName = "PluginExit";
constexpr const char* PluginCreateName = "PluginCreate";

class PluginObject;
class ModalResultSink;

// How a plug-in reports what the user did: it sends (SendMessage, never posts) this message to the
// parent window it was created with. wParam is its identity (slot 2), lParam points to a
// PluginEvent that is valid only during the call.
constexpr unsigned PluginEventMessage = 0x2401;

struct PluginEvent {
    int32_t code = 0;
    int32_t value = 0;
    int32_t answer = 0;
    const char* text = nullptr; // the waiting window's leave request carries a text; else null
};

// The pages of the pop-up browser report to the window through this listener (slot 9).
class PageEventListener {
public:
    // pageAddress: the address of the page that sent the event; query: its key=value pairs.
    virtual void OnPageEvent(const char* pageAddress, const char* query) = 0;

protected:
    ~PageEventListener() = default;
};

using PluginInitFunction = int32_t (*)();
using PluginExitFunction = void (*)();
using PluginCreateFunction = PluginObject* (*)();

class PluginObject {
public:
    // Slot 0: frees the object (the module stays loaded until its exit entry has run).
    virtual void Release() = 0;
    // Slot 1: creates the plug-in's window, owned by parent; resources come from baseDirectory.
    virtual int32_t CreatePluginWindow(const char* windowName, platform::WindowHandle parent,
                                       int32_t reserved, const char* baseDirectory) = 0;
    // Slot 2: the identity the plug-in's events carry.
    virtual uintptr_t Identity() = 0;
    virtual void Reserved3() {}
    // Slot 4.
    virtual int32_t Place(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Slot 5: shows (1) or hides (0) the window.
    virtual int32_t Show(int32_t flag) = 0;

protected:
    ~PluginObject() = default;
};

// The pop-up browser: opens the account pages.
class BrowserPlugin : public PluginObject {
public:
    virtual void Reserved6() {}
    virtual void Reserved7() {}
    virtual void Reserved8() {}
    // Slot 9: opens an address in a window of that size; page events go to the listener.
    virtual int32_t OpenAddress(const char* windowName, const char* address, int32_t width, int32_t height,
                                int32_t reserved, PageEventListener* listener) = 0;
    // Slot 10: offers a queued keyboard message; non-zero when consumed.
    virtual int32_t OfferMessage(const platform::Msg* message) = 0;
    virtual void Reserved11() {}
    // Slot 12.
    virtual int32_t Enable(int32_t flag) = 0;

protected:
    ~BrowserPlugin() = default;
};

// The notice window: a server notice with two flags and a short answer from the user. Its events:
// code 0, value = show (non-zero) or hide, answer 1 when an answer is to be read (slot 10).
class NoticePlugin : public PluginObject {
public:
    virtual void Reserved6() {}
    virtual void Reserved7() {}
    virtual void Reserved8() {}
    // Slot 9.
    virtual int32_t ShowNotice(const char* text, uint8_t flag1, uint8_t flag2, int32_t reserved) = 0;
    // Slot 10: copies the answer into a zeroed 24-byte area (no terminating zero when it is full).
    virtual int32_t ReadAnswer(uint8_t* answer24) = 0;

protected:
    ~NoticePlugin() = default;
};

// Button sets of the message window; the window only passes them on.
namespace MessageButtons {
constexpr int32_t Ok = 1;
constexpr int32_t YesNo = 3;
constexpr int32_t OkWarning = 0x4001;
constexpr int32_t YesNoWarning = 0x4003;
} // namespace MessageButtons

// Button identities the message window reports to the result sink.
namespace MessageResult {
constexpr int32_t Ok = 1;
constexpr int32_t Yes = 6;
constexpr int32_t No = 7;
} // namespace MessageResult

// The message box: one text, a button set, and the sink that learns which button closed it.
class MessagePlugin : public PluginObject {
public:
    virtual void Reserved6() {}
    virtual void Reserved7() {}
    virtual void Reserved8() {}
    virtual void Reserved9() {}
    // Slot 10: prepares the next message; slot 5 shows it.
    virtual int32_t Prepare(const char* text, int32_t buttons, ModalResultSink* sink, int32_t resultId,
                            int32_t reserved) = 0;

protected:
    ~MessagePlugin() = default;
};

// Account plug-in event codes.
constexpr int32_t AccountAccepted = 0x5003;
constexpr int32_t AccountDeclined = 0x5001;

// The account window: shows the record of an account that needs the user's decision.
class AccountPlugin : public PluginObject {
public:
    virtual void Reserved6() {}
    virtual void Reserved7() {}
    virtual void Reserved8() {}
    virtual void Reserved9() {}
    // Slot 10: the record stays the window's; the plug-in copies what it shows.
    virtual int32_t SetAccountRecord(const AccountRecord* record) = 0;
    virtual void Reserved11() {}
    virtual void Reserved12() {}
    // Slot 13: the machine identity text.
    virtual int32_t SetMachineText(const char* text) = 0;
    // Slot 14 and 15.
    virtual int32_t Accept() = 0;
    virtual int32_t Decline() = 0;

protected:
    ~AccountPlugin() = default;
};

// Waiting window event codes.
constexpr int32_t WaitingBack = 3;
constexpr int32_t WaitingLeave = 2;

// The waiting window shown while the server queues the login.
class WaitingPlugin : public PluginObject {
public:
    virtual void Reserved6() {}
    virtual void Reserved7() {}
    virtual void Reserved8() {}
    // Slot 9: the text of a queue update.
    virtual int32_t SetQueueText(const char* text) = 0;
    // Slot 10.
    virtual int32_t Reset(int32_t flag) = 0;
    // Slot 11: colour as 0xAARRGGBB.
    virtual int32_t SetText(const char* text, uint32_t colour) = 0;
    // Slot 12.
    virtual int32_t Start() = 0;

protected:
    ~WaitingPlugin() = default;
};

} // namespace postern
