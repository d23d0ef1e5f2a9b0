#pragma once
#include "app/KivoApi.h"
#include <cstdint>

namespace Kivo {

// A colour as four separate channels, not premultiplied. White used as a tint
// means "no tint" to every image.
class KIVO_API Color {
public:
    int red;   // 0-255
    int green; // 0-255
    int blue;  // 0-255
    int alpha; // 0 transparent to 255 opaque

    static const Color White; // (255, 255, 255, 255)
    static const Color Black; // (0, 0, 0, 255)

    // Opaque black.
    constexpr Color() : red(0), green(0), blue(0), alpha(255) {}
    // An opaque colour, channels 0-255.
    constexpr Color(int r, int g, int b) : red(r), green(g), blue(b), alpha(255) {}
    // A colour with alpha, channels 0-255.
    constexpr Color(int r, int g, int b, int a) : red(r), green(g), blue(b), alpha(a) {}
    // Packed 0xAARRGGBB; a value without alpha bits (below 0x1000000) is opaque,
    // so plain 0xRRGGBB constants work.
    explicit constexpr Color(uint32_t argb)
        : red((argb >> 16) & 0xFF), green((argb >> 8) & 0xFF), blue(argb & 0xFF),
          alpha(argb < 0x1000000u ? 255 : static_cast<int>(argb >> 24)) {}
    // The packed form from an int (see the uint32_t form).
    explicit constexpr Color(int argb) : Color(static_cast<uint32_t>(argb)) {}

    // Packed 0xAARRGGBB.
    uint32_t ToARGB() const
    {
        return (static_cast<uint32_t>(alpha) << 24) | (static_cast<uint32_t>(red) << 16) |
               (static_cast<uint32_t>(green) << 8) | static_cast<uint32_t>(blue);
    }

    // red, 0-255
    int GetRed() const { return red; }
    // green, 0-255
    int GetGreen() const { return green; }
    // blue, 0-255
    int GetBlue() const { return blue; }
    // alpha, 0-255
    int GetAlpha() const { return alpha; }

    // All four channels equal.
    bool operator==(const Color& o) const
    {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    // Some channel differs.
    bool operator!=(const Color& o) const { return !(*this == o); }
};

// Constant-initialised, so other files' static objects may copy them safely.
inline constexpr Color Color::White(255, 255, 255, 255);
inline constexpr Color Color::Black(0, 0, 0, 255);

} // namespace Kivo
