#pragma once
// The system's own combo box: a native combo box whose face and drop-down items are painted from skin
// slices, with an auto-completing edit part, a grey hint in the empty edit part, an optional delete
// button on the highlighted item, and a private message that tells the parent about typing, Enter
// and Tab. The combo box and its two parts are subclassed native windows.
#include "native/GdiObjects.h"
#include "native/NativeControls.h"
#include "platform/window/Window.h"

#include <string>

namespace postern::skin {

// Sent to the combo box's parent; the event is in wParam.
constexpr unsigned ComboNotifyMessage = 0x1406;
constexpr platform::WParam ComboTextCode = 0x1405; // lParam 0: a key went down; 1: the text changed
constexpr platform::WParam ComboEnterCode = 0x202;
constexpr platform::WParam ComboTabCode = 0x203;
// The edit part refused a typed character: the code page cannot hold it (lParam 0), or the field is
// full (lParam 1).
constexpr platform::WParam ComboRefusedCode = 0x204;
// WM_COMMAND notification: the user clicked the delete button of the (already selected) item.
constexpr unsigned DeleteEntryNotification = 0x1404;

constexpr int ComboItemHeight = 33;
constexpr int MinimumDropHeight = 100;
constexpr native::ColourRef ComboHintColour = 0x818180;
constexpr native::ColourRef ComboDisabledColour = 0xF0F0EC;

// Skin slices of the combo box.
namespace ComboSlices {
constexpr const char* FaceLeft = "combo.face_left";
constexpr const char* FaceMiddle = "combo.face_middle";
constexpr const char* FaceRight = "combo.face_right";
constexpr const char* DisabledOverlay = "combo.disabled";
constexpr const char* ArrowPrefix = "combo.arrow_";   // then 1 normal, 2 hot
constexpr const char* DeletePrefix = "combo.delete_"; // then 1 normal, 3 hot
constexpr const char* ItemHighlight = "combo.item_highlight";
constexpr const char* ItemIcon = "combo.item_icon";
} // namespace ComboSlices

class SkinComboBox;

class ComboEdit {
public:
    SkinComboBox* owner = nullptr;
    bool hintShowing = false;
    // Puts the hint in an empty edit part (the focus left it).
    void CheckHint();

private:
    friend class SkinComboBox;
    platform::LResult Handle(platform::WindowHandle w, unsigned message, platform::WParam wParam,
                             platform::LParam lParam);
    platform::WindowProc previous_ = nullptr;
};

class ComboList {
public:
    SkinComboBox* owner = nullptr;
    int deleteHot = 1;
    platform::Point hoverPoint{-1, -1};
    bool deleteButtons = false;

    void Measure(native::MeasureItemStruct* measure) const;
    void DrawItem(const native::DrawItemStruct& item);
    // The item under a point of the list's client area: its index and rectangle; false below the last.
    bool ItemAt(platform::Point point, int* index, platform::Rect* rect) const;

private:
    friend class SkinComboBox;
    platform::LResult Handle(platform::WindowHandle w, unsigned message, platform::WParam wParam,
                             platform::LParam lParam);
    // Chooses the item under the point (and reports a delete click); false when no item is there.
    bool OnRelease(platform::Point point);
    platform::WindowProc previous_ = nullptr;
    platform::WindowHandle window_ = platform::WindowHandle::None;
};

class SkinComboBox {
public:
    // placement: x, y, width, height.
    struct Placement {
        int x = 0, y = 0, width = 0, height = 0;
    };

    SkinComboBox();
    ~SkinComboBox();
    SkinComboBox(const SkinComboBox&) = delete;
    SkinComboBox& operator=(const SkinComboBox&) = delete;

    bool Create(uint32_t style, int dropHeight, platform::WindowHandle parent, const Placement& placement,
                int id);
    void SetDropDownRows(int rows, int rowHeight, int extra);
    bool AttachParts();
    int DeleteEntry(int index);
    // Completes the typed text from the list (the owner calls it on CBN_EDITUPDATE).
    void AutoComplete();
    // The combo box's text as every reader should take it: empty while the hint shows.
    std::string Text() const;

    platform::WindowHandle window() const { return window_; }
    platform::WindowHandle listHandle() const { return listHandle_; }
    platform::WindowHandle editHandle() const { return editHandle_; }
    int dropHeight() const { return dropHeight_; }
    bool hot() const { return hot_; }

    // Set by the owner.
    int rowHeights[2] = {32, 32};
    bool autoComplete = true;
    int textLimit = 32;
    int visibleRows = 5;
    platform::Rect textRect{4, 5, 122, 17};
    int faceKind = 0;
    std::string hintText;
    ComboEdit editPart;
    ComboList listPart;

    // Shows the hint now (the owner does so for an empty field at start).
    void ShowHint();

private:
    friend class ComboEdit;
    friend class ComboList;
    static platform::LResult ComboProc(platform::WindowHandle w, unsigned message, platform::WParam wParam,
                                       platform::LParam lParam);
    static platform::LResult EditProc(platform::WindowHandle w, unsigned message, platform::WParam wParam,
                                      platform::LParam lParam);
    static platform::LResult ListProc(platform::WindowHandle w, unsigned message, platform::WParam wParam,
                                      platform::LParam lParam);
    platform::LResult Handle(unsigned message, platform::WParam wParam, platform::LParam lParam);
    platform::LResult Default(unsigned message, platform::WParam wParam, platform::LParam lParam);
    void AttachEdit(platform::WindowHandle edit);
    void AttachList(platform::WindowHandle list);
    void NotifyParent(platform::WParam code, platform::LParam value);
    void PaintFace();
    native::BrushHandle EnsureBrush(native::ColourRef colour);
    // Sets the combo box's text (and the edit part's) through the native control.
    void SetText(const std::string& text);

    platform::WindowHandle window_ = platform::WindowHandle::None;
    platform::WindowHandle listHandle_ = platform::WindowHandle::None;
    platform::WindowHandle editHandle_ = platform::WindowHandle::None;
    platform::WindowProc previous_ = nullptr;
    int dropHeight_ = 0;
    bool hot_ = false;
    bool tracking_ = false;
    bool settingHint_ = false;
    native::BrushHandle brush_ = native::BrushHandle::None;
};

} // namespace postern::skin
