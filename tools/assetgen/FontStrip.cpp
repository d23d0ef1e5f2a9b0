/*
 * Turns a FontFace into a bitmap font. Each printable ASCII character is rendered at one pixel
 * size, and the glyphs are laid side by side in a PNG strip whose alpha holds the coverage. A text
 * descriptor beside it names the image and gives each character's cell, advance, offset and
 * kerning, plus a shadow layer. The pixel size is set first, because rendering and kerning both
 * depend on it. When a FontMetrics is passed, the same measurements and pixels are copied into it.
 */
#include "FontStrip.h"

#include "Canvas.h"
#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace assetgen {

namespace {

// Space through tilde, 95 characters, indexed from 0 by c - kFirst.
const int kFirst = 32;
const int kLast = 126;

// A character as a word of a descriptor list: quoted, since bare words in a
// list are taken as names of definitions.
std::string QuoteChars(const std::string& text)
{
    if (text.find('\'') == std::string::npos) {
        std::string out = "'";
        for (char c : text)
            out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out + "'";
    }
    if (text.find('"') == std::string::npos) {
        std::string out = "\"";
        for (char c : text)
            out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out + "\"";
    }
    return {};
}

// Long lists wrap after a number of items so the file stays readable.
std::string List(const std::vector<std::string>& items, size_t perLine)
{
    std::string out = "(";
    for (size_t i = 0; i < items.size(); ++i) {
        // Every perLine-th item starts a new line indented four spaces; perLine must be above
        // zero.
        if (i > 0)
            out += (i % perLine == 0) ? "\n    " : " ";
        out += items[i];
    }
    return out + ")";
}

} // namespace

bool MakeFont(const std::string& dir, const std::string& name, FontFace& face, int pixels, std::string& error,
              FontMetrics* metrics, const FontStyle& style)
{
    face.SetPixelSize(pixels);

    std::vector<GlyphBitmap> glyphs(kLast - kFirst + 1);
    int ascent = 0, descent = 0;
    for (int c = kFirst; c <= kLast; ++c) {
        GlyphBitmap& g = glyphs[c - kFirst];
        // One failed glyph stops the whole font, since the strip and descriptor need every
        // character.
        if (!face.Render(static_cast<unsigned char>(c), true, g)) {
            error = "FreeType could not render character " + std::to_string(c);
            return false;
        }
        // Only glyphs with ink size the cell: ascent is the highest top above the baseline, and
        // descent is the deepest drop below it (top 10 with 13 rows gives 3). Space has no bitmap
        // and is left out.
        if (g.width > 0 && g.rows > 0) {
            ascent = std::max(ascent, g.top);
            descent = std::max(descent, g.rows - g.top);
        }
    }
    const int cellHeight = ascent + descent;

    // One transparent column each side keeps neighbours apart when a
    // scaled copy of the strip is filtered.
    std::vector<int> cellWidths, cellX;
    int stripWidth = 0;
    for (const GlyphBitmap& g : glyphs) {
        // Every cell gets two padding columns, so a space of width 0 still has a 2-pixel cell.
        int w = g.width + 2;
        cellX.push_back(stripWidth);
        cellWidths.push_back(w);
        stripWidth += w;
    }

    // White everywhere; the coverage is the alpha. The text colour comes from
    // the drawing context's colourisation.
    std::vector<uint8_t> rgba(size_t(stripWidth) * cellHeight * 4, 0);
    // The strip starts white and fully transparent.
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
    if (style.shaded) {
        for (int y = 0; y < cellHeight; ++y) {
            // Full light down to the middle of the capitals, then warmer and
            // darker towards the foot.
            float t = std::clamp((float(y) - ascent * 0.45f) / (cellHeight - ascent * 0.45f), 0.0f, 1.0f);
            // t is 0 down to 0.45 of the ascent and grows to nearly 1 at the last row; t = 1 would
            // give (195, 160, 130). For example, with ascent 20 and cell height 25, y = 17 gives t
            // = 0.5 and (225, 207, 192), the conversion truncating.
            uint8_t r = uint8_t(255 - 60 * t), g = uint8_t(255 - 95 * t), b = uint8_t(255 - 125 * t);
            for (int x = 0; x < stripWidth; ++x) {
                size_t i = (size_t(y) * stripWidth + x) * 4;
                rgba[i] = r;
                rgba[i + 1] = g;
                rgba[i + 2] = b;
            }
        }
    }
    for (size_t k = 0; k < glyphs.size(); ++k) {
        const GlyphBitmap& g = glyphs[k];
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x) {
                // px skips the cell's left padding column, and py puts the glyph's top row g.top
                // rows above the baseline row at `ascent`.
                int px = cellX[k] + 1 + x, py = ascent - g.top + y;
                if (py < 0 || py >= cellHeight)
                    continue;
                // Only alpha is written, so the white or shaded colour underneath stays.
                rgba[(size_t(py) * stripWidth + px) * 4 + 3] = g.coverage[size_t(y) * g.width + x];
            }
    }
    const std::string imageFile = name + ".png";
    if (!WritePng(dir + "/" + imageFile, stripWidth, cellHeight, rgba)) {
        error = "cannot write " + dir + "/" + imageFile;
        return false;
    }

    std::vector<std::string> chars, widths, advances, offsets;
    for (int c = kFirst; c <= kLast; ++c) {
        const GlyphBitmap& g = glyphs[c - kFirst];
        chars.push_back(QuoteChars(std::string(1, char(c))));
        widths.push_back(std::to_string(cellWidths[c - kFirst]));
        advances.push_back(std::to_string(g.advance));
        // The offset subtracts 1 for the padding column, so the ink lands where the face places
        // it.
        offsets.push_back("(" + std::to_string(g.left - 1) + " 0)");
    }
    std::vector<int> kerning(size_t(kLast - kFirst + 1) * (kLast - kFirst + 1), 0);
    std::vector<std::string> pairs, amounts;
    for (int a = kFirst; a <= kLast; ++a)
        for (int b = kFirst; b <= kLast; ++b) {
            // Every ordered pair is queried, 95 × 95 = 9025 lookups; pairs with zero kerning are
            // left out.
            int k = face.Kerning(static_cast<unsigned char>(a), static_cast<unsigned char>(b), true);
            if (k == 0)
                continue;
            std::string word = QuoteChars(std::string{char(a), char(b)});
            if (word.empty())
                continue; // both quote kinds: no such pair is worth the trouble
            pairs.push_back(word);
            // Amounts are clamped to -128..127 in both the descriptor and the metrics table, which
            // is indexed [a - kFirst][b - kFirst].
            kerning[size_t(a - kFirst) * (kLast - kFirst + 1) + (b - kFirst)] = std::clamp(k, -128, 127);
            amounts.push_back(std::to_string(std::clamp(k, -128, 127)));
        }

    std::ostringstream d;
    d << "# " << name << ": " << style.faceName << " at " << pixels << " pixels, made by tools/assetgen.\n"
      << "# " << imageFile << " holds the printable ASCII glyphs side by side, white, with the\n"
      << "# coverage as alpha; every cell is " << cellHeight << " pixels high with the baseline " << ascent
      << " pixels down.\n\n"
      << "Define Chars " << List(chars, 16) << ";\n\n"
      << "CreateHorzSpanRectList Rects (0 0 0 " << cellHeight << ")\n    " << List(widths, 24) << ";\n\n"
      << "Define Advances " << List(advances, 24) << ";\n\n"
      << "Define Offsets " << List(offsets, 12) << ";\n\n"
      << "SetDefaultPointSize " << pixels << ";\n\n"
      << "CreateLayer Main;\n"
      << "LayerSetImage Main '" << imageFile << "';\n"
      << "LayerSetPointSize Main " << pixels << ";\n"
      << "LayerSetAscent Main " << ascent << ";\n"
      << "LayerSetLineSpacingOffset Main 1;\n"
      << "LayerSetCharOffsets Main Chars Offsets;\n"
      << "LayerSetImageMap Main Chars Rects;\n"
      << "LayerSetCharWidths Main Chars Advances;\n";
    // The kerning statement is left out entirely when no pair has kerning.
    if (!pairs.empty())
        d << "LayerSetKerningPairs Main\n    " << List(pairs, 12) << "\n    " << List(amounts, 24) << ";\n";
    if (style.shadowOffset == 1)
        d << "\n# A soft shadow one pixel down and right, drawn beneath the letters.\n";
    else
        d << "\n# A deep shadow " << style.shadowOffset << " pixels down and right, drawn beneath the letters.\n";
    // The Shadow layer copies Main, is offset by shadowOffset both ways, is tinted black at
    // shadowAlpha and is ordered below Main.
    d
      << "CreateLayerFrom Shadow Main;\n"
      << "LayerSetOffset Shadow (" << style.shadowOffset << " " << style.shadowOffset << ");\n"
      << "LayerSetColorMult Shadow (0 0 0 " << style.shadowAlpha << ");\n"
      << "LayerSetBaseOrder Shadow -1;\n";

    const std::string descriptor = dir + "/" + name + ".txt";
    // Binary mode keeps the '\n' line ends exactly as written on every platform.
    std::ofstream out(descriptor, std::ios::binary);
    out << d.str();
    out.close();
    // Checking after close catches failures of the final flush as well as of the write.
    if (!out) {
        error = "cannot write " + descriptor;
        return false;
    }
    // metrics is optional; when given, every field is overwritten, and `pixels` gets the same RGBA
    // bytes as the PNG.
    if (metrics != nullptr) {
        metrics->ascent = ascent;
        metrics->cellHeight = cellHeight;
        metrics->kerningPairs = int(pairs.size());
        metrics->stripWidth = stripWidth;
        metrics->cellX = cellX;
        metrics->cellWidth = cellWidths;
        metrics->advance.clear();
        metrics->offsetX.clear();
        for (const GlyphBitmap& g : glyphs) {
            metrics->advance.push_back(g.advance);
            metrics->offsetX.push_back(g.left - 1);
        }
        metrics->kerning = kerning;
        metrics->pixels = rgba;
    }
    return true;
}

} // namespace assetgen
