#pragma once
// The private state block of a widget (internal to the core's sources).
#include "platform/window/Window.h"
#include "res/SkinImage.h"
#include "ui/core/Widget.h"

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <utility>
#include <vector>

namespace postern {

class WidgetRef;

struct WidgetState {
    std::deque<Widget*> children; // owned; first = bottom of the z-order
    WidgetHost* host = nullptr;
    uint8_t flags = WidgetVisible | WidgetTicking | WidgetEnabled;
    uint8_t flags2 = 0;
    int32_t x = 0, y = 0;
    int32_t absX = 0, absY = 0;
    int32_t dragAnchorX = 0, dragAnchorY = 0;
    int32_t width = 0, height = 0;
    platform::Rect screenRect;
    char name[Widget::NameSize] = {};
    char spareText[Widget::NameSize] = {};
    platform::CursorHandle cursor = platform::CursorHandle::None;
    uint32_t spareWord = 0;
    uintptr_t createParam = 0;
    uint32_t imageSource = 0;
    char imagePath[Widget::NameSize] = {};
    uint32_t childrenChanged = 0;
    std::vector<Widget*> pendingDelete;
    std::vector<Widget*> paintList;
    Widget* parent = nullptr;
    Widget* owner = nullptr;
    std::list<std::pair<int32_t, int32_t>> moveQueue;
    std::unique_ptr<SkinImage> image;
    std::vector<WidgetRef*> refs; // pointers to clear when the widget goes
};

} // namespace postern
