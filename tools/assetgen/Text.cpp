/*
 * Wraps FreeType to turn single-byte characters into coverage bitmaps, kerning and line metrics,
 * and to paint text into a Mask. Locate and LocateFile are static and only find font files. A
 * FontFace must then be opened on one of those files, and SetPixelSize must follow before Render,
 * Kerning, Ascender, Descender, DrawText or MeasureText, since they all read the face's current
 * size. DrawText chains Kerning and Render for each character and moves the pen, and MeasureText
 * reuses that same path with nothing drawn.
 */
#include "Text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#ifdef ASSETGEN_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace assetgen {

FontFace::FontFace()
{
    // A failed init leaves no usable library handle, and Open then returns false without touching
    // FreeType.
    FT_Init_FreeType(&mLibrary);
}

FontFace::~FontFace()
{
    if (mFace != nullptr)
        FT_Done_Face(mFace);
    if (mLibrary != nullptr)
        FT_Done_FreeType(mLibrary);
}

std::string FontFace::LocateFile(const std::string& file)
{
    for (const char* dir : {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/dejavu/",
                            "/usr/share/fonts/TTF/", "/usr/local/share/fonts/"}) {
        std::string path = std::string(dir) + file;
        if (std::filesystem::exists(path))
            return path;
    }
    return {};
}

// The fixed directories are tried first. Fontconfig is only asked after that, when the build
// enables it.
std::string FontFace::Locate(bool bold)
{
    const char* file = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
    for (const char* dir : {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/dejavu/",
                            "/usr/share/fonts/TTF/", "/usr/local/share/fonts/"}) {
        std::string path = std::string(dir) + file;
        if (std::filesystem::exists(path))
            return path;
    }
#ifdef ASSETGEN_HAVE_FONTCONFIG
    // Only a real DejaVu Sans will do: a substitute would change every metric.
    std::string found;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(bold ? "DejaVu Sans:bold" : "DejaVu Sans"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* path = nullptr;
        FcChar8* family = nullptr;
        // A match is kept only when its family name is exactly "DejaVu Sans", so a fallback family
        // picked by fontconfig gives an empty result.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
            FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
            std::string(reinterpret_cast<char*>(family)) == "DejaVu Sans")
            found = reinterpret_cast<char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
#else
    return {};
#endif
}

bool FontFace::Open(const std::string& path)
{
    if (mLibrary == nullptr)
        return false;
    // Reopening closes the earlier face first, so one object holds at most one face.
    if (mFace != nullptr) {
        FT_Done_Face(mFace);
        mFace = nullptr;
    }
    return FT_New_Face(mLibrary, path.c_str(), 0, &mFace) == 0;
}

void FontFace::SetPixelSize(int pixels)
{
    // A width of 0 tells FreeType to use the height for both, so glyphs are not stretched.
    FT_Set_Pixel_Sizes(mFace, 0, FT_UInt(pixels));
}

bool FontFace::Render(unsigned char c, bool hinted, GlyphBitmap& out)
{
    // With hinting on, glyphs snap lightly to the pixel grid. Without it, the outline is rendered
    // as it is.
    FT_Int32 flags = FT_LOAD_RENDER | (hinted ? FT_LOAD_TARGET_LIGHT : FT_LOAD_NO_HINTING);
    if (FT_Load_Char(mFace, c, flags) != 0)
        return false;
    FT_GlyphSlot slot = mFace->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.width = int(bm.width);
    out.rows = int(bm.rows);
    // FreeType gives advances in 26.6 fixed point. Dividing by 64 and rounding turns 640 into 10
    // pixels, and 608 (9.5) into 10.
    out.advance = int(std::lround(slot->advance.x / 64.0));
    out.coverage.assign(size_t(out.width) * out.rows, 0);
    // The FreeType bitmap rows are pitch bytes apart, which can be more than the width. Copying
    // row by row packs them tightly as width × rows.
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.width; ++x)
            out.coverage[size_t(y) * out.width + x] = bm.buffer[y * bm.pitch + x];
    return true;
}

int FontFace::Kerning(unsigned char left, unsigned char right, bool hinted)
{
    if (!FT_HAS_KERNING(mFace))
        return 0;
    FT_Vector k{};
    // Kerning is looked up by glyph index, not by character. The hinted mode returns grid-fitted
    // values, and the unfitted mode returns raw ones.
    FT_Get_Kerning(mFace, FT_Get_Char_Index(mFace, left), FT_Get_Char_Index(mFace, right),
                   hinted ? FT_KERNING_DEFAULT : FT_KERNING_UNFITTED, &k);
    return int(std::lround(k.x / 64.0));
}

int FontFace::Ascender() const
{
    return int(std::lround(mFace->size->metrics.ascender / 64.0));
}

int FontFace::Descender() const
{
    // FreeType's descender is negative below the baseline. Negating it makes it positive, so a
    // value of -256 (26.6) becomes 4.
    return int(std::lround(-mFace->size->metrics.descender / 64.0));
}

int FontFace::DrawText(Mask& mask, const std::string& text, int x, int baseline, bool hinted)
{
    unsigned char prev = 0;
    GlyphBitmap g;
    // Kerning is added before each glyph except the first, because prev starts at 0. A character
    // that fails to render adds no advance, but it still becomes prev for the next pair.
    for (unsigned char c : text) {
        if (prev != 0)
            x += Kerning(prev, c, hinted);
        if (Render(c, hinted, g)) {
            for (int gy = 0; gy < g.rows; ++gy)
                for (int gx = 0; gx < g.width; ++gx) {
                    int px = x + g.left + gx, py = baseline - g.top + gy;
                    if (px < 0 || py < 0 || px >= mask.Width() || py >= mask.Height())
                        continue;
                    float v = g.coverage[size_t(gy) * g.width + gx] / 255.0f;
                    // Taking the maximum rather than adding keeps overlapping glyph edges from
                    // going above full coverage.
                    mask.At(px, py) = std::max(mask.At(px, py), v);
                }
            x += g.advance;
        }
        prev = c;
    }
    return x;
}

int FontFace::MeasureText(const std::string& text, bool hinted)
{
    // The baseline lies so far above the 1×1 mask that every pixel row is negative and gets
    // clipped. Only the pen moves, so for "AV" the result is advance(A) + kerning(A,V) +
    // advance(V).
    Mask none(1, 1);
    return DrawText(none, text, 0, -100000, hinted);
}

} // namespace assetgen
