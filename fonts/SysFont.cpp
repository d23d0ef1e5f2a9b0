/*
 * Measures and draws UTF-8 text with a FreeType face that the font lookup picks for the requested
 * name, weight and slant, falling back to a fixed face file when the lookup or the opening fails.
 * OpenFace fills fontHandle and starts an empty glyph cache; GlyphOf renders each character once,
 * from the main face or a per-character fallback face, and keeps it keyed by character.
 * StringWidth sums cached advances, and DrawString locks the destination surface, blends each
 * glyph's coverage into its native pixels channel by channel, then unlocks it. Each caller of
 * GlyphOf first checks fontHandle.
 */
#include "fonts/SysFont.h"

#include "fonts/FreeTypeFace.h"
#include "fonts/Unicode.h"
#include "graphics/DDImage.h"
#include "graphics/DDInterface.h"
#include "graphics/Graphics.h"
#include "platform/FontLookup.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>

namespace Kivo {

namespace {

// The face used when the font configuration offers nothing.
const char kFallbackFace[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Our layer reports 96 pixels per logical inch, whatever the monitor.
const int kPixelsPerInch = 96;

// a * b / c rounded half away from zero, as the system's MulDiv does.
int MulDiv(int a, int b, int c)
{
    // A zero divisor gives -1 instead of dividing.
    if (c == 0)
        return -1;
    // Widened to 64 bits so a * b cannot overflow before the division.
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = (c < 0 ? -static_cast<int64_t>(c) : c) / 2;
    const bool negative = (product < 0) != (c < 0);
    // Half the divisor's magnitude is added to the product's magnitude before dividing, and the
    // sign is applied afterwards: for 14 points, (14 * 96 + 36) / 72 = 1380 / 72 = 19 pixels.
    const int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -static_cast<int64_t>(c) : c);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// A native pixel's channel widened to 8 bits, and back.
struct NativeChannel {
    // mask selects the channel's bits in a native pixel, shift is how far they sit above bit 0,
    // and bits is how many there are.
    uint32_t mask;
    int shift;
    int bits;

    uint32_t Get(uint32_t pixel) const
    {
        const uint32_t v = (pixel & mask) >> shift;
        // Narrower channels are widened by repeating their top bits in the low bits so full scale
        // stays full: a 5-bit 31 becomes (31 << 3) | (31 >> 2) = 255; wider channels keep their
        // top 8 bits.
        return bits >= 8 ? v >> (bits - 8) : (v << (8 - bits)) | (v >> std::max(0, 2 * bits - 8));
    }
    // Narrowing drops the low bits again (255 becomes 31 in 5 bits) and moves the value back under
    // the mask.
    uint32_t Put(uint32_t v) const { return ((bits >= 8 ? v << (bits - 8) : v >> (8 - bits)) << shift) & mask; }
};

// Blends a coverage bitmap whose top-left pixel lands at (x, y) into area of the locked surface,
// where P is the native pixel type; area must lie inside both the surface and the bitmap, which
// the caller's intersections provide.
template <typename P>
void BlendCoverage(const LockedSurface& surface, const NativeChannel (&channels)[3], const uint32_t (&rgb)[3],
                   const uint8_t* coverage, int coverageStride, int x, int y, const Rect& area)
{
    for (int row = area.mY; row < area.mY + area.mHeight; ++row) {
        P* dest = surface.Row<P>(row);
        // The bitmap's first byte for this row, offset by where the area starts relative to the
        // bitmap's own origin.
        const uint8_t* cover = coverage + static_cast<ptrdiff_t>(row - y) * coverageStride + (area.mX - x);
        for (int col = area.mX; col < area.mX + area.mWidth; ++col) {
            const uint32_t a = cover[col - area.mX];
            // Zero coverage leaves the pixel untouched.
            if (a == 0)
                continue;
            const uint32_t pixel = dest[col];
            // Bits outside the three colour masks, such as any alpha or padding, are carried over
            // unchanged.
            uint32_t out = pixel & ~(channels[0].mask | channels[1].mask | channels[2].mask);
            for (int i = 0; i < 3; ++i) {
                const uint32_t d = channels[i].Get(pixel);
                // Each channel is dest * (255 - a) + colour * a over 255, rounded: coverage 128 of
                // white over black gives (32640 + 127) / 255 = 128.
                out |= channels[i].Put((d * (255 - a) + rgb[i] * a + 127) / 255);
            }
            dest[col] = static_cast<P>(out);
        }
    }
}

} // namespace

struct SysFont::CachedGlyph {
    FreeTypeFace::Glyph mGlyph;
    std::string mPath; // the face it came from
};

struct SysFont::GlyphCache {
    std::unordered_map<char32_t, CachedGlyph> mGlyphs;
    // Fallback faces by file and index; null where one could not be opened.
    std::map<std::pair<std::string, int>, std::unique_ptr<FreeTypeFace>> mFallbacks;
};

SysFont::SysFont(KivoAppBase* app, const std::string& faceName, int pointSize, int charSet, bool bold,
                 bool italic, bool underline)
    : app(app), mFaceName(faceName), mPointSize(pointSize), mCharSet(charSet), mBold(bold), mItalic(italic),
      mUnderline(underline)
{
    // Points are 1/72 inch, so this is the pixel size at 96 per inch with MulDiv's rounding.
    mPixelHeight = MulDiv(pointSize, kPixelsPerInch, 72);
    OpenFace();
    // Without a face, ascent and height keep what the Font base leaves them, and StringWidth then
    // returns 0.
    if (fontHandle) {
        ascent = fontHandle->mAscent;
        height = fontHandle->mAscent + fontHandle->mDescent;
    }
}

SysFont::SysFont(const SysFont& other)
    : Font(other), app(other.app), mFaceName(other.mFaceName), mPointSize(other.mPointSize),
      mCharSet(other.mCharSet), mBold(other.mBold), mItalic(other.mItalic), mUnderline(other.mUnderline),
      mPixelHeight(other.mPixelHeight)
{
    // A font of its own from the same description; the metrics are the other's.
    OpenFace();
    ascent = other.ascent;
    height = other.height;
}

SysFont::~SysFont() = default;

Font* SysFont::Duplicate()
{
    return new SysFont(*this);
}

void SysFont::OpenFace()
{
    // Each face opening starts an empty cache, so a copy never shares glyphs or fallback faces
    // with the font it came from.
    mGlyphs = std::make_unique<GlyphCache>();
    FontFileMatch match;
    if (LookupFontFile(mFaceName, mBold, mItalic, match)) {
        // Bold or italic is synthesized only when it was asked for and the matched file does not
        // already provide it.
        fontHandle = FreeTypeFace::Open(match.mPath, match.mIndex, mPixelHeight, mBold && !match.mBold,
                                        mItalic && !match.mItalic);
        if (fontHandle) {
            mFacePath = match.mPath;
            return;
        }
    }
    // When the lookup finds nothing or its file will not open, the fixed file is opened with
    // synthetic bold and italic as asked; if that also fails, fontHandle stays null and mFacePath
    // is left unchanged.
    fontHandle = FreeTypeFace::Open(kFallbackFace, 0, mPixelHeight, mBold, mItalic);
    if (fontHandle)
        mFacePath = kFallbackFace;
}

const SysFont::CachedGlyph& SysFont::GlyphOf(char32_t ch)
{
    // Callers have checked fontHandle; the face pointer below is used without a check.
    auto found = mGlyphs->mGlyphs.find(ch);
    if (found != mGlyphs->mGlyphs.end())
        return found->second;
    // The entry is created before rendering, so a character that fails to render is still cached,
    // as an empty glyph, and not rendered again.
    CachedGlyph& cached = mGlyphs->mGlyphs[ch];
    FreeTypeFace* face = fontHandle.get();
    cached.mPath = mFacePath;
    // A character the face lacks comes from the face fontconfig offers for
    // it, at the same pixel size; with none, the face's missing-glyph shape.
    // Controls are never looked for.
    FontFileMatch match;
    // C0 controls, DEL and the C1 range skip the fallback search and are rendered by the main
    // face.
    const bool control = ch < 0x20 || (ch >= 0x7F && ch < 0xA0);
    if (!control && !face->HasGlyph(ch) && LookupFontFile(mFaceName, mBold, mItalic, match, ch)) {
        // One fallback face serves every character whose lookup names the same file and index.
        std::unique_ptr<FreeTypeFace>& fallback = mGlyphs->mFallbacks[{match.mPath, match.mIndex}];
        if (!fallback)
            fallback = FreeTypeFace::Open(match.mPath, match.mIndex, mPixelHeight, mBold && !match.mBold,
                                          mItalic && !match.mItalic);
        // A fallback is used only when it has the character; otherwise the main face draws its
        // missing-glyph shape and mPath stays the main face's file.
        if (fallback && fallback->HasGlyph(ch)) {
            face = fallback.get();
            cached.mPath = match.mPath;
        }
    }
    if (!face->Render(ch, cached.mGlyph))
        cached.mGlyph = FreeTypeFace::Glyph();
    return cached;
}

std::string SysFont::FacePathFor(char32_t ch)
{
    // Without a face the result is empty and nothing is cached.
    return fontHandle ? GlyphOf(ch).mPath : std::string();
}

int SysFont::StringWidth(const std::string& text)
{
    if (!fontHandle)
        return 0;
    // Measured as the system measures text for a box: every line break (CR,
    // LF or both) starts a new line and the widest line counts.
    int widest = 0;
    int width = 0;
    for (size_t i = 0; i < text.size();) {
        const char32_t ch = NextChar(text, i);
        // A CR followed by LF counts as one break because the LF is skipped below, while LF then
        // CR counts as two: for "ab\r\ncde" the result is the larger of the two lines' advance
        // sums.
        if (ch == '\r' || ch == '\n') {
            widest = std::max(widest, width);
            width = 0;
            if (ch == '\r' && i < text.size() && text[i] == '\n')
                ++i;
            continue;
        }
        // A line's width is the plain sum of advances, with no kerning.
        width += GlyphOf(ch).mGlyph.mAdvance;
    }
    // The last line has no break after it, so it is compared here.
    return std::max(widest, width);
}

void SysFont::DrawString(Graphics* g, int x, int y, const std::string& text, const Color& color, const Rect& clip)
{
    if (!fontHandle || text.empty())
        return;
    DDImage* image = dynamic_cast<DDImage*>(g->GetDestImage());
    // Only surface-backed images with a display interface and locking allowed are drawn on;
    // anything else returns before locking.
    if (!image || !image->mDDInterface || image->mNoLock)
        return;
    if (!image->EnsureSurface() || !image->LockSurface())
        return;

    const NativeDisplay& display = *image->mDDInterface;
    const LockedSurface& surface = image->mLockedSurface;
    // The clip is in destination coordinates and is trimmed to the surface, so every blend below
    // stays inside the surface.
    const Rect area = clip.Intersection(Rect(0, 0, surface.mWidth, surface.mHeight));
    const NativeChannel channels[3] = {
        {static_cast<uint32_t>(display.mRedMask), display.mRedShift, display.mRedBits},
        {static_cast<uint32_t>(display.mGreenMask), display.mGreenShift, display.mGreenBits},
        {static_cast<uint32_t>(display.mBlueMask), display.mBlueShift, display.mBlueBits},
    };
    // Each colour component is clamped to 0-255 before blending; the colour's alpha is not used.
    const uint32_t rgb[3] = {static_cast<uint32_t>(std::clamp(color.red, 0, 255)),
                             static_cast<uint32_t>(std::clamp(color.green, 0, 255)),
                             static_cast<uint32_t>(std::clamp(color.blue, 0, 255))};
    auto blend = [&](const uint8_t* coverage, int stride, int left, int top, int width, int rows) {
        // Each bitmap is intersected with the clipped area; one wholly outside it, or a surface
        // depth other than 16 or 32 bits, draws nothing.
        const Rect box = Rect(left, top, width, rows).Intersection(area);
        if (box.mWidth <= 0 || box.mHeight <= 0)
            return;
        if (display.mBitsPerPixel == 16)
            BlendCoverage<uint16_t>(surface, channels, rgb, coverage, stride, left, top, box);
        else if (display.mBitsPerPixel == 32)
            BlendCoverage<uint32_t>(surface, channels, rgb, coverage, stride, left, top, box);
    };

    // The text's cell starts ascent - 1 rows above y, so glyphs sitting on the
    // baseline end on row y.
    const int penStart = static_cast<int>(static_cast<float>(x) + g->GetTransX());
    // With y = 40, ascent 15 and no translation, cellTop is 26 and baseline 41, so a 15-row glyph
    // with mTop 15 fills rows 26 to 40.
    const int cellTop = static_cast<int>(static_cast<float>(y - ascent + 1) + g->GetTransY());
    const int baseline = cellTop + ascent; // the first row below the baseline
    int pen = penStart;
    for (size_t i = 0; i < text.size();) {
        const FreeTypeFace::Glyph& glyph = GlyphOf(NextChar(text, i)).mGlyph;
        // Glyphs with empty bitmaps, such as a space, only advance the pen.
        if (glyph.mWidth > 0 && glyph.mHeight > 0)
            blend(glyph.mCoverage.data(), glyph.mWidth, pen + glyph.mLeft, baseline - glyph.mTop, glyph.mWidth,
                  glyph.mHeight);
        // The pen moves by advances alone, so the left bearing shifts a glyph's bitmap without
        // moving the next glyph.
        pen += glyph.mAdvance;
    }
    // The underline spans all advances drawn, as a block of full coverage mUnderlineThickness rows
    // high starting mUnderlineOffset rows from the baseline row.
    if (mUnderline && pen > penStart) {
        const int width = pen - penStart;
        const std::vector<uint8_t> full(static_cast<size_t>(width) * fontHandle->mUnderlineThickness, 255);
        blend(full.data(), width, penStart, baseline + fontHandle->mUnderlineOffset, width,
              fontHandle->mUnderlineThickness);
    }
    // Every return after a successful lock passes through here, unlocking the surface and then
    // reporting it as written.
    image->UnlockSurface();
    image->SurfaceWritten();
}

} // namespace Kivo
