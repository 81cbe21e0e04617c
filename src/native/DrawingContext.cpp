/*
 * A software drawing context over a PixelBuffer, shaped after a GDI device context. Its state
 * (colours, background mode, font, brush, pen, viewport origin, clip, current position) sits in
 * state_, and SaveDC/RestoreDC push and pop whole copies of it. Every logical coordinate goes
 * through ToDevice, which adds the origin and clamps, before it is clipped against state_.clip,
 * which is kept in device coordinates. Shapes fill and plot straight into the buffer, text goes
 * through the selected GlyphFont, and Transfer serves copying, stretching and blending.
 * WindowDrawingContext copies a window's client pixels in when it opens and presents them back
 * when it is destroyed.
 */
#include "native/DrawingContext.h"

#include "native/WindowUpdateLock.h"
#include "platform/text/CodePage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <utility>

namespace postern::native {

namespace {

// Coordinates far outside any picture are pulled in to this range, so that adding an origin or
// taking a width can never overflow; nothing that far out is ever drawn.
constexpr long long CoordinateLimit = 1LL << 29;

// Example: 1 << 30 becomes 536870912; the result always fits an int, with room to add another
// clamped value.
int Clamp(long long v) {
    return static_cast<int>(std::clamp(v, -CoordinateLimit, CoordinateLimit));
}

bool HasBreaks(std::string_view text) {
    // A plain loop: find_first_of tests every byte against the set one call at a time.
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; });
}

// A line without its line breaks: single-line drawing shows them as nothing.
std::string WithoutBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            out.push_back(c);
    return out;
}

// "\r\n", a lone "\r" and a lone "\n" each end a line. The result always holds at least one line:
// empty text gives one empty line. Example: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.emplace_back();
        } else if (text[i] == '\n') {
            lines.emplace_back();
        } else {
            lines.back().push_back(text[i]);
        }
    }
    return lines;
}

// The longest start of the line that, followed by "...", fits the width (whole characters only),
// measured as drawn: the last letter kerns against the first dot.
std::string EndEllipsis(const GlyphFont& font, const std::string& line, int width) {
    static constexpr std::string_view Dots = "...";
    // A line that already fits comes back whole, with no dots.
    if (font.MeasureText(line).width <= width)
        return line;
    std::string candidate;
    candidate.reserve(line.size() + Dots.size());
    size_t fits = 0;
    for (size_t i = 0; i < line.size();) {
        // Steps one whole character at a time, at least one byte, so a multibyte character is
        // never split.
        size_t length = std::max<size_t>(platform::CharLength(line.data() + i, line.size() - i), 1);
        candidate.assign(line, 0, i + length);
        candidate += Dots;
        // Each candidate is measured with its dots appended, so kerning between the last letter
        // and the dots counts; the first candidate too wide ends the search.
        if (font.MeasureText(candidate).width > width)
            break;
        i += length;
        fits = i;
    }
    // When not even one character fits, the result is the dots alone, whatever their width.
    return line.substr(0, fits) + std::string(Dots);
}

uint32_t ScaleChannel(uint32_t value, uint32_t factor) {
    // Rounds value * factor / 255 to the nearest: 200 and 128 give (25600 + 127) / 255 = 100.
    return (value * factor + 127) / 255;
}

uint32_t Premultiplied(uint32_t pixel, uint32_t constantAlpha) {
    // At 255 the pixel is returned as it is; otherwise all four channels, alpha included, are
    // scaled by the constant alpha.
    if (constantAlpha == 255)
        return pixel;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= ScaleChannel((pixel >> shift) & 0xFF, constantAlpha) << shift;
    return out;
}

// Premultiplied source over destination: each channel is the source's plus the destination's
// scaled by 255 minus the source alpha, capped at 255.
uint32_t Over(uint32_t source, uint32_t dest) {
    uint32_t inverse = 255 - (source >> 24);
    // A fully opaque source replaces the destination outright.
    if (inverse == 0)
        return source;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t v = ((source >> shift) & 0xFF) + ScaleChannel((dest >> shift) & 0xFF, inverse);
        out |= std::min<uint32_t>(v, 255) << shift;
    }
    return out;
}

} // namespace

// The clip starts as the whole buffer, the brush as stock white, and the stock font is selected.
DrawingContext::DrawingContext(PixelBuffer& target) : target_(&target) {
    state_.clip = Rect{0, 0, target.width(), target.height()};
    state_.brush = GetStockBrush(WHITE_BRUSH);
    SelectFont(GetStockFont());
}

// The delegated constructor takes the buffer's address before owned_ takes the pointer; moving the
// unique_ptr leaves the buffer where it is, so target_ stays valid.
DrawingContext::DrawingContext(std::unique_ptr<PixelBuffer> owned) : DrawingContext(*owned) {
    owned_ = std::move(owned);
}

DrawingContext::~DrawingContext() = default;

std::unique_ptr<DrawingContext> DrawingContext::CreateOffscreen(int width, int height) {
    // Null when the buffer can't be created, so callers must check before drawing.
    std::unique_ptr<PixelBuffer> pixels = PixelBuffer::Create(width, height, 0);
    if (!pixels)
        return nullptr;
    return std::unique_ptr<DrawingContext>(new DrawingContext(std::move(pixels)));
}

// ---- state -----------------------------------------------------------------------------------

ColourRef DrawingContext::SetTextColor(ColourRef colour) {
    // Only the low 24 bits are kept; returns the previous colour.
    return std::exchange(state_.textColour, colour & 0xFFFFFF);
}

ColourRef DrawingContext::SetBkColor(ColourRef colour) {
    return std::exchange(state_.bkColour, colour & 0xFFFFFF);
}

int DrawingContext::SetBkMode(int mode) {
    // Other modes are refused with 0 and leave the mode as it was.
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    return std::exchange(state_.bkMode, mode);
}

FontHandle DrawingContext::SelectFont(FontHandle font) {
    // An unknown handle leaves both the handle and the glyph font as they were and returns
    // FontHandle::None.
    std::shared_ptr<GlyphFont> glyphFont = LookupFont(font);
    if (!glyphFont)
        return FontHandle::None;
    state_.glyphFont = std::move(glyphFont);
    return std::exchange(state_.font, font);
}

BrushHandle DrawingContext::SelectBrush(BrushHandle brush) {
    // Only brushes with a colour, or hollow ones, are accepted; others return BrushHandle::None
    // and change nothing.
    if (!GetBrushColour(brush, nullptr) && !IsHollowBrush(brush))
        return BrushHandle::None;
    return std::exchange(state_.brush, brush);
}

ColourRef DrawingContext::SetPenColor(ColourRef colour) {
    return std::exchange(state_.penColour, colour & 0xFFFFFF);
}

bool DrawingContext::SetViewportOrg(int x, int y, Point* previous) {
    if (previous)
        *previous = state_.origin;
    // The origin is clamped to plus or minus 2^29, so ToDevice's sums of origin and clamped
    // coordinates stay inside int.
    state_.origin = Point{Clamp(x), Clamp(y)};
    return true;
}

bool DrawingContext::OffsetViewportOrg(int dx, int dy, Point* previous) {
    return SetViewportOrg(Clamp(static_cast<long long>(state_.origin.x) + dx),
                          Clamp(static_cast<long long>(state_.origin.y) + dy), previous);
}

Rect DrawingContext::ToDevice(const Rect& r) const {
    // Each edge is shifted in 64 bits and clamped back, so a huge coordinate plus the origin
    // cannot overflow.
    auto shift = [](int v, int by) { return Clamp(static_cast<long long>(v) + by); };
    return Rect{shift(r.left, state_.origin.x), shift(r.top, state_.origin.y),
                shift(r.right, state_.origin.x), shift(r.bottom, state_.origin.y)};
}

int DrawingContext::IntersectClipRect(int left, int top, int right, int bottom) {
    // The clip can only narrow here; the rectangle is given in logical coordinates but stored in
    // device ones.
    state_.clip = platform::IntersectRects(state_.clip, ToDevice(Rect{left, top, right, bottom}));
    return state_.clip.IsEmpty() ? NULLREGION : SIMPLEREGION;
}

int DrawingContext::SelectClipRect(const Rect* deviceRect) {
    Rect whole{0, 0, target_->width(), target_->height()};
    // Unlike IntersectClipRect this takes device coordinates, and null resets the clip to the
    // whole buffer.
    state_.clip = deviceRect ? platform::IntersectRects(whole, *deviceRect) : whole;
    return state_.clip.IsEmpty() ? NULLREGION : SIMPLEREGION;
}

Rect DrawingContext::GetClipBox() const {
    // The clip is returned in logical coordinates by taking the origin off again.
    return platform::OffsetRect(state_.clip, -state_.origin.x, -state_.origin.y);
}

bool DrawingContext::RectVisible(const Rect& rect) const {
    return !platform::IntersectRects(state_.clip, ToDevice(rect)).IsEmpty();
}

int DrawingContext::SaveDC() {
    saved_.push_back(state_);
    return static_cast<int>(saved_.size());
}

bool DrawingContext::RestoreDC(int level) {
    int depth = static_cast<int>(saved_.size());
    // Negative levels count back from the latest save: with depth 3, level -1 gives 3. Restoring
    // level n keeps n - 1 saves and drops n and every save above it.
    int target = level < 0 ? depth + level + 1 : level;
    if (target < 1 || target > depth)
        return false;
    state_ = saved_[static_cast<size_t>(target - 1)];
    saved_.resize(static_cast<size_t>(target - 1));
    return true;
}

GlyphFont* DrawingContext::Font() const {
    return state_.glyphFont.get();
}

// ---- shapes ----------------------------------------------------------------------------------

bool DrawingContext::FillDevice(const Rect& device, uint32_t pixel) {
    // Clipping against the clip, which never reaches outside the buffer, keeps the fill inside it;
    // an empty area succeeds without drawing.
    Rect area = platform::IntersectRects(device, state_.clip);
    if (area.IsEmpty())
        return true;
    return target_->FillRect(PixelRect{area.left, area.top, area.Width(), area.Height()}, pixel);
}

void DrawingContext::PlotDevice(int x, int y, uint32_t pixel) {
    // The clip only ever shrinks from the whole buffer, so this one test also keeps At inside the
    // buffer.
    if (state_.clip.Contains(Point{x, y}))
        target_->At(x, y) = pixel;
}

bool DrawingContext::FillRect(const Rect& rect, BrushHandle brush) {
    // A hollow brush draws nothing and succeeds; a brush without a colour fails.
    if (IsHollowBrush(brush))
        return true;
    ColourRef colour = 0;
    if (!GetBrushColour(brush, &colour))
        return false;
    return FillDevice(ToDevice(rect), ColourToPixel(colour));
}

bool DrawingContext::FillSolidRect(const Rect& rect, ColourRef colour) {
    return FillDevice(ToDevice(rect), ColourToPixel(colour));
}

bool DrawingContext::Rectangle(int left, int top, int right, int bottom) {
    Rect r = ToDevice(Rect{left, top, right, bottom});
    if (r.IsEmpty())
        return true;
    // The brush fills the inside, inset by one on every side, then the pen draws a one-pixel frame
    // along the four edges of the device rectangle.
    uint32_t pen = ColourToPixel(state_.penColour);
    FillRect(Rect{left + 1, top + 1, right - 1, bottom - 1}, state_.brush);
    FillDevice(Rect{r.left, r.top, r.right, r.top + 1}, pen);
    FillDevice(Rect{r.left, r.bottom - 1, r.right, r.bottom}, pen);
    FillDevice(Rect{r.left, r.top, r.left + 1, r.bottom}, pen);
    FillDevice(Rect{r.right - 1, r.top, r.right, r.bottom}, pen);
    return true;
}

bool DrawingContext::RoundRect(int left, int top, int right, int bottom, int ellipseWidth,
                               int ellipseHeight) {
    Rect device = ToDevice(Rect{left, top, right, bottom});
    // The region is built in device coordinates, so its containment tests take pixel positions
    // directly.
    platform::Region shape = platform::CreateRoundRectRgn(device.left, device.top, device.right,
                                                          device.bottom, ellipseWidth, ellipseHeight);
    Rect area = platform::IntersectRects(device, state_.clip);
    ColourRef brushColour = 0;
    bool fill = GetBrushColour(state_.brush, &brushColour);
    uint32_t pen = ColourToPixel(state_.penColour), inside = ColourToPixel(brushColour);
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (!shape.Contains(Point{x, y}))
                continue;
            // A pixel is on the border when any of its four neighbours lies outside the shape.
            // Border pixels take the pen; inside pixels take the brush colour only when the brush
            // has one, so a hollow brush leaves them untouched.
            bool edge = !shape.Contains(Point{x - 1, y}) || !shape.Contains(Point{x + 1, y}) ||
                        !shape.Contains(Point{x, y - 1}) || !shape.Contains(Point{x, y + 1});
            if (edge)
                target_->At(x, y) = pen;
            else if (fill)
                target_->At(x, y) = inside;
        }
    }
    return true;
}

bool DrawingContext::MoveTo(int x, int y, Point* previous) {
    if (previous)
        *previous = state_.position;
    state_.position = Point{x, y};
    return true;
}

bool DrawingContext::LineTo(int x, int y) {
    // Both ends go through ToDevice as one rectangle's corners. The position moves before any
    // early return, so a line clipped away entirely still moves it.
    Rect from = ToDevice(Rect{state_.position.x, state_.position.y, x, y});
    state_.position = Point{x, y};
    long long x0 = from.left, y0 = from.top, x1 = from.right, y1 = from.bottom;
    // Lines that reach far out are cut to the clip (one pixel of margin) first, so the walk below
    // only covers what can be seen.
    const Rect& c = state_.clip;
    if (c.IsEmpty())
        return true;
    // Liang–Barsky clipping: t0 and t1 bound the visible part as fractions of the way from start
    // to end, and each cut tightens one bound for one edge of the clip widened by a pixel.
    double t0 = 0, t1 = 1, dx = static_cast<double>(x1 - x0), dy = static_cast<double>(y1 - y0);
    auto cut = [&](double p, double q) {
        // A line parallel to this edge is kept only when it lies on the inner side.
        if (p == 0)
            return q >= 0;
        double t = q / p;
        if (p < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        return t0 <= t1;
    };
    if (!cut(-dx, static_cast<double>(x0 - (c.left - 1))) || !cut(dx, static_cast<double>(c.right - x0)) ||
        !cut(-dy, static_cast<double>(y0 - (c.top - 1))) || !cut(dy, static_cast<double>(c.bottom - y0)))
        return true;
    // When the end was cut off, the new last point lies on the margin and is drawn, since the line
    // goes on beyond it.
    bool trimmedEnd = t1 < 1;
    if (t0 > 0 || trimmedEnd) {
        long long nx0 = std::llround(x0 + t0 * dx), ny0 = std::llround(y0 + t0 * dy);
        long long nx1 = std::llround(x0 + t1 * dx), ny1 = std::llround(y0 + t1 * dy);
        x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1;
    }
    uint32_t pen = ColourToPixel(state_.penColour);
    // Bresenham's integer walk: ady is kept negative and err decides at each step whether x, y or
    // both advance.
    long long adx = std::llabs(x1 - x0), ady = -std::llabs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    long long err = adx + ady;
    for (;;) {
        bool atEnd = x0 == x1 && y0 == y1;
        // The last point of a line is not drawn, unless the line was cut short before it.
        if (atEnd && !trimmedEnd)
            break;
        PlotDevice(static_cast<int>(x0), static_cast<int>(y0), pen);
        if (atEnd)
            break;
        long long e2 = 2 * err;
        if (e2 >= ady)
            err += ady, x0 += sx;
        if (e2 <= adx)
            err += adx, y0 += sy;
    }
    return true;
}

// ---- text ------------------------------------------------------------------------------------

bool DrawingContext::DrawLine(int x, int y, std::string_view line, const Rect* clip, int width) {
    // Without a selected font nothing is drawn and the call fails.
    GlyphFont* font = Font();
    if (!font)
        return false;
    Rect area = state_.clip;
    if (clip)
        area = platform::IntersectRects(area, ToDevice(*clip));
    Rect at = ToDevice(Rect{x, y, x, y});
    // In opaque mode a background box is filled first: the given width, or the measured one, by
    // the font's line height, clipped like the text.
    if (state_.bkMode == OPAQUE) {
        if (width < 0)
            width = font->MeasureText(line).width;
        Rect extent{at.left, at.top, Clamp(static_cast<long long>(at.left) + width),
                    Clamp(static_cast<long long>(at.top) + font->metrics().height)};
        extent = platform::IntersectRects(extent, area);
        if (!extent.IsEmpty())
            target_->FillRect(PixelRect{extent.left, extent.top, extent.Width(), extent.Height()},
                              ColourToPixel(state_.bkColour));
    }
    // Empty text still gets its background box when opaque, but nothing more.
    if (area.IsEmpty() || line.empty())
        return true;
    // The text colour is set on the font object before each draw, since the font draws in whatever
    // colour it last received.
    font->SetTextColour(ColourToPixel(state_.textColour));
    font->DrawText(*target_, at.left, at.top, line,
                   PixelRect{area.left, area.top, area.Width(), area.Height()}, TextMode::Tint);
    return true;
}

bool DrawingContext::TextOut(int x, int y, std::string_view text) {
    // Line breaks are removed rather than drawn; the copy is made only when there are some.
    if (!HasBreaks(text))
        return DrawLine(x, y, text, nullptr, -1);
    return DrawLine(x, y, WithoutBreaks(text), nullptr, -1);
}

int DrawingContext::DrawText(std::string_view text, Rect* rect, unsigned format) {
    GlyphFont* font = Font();
    // No font or no rectangle gives 0 and draws nothing.
    if (!font || !rect)
        return 0;
    const int width = rect->Width();
    const int lineHeight = font->metrics().height;
    if (format & DT_SINGLELINE) {
        // The common case (every text of the skinned windows): one line, measured once.
        std::string storage;
        std::string_view line = text;
        if (HasBreaks(text)) {
            storage = WithoutBreaks(text);
            line = storage;
        }
        // Left-aligned text that is never cut needs no measuring.
        const bool aligned = (format & (DT_CENTER | DT_RIGHT | DT_CALCRECT)) != 0;
        const bool mayOverflow = (format & DT_END_ELLIPSIS) != 0;
        // lineWidth stays -1 when it is not needed, which lets DrawLine measure only if it fills
        // an opaque background.
        int lineWidth = aligned || mayOverflow ? font->MeasureText(line).width : -1;
        // Only text wider than the rectangle is cut to fit with dots, and it is measured again
        // after cutting.
        if (mayOverflow && lineWidth > width) {
            storage = EndEllipsis(*font, std::string(line), width);
            line = storage;
            lineWidth = font->MeasureText(line).width;
        }
        if (format & DT_CALCRECT) {
            // DT_CALCRECT sizes the rectangle to the text from its left and top and draws nothing.
            rect->right = Clamp(static_cast<long long>(rect->left) + lineWidth);
            rect->bottom = Clamp(static_cast<long long>(rect->top) + lineHeight);
            return lineHeight;
        }
        // Example: a rectangle 30 high with a line height of 12 and DT_VCENTER puts the line at
        // top + 9.
        int top = (format & DT_VCENTER)  ? rect->top + (rect->Height() - lineHeight) / 2
                  : (format & DT_BOTTOM) ? rect->bottom - lineHeight
                                         : rect->top;
        int x = (format & DT_CENTER)  ? rect->left + (width - lineWidth) / 2
                : (format & DT_RIGHT) ? rect->right - lineWidth
                                      : rect->left;
        DrawLine(x, top, line, (format & DT_NOCLIP) ? nullptr : rect, lineWidth);
        // With vertical placement the returned height is measured from rect->top: in the example,
        // 9 + 12 gives 21.
        return (format & (DT_VCENTER | DT_BOTTOM)) ? top + lineHeight - rect->top : lineHeight;
    }
    // Several lines: each is cut with dots separately, and the widest sets the width DT_CALCRECT
    // reports.
    std::vector<std::string> lines = SplitLines(text);
    int widest = 0;
    for (std::string& line : lines) {
        if (format & DT_END_ELLIPSIS)
            line = EndEllipsis(*font, line, width);
        widest = std::max(widest, font->MeasureText(line).width);
    }
    // The total height is one line height per line, empty lines included.
    const int total = lineHeight * static_cast<int>(lines.size());
    if (format & DT_CALCRECT) {
        rect->right = Clamp(static_cast<long long>(rect->left) + widest);
        rect->bottom = Clamp(static_cast<long long>(rect->top) + total);
        return total;
    }
    // Vertical placement applies to single lines only.
    const Rect* clip = (format & DT_NOCLIP) ? nullptr : rect;
    // Each line is measured again for its own horizontal placement, then drawn one line height
    // below the last.
    int y = rect->top;
    for (const std::string& line : lines) {
        int lineWidth = font->MeasureText(line).width;
        int x = (format & DT_CENTER)  ? rect->left + (width - lineWidth) / 2
                : (format & DT_RIGHT) ? rect->right - lineWidth
                                      : rect->left;
        DrawLine(x, y, line, clip, lineWidth);
        y += lineHeight;
    }
    return total;
}

long DrawingContext::TabbedTextOut(int x, int y, std::string_view text, const std::vector<int>& tabStops,
                                   int tabOrigin) {
    GlyphFont* font = Font();
    if (!font)
        return 0;
    // Without stops, tabs fall every eight average character widths, at least 8 pixels.
    const int defaultInterval = 8 * std::max(1, font->metrics().aveCharWidth);
    auto nextStop = [&](int pen) {
        // One positive stop sets the interval. Several stops are positions from tabOrigin, and the
        // first one past the pen wins; past the last, the interval applies. Example: interval 64,
        // origin 0, pen 70 gives steps 2 and a stop at 128.
        int interval = tabStops.size() == 1 && tabStops[0] > 0 ? tabStops[0] : defaultInterval;
        if (tabStops.size() > 1)
            for (int stop : tabStops)
                if (tabOrigin + stop > pen)
                    return tabOrigin + stop;
        int offset = pen - tabOrigin;
        // A pen left of the origin jumps to the origin itself.
        int steps = offset < 0 ? 0 : offset / interval + 1;
        return tabOrigin + steps * interval;
    };
    int pen = x;
    // Line breaks are dropped first, so all tabbed text lands on one line.
    std::string line = WithoutBreaks(text);
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        std::string_view piece =
            std::string_view(line).substr(start, tab == std::string::npos ? tab : tab - start);
        DrawLine(pen, y, piece, nullptr, -1);
        pen += font->MeasureText(piece).width;
        if (tab == std::string::npos)
            break;
        // The pen never moves back, even if the stop found lies behind it.
        pen = std::max(pen, nextStop(pen));
        start = tab + 1;
    }
    int width = pen - x, height = font->metrics().height;
    // Width goes in the low word and height in the high word, each cut to 16 bits.
    return static_cast<long>((static_cast<uint32_t>(width) & 0xFFFF) |
                             ((static_cast<uint32_t>(height) & 0xFFFF) << 16));
}

bool DrawingContext::GetTextExtent(std::string_view text, TextSize* size) const {
    GlyphFont* font = Font();
    if (!font || !size)
        return false;
    *size = font->MeasureText(WithoutBreaks(text));
    return true;
}

bool DrawingContext::GetTextMetrics(platform::TextMetrics* metrics) const {
    GlyphFont* font = Font();
    if (!font || !metrics)
        return false;
    *metrics = font->metrics();
    return true;
}

// ---- pictures --------------------------------------------------------------------------------

bool DrawingContext::Transfer(TransferMode mode, int x, int y, int width, int height,
                              const DrawingContext& source, int sourceX, int sourceY, int sourceWidth,
                              int sourceHeight, uint8_t constantAlpha) {
    // Any non-positive size fails before anything is drawn.
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return false;
    Rect dest = ToDevice(
        Rect{x, y, Clamp(static_cast<long long>(x) + width), Clamp(static_cast<long long>(y) + height)});
    // Only the source origin is converted; the sampling below works in source units from there.
    Rect from = source.ToDevice(Rect{sourceX, sourceY, sourceX, sourceY});
    const long long left = dest.left, top = dest.top, w = dest.Width(), h = dest.Height();
    const long long sx0 = from.left, sy0 = from.top;
    Rect area = platform::IntersectRects(dest, state_.clip);
    const PixelBuffer& src = source.target();
    // Reading and writing the same picture must see the source as it was.
    std::unique_ptr<PixelBuffer> copy;
    const PixelBuffer* read = &src;
    // Copying within one buffer reads from a snapshot, so pixels written earlier in the loop are
    // never read back as source.
    if (&src == target_ && !area.IsEmpty()) {
        copy = PixelBuffer::Create(src.width(), src.height(), 0);
        if (!copy)
            return false;
        for (int row = 0; row < src.height(); ++row)
            std::copy_n(src.Row(row), src.width(), copy->Row(row));
        read = copy.get();
    }
    for (int dy = area.top; dy < area.bottom; ++dy) {
        // Nearest source pixel to the centre of each destination pixel.
        long long syl = sy0 + ((dy - top) * 2 + 1) * sourceHeight / (2 * h);
        if (syl < 0 || syl >= read->height())
            continue;
        const uint32_t* sourceRow = read->Row(static_cast<int>(syl));
        uint32_t* destRow = target_->Row(dy);
        for (int dx = area.left; dx < area.right; ++dx) {
            // The same centre rule applies to columns; source positions outside the picture leave
            // the destination pixel as it was.
            long long sxl = sx0 + ((dx - left) * 2 + 1) * sourceWidth / (2 * w);
            if (sxl < 0 || sxl >= read->width())
                continue;
            uint32_t pixel = sourceRow[sxl];
            // Copy replaces the pixel; Blend premultiplies the source by the constant alpha and
            // lays it over the destination.
            destRow[dx] =
                mode == TransferMode::Copy ? pixel : Over(Premultiplied(pixel, constantAlpha), destRow[dx]);
        }
    }
    return true;
}

bool DrawingContext::BitBlt(int x, int y, int width, int height, const DrawingContext& source, int sourceX,
                            int sourceY) {
    // Same size on both sides, so each destination pixel maps to one source pixel.
    return Transfer(TransferMode::Copy, x, y, width, height, source, sourceX, sourceY, width, height, 255);
}

bool DrawingContext::StretchBlt(int x, int y, int width, int height, const DrawingContext& source,
                                int sourceX, int sourceY, int sourceWidth, int sourceHeight) {
    return Transfer(TransferMode::Copy, x, y, width, height, source, sourceX, sourceY, sourceWidth,
                    sourceHeight, 255);
}

bool DrawingContext::AlphaBlend(int x, int y, int width, int height, const DrawingContext& source,
                                int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                                uint8_t constantAlpha) {
    return Transfer(TransferMode::Blend, x, y, width, height, source, sourceX, sourceY, sourceWidth,
                    sourceHeight, constantAlpha);
}

// ---- window contexts -------------------------------------------------------------------------

WindowDrawingContext::WindowDrawingContext(platform::WindowHandle window, std::unique_ptr<PixelBuffer> pixels)
    : DrawingContext(std::move(pixels)), window_(window) {}

std::unique_ptr<WindowDrawingContext> WindowDrawingContext::Open(platform::DeviceContext dc) {
    // Only a context that belongs to a window opens, and the window's current client pixels are
    // copied in, so drawing starts from what is already shown.
    platform::WindowHandle window = platform::WindowFromDC(dc);
    std::vector<uint32_t> surface;
    int width = 0, height = 0;
    if (window == platform::WindowHandle::None ||
        !platform::ReadClientPixels(window, surface, &width, &height))
        return nullptr;
    std::unique_ptr<PixelBuffer> pixels = PixelBuffer::Create(width, height, 0);
    if (!pixels)
        return nullptr;
    for (int y = 0; y < height; ++y)
        std::copy_n(surface.begin() + static_cast<ptrdiff_t>(y) * width, width, pixels->Row(y));
    return std::unique_ptr<WindowDrawingContext>(new WindowDrawingContext(window, std::move(pixels)));
}

WindowDrawingContext::~WindowDrawingContext() {
    // Presenting on destruction puts the pixels on the window when the context leaves scope.
    Present();
}

bool WindowDrawingContext::Present() {
    // While the window's updates are locked nothing is shown and the call returns false.
    if (IsWindowUpdateLocked(window_))
        return false;
    const PixelBuffer& pixels = target();
    platform::PixelView view{pixels.pixels(), pixels.width(), pixels.height(), pixels.stride()};
    // The whole buffer goes to the window's origin, whatever part was drawn.
    return platform::PresentPixels(static_cast<platform::DeviceContext>(window_), 0, 0, view, 0, 0,
                                   pixels.width(), pixels.height());
}

} // namespace postern::native
