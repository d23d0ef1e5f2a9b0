#pragma once
#include "app/KivoApi.h"
#include "graphics/Color.h"
#include "graphics/Rect.h"

#include <string>

namespace Kivo {

class Graphics;

// The abstract font: metrics plus measuring and drawing of strings. Strings
// are UTF-8; bytes that do not form valid UTF-8 are read as Windows-1252, so
// older 8-bit text still draws as it did. Image fonts and system fonts
// derive from it. Pixels throughout; main thread.
class KIVO_API Font {
public:
    int ascent = 0;            // pixels from the top of a line to the baseline
    int ascentPadding = 0;     // blank pixels at the top of the ascent
    int height = 0;            // pixels from the top of a line to its bottom
    int lineSpacingOffset = 0; // added to height between lines (may be negative)

    Font() = default;                        // all metrics 0
    Font(const Font&) = default;             // copies the metrics (derived fonts copy through Duplicate)
    Font& operator=(const Font&) = default;  // copies the metrics

    /* ---- virtual operations, in slot order (keep it) ---- */
    virtual ~Font() = default; // a font must outlive every Graphics that uses it
    // Pixels above the baseline.
    virtual int GetAscent() { return ascent; }
    // Blank pixels at the top of the ascent.
    virtual int GetAscentPadding() { return ascentPadding; }
    // Pixels below the baseline.
    virtual int GetDescent() { return height - ascent; }
    // Line height in pixels.
    virtual int GetHeight() { return height; }
    // What is added to the height between lines, in pixels.
    virtual int GetLineSpacingOffset() { return lineSpacingOffset; }
    // Baseline to baseline, in pixels.
    virtual int GetLineSpacing() { return height + lineSpacingOffset; }
    // The width of UTF-8 text in pixels.
    virtual int StringWidth(const std::string& text) { return 0; }
    // One byte, read as a Windows-1252 character.
    virtual int CharWidth(char ch) { return StringWidth(std::string(1, ch)); }
    // Width of one Windows-1252 byte with its kerning after previous, in pixels.
    virtual int CharWidthKern(char ch, char previous) { return CharWidth(ch); }
    // Draws UTF-8 text in color with its baseline at y, clipped to clip (destination pixels).
    // Games call Graphics::DrawString instead, which fills in the colour and clip.
    virtual void DrawString(Graphics* g, int x, int y, const std::string& text, const Color& color,
                            const Rect& clip) {}
    // A new copy of the font; the caller owns and deletes it.
    virtual Font* Duplicate() = 0;

    // Width of one character (a Unicode code point) in pixels, with the
    // kerning after the previous one (0 for none). Word wrapping measures
    // with it. By default a character of the Windows-1252 code page is
    // measured with CharWidthKern and any other with StringWidth.
    virtual int CodePointWidthKern(char32_t ch, char32_t previous);
};

} // namespace Kivo
