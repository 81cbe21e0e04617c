#pragma once
// The headless display: a virtual screen (1024 × 768 unless set otherwise) that composes the visible
// windows into a framebuffer on request, and the input injection tests use to drive windows.
#include "platform/window/DisplayBackend.h"
#include "platform/window/Input.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace postern::platform::headless {

std::unique_ptr<DisplayBackend> CreateHeadlessBackend();

// The composed screen: BGRA pixels, alpha always 0xFF.
struct Framebuffer {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Settings of the virtual screen; they do nothing when another backend is in use. Setting the size
// resets the work area to the whole screen.
void SetScreenSize(int width, int height);
void SetWorkArea(const Rect& area);
void SetDesktopColour(uint32_t bgra);
constexpr uint32_t DefaultDesktopColour = 0xFF204060;
constexpr uint32_t FrameColour = 0xFF808080;   // one-pixel borders
constexpr uint32_t CaptionColour = 0xFF3A5F8C; // caption bars

// Composes every visible window, bottom first, each clipped by its ancestors and by every region on
// the way. Ordinary windows are opaque; WS_EX_LAYERED windows blend their premultiplied pixels.
Framebuffer CaptureScreen();

// The cursor the screen would show.
CursorHandle CurrentCursor();

// Input as a person would give it.
void MoveMouse(int x, int y);
void PressButton(MouseButton button = MouseButton::Left);
void ReleaseButton(MouseButton button = MouseButton::Left);
void Click(int x, int y, MouseButton button = MouseButton::Left);
void Wheel(int delta);
void PressKey(unsigned virtualKey);   // down and up
void TypeText(std::string_view text); // as committed text

} // namespace postern::platform::headless
