#pragma once
// What the login window asks of the objects its plug-in modules create. A plug-in module exports
// three functions with C linkage (PluginInitName, PluginExitName, PluginCreateName); the object of
// PluginCreate is released through its slot 0. Slot numbers count from 0 in declaration order and
// never change.
#include "platform/window/Window.h"

#include <cstdint>

namespace postern {

constexpr const char* PluginInitName = "PluginInit";
constexpr const char* PluginExitName = "PluginExit";
constexpr const char* PluginCreateName = "PluginCreate";

class PluginObject;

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
                                int32_t reserved, void* listener) = 0;
    // Slot 10: offers a queued keyboard message; non-zero when consumed.
    virtual int32_t OfferMessage(const platform::Msg* message) = 0;
    virtual void Reserved11() {}
    // Slot 12.
    virtual int32_t Enable(int32_t flag) = 0;

protected:
    ~BrowserPlugin() = default;
};

} // namespace postern
