#pragma once
#include "app/KivoApi.h"
#include <cstdint>

namespace Kivo {

// A colour as four separate channels, not premultiplied. White used as a tint
// means "no tint" to every image.
class KIVO_API Color {
public:
    int red;
    int green;
    int blue;
    int alpha;

    static const Color White;
    static const Color Black;

    constexpr Color() : red(0), green(0), blue(0), alpha(255) {}
    constexpr Color(int r, int g, int b) : red(r), green(g), blue(b), alpha(255) {}
    constexpr Color(int r, int g, int b, int a) : red(r), green(g), blue(b), alpha(a) {}
    // Packed 0xAARRGGBB; a value without alpha bits (below 0x1000000) is opaque,
    // so plain 0xRRGGBB constants work.
    explicit constexpr Color(uint32_t argb)
        : red((argb >> 16) & 0xFF), green((argb >> 8) & 0xFF), blue(argb & 0xFF),
          alpha(argb < 0x1000000u ? 255 : static_cast<int>(argb >> 24)) {}
    explicit constexpr Color(int argb) : Color(static_cast<uint32_t>(argb)) {}

    uint32_t ToARGB() const
    {
        return (static_cast<uint32_t>(alpha) << 24) | (static_cast<uint32_t>(red) << 16) |
               (static_cast<uint32_t>(green) << 8) | static_cast<uint32_t>(blue);
    }

    int GetRed() const { return red; }
    int GetGreen() const { return green; }
    int GetBlue() const { return blue; }
    int GetAlpha() const { return alpha; }

    bool operator==(const Color& o) const
    {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    bool operator!=(const Color& o) const { return !(*this == o); }
};

// Constant-initialised, so other files' static objects may copy them safely.
inline constexpr Color Color::White(255, 255, 255, 255);
inline constexpr Color Color::Black(0, 0, 0, 255);

} // namespace Kivo
