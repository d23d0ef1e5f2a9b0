// The game's bitmap font: a strip of glyph pictures and its descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

class FontFace;

// What was written, for checks and previews: per character from ' ' to '~'.
struct FontMetrics {
    int ascent = 0;
    int cellHeight = 0;
    int stripWidth = 0;
    int kerningPairs = 0;
    std::vector<int> cellX, cellWidth, advance, offsetX;
    std::vector<int> kerning; // [first * 95 + second], both counted from ' '
    std::vector<uint8_t> pixels; // the strip, RGBA
};

// How the glyphs are dressed. The plain style is white with a soft shadow;
// the display style shades each letter from white at the top to a warm grey
// at the foot (the text colour multiplies it, so gold turns to amber) and
// casts a deeper shadow, for large headings.
struct FontStyle {
    std::string faceName = "DejaVu Sans Bold";
    bool shaded = false;
    int shadowOffset = 1;
    float shadowAlpha = 0.6f;
};

// Writes <dir>/<name>.png and <dir>/<name>.txt for printable ASCII.
bool MakeFont(const std::string& dir, const std::string& name, FontFace& face, int pixels, std::string& error,
              FontMetrics* metrics = nullptr, const FontStyle& style = FontStyle());

} // namespace assetgen
