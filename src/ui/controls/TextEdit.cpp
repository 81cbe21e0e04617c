#include "ui/controls/TextEdit.h"

#include "platform/os/Clock.h"
#include "platform/text/CodePage.h"
#include "platform/window/WindowConstants.h"
#include "res/Canvas.h"
#include "ui/controls/ControlDrawing.h"
#include "ui/core/WindowManager.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

namespace postern {

const WidgetClassInfo TextEdit::ClassInfo{"TextEdit", 0, &Widget::ClassInfo};

namespace {

constexpr size_t MaxTextBytes = TextEdit::BufferSize - 1; // the terminator always fits

// A password must not linger in freed memory or in the buffers once cleared.
void Wipe(char* buffer, size_t size) {
    explicit_bzero(buffer, size);
}

} // namespace

TextEdit::TextEdit() = default;

TextEdit::~TextEdit() {
    Wipe(text_, sizeof text_);
    Wipe(display_, sizeof display_);
}

size_t TextEdit::GetLength() const {
    return std::strlen(text_);
}

uint32_t TextEdit::CurrentTick() const {
    return platform::GetTickCount();
}

void TextEdit::Clear() {
    Wipe(text_, sizeof text_);
    Wipe(display_, sizeof display_);
    offsetX_ = offsetY_ = 0;
    caretX_ = caretY_ = 0;
    caretPos_ = 0;
    Invalidate(true);
}

int TextEdit::SetText(const char* text) {
    // The text may lie in this edit's own buffer, which Clear wipes.
    std::string copy = text != nullptr ? std::string(text) : std::string();
    Clear();
    int inserted = text != nullptr ? InsertChecked(copy.c_str()) : 0;
    Wipe(copy.data(), copy.size());
    return inserted;
}

uint32_t TextEdit::SetTextColour(uint32_t colour) {
    textColour_ = colour;
    Invalidate(true);
    return colour;
}

uint32_t TextEdit::SetCaretColour(uint32_t colour) {
    caretColour_ = colour;
    Invalidate(true);
    return colour;
}

int TextEdit::SetMaxLength(int length) {
    maxLength_ = std::clamp(length, 1, static_cast<int>(BufferSize));
    return maxLength_;
}

char TextEdit::SetMask(char mask) {
    if (mask < 0x20 || mask > 0x7E)
        return 0;
    if (mask != mask_) {
        mask_ = mask;
        std::string copy(text_);
        SetText(copy.c_str());
        Wipe(copy.data(), copy.size());
    }
    return mask;
}

bool TextEdit::AcceptChar(unsigned, bool) {
    return true;
}

void TextEdit::OnTextChanged() {}

void TextEdit::TakeFont() {
    Canvas* canvas = GetCanvas();
    if (canvas == nullptr || canvas->defaultFont() == nullptr)
        return;
    font_ = canvas->defaultFont();
    caretHeight_ = std::min(font_->metrics().height - 1, GetHeight() - 1);
    Invalidate(true);
}

void TextEdit::RebuildDisplay() {
    size_t length = GetLength();
    if (mask_ != 0)
        std::memset(display_, mask_, length);
    else
        std::memcpy(display_, text_, length);
    std::memset(display_ + length, 0, sizeof display_ - length);
}

int TextEdit::ShownWidth(size_t from, size_t to) const {
    if (font_ == nullptr || to <= from)
        return 0;
    // Measured on what is shown: with a mask, the mask characters, never the hidden text.
    return font_->MeasureText(std::string_view(display_ + from, to - from)).width;
}

int TextEdit::CountChars(const char* text) const {
    int count = 0;
    for (const char* p = text; *p != '\0'; p = platform::CharNext(p))
        ++count;
    return count;
}

int TextEdit::InsertText(const char* text) {
    if (font_ == nullptr)
        TakeFont();
    if (text == nullptr || *text == '\0')
        return 0;
    char work[BufferSize];
    size_t filtered = 0;
    for (const char* p = text; *p != '\0' && filtered < MaxTextBytes;) {
        const char* next = platform::CharNext(p);
        size_t length = static_cast<size_t>(next - p);
        uint8_t byte = static_cast<uint8_t>(*p);
        bool keep = mask_ == 0 || (length == 1 && byte >= 32 && byte <= 126);
        if (keep) {
            if (filtered + length > MaxTextBytes)
                break;
            std::memcpy(work + filtered, p, length);
            filtered += length;
        }
        p = next;
    }
    work[filtered] = '\0';
    size_t current = GetLength();
    if (filtered == 0 || current + filtered > static_cast<size_t>(maxLength_) ||
        current + filtered > MaxTextBytes) {
        Wipe(work, sizeof work);
        return 0;
    }
    std::memmove(text_ + caretPos_ + filtered, text_ + caretPos_, current - caretPos_ + 1);
    std::memcpy(text_ + caretPos_, work, filtered);
    RebuildDisplay();
    int count = CountChars(work);
    Wipe(work, sizeof work);
    MoveCaretRight(count);
    return count;
}

int TextEdit::InsertChecked(const char* text) {
    if (text == nullptr)
        return 0;
    for (const char* p = text; *p != '\0';) {
        size_t length = 0;
        unsigned code = platform::ReadCharCode(p, std::strlen(p), &length);
        if (length == 0 || !AcceptChar(code, length == 2))
            return 0;
        p += length;
    }
    int inserted = InsertText(text);
    if (inserted > 0)
        OnTextChanged();
    return inserted;
}

void TextEdit::MoveCaretLeft(int n) {
    if (caretPos_ == 0)
        return;
    const char* p = text_ + caretPos_;
    for (int i = 0; (n < 0 || i < n) && p > text_; ++i)
        p = platform::CharPrev(text_, p);
    caretPos_ = static_cast<size_t>(p - text_);
    // From the measure of everything before the caret, not a running sum of pieces: kerning and the
    // rounding of each piece would let the caret drift away from the letters.
    caretX_ = offsetX_ + ShownWidth(0, caretPos_);
    if (caretX_ < 0) {
        offsetX_ -= caretX_;
        caretX_ = 0;
    }
    Invalidate(true);
}

void TextEdit::MoveCaretRight(int n) {
    size_t length = GetLength();
    if (caretPos_ >= length)
        return;
    const char* p = text_ + caretPos_;
    for (int i = 0; (n < 0 || i < n) && *p != '\0'; ++i)
        p = platform::CharNext(p);
    caretPos_ = static_cast<size_t>(p - text_);
    caretX_ = offsetX_ + ShownWidth(0, caretPos_);
    int edge = GetWidth() - 1;
    if (caretX_ > edge) {
        offsetX_ += edge - caretX_;
        caretX_ = edge;
    }
    Invalidate(true);
}

void TextEdit::DeleteChar(bool backward) {
    size_t length = GetLength();
    if (backward) {
        if (caretPos_ == 0)
            return;
        MoveCaretLeft(1);
    } else if (caretPos_ >= length) {
        return;
    }
    const char* next = platform::CharNext(text_ + caretPos_);
    size_t removed = static_cast<size_t>(next - (text_ + caretPos_));
    std::memmove(text_ + caretPos_, next, length - caretPos_ - removed + 1);
    Wipe(text_ + length - removed, sizeof text_ - (length - removed));
    RebuildDisplay();
    // Pull the text back into the visible area when it was scrolled against an edge.
    if (!backward && caretX_ + 1 == GetWidth()) {
        MoveCaretRight(2);
        MoveCaretLeft(2);
    } else if (backward && caretX_ == 0 && caretPos_ != 0) {
        MoveCaretLeft(2);
        MoveCaretRight(2);
    }
    Invalidate(true);
}

void TextEdit::OnChar(unsigned character, platform::LParam) {
    switch (character) {
    case 13:
        NotifyOwner(NotifyEditEnter, GetLength(), reinterpret_cast<platform::LParam>(text_));
        return;
    case 9:
        NotifyOwner(NotifyEditTab, 0, 0);
        return;
    case 27:
        NotifyOwner(NotifyEditEscape, 0, 0);
        return;
    case 8:
        DeleteChar(true);
        return;
    default:
        break;
    }
    char bytes[3] = {};
    bool doubleByte = character > 0xFF;
    if (doubleByte) {
        bytes[0] = static_cast<char>((character >> 8) & 0xFF);
        bytes[1] = static_cast<char>(character & 0xFF);
        // Half a character, or two characters, would corrupt the walk over the text.
        if (!platform::IsDoubleByteChar(static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(bytes[1])))
            return;
    } else {
        bytes[0] = static_cast<char>(character);
        // A lone lead byte would swallow the next character typed.
        if (bytes[0] == '\0' || platform::IsDBCSLeadByte(static_cast<uint8_t>(bytes[0])))
            return;
    }
    // Control characters are no typing; any other character that does not go in is told to the owner,
    // so that the user learns why nothing appeared.
    if (!doubleByte && static_cast<uint8_t>(bytes[0]) < 0x20)
        return;
    bool maskAllows = mask_ == 0 || (!doubleByte && character >= 32 && character <= 126);
    if (!maskAllows || !AcceptChar(character, doubleByte)) {
        NotifyOwner(NotifyEditRefused, character, 0);
        return;
    }
    if (InsertText(bytes) > 0)
        OnTextChanged();
}

void TextEdit::OnKey(unsigned virtualKey, platform::LParam, bool down) {
    if (!down)
        return;
    switch (virtualKey) {
    case platform::VK_PRIOR:
    case platform::VK_HOME:
        MoveCaretLeft(-1);
        break;
    case platform::VK_NEXT:
    case platform::VK_END:
        MoveCaretRight(-1);
        break;
    case platform::VK_LEFT:
    case platform::VK_UP:
        MoveCaretLeft(1);
        break;
    case platform::VK_RIGHT:
    case platform::VK_DOWN:
        MoveCaretRight(1);
        break;
    case platform::VK_DELETE:
        DeleteChar(false);
        break;
    default:
        break;
    }
}

void TextEdit::OnRoleChanged(HostRole role, bool gained) {
    if (role == ActiveRole) {
        if (gained)
            SetRole(FocusRole);
        else
            ClearRole(FocusRole);
    } else if (role == FocusRole) {
        NotifyOwner(NotifyEditFocus, gained ? 1 : 0, 0);
    }
}

void TextEdit::OnImeMessage(unsigned message, platform::WParam wParam, platform::LParam lParam) {
    if (message == platform::WM_IME_CHAR) {
        OnChar(static_cast<unsigned>(wParam), lParam);
    } else if (message == platform::WM_UNICHAR) {
        NotifyOwner(NotifyEditRefused, wParam, 1);
    } else if (message == platform::WM_IME_COMPOSITION) {
        SetImeWindow(GetHostWindow(), GetAbsX() + caretX_, GetAbsY() + caretY_,
                     font_ != nullptr ? &font_->logicalFont() : nullptr);
    }
}

// The role alone is not the keys: while a native child of the window (a combo box's edit part) holds
// the keyboard focus, its caret is the one that shows.
bool TextEdit::HasKeys() const {
    return GetRole(FocusRole) == this && platform::GetFocus() == GetHostWindow();
}

// The caret turns while the tree ticks, so that the frame under way paints and presents it.
bool TextEdit::OnFrame(float frameTime) {
    if (HasKeys()) {
        Blink();
    } else if (caretShown_) {
        caretShown_ = false;
        Invalidate(true);
    }
    return Widget::OnFrame(frameTime);
}

void TextEdit::Blink() {
    uint32_t now = CurrentTick();
    // Signed difference: the tick count wraps.
    if (static_cast<int32_t>(now - nextBlink_) >= 0) {
        nextBlink_ = now + BlinkInterval;
        caretShown_ = !caretShown_;
        Invalidate(true);
    }
    // Nothing else may be drawing: the host sleeps until the next blink.
    RequestFrame(static_cast<uint32_t>(std::max<int32_t>(0, static_cast<int32_t>(nextBlink_ - now))));
}

bool TextEdit::OnPaint(int absX, int absY, int width, int height) {
    Canvas* canvas = GetCanvas();
    if (canvas == nullptr)
        return true;
    platform::Rect area{absX, absY, absX + width, absY + height};
    UpdateScreenRect(area, false);
    if (display_[0] != '\0')
        DrawClippedText(*canvas, font_, absX + offsetX_, absY + offsetY_, display_, textColour_, area);

    if (HasKeys()) {
        // Painted without a tick (a host drawing at once): the blink is looked at here too.
        Blink();
    } else if (caretShown_) {
        caretShown_ = false;
        Invalidate(true);
    }
    if (caretShown_)
        DrawVerticalLine(*canvas, absX + caretX_, absY + caretY_, absY + caretY_ + caretHeight_,
                         caretColour_);
    return true;
}

} // namespace postern
