/*
 * Rasterises shapes into a PixelBuffer through signed distance functions: each fill evaluates a
 * distance at pixel centres, turns it into a one-pixel coverage ramp and blends a shader's colour
 * over the stored pixel with source-over compositing. Colours are float RGBA in 0..1, and pixels
 * are packed as ARGB bytes with straight, not premultiplied, alpha. Round boxes, strokes, circles
 * and polylines all reduce to FillShape with a suitable distance function. SoftRoundBox uses a
 * Gaussian falloff instead of the ramp, and Clear overwrites pixels instead of blending.
 */
#include "Painter.h"

#include <algorithm>
#include <cmath>

namespace postern::skindraw {

namespace {

float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

uint8_t ToByte(float v) {
    return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f));
}

Colour Unpack(uint32_t pixel) {
    return {static_cast<float>((pixel >> 16) & 0xFF) / 255.0f,
            static_cast<float>((pixel >> 8) & 0xFF) / 255.0f, static_cast<float>(pixel & 0xFF) / 255.0f,
            static_cast<float>(pixel >> 24) / 255.0f};
}

uint32_t Pack(const Colour& c) {
    // A colour with no alpha packs to zero, dropping its RGB, so every fully transparent pixel has
    // the same value.
    if (c.a <= 0.0f)
        return 0;
    return static_cast<uint32_t>(ToByte(c.a)) << 24 | static_cast<uint32_t>(ToByte(c.r)) << 16 |
           static_cast<uint32_t>(ToByte(c.g)) << 8 | ToByte(c.b);
}

// Coverage of a pixel whose centre lies at a signed distance from an edge: a one-pixel ramp.
float EdgeCoverage(float distance) {
    // A centre exactly on the edge gets 0.5; a distance of -0.5 or less gives full coverage, and
    // 0.5 or more gives none.
    return Clamp01(0.5f - distance);
}

} // namespace

Colour Rgb(uint32_t rgb, float alpha) {
    return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(rgb & 0xFF) / 255.0f, alpha};
}

Colour Mix(const Colour& from, const Colour& to, float t) {
    t = Clamp01(t);
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
            from.a + (to.a - from.a) * t};
}

Colour WithAlpha(const Colour& colour, float alpha) {
    return {colour.r, colour.g, colour.b, alpha};
}

Shader Solid(const Colour& colour) {
    return [colour](float, float) { return colour; };
}

Shader VerticalGradient(float y0, const Colour& top, float y1, const Colour& bottom) {
    // A gradient whose end is not below its start collapses to the first colour. Positions outside
    // y0..y1 clamp to the end colours through Mix.
    return [=](float, float y) { return Mix(top, bottom, y1 > y0 ? (y - y0) / (y1 - y0) : 0.0f); };
}

Shader HorizontalGradient(float x0, const Colour& left, float x1, const Colour& right) {
    return [=](float x, float) { return Mix(left, right, x1 > x0 ? (x - x0) / (x1 - x0) : 0.0f); };
}

// Negative inside, positive outside. The radius is capped at half the shorter side, so a 10 x 4
// box asked for radius 5 becomes a pill of radius 2. For box {0,0,10,10} with radius 2 and point
// (12,5): qx = 7 - 3 = 4, qy = 0 - 3 = -3, outside = 4, and the result is 4 - 2 = 2, which is the
// distance from the right edge.
float RoundBoxDistance(const Box& box, float radius, float x, float y) {
    const float hw = box.w / 2, hh = box.h / 2;
    radius = std::min({radius, hw, hh});
    const float qx = std::fabs(x - (box.x + hw)) - (hw - radius);
    const float qy = std::fabs(y - (box.y + hh)) - (hh - radius);
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float SegmentDistance(float ax, float ay, float bx, float by, float x, float y) {
    const float dx = bx - ax, dy = by - ay;
    const float length2 = dx * dx + dy * dy;
    // t is the projection onto the segment, clamped to its ends. A zero-length segment measures to
    // its start point.
    const float t = length2 > 0 ? Clamp01(((x - ax) * dx + (y - ay) * dy) / length2) : 0.0f;
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

void Painter::Blend(int x, int y, const Colour& colour, float coverage) {
    // Pixels outside the target are skipped, so shapes may extend past the edges.
    if (x < 0 || y < 0 || x >= target_.width() || y >= target_.height())
        return;
    const float a = Clamp01(colour.a * coverage);
    if (a <= 0.0f)
        return;
    uint32_t& pixel = target_.At(x, y);
    const Colour under = Unpack(pixel);
    // outA is always above zero here because a is.
    const float outA = a + under.a * (1.0f - a);
    const float keep = under.a * (1.0f - a);
    pixel = Pack({(colour.r * a + under.r * keep) / outA, (colour.g * a + under.g * keep) / outA,
                  (colour.b * a + under.b * keep) / outA, outA});
}

void Painter::Clear(const Box& box, const Colour& colour) {
    // The box is truncated to whole pixels, and the packed colour replaces what is there, alpha
    // included.
    target_.FillRect(
        {static_cast<int>(box.x), static_cast<int>(box.y), static_cast<int>(box.w), static_cast<int>(box.h)},
        Pack(colour));
}

void Painter::FillShape(const Box& area, const std::function<float(float, float)>& distance,
                        const Shader& shader) {
    // The loop covers one extra pixel on each side, because the coverage ramp reaches half a pixel
    // beyond the shape's edge.
    const int x0 = std::max(0, static_cast<int>(std::floor(area.x)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(area.y)) - 1);
    const int x1 = std::min(target_.width(), static_cast<int>(std::ceil(area.Right())) + 1);
    const int y1 = std::min(target_.height(), static_cast<int>(std::ceil(area.Bottom())) + 1);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            const float coverage = EdgeCoverage(distance(px, py));
            if (coverage > 0.0f)
                Blend(x, y, shader(px, py), coverage);
        }
}

void Painter::FillRoundBox(const Box& box, float radius, const Shader& shader) {
    FillShape(
        box, [&](float x, float y) { return RoundBoxDistance(box, radius, x, y); }, shader);
}

void Painter::StrokeRoundBox(const Box& box, float radius, float width, const Colour& colour) {
    const Box inner = box.Inset(width);
    // Shrinking the radius by the width keeps the stroke the same thickness around the corners.
    const float innerRadius = std::max(0.0f, radius - width);
    FillShape(
        box,
        [&](float x, float y) {
            // This is the intersection of the inside of the outer box and the outside of the inner
            // box.
            return std::max(RoundBoxDistance(box, radius, x, y), -RoundBoxDistance(inner, innerRadius, x, y));
        },
        Solid(colour));
}

void Painter::SoftRoundBox(const Box& box, float radius, float blur, const Colour& colour) {
    // The margin is twice the blur. At that distance 0.5 * erfc(2) is about 0.002, so the cut is
    // not visible.
    const Box area{box.x - 2 * blur, box.y - 2 * blur, box.w + 4 * blur, box.h + 4 * blur};
    const int x0 = std::max(0, static_cast<int>(std::floor(area.x)));
    const int y0 = std::max(0, static_cast<int>(std::floor(area.y)));
    const int x1 = std::min(target_.width(), static_cast<int>(std::ceil(area.Right())));
    const int y1 = std::min(target_.height(), static_cast<int>(std::ceil(area.Bottom())));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const float d =
                RoundBoxDistance(box, radius, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            // A Gaussian edge: half strength on the box's outline, fading over the blur distance.
            const float coverage = 0.5f * std::erfc(d / std::max(blur, 0.01f));
            Blend(x, y, colour, coverage);
        }
}

void Painter::FillCircle(float cx, float cy, float radius, const Shader& shader) {
    FillShape(
        {cx - radius, cy - radius, 2 * radius, 2 * radius},
        [&](float x, float y) { return std::hypot(x - cx, y - cy) - radius; }, shader);
}

void Painter::StrokeCircle(float cx, float cy, float radius, float width, const Colour& colour) {
    FillShape(
        {cx - radius, cy - radius, 2 * radius, 2 * radius},
        [&](float x, float y) {
            // The band of the given width lies just inside the radius. With radius 6.5 and width
            // 1, it covers 5.5 to 6.5 from the centre.
            return std::fabs(std::hypot(x - cx, y - cy) - (radius - width / 2)) - width / 2;
        },
        Solid(colour));
}

void Painter::Line(float ax, float ay, float bx, float by, float width, const Colour& colour) {
    const float points[] = {ax, ay, bx, by};
    Polyline(points, 2, width, colour);
}

void Painter::Polyline(const float* xy, int count, float width, const Colour& colour) {
    if (count < 2)
        return;
    // This is the bounding box of every point. Growing it by the full width, and not just half,
    // leaves room for the ramp.
    float left = xy[0], top = xy[1], right = xy[0], bottom = xy[1];
    for (int i = 1; i < count; ++i) {
        left = std::min(left, xy[2 * i]);
        right = std::max(right, xy[2 * i]);
        top = std::min(top, xy[2 * i + 1]);
        bottom = std::max(bottom, xy[2 * i + 1]);
    }
    // The whole line is one shape, so the joins are not blended twice.
    FillShape(
        {left - width, top - width, right - left + 2 * width, bottom - top + 2 * width},
        [&](float x, float y) {
            // At least one segment exists because count is 2 or more, so this starting value is
            // always replaced.
            float nearest = 1e9f;
            for (int i = 0; i + 1 < count; ++i)
                nearest = std::min(
                    nearest, SegmentDistance(xy[2 * i], xy[2 * i + 1], xy[2 * i + 2], xy[2 * i + 3], x, y));
            return nearest - width / 2;
        },
        Solid(colour));
}

} // namespace postern::skindraw
