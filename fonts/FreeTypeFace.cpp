#include "fonts/FreeTypeFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Kivo {

namespace {

// One library for the process. Opening and closing faces change the
// library's face list, so both happen under this lock; a face is then used
// by its own font alone.
std::mutex sLibraryLock;
FT_Library sLibrary = nullptr;
bool sLibraryTried = false;

FT_Library Library()
{
    if (!sLibraryTried) {
        sLibraryTried = true;
        if (FT_Init_FreeType(&sLibrary) != 0)
            sLibrary = nullptr;
    }
    return sLibrary;
}

int RoundToInt(double v)
{
    return static_cast<int>(std::lround(v));
}

} // namespace

std::unique_ptr<FreeTypeFace> FreeTypeFace::Open(const std::string& path, int index, int pixelSize,
                                                 bool emboldens, bool slants)
{
    if (pixelSize < 1)
        return nullptr;
    FT_Face face = nullptr;
    {
        std::lock_guard<std::mutex> lock(sLibraryLock);
        FT_Library library = Library();
        if (!library || FT_New_Face(library, path.c_str(), index, &face) != 0)
            return nullptr;
        if (!FT_IS_SCALABLE(face)) {
            FT_Done_Face(face);
            return nullptr;
        }
    }
    std::unique_ptr<FreeTypeFace> result(new FreeTypeFace);
    result->mFace = face;
    result->mEmboldens = emboldens;
    result->mSlants = slants;

    // The em is pixelSize pixels: what a negative (character) height asks
    // the Windows font mapper for, as opposed to a cell height that would
    // include the internal leading.
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
        return nullptr;

    // Windows takes the cell from the OS/2 table's clipping ascent and descent;
    // faces without one use the horizontal header through FreeType.
    const double scale = static_cast<double>(pixelSize) / face->units_per_EM;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        result->mAscent = RoundToInt(os2->usWinAscent * scale);
        result->mDescent = RoundToInt(os2->usWinDescent * scale);
    } else {
        result->mAscent = static_cast<int>((face->size->metrics.ascender + 32) >> 6);
        result->mDescent = static_cast<int>((-face->size->metrics.descender + 32) >> 6);
    }

    // FreeType gives the underline's centre (negative: below the baseline).
    const double thickness = std::max(1, RoundToInt(face->underline_thickness * scale));
    result->mUnderlineThickness = static_cast<int>(thickness);
    result->mUnderlineOffset = std::max(0, RoundToInt(-face->underline_position * scale - thickness / 2));
    return result;
}

FreeTypeFace::~FreeTypeFace()
{
    std::lock_guard<std::mutex> lock(sLibraryLock);
    FT_Done_Face(mFace);
}

bool FreeTypeFace::HasGlyph(uint32_t codePoint) const
{
    return FT_Get_Char_Index(mFace, codePoint) != 0;
}

bool FreeTypeFace::Render(uint32_t codePoint, Glyph& out)
{
    out = Glyph();
    const FT_UInt index = FT_Get_Char_Index(mFace, codePoint);
    // Outlines only: embedded bitmap strikes would not be anti-aliased.
    if (FT_Load_Glyph(mFace, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0)
        return false;
    FT_GlyphSlot slot = mFace->glyph;
    if (mEmboldens)
        FT_GlyphSlot_Embolden(slot);
    if (mSlants)
        FT_GlyphSlot_Oblique(slot);
    out.mAdvance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return false;

    const FT_Bitmap& bitmap = slot->bitmap;
    out.mLeft = slot->bitmap_left;
    out.mTop = slot->bitmap_top;
    out.mWidth = static_cast<int>(bitmap.width);
    out.mHeight = static_cast<int>(bitmap.rows);
    out.mCoverage.assign(static_cast<size_t>(out.mWidth) * out.mHeight, 0);
    for (int y = 0; y < out.mHeight; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        uint8_t* dest = out.mCoverage.data() + static_cast<size_t>(y) * out.mWidth;
        for (int x = 0; x < out.mWidth; ++x) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                const int grays = std::max(2, static_cast<int>(bitmap.num_grays));
                dest[x] = static_cast<uint8_t>(row[x] * 255 / (grays - 1));
            } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                dest[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            }
        }
    }
    return true;
}

} // namespace Kivo
