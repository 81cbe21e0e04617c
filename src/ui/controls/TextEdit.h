#pragma once
// A single-line text entry: a byte text of the active code page (single- and double-byte characters)
// drawn with a font, scrolled sideways so that the caret stays visible, with a caret that blinks
// while the edit holds the focus role. With a mask character it is a password entry: it shows one
// mask character per byte and keeps only printable single-byte characters. The owner hears of focus
// changes, Enter, Tab and Escape.
#include "ui/core/Widget.h"

#include <cstddef>
#include <cstdint>

namespace postern {

class GlyphFont;

// Owner notification codes of a text edit.
enum TextEditNotification : unsigned {
    NotifyEditFocus = 513, // wParam 1 gained, 0 lost
    NotifyEditEnter = 514, // wParam the text length in bytes, lParam the text
    NotifyEditTab = 515,
    NotifyEditEscape = 516,
    // A typed character was refused: the edit's rules (mask, AcceptChar) or the code page do not let
    // it in. wParam the character's code (lead × 256 + trail), or its Unicode value when the code page
    // cannot hold it (lParam 1 then, else 0).
    NotifyEditRefused = 517,
};

class TextEdit : public Widget {
public:
    static const WidgetClassInfo ClassInfo;
    static constexpr size_t BufferSize = 1024;
    static constexpr uint32_t BlinkInterval = 500;
    static constexpr int DefaultCaretHeight = 11;

    TextEdit();
    ~TextEdit() override;

    const WidgetClassInfo* GetClassInfo() const override { return &ClassInfo; }

    // Clears the edit, then inserts text as if typed (every character must be accepted, or nothing is
    // inserted). Returns the number of characters inserted; nullptr leaves the edit empty.
    int SetText(const char* text);
    // Empties both copies of the text (their bytes are wiped) and puts the caret and view back at 0.
    void Clear();
    // The zero-terminated text, valid while the edit exists.
    const char* GetText() const { return text_; }
    size_t GetLength() const;
    uint32_t SetTextColour(uint32_t colour);
    uint32_t SetCaretColour(uint32_t colour);
    // n <= 0 gives 1, above the buffer's size gives BufferSize.
    int SetMaxLength(int length);
    // Only 0x20..0x7E (or 0 for none); anything else stores nothing and returns 0.
    char SetMask(char mask);

    // Inserts text at the caret without asking AcceptChar; all or nothing. Returns the characters
    // inserted.
    int InsertText(const char* text);
    void DeleteChar(bool backward);
    // n < 0: to the start (left) or the end (right).
    void MoveCaretLeft(int n);
    void MoveCaretRight(int n);

    // Asked for every character before it is inserted; code is lead × 256 + trail for a double-byte
    // character.
    virtual bool AcceptChar(unsigned code, bool doubleByte);
    virtual void OnTextChanged();

    bool OnPaint(int absX, int absY, int width, int height) override;
    bool OnFrame(float frameTime) override;
    void OnRoleChanged(HostRole role, bool gained) override;
    void OnKey(unsigned virtualKey, platform::LParam keyData, bool down) override;
    void OnChar(unsigned character, platform::LParam keyData) override;
    void OnImeMessage(unsigned message, platform::WParam wParam, platform::LParam lParam) override;

    const char* displayText() const { return display_; }
    int textOffsetX() const { return offsetX_; }
    int textOffsetY() const { return offsetY_; }
    int caretX() const { return caretX_; }
    int caretY() const { return caretY_; }
    size_t caretPosition() const { return caretPos_; }
    int caretHeight() const { return caretHeight_; }
    bool caretShown() const { return caretShown_; }
    char mask() const { return mask_; }
    int maxLength() const { return maxLength_; }
    GlyphFont* font() const { return font_; }

protected:
    // The tick count the caret blinks by (a test replaces it).
    virtual uint32_t CurrentTick() const;

private:
    // Turns the caret when its time has come and asks for a frame at the next turn.
    void Blink();
    // Whether the caret is this field's to show: it has the focus role and its window the keyboard.
    bool HasKeys() const;
    int InsertChecked(const char* text);
    void TakeFont();
    void RebuildDisplay();
    // Width of the shown text between two byte positions.
    int ShownWidth(size_t from, size_t to) const;
    int CountChars(const char* text) const;

    char text_[BufferSize] = {};
    char display_[BufferSize] = {};
    int32_t offsetX_ = 0;
    int32_t offsetY_ = 0;
    int32_t caretX_ = 0;
    int32_t caretY_ = 0;
    size_t caretPos_ = 0;
    int32_t caretHeight_ = DefaultCaretHeight;
    char mask_ = 0;
    int32_t maxLength_ = static_cast<int32_t>(BufferSize);
    uint32_t textColour_ = 0xFFFFFFFF;
    GlyphFont* font_ = nullptr; // not owned
    bool caretShown_ = false;
    uint32_t caretColour_ = 0xFFFFFFFF;
    uint32_t nextBlink_ = 0;
};

} // namespace postern
