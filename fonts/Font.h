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
    int ascent = 0;
    int ascentPadding = 0;
    int height = 0;
    int lineSpacingOffset = 0;

    Font() = default;
    Font(const Font&) = default;
    Font& operator=(const Font&) = default;

    // ---- virtual operations, in slot order ----
    virtual ~Font() = default;
    virtual int GetAscent() { return ascent; }
    virtual int GetAscentPadding() { return ascentPadding; }
    virtual int GetDescent() { return height - ascent; }
    virtual int GetHeight() { return height; }
    virtual int GetLineSpacingOffset() { return lineSpacingOffset; }
    virtual int GetLineSpacing() { return height + lineSpacingOffset; }
    virtual int StringWidth(const std::string& text) { return 0; }
    // One byte, read as a Windows-1252 character.
    virtual int CharWidth(char ch) { return StringWidth(std::string(1, ch)); }
    virtual int CharWidthKern(char ch, char previous) { return CharWidth(ch); }
    virtual void DrawString(Graphics* g, int x, int y, const std::string& text, const Color& color,
                            const Rect& clip) {}
    virtual Font* Duplicate() = 0;

    // Width of one character (a Unicode code point) in pixels, with the
    // kerning after the previous one (0 for none). Word wrapping measures
    // with it. By default a character of the Windows-1252 code page is
    // measured with CharWidthKern and any other with StringWidth.
    virtual int CodePointWidthKern(char32_t ch, char32_t previous);
};

} // namespace Kivo
