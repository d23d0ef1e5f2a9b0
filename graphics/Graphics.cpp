/*
 * Graphics is a drawing context over one destination image. It keeps a translation, a clip
 * rectangle, a colour, a draw mode, a font and flags for anti-aliasing and colour codes. Each call
 * moves its coordinates into device space, clips them and hands the result to the image's fill,
 * blit or stretch routines. Lines, circles and polygons are turned into coverage spans by
 * ShapeRaster, and FillCoverage groups those spans by alpha. For text, DrawTextLine applies caret
 * colour codes and justification, and DrawTextWrapped splits text into lines at spaces and
 * newlines and draws each one through DrawTextLine.
 */
#include "graphics/Graphics.h"

#include "fonts/Font.h"
#include "fonts/Unicode.h"
#include "graphics/Image.h"
#include "graphics/ShapeRaster.h"
#include "graphics/Span.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace Kivo {

namespace {

// Stands in for a missing destination: 0 x 0, draws nothing.
Image& EmptyImage()
{
    // One shared instance stands in for every Graphics that was given no destination.
    static Image image;
    return image;
}

// A character that is not a hex digit counts as 0, so a malformed colour code still yields a
// colour.
int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return 0;
}

} // namespace

// The clip starts as the whole destination. With no destination it is 0 x 0, so every call is
// clipped away.
Graphics::Graphics(Image* destImage)
    : mDestImage(destImage ? destImage : &EmptyImage()),
      mClipRect(0, 0, mDestImage->GetWidth(), mDestImage->GetHeight())
{
}

// Returns a new heap object made from this one's state; the caller owns it.
Graphics* Graphics::Create() const
{
    return new Graphics(*this);
}

void Graphics::Translate(int dx, int dy)
{
    // Offsets add up across calls; DrawImageRotated adds mTransX and mTransY directly to its float
    // position.
    mTransX += static_cast<float>(dx);
    mTransY += static_cast<float>(dy);
}

void Graphics::ClipRect(int x, int y, int width, int height)
{
    // The clip can only shrink, since the new rectangle is intersected with the current one. Only
    // the origin is translated.
    mClipRect = mClipRect.Intersection(Rect(DeviceX(x), DeviceY(y), width, height));
}

void Graphics::FillRect(int x, int y, int width, int height)
{
    if (mColor.alpha == 0)
        return;
    Rect dest = Rect(DeviceX(x), DeviceY(y), width, height).Intersection(mClipRect);
    mDestImage->FillRect(dest, mColor, mDrawMode);
}

void Graphics::DrawImage(Image* image, int x, int y)
{
    if (!image)
        return;
    int dx = DeviceX(x);
    int dy = DeviceY(y);
    Rect dest = Rect(dx, dy, image->GetWidth(), image->GetHeight()).Intersection(mClipRect);
    // The source is offset by as much as the clip cut from the left and top. Example: an image at
    // device x -5 with the clip starting at 0 gives dest.mX 0 and src.mX 5.
    Rect src(dest.mX - dx, dest.mY - dy, dest.mWidth, dest.mHeight);
    if (dest.mWidth >= 1 && dest.mHeight >= 1)
        mDestImage->Blt(image, dest.mX, dest.mY, src, GetImageColor(), mDrawMode);
}

// The source is checked only against the image's right and bottom edges.
void Graphics::DrawImage(Image* image, int x, int y, const Rect& srcRect)
{
    if (!image)
        return;
    // A source reaching past the image draws nothing rather than a clipped part.
    if (srcRect.mX + srcRect.mWidth > image->GetWidth() || srcRect.mY + srcRect.mHeight > image->GetHeight())
        return;
    int dx = DeviceX(x);
    int dy = DeviceY(y);
    Rect dest = Rect(dx, dy, srcRect.mWidth, srcRect.mHeight).Intersection(mClipRect);
    Rect src(srcRect.mX + dest.mX - dx, srcRect.mY + dest.mY - dy, dest.mWidth, dest.mHeight);
    if (dest.mWidth >= 1 && dest.mHeight >= 1)
        mDestImage->Blt(image, dest.mX, dest.mY, src, GetImageColor(), mDrawMode);
}

void Graphics::DrawImageRotated(Image* image, float x, float y, double angle, int centerX, int centerY,
                                const Rect* srcRect)
{
    if (!image)
        return;
    Rect src = srcRect ? *srcRect : Rect(0, 0, image->GetWidth(), image->GetHeight());
    // The clip is handed to the image, which clips the rotated shape itself. The centre is taken
    // relative to the source rectangle.
    mDestImage->BltRotated(image, x + mTransX, y + mTransY, src, mClipRect, GetImageColor(), mDrawMode,
                           angle, centerX, centerY);
}

void Graphics::DrawImageRotated(Image* image, float x, float y, double angle, const Rect* srcRect)
{
    if (!image)
        return;
    int w = srcRect ? srcRect->mWidth : image->GetWidth();
    int h = srcRect ? srcRect->mHeight : image->GetHeight();
    // The centre defaults to half the source size using integer division, so a width of 5 gives 2.
    DrawImageRotated(image, x, y, angle, w / 2, h / 2, srcRect);
}

void Graphics::DrawImageRotated(Image* image, int x, int y, double angle, const Rect* srcRect)
{
    DrawImageRotated(image, static_cast<float>(x), static_cast<float>(y), angle, srcRect);
}

void Graphics::FillCoverage(const std::vector<CoverageSpan>& spans)
{
    // Spans of one coverage go to the image together: one fill per alpha
    // level, each pixel once, in the colour's alpha scaled by its coverage.
    thread_local std::array<std::vector<Span>, 256> byAlpha;
    // used records each alpha level the first time it appears. The thread_local lists keep their
    // capacity between calls, and each list is cleared after its fill so the next call starts
    // empty.
    int used[256];
    int usedCount = 0;
    for (const CoverageSpan& c : spans) {
        // Example: colour alpha 200 at coverage 128 gives (25600 + 127) / 255 = 100.
        const int alpha = (mColor.alpha * c.mCoverage + 127) / 255;
        if (alpha <= 0)
            continue;
        std::vector<Span>& list = byAlpha[static_cast<size_t>(std::min(alpha, 255))];
        if (list.empty())
            used[usedCount++] = std::min(alpha, 255);
        list.emplace_back(c.mY, c.mX, c.mWidth);
    }
    // Levels are filled from the lowest alpha to the highest.
    std::sort(used, used + usedCount);
    for (int k = 0; k < usedCount; ++k) {
        std::vector<Span>& list = byAlpha[static_cast<size_t>(used[k])];
        Color color = mColor;
        color.alpha = used[k];
        mDestImage->FillSpans(list.data(), static_cast<int>(list.size()), color, mDrawMode);
        list.clear();
    }
}

void Graphics::DrawLine(int startX, int startY, int endX, int endY)
{
    if (mColor.alpha == 0)
        return;
    std::vector<CoverageSpan> spans;
    ShapeRaster::Line(DeviceX(startX), DeviceY(startY), DeviceX(endX), DeviceY(endY), mAntiAlias, mClipRect, spans);
    FillCoverage(spans);
}

void Graphics::DrawRect(int x, int y, int width, int height, int thickness)
{
    if (mColor.alpha == 0 || width <= 0 || height <= 0 || thickness <= 0)
        return;
    // The doubling is done in 64 bits so a huge thickness cannot overflow. Example: width 10 with
    // thickness 5 gives 10 >= 10, so the rectangle is filled solid.
    if (2 * static_cast<int64_t>(thickness) >= width || 2 * static_cast<int64_t>(thickness) >= height) {
        FillRect(x, y, width, height);
        return;
    }
    // Four rectangles that do not overlap: top and bottom across the whole
    // width, the sides between them.
    const Rect sides[4] = {Rect(x, y, width, thickness), Rect(x, y + height - thickness, width, thickness),
                           Rect(x, y + thickness, thickness, height - 2 * thickness),
                           Rect(x + width - thickness, y + thickness, thickness, height - 2 * thickness)};
    for (const Rect& r : sides) {
        // Each side is translated and clipped on its own.
        const Rect dest = Rect(DeviceX(r.mX), DeviceY(r.mY), r.mWidth, r.mHeight).Intersection(mClipRect);
        if (dest.mWidth > 0 && dest.mHeight > 0)
            mDestImage->FillRect(dest, mColor, mDrawMode);
    }
}

void Graphics::FillCircle(int centerX, int centerY, int radius)
{
    // Radius 0 is passed on to the rasterizer.
    if (mColor.alpha == 0 || radius < 0)
        return;
    std::vector<CoverageSpan> spans;
    ShapeRaster::Circle(DeviceX(centerX), DeviceY(centerY), radius, 0, mAntiAlias, mClipRect, spans);
    FillCoverage(spans);
}

void Graphics::DrawCircle(int centerX, int centerY, int radius, int thickness)
{
    // The rasterizer reads thickness 0 as the disc; an outline of no width is nothing.
    if (mColor.alpha == 0 || radius < 0 || thickness <= 0)
        return;
    std::vector<CoverageSpan> spans;
    ShapeRaster::Circle(DeviceX(centerX), DeviceY(centerY), radius, thickness, mAntiAlias, mClipRect, spans);
    FillCoverage(spans);
}

void Graphics::FillPolygon(const Point* vertices, int count)
{
    if (mColor.alpha == 0 || !vertices || count < 3)
        return;
    // The vertices are converted in a copy, so the caller's array is left unchanged.
    std::vector<Point> device(vertices, vertices + count);
    for (Point& p : device) {
        p.mX = DeviceX(p.mX);
        p.mY = DeviceY(p.mY);
    }
    std::vector<CoverageSpan> spans;
    ShapeRaster::Polygon(device.data(), count, mAntiAlias, mClipRect, spans);
    FillCoverage(spans);
}

void Graphics::DrawImage(Image* image, const Rect& destRect, bool mirror)
{
    if (image)
        DrawImage(image, destRect, Rect(0, 0, image->GetWidth(), image->GetHeight()), mirror);
}

void Graphics::DrawImage(Image* image, const Rect& destRect, const Rect& srcRect, bool mirror)
{
    if (!image || srcRect.mX < 0 || srcRect.mY < 0 || srcRect.mWidth <= 0 || srcRect.mHeight <= 0 ||
        destRect.mWidth <= 0 || destRect.mHeight <= 0)
        return;
    if (srcRect.mX + srcRect.mWidth > image->GetWidth() || srcRect.mY + srcRect.mHeight > image->GetHeight())
        return;
    // Unscaled and unmirrored: the plain blit (run-length loops, surface blits).
    if (!mirror && destRect.mWidth == srcRect.mWidth && destRect.mHeight == srcRect.mHeight) {
        // This passes the caller's coordinates, not device ones, because that overload applies the
        // translation itself.
        DrawImage(image, destRect.mX, destRect.mY, srcRect);
        return;
    }
    // The stretch gets the full destination and the clip, so its scale comes from the whole
    // rectangle. visible only decides whether anything is drawn.
    const Rect dest(DeviceX(destRect.mX), DeviceY(destRect.mY), destRect.mWidth, destRect.mHeight);
    const Rect visible = dest.Intersection(mClipRect);
    if (visible.mWidth <= 0 || visible.mHeight <= 0)
        return;
    // The stretches clip themselves; nearest-pixel unless anti-aliasing asks
    // for the smooth form.
    if (mirror)
        mDestImage->StretchBltMirror(image, dest, srcRect, mClipRect, GetImageColor(), mDrawMode, !mAntiAlias);
    else
        mDestImage->StretchBlt(image, dest, srcRect, mClipRect, GetImageColor(), mDrawMode, !mAntiAlias);
}

void Graphics::DrawString(const std::string& text, int x, int y)
{
    if (mFont)
        mFont->DrawString(this, x, y, text, mColor, mClipRect);
}

int Graphics::DrawTextLine(const std::string& text, int x, int y, int width, int justification, bool draw,
                           int offset, int length)
{
    // Justification 0 centres the text and 1 aligns it right; any other value draws from x. The
    // width comes from a pass that does not draw. Example: width 100 and measured width 60 move x
    // by 20 when centred and by 40 when right-aligned.
    if (draw && (justification == 0 || justification == 1)) {
        int measured = DrawTextLine(text, x, y, width, -1, false, offset, length);
        if (justification == 0)
            x += (width - measured) / 2;
        else
            x += width - measured;
    }

    const int textLength = static_cast<int>(text.size());
    int end = offset + length;
    // A negative length, or one running past the text, means up to the end.
    if (length < 0 || end > textLength)
        end = textLength;

    std::string pending;
    int sum = 0;
    // A range that starts before the text draws only its part inside it.
    int pos = std::max(offset, 0);
    while (pos < end) {
        char ch = text[pos];
        // A code is read from the six characters after the caret, and eight characters are skipped
        // in all. A doubled caret gives one literal caret.
        if (ch == '^' && mColorCodes) {
            // A code that would not fit in the range ends the line here.
            if (pos > end - 8)
                break;
            if (text[pos + 1] == '^') {
                pending += '^';
                pos += 2;
                continue;
            }
            int value = 0;
            for (int i = 1; i <= 6; ++i)
                value = value * 16 + HexDigit(text[pos + i]);
            // The text gathered so far is drawn in the old colour before the new one takes over. A
            // measuring pass leaves the colour alone but still adds up the width.
            if (draw) {
                if (mFont)
                    mFont->DrawString(this, x + sum, y, pending, mColor, mClipRect);
                // Example: the digits FF8000 give red 255, green 128 and blue 0.
                mColor.red = (value >> 16) & 0xFF;
                mColor.green = (value >> 8) & 0xFF;
                mColor.blue = value & 0xFF;
            }
            if (mFont)
                sum += mFont->StringWidth(pending);
            pending.clear();
            pos += 8;
            continue;
        }
        pending += ch;
        ++pos;
    }

    if (draw && mFont)
        mFont->DrawString(this, x + sum, y, pending, mColor, mClipRect);
    return sum + (mFont ? mFont->StringWidth(pending) : 0);
}

int Graphics::DrawTextWrapped(const Rect& area, const std::string& text, int lineSpacing, int justification,
                              int* widest)
{
    if (!mFont) {
        if (widest)
            *widest = 0;
        return 0;
    }
    // Colour codes change mColor while lines are drawn, so the colour is restored at the end.
    Color savedColor = mColor;
    // curY is the baseline of the current line, measured from area.mY.
    int curY = mFont->GetAscent() - mFont->GetAscentPadding();
    // -1 asks for the font's own line spacing.
    if (lineSpacing == -1)
        lineSpacing = mFont->GetLineSpacing();

    const int textLength = static_cast<int>(text.size());
    int lineStart = 0;
    int lastBreak = -1;
    int lineWidth = 0;
    // Whole characters: a line never ends inside a UTF-8 sequence.
    char32_t previous = 0;
    int widestLine = 0;
    int i = 0;
    while (i < textLength) {
        size_t length = 1;
        char32_t ch = DecodeCharAt(text, static_cast<size_t>(i), length);
        // A colour code is skipped without being measured. For a doubled caret, i moves onto the
        // second caret, which is then measured as a single caret.
        if (ch == '^' && mColorCodes && i + 1 < textLength) {
            if (text[i + 1] == '^') {
                ++i;
                ch = '^';
            } else {
                i += 8;
                continue;
            }
        } else if (ch == ' ') {
            lastBreak = i;
        } else if (ch == '\n') {
            lastBreak = i;
            // A newline forces a break by pushing the width past the area. lastBreak on the
            // newline ends the line just before it.
            lineWidth = area.mWidth + 1;
            ++i;
        }

        // Each character's width includes kerning against the character before it.
        lineWidth += mFont->CodePointWidthKern(ch, previous);
        previous = ch;

        if (lineWidth > area.mWidth) {
            int drawn;
            // The line ends at the last space, and the next line starts after it. Further spaces
            // are skipped unless the break was a newline.
            if (lastBreak != -1) {
                drawn = DrawTextLine(text, area.mX, area.mY + curY, area.mWidth, justification, true, lineStart,
                                     lastBreak - lineStart);
                i = lastBreak + 1;
                if (ch != '\n') {
                    while (i < textLength && text[i] == ' ')
                        ++i;
                }
            } else {
                // With no space, the line breaks before the current character. If nothing has fit
                // yet, that one character is taken so the loop moves on; adding its byte length
                // keeps UTF-8 sequences whole.
                if (i < lineStart + 1)
                    i += static_cast<int>(length);
                drawn = DrawTextLine(text, area.mX, area.mY + curY, area.mWidth, justification, true, lineStart,
                                     i - lineStart);
            }
            widestLine = std::max(widestLine, drawn);
            curY += lineSpacing;
            lineStart = i;
            lastBreak = -1;
            lineWidth = 0;
            // Kerning does not carry across a line break.
            previous = 0;
        } else {
            i += static_cast<int>(length);
        }
    }

    if (lineStart < textLength) {
        int drawn = DrawTextLine(text, area.mX, area.mY + curY, area.mWidth, justification, true, lineStart,
                                 textLength - lineStart);
        widestLine = std::max(widestLine, drawn);
        curY += lineSpacing;
    }

    mColor = savedColor;
    if (widest)
        *widest = widestLine;
    // The result is the text's height: the last baseline plus the descent. Example: ascent 12,
    // padding 0, spacing 16, descent 4 and two lines give curY 44, so 4 + 44 - 16 = 32.
    return mFont->GetDescent() + curY - lineSpacing;
}

} // namespace Kivo
