/*
 * Draws the generated pictures in floating point. Signed-distance functions give a point's
 * distance to a shape's edge, negative inside. Mask::FromDistance turns such a function into
 * per-pixel coverage, and the Mask operations combine, shift, blur and grow these maps in place,
 * returning *this so calls chain. Canvas keeps premultiplied pixels: Fill paints through a mask,
 * Draw stacks another canvas, Add brightens for glows, and ToBytes makes straight 8-bit RGBA for
 * WritePng. ReadPng loads such files back, and Rng supplies repeatable random numbers.
 */
#include "Canvas.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace assetgen {

RGBA Hex(uint32_t rgb, float alpha)
{
    // Takes 0xRRGGBB; for example, 0xFF8000 gives r 1, g 128/255 ≈ 0.502 and b 0.
    return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, alpha};
}

RGBA Mix(const RGBA& a, const RGBA& b, float t)
{
    // Interpolates all four channels linearly, alpha included; t = 0 gives a, t = 1 gives b, and t
    // outside 0..1 is not clamped.
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

RGBA WithAlpha(RGBA c, float alpha)
{
    c.a = alpha;
    return c;
}

RGBA Lighten(const RGBA& c, float amount)
{
    // Alpha is kept, so only the colour moves; amount 0.25 takes a channel of 0.4 to 0.55.
    return Mix(c, RGBA{1, 1, 1, c.a}, amount);
}

RGBA Darken(const RGBA& c, float amount)
{
    return Mix(c, RGBA{0, 0, 0, c.a}, amount);
}

float Clamp01(float v)
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

float Smoothstep(float edge0, float edge1, float x)
{
    float t = Clamp01((x - edge0) / (edge1 - edge0));
    // A Hermite ease: 0 at or before edge0, 1 at or after edge1, 0.5 halfway, with zero slope at
    // both ends.
    return t * t * (3 - 2 * t);
}

float Coverage(float d, float pixel)
{
    // A linear ramp one pixel wide, centred on the edge: d = 0 gives 0.5, d = -pixel/2 gives 1,
    // and d = +pixel/2 gives 0.
    return Clamp01(0.5f - d / pixel);
}

float SdCircle(float x, float y, float cx, float cy, float r)
{
    return std::hypot(x - cx, y - cy) - r;
}

float SdRoundRect(float x, float y, float cx, float cy, float halfW, float halfH, float radius)
{
    // q measures how far the point lies beyond the rectangle shrunk by radius on every side.
    // Outside that core, the distance is to the nearest corner arc; inside, it is the larger of qx
    // and qy; radius is then subtracted. For example, the centre of a rectangle with halfW 5,
    // halfH 3 and radius 1 gives qx = -4, qy = -2 and a result of -3.
    float qx = std::fabs(x - cx) - halfW + radius;
    float qy = std::fabs(y - cy) - halfH + radius;
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    float inside = std::min(std::max(qx, qy), 0.0f);
    return outside + inside - radius;
}

float SdSegment(float x, float y, float ax, float ay, float bx, float by)
{
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float len2 = dx * dx + dy * dy;
    // h is the point's projection onto the segment, clamped to its ends; a zero-length segment
    // measures the distance to a.
    float h = len2 > 0 ? Clamp01((px * dx + py * dy) / len2) : 0;
    return std::hypot(px - dx * h, py - dy * h);
}

float SdPolygon(float x, float y, const std::vector<Pt>& v)
{
    // Distance to the nearest edge, signed by the even-odd rule.
    float best = 1e30f;
    bool inside = false;
    // j trails i by one, starting at the last vertex, so the closing edge is visited too. An empty
    // list skips the loop and returns 1e30, outside everywhere.
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        best = std::min(best, SdSegment(x, y, v[j].x, v[j].y, v[i].x, v[i].y));
        // An edge counts only when it straddles the point's row, half-open on y. A shared vertex
        // is therefore not counted twice, and horizontal edges never reach the division.
        if ((v[i].y > y) != (v[j].y > y)) {
            float cross = v[j].x + (y - v[j].y) * (v[i].x - v[j].x) / (v[i].y - v[j].y);
            // cross is where the edge meets the row; each crossing to the point's right flips
            // `inside`.
            if (x < cross)
                inside = !inside;
        }
    }
    return inside ? -best : best;
}

// ---- Mask ----

Mask::Mask(int width, int height) : mWidth(width), mHeight(height), mValues(size_t(width) * height, 0.0f) {}

Mask Mask::FromDistance(int width, int height, const std::function<float(float, float)>& sd)
{
    Mask m(width, height);
    // Each pixel is sampled at its centre with a one-unit pixel, so distances are in pixels.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            m.At(x, y) = Coverage(sd(x + 0.5f, y + 0.5f));
    return m;
}

float Mask::Sample(int x, int y) const
{
    // Reading outside the mask gives 0, so shifting and dilation treat everything beyond the edge
    // as empty.
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight)
        return 0.0f;
    return At(x, y);
}

namespace {

// One running-sum box pass along rows (or columns), zero outside the mask.
void BoxPass(std::vector<float>& v, int w, int h, int r, bool rows)
{
    // One routine serves both directions: n is the length of a line, `lines` is how many there
    // are, and the index expression picks a row or a column.
    int n = rows ? w : h;
    int lines = rows ? h : w;
    std::vector<float> line(n), out(n);
    // Dividing by the full window 2r+1 even at the border lets the zeros outside pull edge values
    // down.
    float norm = 1.0f / (2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        // Each line is copied out first, so the running sum reads unfiltered values while results
        // go to `out`.
        for (int i = 0; i < n; ++i)
            line[i] = rows ? v[size_t(l) * w + i] : v[size_t(i) * w + l];
        // A double keeps the add-then-subtract running sum from drifting along long lines.
        double sum = 0;
        // This preloads the window for i = 0: indices -r..r, of which only those inside the line
        // count.
        for (int i = -r; i <= r; ++i)
            if (i >= 0 && i < n)
                sum += line[i];
        for (int i = 0; i < n; ++i) {
            out[i] = float(sum * norm);
            // The window slides one step, adding the element entering on the right and dropping
            // the one leaving on the left.
            int add = i + r + 1, drop = i - r;
            if (add < n)
                sum += line[add];
            if (drop >= 0)
                sum -= line[drop];
        }
        for (int i = 0; i < n; ++i)
            (rows ? v[size_t(l) * w + i] : v[size_t(i) * w + l]) = out[i];
    }
}

} // namespace

Mask& Mask::Blur(float radius)
{
    // Three box passes of this width give a standard deviation close to radius.
    int r = std::max(1, int(std::lround(radius * 0.8f)));
    // For example, radius 5 gives r = 4, a box 9 wide. Each box has variance r(r+1)/3, so three
    // passes give 20, a standard deviation of about 4.5.
    for (int pass = 0; pass < 3; ++pass) {
        BoxPass(mValues, mWidth, mHeight, r, true);
        BoxPass(mValues, mWidth, mHeight, r, false);
    }
    return *this;
}

Mask Mask::Shifted(int dx, int dy) const
{
    // Content moves by (dx, dy): pixel (x, y) takes what was at (x-dx, y-dy), and uncovered pixels
    // become 0.
    Mask m(mWidth, mHeight);
    for (int y = 0; y < mHeight; ++y)
        for (int x = 0; x < mWidth; ++x)
            m.At(x, y) = Sample(x - dx, y - dy);
    return m;
}

Mask& Mask::Scale(float factor)
{
    // Results are clamped to 0..1, so a factor above 1 saturates.
    for (float& v : mValues)
        v = Clamp01(v * factor);
    return *this;
}

Mask& Mask::Union(const Mask& other)
{
    // The other mask is indexed by position alone, so both masks must have the same size; the same
    // holds for Subtract and Intersect.
    for (size_t i = 0; i < mValues.size(); ++i)
        mValues[i] = std::max(mValues[i], other.mValues[i]);
    return *this;
}

Mask& Mask::Subtract(const Mask& other)
{
    for (size_t i = 0; i < mValues.size(); ++i)
        mValues[i] *= 1.0f - other.mValues[i];
    return *this;
}

Mask& Mask::Intersect(const Mask& other)
{
    for (size_t i = 0; i < mValues.size(); ++i)
        mValues[i] *= other.mValues[i];
    return *this;
}

Mask& Mask::Dilate(int radius)
{
    // A copy is taken so every pixel reads the undilated values, not ones already grown in this
    // pass.
    Mask src = *this;
    for (int y = 0; y < mHeight; ++y)
        for (int x = 0; x < mWidth; ++x) {
            float best = 0;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    // Soft round element: partial weight on its rim.
                    float w = Clamp01(radius + 0.5f - std::hypot(float(dx), float(dy)));
                    // With radius 2, offset (1,1) weighs 1, (2,0) weighs 0.5 and (2,1) about 0.26.
                    // Each pixel reads (2r+1)² neighbours.
                    best = std::max(best, src.Sample(x + dx, y + dy) * w);
                }
            At(x, y) = best;
        }
    return *this;
}

// ---- Canvas ----

Canvas::Canvas(int width, int height) : mWidth(width), mHeight(height), mPixels(size_t(width) * height, P{0, 0, 0, 0}) {}

// Paint colours are straight. Each is weighted by paint alpha × mask × opacity, clamped, then
// composited source-over onto the premultiplied pixel as colour·a + old·(1-a). Pixels with no
// coverage are skipped, and the paint is never called for them.
void Canvas::Fill(const Mask& mask, const Paint& paint, float opacity)
{
    for (int y = 0; y < mHeight; ++y)
        for (int x = 0; x < mWidth; ++x) {
            float m = mask.At(x, y) * opacity;
            if (m <= 0)
                continue;
            // The paint is sampled at the pixel centre.
            RGBA c = paint(x + 0.5f, y + 0.5f);
            float a = Clamp01(c.a * m);
            P& d = mPixels[size_t(y) * mWidth + x];
            d.r = c.r * a + d.r * (1 - a);
            d.g = c.g * a + d.g * (1 - a);
            d.b = c.b * a + d.b * (1 - a);
            d.a = a + d.a * (1 - a);
        }
}

void Canvas::Fill(const Paint& paint)
{
    // A full-coverage mask lets the masked overload do the work.
    Mask all(mWidth, mHeight);
    for (int y = 0; y < mHeight; ++y)
        for (int x = 0; x < mWidth; ++x)
            all.At(x, y) = 1;
    Fill(all, paint);
}

void Canvas::Fill(const Mask& mask, const RGBA& colour, float opacity)
{
    // The lambda holds `colour` by reference, which stays valid because Fill finishes before this
    // call returns.
    Fill(mask, [&](float, float) { return colour; }, opacity);
}

void Canvas::Draw(const Canvas& src, int dx, int dy)
{
    for (int y = 0; y < src.mHeight; ++y)
        for (int x = 0; x < src.mWidth; ++x) {
            int tx = x + dx, ty = y + dy;
            if (tx < 0 || ty < 0 || tx >= mWidth || ty >= mHeight)
                continue;
            const P& s = src.mPixels[size_t(y) * src.mWidth + x];
            P& d = mPixels[size_t(ty) * mWidth + tx];
            // Both canvases are premultiplied, so the source adds directly and the destination is
            // scaled by 1 minus the source alpha. Source pixels landing outside this canvas are
            // skipped.
            d.r = s.r + d.r * (1 - s.a);
            d.g = s.g + d.g * (1 - s.a);
            d.b = s.b + d.b * (1 - s.a);
            d.a = s.a + d.a * (1 - s.a);
        }
}

void Canvas::Add(const Mask& mask, const RGBA& colour, float strength)
{
    for (int y = 0; y < mHeight; ++y)
        for (int x = 0; x < mWidth; ++x) {
            // m folds together the mask, strength and the colour's alpha.
            float m = mask.At(x, y) * strength * colour.a;
            if (m <= 0)
                continue;
            P& d = mPixels[size_t(y) * mWidth + x];
            // The light is scaled by the destination alpha, so fully transparent pixels stay
            // unchanged. Each channel is capped at alpha, which keeps the premultiplied value from
            // exceeding it, and alpha itself does not change.
            d.r = std::min(d.a, d.r + colour.r * m * d.a);
            d.g = std::min(d.a, d.g + colour.g * m * d.a);
            d.b = std::min(d.a, d.b + colour.b * m * d.a);
        }
}

RGBA Canvas::Get(int x, int y) const
{
    const P& p = mPixels[size_t(y) * mWidth + x];
    // Unpremultiplies; a transparent pixel has no colour to recover and returns transparent black.
    if (p.a <= 0)
        return {0, 0, 0, 0};
    return {p.r / p.a, p.g / p.a, p.b / p.a, p.a};
}

void Canvas::Set(int x, int y, const RGBA& c)
{
    // Replaces the pixel outright after premultiplying, with no blending.
    mPixels[size_t(y) * mWidth + x] = P{c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}

std::vector<uint8_t> Canvas::ToBytes(uint32_t clearRgb) const
{
    std::vector<uint8_t> out(size_t(mWidth) * mHeight * 4);
    auto byte = [](float v) { return uint8_t(std::lround(Clamp01(v) * 255.0f)); };
    for (size_t i = 0; i < mPixels.size(); ++i) {
        const P& p = mPixels[i];
        // Alpha is rounded first, so a pixel with alpha 0.001 (0.255 of 255) counts as clear and
        // takes clearRgb.
        uint8_t a = byte(p.a);
        uint8_t* o = &out[i * 4];
        if (a == 0) {
            o[0] = uint8_t(clearRgb >> 16);
            o[1] = uint8_t(clearRgb >> 8);
            o[2] = uint8_t(clearRgb);
            o[3] = 0;
            continue;
        }
        // Colour is unpremultiplied for straight-alpha output; pixels with a = 0 never reach this
        // division.
        o[0] = byte(p.r / p.a);
        o[1] = byte(p.g / p.a);
        o[2] = byte(p.b / p.a);
        o[3] = a;
    }
    return out;
}

// ---- PNG ----

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by longjmp back to this setjmp, which then returns nonzero; that path
    // frees the structs, closes the file and returns false.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(&rgba[size_t(y) * width * 4]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    width = int(png_get_image_width(png, info));
    height = int(png_get_image_height(png, info));
    // Only 8-bit, RGBA, non-interlaced files are read, the kind WritePng makes. Anything else
    // returns false with width and height already set and rgba untouched.
    bool ok = png_get_bit_depth(png, info) == 8 && png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB_ALPHA &&
              png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
    if (ok) {
        rgba.assign(size_t(width) * height * 4, 0);
        for (int y = 0; y < height; ++y)
            png_read_row(png, &rgba[size_t(y) * width * 4], nullptr);
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}

// ---- Rng ----

uint64_t Rng::Next()
{
    // splitmix64: good enough for scattering and noise, and the same everywhere.
    uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

float Rng::Uniform()
{
    // The top 24 bits over 2^24 give multiples of 1/16777216 in [0, 1), all exact in a float.
    return float(Next() >> 40) / float(1ull << 24);
}

float Rng::Signed()
{
    return Uniform() * 2.0f - 1.0f;
}

int Rng::Below(int n)
{
    // n must be above zero.
    return int(Next() % uint64_t(n));
}

} // namespace assetgen
