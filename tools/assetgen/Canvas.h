// Floating-point drawing surfaces for the generated pictures: coverage masks
// built from signed distances, and colour canvases that composite them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace assetgen {

// Straight (not premultiplied) colour, every channel 0..1.
struct RGBA {
    float r = 0, g = 0, b = 0, a = 1;
};

RGBA Hex(uint32_t rgb, float alpha = 1.0f);
RGBA Mix(const RGBA& a, const RGBA& b, float t);
RGBA WithAlpha(RGBA c, float alpha);
RGBA Lighten(const RGBA& c, float amount); // towards white
RGBA Darken(const RGBA& c, float amount);  // towards black

float Clamp01(float v);
float Smoothstep(float edge0, float edge1, float x);
// Coverage of a pixel whose centre lies at signed distance d (negative inside)
// from an edge, for a pixel of the given size in distance units.
float Coverage(float d, float pixel = 1.0f);

// Signed distances, negative inside.
float SdCircle(float x, float y, float cx, float cy, float r);
float SdRoundRect(float x, float y, float cx, float cy, float halfW, float halfH, float radius);
float SdSegment(float x, float y, float ax, float ay, float bx, float by);
struct Pt {
    float x, y;
};
float SdPolygon(float x, float y, const std::vector<Pt>& poly);

// A grey coverage map, 0..1 per pixel.
class Mask {
public:
    Mask() = default;
    Mask(int width, int height);

    // Coverage from a signed distance evaluated at every pixel centre.
    static Mask FromDistance(int width, int height, const std::function<float(float, float)>& sd);

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    float& At(int x, int y) { return mValues[size_t(y) * mWidth + x]; }
    float At(int x, int y) const { return mValues[size_t(y) * mWidth + x]; }
    float Sample(int x, int y) const; // 0 outside

    Mask& Blur(float radius);          // three box passes, close to a Gaussian
    Mask Shifted(int dx, int dy) const;
    Mask& Scale(float factor);
    Mask& Union(const Mask& other);    // max
    Mask& Subtract(const Mask& other); // this * (1 - other)
    Mask& Intersect(const Mask& other); // product
    Mask& Dilate(int radius);          // round structuring element

private:
    int mWidth = 0;
    int mHeight = 0;
    std::vector<float> mValues;
};

using Paint = std::function<RGBA(float x, float y)>;

// Colour picture; pixels held premultiplied for exact compositing.
class Canvas {
public:
    Canvas(int width, int height);

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }

    // Source-over of a paint, weighted by the mask (or everywhere).
    void Fill(const Mask& mask, const Paint& paint, float opacity = 1.0f);
    void Fill(const Paint& paint);
    void Fill(const Mask& mask, const RGBA& colour, float opacity = 1.0f);
    // Source-over of another canvas placed at (dx, dy).
    void Draw(const Canvas& src, int dx, int dy);
    // Additive light, for glows.
    void Add(const Mask& mask, const RGBA& colour, float strength);

    RGBA Get(int x, int y) const; // straight colour
    void Set(int x, int y, const RGBA& straight);

    // 8-bit RGBA, straight alpha, rows top to bottom; fully transparent pixels
    // keep the given colour so that filtering and palettes stay clean.
    std::vector<uint8_t> ToBytes(uint32_t clearRgb = 0x000000) const;

private:
    struct P {
        float r, g, b, a;
    };
    int mWidth;
    int mHeight;
    std::vector<P> mPixels;
};

// PNG files, 8-bit RGBA. Writing is deterministic (no time chunks).
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);
bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba);

// A small deterministic generator for noise and scattering.
class Rng {
public:
    explicit Rng(uint64_t seed) : mState(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t Next();
    float Uniform();        // [0, 1)
    float Signed();         // [-1, 1)
    int Below(int n);       // [0, n)

private:
    uint64_t mState;
};

} // namespace assetgen
