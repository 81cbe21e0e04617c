#pragma once
// Antialiased drawing into a PixelBuffer for the skin generator: every shape is a signed distance
// (negative inside) sampled at pixel centres, turned into coverage and laid over what is there with
// straight-alpha "over" compositing, so shapes on transparent pictures keep soft, correct edges.
#include "res/PixelBuffer.h"

#include <cstdint>
#include <functional>

namespace postern::skindraw {

// A straight-alpha colour, every channel 0 … 1.
struct Colour {
    float r = 0, g = 0, b = 0, a = 0;
};

// 0xRRGGBB with an opacity.
Colour Rgb(uint32_t rgb, float alpha = 1.0f);
Colour Mix(const Colour& from, const Colour& to, float t);
Colour WithAlpha(const Colour& colour, float alpha);

struct Box {
    float x = 0, y = 0, w = 0, h = 0;
    float Right() const { return x + w; }
    float Bottom() const { return y + h; }
    Box Inset(float d) const { return {x + d, y + d, w - 2 * d, h - 2 * d}; }
    Box Moved(float dx, float dy) const { return {x + dx, y + dy, w, h}; }
};

// The colour of a shape at a point: a solid colour or a gradient.
using Shader = std::function<Colour(float x, float y)>;
Shader Solid(const Colour& colour);
// From top (at y0) to bottom (at y1), clamped outside.
Shader VerticalGradient(float y0, const Colour& top, float y1, const Colour& bottom);
Shader HorizontalGradient(float x0, const Colour& left, float x1, const Colour& right);

// Signed distances, in pixels.
float RoundBoxDistance(const Box& box, float radius, float x, float y);
float SegmentDistance(float ax, float ay, float bx, float by, float x, float y);

class Painter {
public:
    explicit Painter(PixelBuffer& target) : target_(target) {}

    // colour over the pixel, its alpha scaled by coverage (0 … 1); points outside are skipped.
    void Blend(int x, int y, const Colour& colour, float coverage);
    // Replaces the pixels of the rectangle (no blending): transparent holes, opaque grounds.
    void Clear(const Box& box, const Colour& colour);

    // Covers the pixels where distance(x, y) < 0 within the area, with a one-pixel soft edge.
    void FillShape(const Box& area, const std::function<float(float, float)>& distance, const Shader& shader);

    void FillRoundBox(const Box& box, float radius, const Shader& shader);
    // A line of the given width along the inside of the rounded box's edge.
    void StrokeRoundBox(const Box& box, float radius, float width, const Colour& colour);
    // A blurred rounded box (blur is the spread of the soft edge), for shadows and glows.
    void SoftRoundBox(const Box& box, float radius, float blur, const Colour& colour);
    void FillCircle(float cx, float cy, float radius, const Shader& shader);
    void StrokeCircle(float cx, float cy, float radius, float width, const Colour& colour);
    // A straight stroke with round ends.
    void Line(float ax, float ay, float bx, float by, float width, const Colour& colour);
    // Straight strokes through the points (count of them), joined round.
    void Polyline(const float* xy, int count, float width, const Colour& colour);

    PixelBuffer& target() { return target_; }

private:
    PixelBuffer& target_;
};

} // namespace postern::skindraw
