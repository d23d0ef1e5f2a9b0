// Glyphs from an outline font through FreeType, for the bitmap font strip and
// for the lettering painted into the pictures.
#pragma once

#include "Canvas.h"

#include <cstdint>
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace assetgen {

struct GlyphBitmap {
    int left = 0;    // pen to the bitmap's left edge
    int top = 0;     // baseline to the bitmap's top row (up is positive)
    int width = 0;
    int rows = 0;
    int advance = 0; // whole pixels
    std::vector<uint8_t> coverage;
};

class FontFace {
public:
    FontFace();
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // The DejaVu Sans file of the wanted weight; empty when none is installed.
    static std::string Locate(bool bold);
    // Another DejaVu file by name ("DejaVuSerif-Bold.ttf"); empty when missing.
    static std::string LocateFile(const std::string& file);

    bool Open(const std::string& path);
    void SetPixelSize(int pixels);
    // Hinted glyphs are crisp at small sizes; unhinted ones keep the true outline.
    bool Render(unsigned char c, bool hinted, GlyphBitmap& out);
    int Kerning(unsigned char left, unsigned char right, bool hinted); // whole pixels
    int Ascender() const;
    int Descender() const; // positive, below the baseline

    // Lettering into a mask; returns the pen position after the text.
    int DrawText(Mask& mask, const std::string& text, int x, int baseline, bool hinted);
    int MeasureText(const std::string& text, bool hinted);

private:
    FT_LibraryRec_* mLibrary = nullptr;
    FT_FaceRec_* mFace = nullptr;
};

} // namespace assetgen
