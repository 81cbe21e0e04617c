/*
 * Shared helpers behind the native controls' window procedures: clipboard text, one-time
 * registration of the control classes, and the pieces each procedure calls while answering
 * messages. Those pieces are taking a font, sending WM_COMMAND notifications to the parent, asking
 * for colours with a system-colour fallback, filling the background, painting, font metrics and
 * case-folding text comparison. Registration runs once per process because its result is cached in
 * a function-local static. Painting goes BeginPaint, then a WindowDrawingContext whose destructor
 * presents its pixels, then EndPaint, so the drawing reaches the window before painting ends.
 */
#include "native/ControlSupport.h"

#include "native/NativeControls.h"
#include "platform/text/CodePage.h"
#include "platform/window/Clipboard.h"

#include <algorithm>
#include <vector>

namespace postern::native {

namespace {

// Only ASCII capitals fold; every other byte value, including those of 0x80 and above, comes back
// unchanged.
unsigned char Fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Compares character by character, folding single-byte letters only: a trail byte that happens to be
// a letter's code must not fold.
int CompareFolded(std::string_view a, std::string_view b, bool prefixOnly) {
    // i and j walk a and b separately, since the same position may fall on characters of different
    // byte lengths in each.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        size_t na = 0, nb = 0;
        unsigned ca = platform::ReadCharCode(a.data() + i, a.size() - i, &na);
        unsigned cb = platform::ReadCharCode(b.data() + j, b.size() - j, &nb);
        // Codes of 0x80 and above are compared as read, so a multibyte character's code never
        // passes through Fold.
        if (ca < 0x80)
            ca = Fold(static_cast<unsigned char>(ca));
        if (cb < 0x80)
            cb = Fold(static_cast<unsigned char>(cb));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // At least one byte is taken each step, so a zero length from ReadCharCode cannot stall
        // the loop.
        i += std::max<size_t>(na, 1);
        j += std::max<size_t>(nb, 1);
    }
    // b is used up: equal when a also ended, or when only a prefix was asked for. Example: a
    // "Apple", b "ap" gives 0 with prefixOnly and 1 without it, since a still has characters left.
    if (j == b.size() && (prefixOnly || i == a.size()))
        return 0;
    // The shorter text sorts first: a ended while b still had characters gives -1.
    return i == a.size() ? -1 : 1;
}

} // namespace

// Nothing happens when the clipboard can't be opened; it is emptied before the CF_TEXT data is set
// and closed on the path that opened it.
void SetClipboardText(std::string_view text) {
    if (!platform::OpenClipboard(WindowHandle::None))
        return;
    platform::EmptyClipboard();
    platform::SetClipboardData(platform::CF_TEXT, text);
    platform::CloseClipboard();
}

// The result stays empty when the clipboard can't be opened.
std::string GetClipboardText() {
    std::string text;
    if (platform::OpenClipboard(WindowHandle::None)) {
        platform::GetClipboardData(platform::CF_TEXT, &text);
        platform::CloseClipboard();
    }
    return text;
}

bool RegisterNativeControls() {
    // The lambda runs only on the first call; later calls return that first result, so a failed
    // registration is not tried again.
    static const bool registered = [] {
        struct Entry {
            const char* name;
            platform::WindowProc proc;
            unsigned cursor;
            uint32_t style;
        };
        const Entry entries[] = {
            {EditClass, detail::EditProc, platform::IDC_IBEAM, 0},
            {ListBoxClass, detail::ListBoxProc, platform::IDC_ARROW, platform::CS_DBLCLKS},
            {ComboListClass, detail::ListBoxProc, platform::IDC_ARROW, 0},
            {ComboBoxClass, detail::ComboBoxProc, platform::IDC_ARROW, 0},
            {StaticClass, detail::StaticProc, platform::IDC_ARROW, 0},
        };
        bool all = true;
        for (const Entry& e : entries) {
            platform::WindowClass wc;
            wc.className = e.name;
            wc.proc = e.proc;
            wc.style = e.style;
            // Room for the one pointer that AttachState and StateOf keep at StateOffset 0.
            wc.windowExtra = sizeof(intptr_t);
            wc.cursor = platform::LoadCursor(nullptr, e.cursor);
            platform::WindowClass existing;
            // A class that fails to register still counts when one of that name already exists.
            // `all` comes last in the expression, so every entry is tried even after an earlier
            // one failed.
            all = (platform::RegisterClass(wc) != 0 || platform::GetClassInfo(nullptr, e.name, &existing)) &&
                  all;
        }
        return all;
    }();
    return registered;
}

namespace detail {

// The handle is stored unchecked; EffectiveFont falls back to the stock font at drawing time when
// it is not a known font.
void TakeFont(WindowHandle window, FontHandle* font, WParam wParam, LParam lParam) {
    *font = static_cast<FontHandle>(wParam);
    if (platform::LoWord(static_cast<uintptr_t>(lParam)))
        platform::InvalidateRect(window, nullptr, true);
}

unsigned ControlId(WindowHandle window) {
    return static_cast<unsigned>(platform::GetWindowLongPtr(window, platform::GWLP_ID));
}

// Without a parent the notification is dropped; wParam packs the control's id and the code, lParam
// carries the control's handle.
void NotifyParent(WindowHandle control, unsigned code) {
    WindowHandle parent = platform::GetParent(control);
    if (parent != WindowHandle::None)
        platform::SendMessage(
            parent, platform::WM_COMMAND,
            platform::MakeWParam(static_cast<int>(ControlId(control)), static_cast<int>(code)),
            HandleParam(control));
}

BrushHandle RequestColours(WindowHandle control, unsigned message, DrawingContext& dc,
                           WindowHandle answering) {
    if (answering == WindowHandle::None)
        answering = platform::GetParent(control);
    // No window to ask, or an answer of 0, falls through to the system colours below.
    LResult answer = answering == WindowHandle::None
                         ? 0
                         : platform::SendMessage(answering, message, DcToParam(&dc), HandleParam(control));
    if (answer != 0)
        return static_cast<BrushHandle>(answer);
    // The system colours: window colours for edits and lists, the face colour for static text.
    bool face = message == platform::WM_CTLCOLORSTATIC;
    dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    dc.SetBkColor(GetSysColor(face ? COLOR_BTNFACE : COLOR_WINDOW));
    // Created on first use and kept for the process; the window-colour case returns the stock
    // white brush instead.
    static const BrushHandle faceBrush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    return face ? faceBrush : GetStockBrush(WHITE_BRUSH);
}

void FillBackground(WindowHandle control, DrawingContext& dc, const platform::Rect& client,
                    BrushHandle brush) {
    // A brush with a colour fills the client area through the context's clip; only a hollow brush
    // copies the parent's pixels.
    if (!IsHollowBrush(brush)) {
        dc.FillRect(client, brush);
        return;
    }
    WindowHandle parent = platform::GetParent(control);
    auto style = static_cast<uint32_t>(platform::GetWindowLongPtr(control, platform::GWL_STYLE));
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    // Only child windows borrow their parent's pixels; a top-level window, or a parent whose
    // pixels can't be read, leaves the target untouched.
    if (!(style & platform::WS_CHILD) || !platform::ReadClientPixels(parent, pixels, &width, &height))
        return;
    platform::Point origin{0, 0};
    // origin is the control's client origin in the parent's client coordinates, so target pixel
    // (x, y) takes parent pixel (origin.x + x, origin.y + y); positions outside the parent are
    // skipped.
    platform::MapWindowPoints(control, parent, &origin, 1);
    PixelBuffer& target = dc.target();
    for (int y = 0; y < target.height(); ++y) {
        int py = origin.y + y;
        if (py < 0 || py >= height)
            continue;
        for (int x = 0; x < target.width(); ++x) {
            int px = origin.x + x;
            if (px >= 0 && px < width)
                target.At(x, y) = pixels[static_cast<size_t>(py) * width + px];
        }
    }
}

void PaintWith(WindowHandle window, const std::function<void(DrawingContext&, const platform::Rect&)>& draw) {
    platform::PaintStruct ps;
    platform::DeviceContext dc = platform::BeginPaint(window, &ps);
    {
        std::unique_ptr<WindowDrawingContext> context = WindowDrawingContext::Open(dc);
        platform::Rect client;
        platform::GetClientRect(window, &client);
        // When the context can't be opened nothing is drawn, but EndPaint still pairs with
        // BeginPaint.
        if (context)
            draw(*context, client);
    }
    platform::EndPaint(window, ps);
}

FontHandle EffectiveFont(FontHandle font) {
    return LookupFont(font) ? font : GetStockFont();
}

int LineHeight(FontHandle font) {
    // A font that can't be found, even after the stock fallback, measures as 0.
    std::shared_ptr<GlyphFont> glyphs = LookupFont(EffectiveFont(font));
    return glyphs ? glyphs->metrics().height : 0;
}

int TextWidth(FontHandle font, std::string_view text) {
    std::shared_ptr<GlyphFont> glyphs = LookupFont(EffectiveFont(font));
    return glyphs ? glyphs->MeasureText(text).width : 0;
}

// All three share CompareFolded; only StartsWithNoCase ignores what follows the prefix in text.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return CompareFolded(a, b, false) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return CompareFolded(text, prefix, true) == 0;
}

int CompareNoCase(std::string_view a, std::string_view b) {
    return CompareFolded(a, b, false);
}

} // namespace detail

} // namespace postern::native
