/*
 * Keeps an image in up to two forms, the 32-bit memory store inherited from MemoryImage and a
 * display surface in the native pixel format, and moves pixels between them on demand.
 * BuildSurface converts the 32-bit pixels into a surface, turning transparent pixels into a colour
 * key, while GetBits reads a surface back into 32-bit pixels. Each surface drawing path locks the
 * surface, draws with SurfaceLoops, unlocks and then drops the memory forms, which are stale
 * afterwards. Each drawing call first sends the 3D screen to the D3DInterface renderer, then sends
 * images with alpha, with transparency or on a 3D display to the memory store, and only otherwise
 * draws on the surface. Locks are counted, so nested LockSurface calls share one surface lock.
 */
#include "graphics/DDImage.h"

#include "graphics/D3DInterface.h"

#include "app/KivoAppBase.h"
#include "graphics/DDInterface.h"
#include "graphics/DDSurface.h"
#include "graphics/DXResult.h"
#include "graphics/SurfaceLoops.h"

#include <mutex>
#include <vector>

namespace Kivo {

namespace {

// 8-bit channels to the native format: each channel keeps its top bits.
inline uint32_t ToNative(uint32_t argb, const NativeDisplay& d, const DDSurface& s)
{
    // Example for a 5-6-5 display with 5 red bits at shift 11: red 0xFF becomes 0xFF >> 3 = 31,
    // then 31 << 11 = 0xF800. The low bits of each channel are dropped, and the surface masks keep
    // a channel from spilling into its neighbour.
    const uint32_t r = ((argb >> 16) & 0xFF) >> (8 - d.mRedBits);
    const uint32_t g = ((argb >> 8) & 0xFF) >> (8 - d.mGreenBits);
    const uint32_t b = (argb & 0xFF) >> (8 - d.mBlueBits);
    return ((r << d.mRedShift) & s.mRedMask) | ((g << d.mGreenShift) & s.mGreenMask) |
           ((b << d.mBlueShift) & s.mBlueMask);
}

// The inverse of ToNative, without restoring the dropped low bits: 0xF800 at shift 11 gives 31 <<
// 3 = 0xF8, not 0xFF. The & 0xFF removes the higher channels that the right shift leaves above
// each one. Alpha comes back as zero, and callers add it.
inline uint32_t FromNative(uint32_t pixel, const NativeDisplay& d)
{
    const uint32_t r = ((pixel >> d.mRedShift) << (8 - d.mRedBits)) & 0xFF;
    const uint32_t g = ((pixel >> d.mGreenShift) << (8 - d.mGreenBits)) & 0xFF;
    const uint32_t b = ((pixel >> d.mBlueShift) << (8 - d.mBlueBits)) & 0xFF;
    return (r << 16) | (g << 8) | b;
}

// The lowest value below limit that no pixel with nonzero alpha takes, or
// fallback when every value is taken.
template <typename ValueOf>
uint32_t LowestUnusedValue(const uint32_t* bits, size_t count, uint32_t limit, uint32_t fallback, ValueOf valueOf)
{
    // One bit per possible value: a limit of 65536 needs 1024 words, and a limit of 1 << 24 needs
    // 262144 words (2 MB).
    std::vector<uint64_t> used((limit + 63) / 64, 0);
    for (size_t i = 0; i < count; ++i) {
        // Only pixels with nonzero alpha mark their value as used, so fully transparent pixels are
        // free to share the chosen value.
        if ((bits[i] >> 24) != 0) {
            uint32_t v = valueOf(bits[i]);
            used[v >> 6] |= uint64_t(1) << (v & 63);
        }
    }
    // A full word is skipped whole, and the v < limit test guards the last word. Example: with 0,
    // 1 and 3 used, the first word is not full and bit 2 is clear, so 2 is returned.
    for (uint32_t word = 0; word < used.size(); ++word) {
        if (used[word] != ~uint64_t(0)) {
            for (uint32_t bit = 0; bit < 64; ++bit) {
                uint32_t v = word * 64 + bit;
                if (v < limit && !(used[word] & (uint64_t(1) << bit)))
                    return v;
            }
        }
    }
    // Every value below limit is taken, so the caller keeps the key it first chose.
    return fallback;
}

// The display's two cursor-area images, which Blt keeps on the surface path even on a 3D display.
bool IsCursorArea(const DDImage* image, const DDInterface* display)
{
    return display && (image == display->mOldCursorAreaImage || image == display->mNewCursorAreaImage);
}

} // namespace

DDImage::DDImage(DDInterface* display) : mDDInterface(display)
{
    // The image counts towards the display's application.
    if (display && display->mApp && display->mApp != mApp) {
        // Moves the image's memory accounting from any earlier application to the display's, so it
        // is counted under one application only.
        if (mApp)
            mApp->RemoveMemoryImage(this);
        mApp = display->mApp;
        mApp->AddMemoryImage(this);
    }
    if (display)
        display->AddImage(this);
}

DDImage::~DDImage()
{
    // Unregistered first: a display re-initialising on another thread must not
    // rebuild a surface for an image that is going away.
    if (mDDInterface)
        mDDInterface->RemoveImage(this);
    // Any outstanding lock is undone before the surface is released.
    LetGoOfSurface();
}

// ---------------------------------------------------------------------------
// Surface life.

void DDImage::DropMemoryForms()
{
    // After drawing directly on the surface, these copies hold old pixels. Each surface path calls
    // this, which leaves the surface as the only form until GetBits reads it back.
    FreeBits();
    FreePalette();
    FreeNativeAlphaData();
    FreeRLAlphaData();
    FreeRLAdditiveData();
}

void DDImage::LetGoOfSurface()
{
    if (!mSurface)
        return;
    // A single Unlock undoes any number of nested locks, since the surface itself is locked only
    // once per count.
    if (mLockCount > 0)
        mSurface->Unlock();
    mLockCount = 0;
    mLockedSurface = LockedSurface();
    mSurface.reset();
    // Cleared so that a later MarkPixelsChanged drops a rebuilt surface instead of writing into
    // it.
    mSurfaceAdopted = false;
}

bool DDImage::BuildSurface()
{
    // An existing surface is kept as it is. MarkPixelsChanged and the setters drop it when the
    // pixels or the memory type change.
    if (mSurface)
        return true;
    if (!mDDInterface)
        return false;
    UpdateAlphaFlags();
    // An image flagged with alpha gets no surface at all: it draws from the memory store, and
    // GetSurface returns null for it.
    if (mHasAlpha)
        return false;
    mSurfaceMade = true;
    uint32_t* bits = GetBits(); // expands a palette form
    if (!bits)
        return false;

    // Held until return, across creation, filling and unlock. The mutex is recursive, so display
    // calls made under it can take it again.
    std::lock_guard<std::recursive_mutex> lock(mDDInterface->DisplayLock());
    std::shared_ptr<DDSurface> surface;
    // A failed creation or lock leaves mSurface empty, and the local surface is discarded.
    if (mDDInterface->CreateSurface(mWidth, mHeight, mVideoMemory, surface) != DD_OK)
        return false;
    LockedSurface locked;
    if (surface->Lock(locked) != DD_OK)
        return false;

    const NativeDisplay& d = *mDDInterface;
    const size_t count = static_cast<size_t>(mWidth) * mHeight;
    bool useKey = false;
    uint32_t key = 0;
    // The key starts as the colour of the first pixel that is not fully opaque. At 16 bits a pixel
    // it is in the display's native form; otherwise it is 24-bit RGB.
    if (mHasTrans) {
        size_t first = count;
        for (size_t i = 0; i < count; ++i) {
            if ((bits[i] >> 24) < 255) {
                first = i;
                break;
            }
        }
        if (first < count) {
            useKey = true;
            if (d.mBitsPerPixel == 16) {
                key = ToNative(bits[first], d, *surface);
                // If an opaque pixel has the same value, the key would hide that pixel too. In
                // that case the lowest value that no visible pixel takes is used instead.
                bool clash = false;
                for (size_t i = 0; i < count && !clash; ++i)
                    clash = (bits[i] >> 24) == 255 && ToNative(bits[i], d, *surface) == key;
                if (clash)
                    key = LowestUnusedValue(bits, count, 65536, key,
                                            [&](uint32_t p) { return ToNative(p, d, *surface); });
            } else {
                key = bits[first] & 0xFFFFFF;
                // Example: a transparent 0x00000000 and an opaque 0xFF000000 both give 0, which is
                // a clash. If no visible pixel has RGB 1, the key becomes 1.
                bool clash = false;
                for (size_t i = 0; i < count && !clash; ++i)
                    clash = (bits[i] >> 24) == 255 && (bits[i] & 0xFFFFFF) == key;
                if (clash)
                    key = LowestUnusedValue(bits, count, 1u << 24, key, [](uint32_t p) { return p & 0xFFFFFF; });
            }
        }
    }

    // Every pixel with alpha below 255, partly transparent ones included, is written as the key.
    // The surface therefore holds only opaque colours and keyed pixels.
    for (int y = 0; y < mHeight; ++y) {
        const uint32_t* row = bits + static_cast<size_t>(y) * mWidth;
        for (int x = 0; x < mWidth; ++x)
            surface->SetPixel(x, y, useKey && (row[x] >> 24) < 255 ? key : ToNative(row[x], d, *surface));
    }
    // GetBits reads these two fields to turn keyed pixels back into transparent ones.
    surface->mHasColorKey = useKey;
    surface->mColorKey = key;
    surface->Unlock();
    mSurface = surface;
    return true;
}

bool DDImage::EnsureSurface()
{
    return BuildSurface();
}

DDSurface* DDImage::GetSurface()
{
    // Null when no surface can be made, as for an image with alpha or one without a display.
    BuildSurface();
    return mSurface.get();
}

void DDImage::ReleaseSurface()
{
    // When the surface holds the only copy of the pixels, they are read back first, so releasing
    // it loses nothing.
    if (mSurface && !mBits && !mColorTable)
        GetBits();
    LetGoOfSurface();
}

bool DDImage::MakeSurfaceOnly()
{
    if (!BuildSurface())
        return false;
    // From here on the surface is the image's only form, and GetBits reads it back when the pixels
    // are needed.
    mSurfaceOnly = true;
    DropMemoryForms();
    return true;
}

void DDImage::SetSurface(std::shared_ptr<DDSurface> surface)
{
    // The adopted surface replaces both the old surface and all memory forms, and the image takes
    // its size from it.
    LetGoOfSurface();
    DropMemoryForms();
    mSurface = std::move(surface);
    if (mSurface) {
        // Marks the surface as adopted, so MarkPixelsChanged writes into it instead of dropping
        // it.
        mSurfaceAdopted = true;
        mWidth = mSurface->mWidth;
        mHeight = mSurface->mHeight;
    }
    mNoLock = false;
}

void DDImage::SetVideoMemory(bool videoMemory)
{
    if (videoMemory == mVideoMemory)
        return;
    mVideoMemory = videoMemory;
    // The pixels are read back before the surface goes. The next BuildSurface then remakes the
    // surface from them in the new kind of memory.
    GetBits();
    LetGoOfSurface();
}

void DDImage::CopyAttributes(Image* image)
{
    mNumRows = image->mNumRows;
    mNumCols = image->mNumCols;
    // The animation information is copied deeply. The old copy is freed first, and a null source
    // leaves none.
    delete mAnimInfo;
    mAnimInfo = image->mAnimInfo ? new CelAnimation(*image->mAnimInfo) : nullptr;
}

size_t DDImage::SurfaceMemorySize() const
{
    // The image report counts four bytes a pixel, whatever the display's
    // depth and the rows' padding.
    return mSurface ? static_cast<size_t>(mSurface->mWidth) * mSurface->mHeight * 4 : 0;
}

// ---------------------------------------------------------------------------
// Locking.

bool DDImage::LockSurface()
{
    // The 3D renderer owns the screen's surface.
    if (Is3DScreen() || !mDDInterface)
        return false;
    // A count left over from a surface that has since been let go is reset, and the surface is
    // rebuilt and locked afresh.
    if (mLockCount == 0 || !mSurface) {
        mLockCount = 0;
        if (!BuildSurface())
            return false;
        if (mSurface->Lock(mLockedSurface) != DD_OK)
            return false;
    }
    // Nested locks only raise the count; the surface is locked once.
    ++mLockCount;
    return true;
}

bool DDImage::UnlockSurface()
{
    if (Is3DScreen() || mLockCount <= 0)
        return false;
    // Only the last unlock releases the surface's lock. Example: after two LockSurface calls, only
    // the second UnlockSurface unlocks the surface.
    if (--mLockCount == 0) {
        if (mSurface)
            mSurface->Unlock();
        mLockedSurface = LockedSurface();
    }
    return true;
}

// ---------------------------------------------------------------------------
// The memory form overrides.

void DDImage::MarkPixelsChanged()
{
    MemoryImage::MarkPixelsChanged();
    // The display's own surfaces stay with their image: the new pixels go
    // into them instead, so the screen never loses its drawing surface.
    if (mSurfaceAdopted)
        WriteBitsToSurface();
    else
        LetGoOfSurface();
}

void DDImage::WriteBitsToSurface()
{
    // Skipped when there is no surface or no memory copy, when locking is barred, or when the
    // surface is lost. The copy covers only the overlap of both sizes and writes no colour key.
    if (!mSurface || !mBits || mNoLock || !mDDInterface || mSurface->mLost)
        return;
    const NativeDisplay& d = *mDDInterface;
    const int width = std::min(mWidth, mSurface->mWidth);
    const int height = std::min(mHeight, mSurface->mHeight);
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = mBits + static_cast<size_t>(y) * mWidth;
        for (int x = 0; x < width; ++x)
            mSurface->SetPixel(x, y, ToNative(row[x], d, *mSurface));
    }
}

void DDImage::UpdateAlphaFlags()
{
    // The flags were settled when the surface was made.
    if (mSurface)
        return;
    MemoryImage::UpdateAlphaFlags();
}

void DDImage::Create(int width, int height)
{
    // The surface and memory forms go first. LetGoOfSurface clears mSurfaceAdopted, so the
    // MarkPixelsChanged below writes into nothing.
    LetGoOfSurface();
    FreeBits();
    FreePalette();
    mWidth = width;
    mHeight = height;
    MarkPixelsChanged();
}

uint32_t* DDImage::GetBits()
{
    if (mBits)
        return mBits;
    // Without a surface, the memory store supplies the pixels.
    if (!mSurface)
        return MemoryImage::GetBits();
    // Reading back needs a lock, so a barred lock, a missing display or a failed lock gives null.
    if (mNoLock || !mDDInterface || !LockSurface())
        return nullptr;
    const NativeDisplay& d = *mDDInterface;
    const size_t count = static_cast<size_t>(mWidth) * mHeight;
    // The read-back copy becomes the memory form, and later calls return it unchanged until
    // FreeBits frees it.
    mBits = new uint32_t[count];
    const uint32_t rgb = mSurface->RgbMask();
    const bool keyed = mSurface->mHasColorKey;
    // Key and pixels are compared on the colour channels only. Example on a 5-6-5 surface with key
    // 0x0001: the pixel 0x0001 reads back as 0x00000008 with alpha 0, and every other pixel gets
    // alpha 0xFF.
    const uint32_t key = mSurface->mColorKey & rgb;
    for (int y = 0; y < mHeight; ++y) {
        uint32_t* out = mBits + static_cast<size_t>(y) * mWidth;
        for (int x = 0; x < mWidth; ++x) {
            uint32_t p = mSurface->GetPixel(x, y);
            // Keyed pixels were the transparent ones; they stay transparent.
            out[x] = FromNative(p, d) | (keyed && (p & rgb) == key ? 0 : 0xFF000000u);
        }
    }
    UnlockSurface();
    return mBits;
}

bool DDImage::Palletize()
{
    // A failed palletize clears the flag and keeps the surface. On success the surface is dropped,
    // and it is rebuilt from the palette form when next needed.
    if (!MemoryImage::Palletize()) {
        mPalletizeLater = false;
        return false;
    }
    mPalletizeLater = true;
    LetGoOfSurface();
    return true;
}

// ---------------------------------------------------------------------------
// Drawing dispatch. On the 3D screen the 3D renderer draws everything (the
// display's surface blits are only a shortcut of the 2D path).

bool DDImage::Is3D() const
{
    return mDDInterface && mDDInterface->mIs3D;
}

bool DDImage::Is3DScreen() const
{
    // True only for the display's drawing surface while the display is in 3D mode. That surface
    // belongs to the renderer, so LockSurface refuses it.
    return Is3D() && mSurface && mSurface == mDDInterface->mDrawSurface;
}

D3DInterface* DDImage::Renderer3D() const
{
    // Assumes mDDInterface is set; every caller reaches it only after Is3DScreen is true.
    return mDDInterface->mD3DInterface;
}

bool DDImage::FillPolygon(const Point* vertices, int count, const Rect* clip, const Color& color, int drawMode,
                          int tx, int ty)
{
    // False tells the caller that no polygon was filled, since only the 3D screen fills polygons
    // here.
    if (!Is3DScreen())
        return false;
    Renderer3D()->FillPoly(vertices, count, clip, color, drawMode, tx, ty);
    return true;
}

void DDImage::BltF(Image* image, float x, float y, const Rect& srcRect, const Rect& clipRect, const Color& color,
                   int drawMode)
{
    if (!Is3DScreen()) {
        MemoryImage::BltF(image, x, y, srcRect, clipRect, color, drawMode);
        return;
    }
    // A source wholly inside the clip needs no clipping. Example: x = 10 and a width of 20 give
    // right = 30, inside a clip from 0 to 100, so the unclipped Blt is used.
    const float right = x + srcRect.mWidth, bottom = y + srcRect.mHeight;
    if (x >= clipRect.mX && y >= clipRect.mY && right <= clipRect.mX + clipRect.mWidth &&
        bottom <= clipRect.mY + clipRect.mHeight)
        Renderer3D()->Blt(image, x, y, srcRect, color, drawMode, true);
    else
        Renderer3D()->BltClipF(image, x, y, srcRect, &clipRect, color, drawMode);
}

bool DDImage::WantsMemoryPath()
{
    UpdateAlphaFlags();
    // On a 3D display every image other than the screen draws on the memory store, as do images
    // with alpha or transparency anywhere.
    return mHasAlpha || mHasTrans || Is3D();
}

void DDImage::FillRect(const Rect& rect, const Color& color, int drawMode)
{
    if (Is3DScreen()) {
        Renderer3D()->FillRect(rect, color, drawMode);
        return;
    }
    if (WantsMemoryPath()) {
        MemoryImage::FillRect(rect, color, drawMode);
        return;
    }
    // Modes other than normal and additive draw nothing on the surface.
    if (drawMode == DRAWMODE_NORMAL)
        NormalFillRectSurface(rect, color);
    else if (drawMode == DRAWMODE_ADDITIVE)
        AdditiveFillRectSurface(rect, color);
}

void DDImage::DrawLine(double startX, double startY, double endX, double endY, const Color& color, int drawMode)
{
    if (Is3DScreen()) {
        Renderer3D()->DrawLine(startX, startY, endX, endY, color, drawMode);
        return;
    }
    // There is no memory form of a line.
    if (WantsMemoryPath())
        return;
    // A horizontal or vertical line becomes a one-pixel FillRect with both ends included. Example:
    // (5, 3) to (2, 3) gives Rect(2, 3, 4, 1).
    if (startY == endY) {
        const int x0 = static_cast<int>(std::min(startX, endX));
        const int x1 = static_cast<int>(std::max(startX, endX));
        FillRect(Rect(x0, static_cast<int>(startY), x1 - x0 + 1, 1), color, drawMode);
        return;
    }
    if (startX == endX) {
        const int y0 = static_cast<int>(std::min(startY, endY));
        const int y1 = static_cast<int>(std::max(startY, endY));
        FillRect(Rect(static_cast<int>(startX), y0, 1, y1 - y0 + 1), color, drawMode);
        return;
    }
    if (drawMode == DRAWMODE_NORMAL)
        NormalDrawLineSurface(startX, startY, endX, endY, color);
    else if (drawMode == DRAWMODE_ADDITIVE)
        AdditiveDrawLineSurface(startX, startY, endX, endY, color);
}

void DDImage::Blt(Image* image, int x, int y, const Rect& srcRect, const Color& color, int drawMode)
{
    if (Is3DScreen()) {
        Renderer3D()->Blt(image, static_cast<float>(x), static_cast<float>(y), srcRect, color, drawMode, false);
        return;
    }
    UpdateAlphaFlags();
    // Unlike the other paths, the display's cursor-area images stay on the surface path on a 3D
    // display.
    if (mHasAlpha || mHasTrans || (Is3D() && !IsCursorArea(this, mDDInterface))) {
        MemoryImage::Blt(image, x, y, srcRect, color, drawMode);
        return;
    }
    if (drawMode == DRAWMODE_NORMAL)
        NormalBltSurface(image, x, y, srcRect, color);
    else if (drawMode == DRAWMODE_ADDITIVE)
        AdditiveBltSurface(image, x, y, srcRect, color);
}

void DDImage::BltRotated(Image* image, float x, float y, const Rect& srcRect, const Rect& clipRect,
                         const Color& color, int drawMode, double angle, int centerX, int centerY)
{
    if (Is3DScreen()) {
        Renderer3D()->BltRotated(image, x, y, srcRect, &clipRect, color, drawMode, angle, static_cast<float>(centerX),
                                 static_cast<float>(centerY));
        return;
    }
    if (WantsMemoryPath()) {
        MemoryImage::BltRotated(image, x, y, srcRect, clipRect, color, drawMode, angle, centerX, centerY);
        return;
    }
    // The surface loops read from a MemoryImage source; any other kind of image draws nothing.
    MemoryImage* src = dynamic_cast<MemoryImage*>(image);
    if (!src || mNoLock || !LockSurface())
        return;
    SurfaceLoops::BltRotated(mLockedSurface, *mDDInterface, src, x, y, srcRect, clipRect, color, drawMode, angle,
                             centerX, centerY);
    UnlockSurface();
    // The surface now holds the only current pixels.
    DropMemoryForms();
}

void DDImage::StretchBlt(Image* image, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                         const Color& color, int drawMode, bool fastStretch)
{
    if (Is3DScreen()) {
        Renderer3D()->StretchBlt(image, destRect, srcRect, &clipRect, color, drawMode, fastStretch, false);
        return;
    }
    // The slow form resamples on the 32-bit store in every case.
    if (!fastStretch || WantsMemoryPath()) {
        MemoryImage::StretchBlt(image, destRect, srcRect, clipRect, color, drawMode, fastStretch);
        return;
    }
    // A normal blit wholly inside the clip may use the display's surface blit. Intersection equal
    // to destRect means no clipping is needed, and false skips the video-memory rule.
    if (drawMode == DRAWMODE_NORMAL && destRect.Intersection(clipRect) == destRect &&
        TrySurfaceBlt(image, destRect, srcRect, color, false))
        return;
    MemoryImage* src = dynamic_cast<MemoryImage*>(image);
    if (!src || mNoLock || !LockSurface())
        return;
    // The last argument false selects the unmirrored loop; StretchBltMirror passes true.
    SurfaceLoops::StretchBlt(mLockedSurface, *mDDInterface, src, destRect, srcRect, clipRect, color, drawMode,
                             false);
    UnlockSurface();
    DropMemoryForms();
}

void DDImage::BltMirror(Image* image, int x, int y, const Rect& srcRect, const Color& color, int drawMode)
{
    if (Is3DScreen()) {
        Renderer3D()->BltMirror(image, x, y, srcRect, color, drawMode);
        return;
    }
    // There is no memory form of a mirrored blit.
    if (drawMode == DRAWMODE_NORMAL)
        NormalBltMirrorSurface(image, x, y, srcRect, color);
    else if (drawMode == DRAWMODE_ADDITIVE)
        AdditiveBltMirrorSurface(image, x, y, srcRect, color);
}

void DDImage::StretchBltMirror(Image* image, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                               const Color& color, int drawMode, bool fastStretch)
{
    if (Is3DScreen()) {
        Renderer3D()->StretchBltMirrorAligned(image, destRect, srcRect, &clipRect, color, drawMode, fastStretch);
        return;
    }
    // As StretchBlt: an image that cannot keep a surface (it has alpha) and
    // the smooth form draw on the memory store; the surface loop has only
    // nearest-pixel sampling and would draw nothing on an image with alpha.
    if (!fastStretch || WantsMemoryPath()) {
        MemoryImage::StretchBltMirror(image, destRect, srcRect, clipRect, color, drawMode, fastStretch);
        return;
    }
    MemoryImage* src = dynamic_cast<MemoryImage*>(image);
    if (!src || mNoLock || !LockSurface())
        return;
    SurfaceLoops::StretchBlt(mLockedSurface, *mDDInterface, src, destRect, srcRect, clipRect, color, drawMode,
                             true);
    UnlockSurface();
    DropMemoryForms();
}

void DDImage::FillSpans(const Span* spans, int count, const Color& color, int drawMode)
{
    // A zero or negative count draws nothing, even on the 3D screen.
    if (count <= 0)
        return;
    if (Is3DScreen()) {
        Renderer3D()->FillSpans(spans, count, color, drawMode);
        return;
    }
    if (WantsMemoryPath()) {
        MemoryImage::FillSpans(spans, count, color, drawMode);
        return;
    }
    // One lock covers every span, and each span is drawn as a one-row rectangle. Other modes draw
    // nothing.
    if ((drawMode != DRAWMODE_NORMAL && drawMode != DRAWMODE_ADDITIVE) || mNoLock || !LockSurface())
        return;
    for (int i = 0; i < count; ++i) {
        const Rect rect(spans[i].mX, spans[i].mY, spans[i].mWidth, 1);
        if (drawMode == DRAWMODE_NORMAL)
            SurfaceLoops::NormalFillRect(mLockedSurface, *mDDInterface, rect, color);
        else
            SurfaceLoops::AdditiveFillRect(mLockedSurface, *mDDInterface, rect, color);
    }
    UnlockSurface();
    DropMemoryForms();
}

// ---------------------------------------------------------------------------
// Surface paths.

bool DDImage::TrySurfaceBlt(Image* image, const Rect& destRect, const Rect& srcRect, const Color& color,
                            bool videoRule)
{
    DDImage* src = dynamic_cast<DDImage*>(image);
    // The display blit copies pixels unchanged, so it is tried only with a white colour and a
    // DDImage source that already has a surface and no alpha. Otherwise false sends the caller to
    // the software loop.
    if (!src || !mDDInterface || color != Color::White || !src->mSurface || src->mHasAlpha)
        return false;
    if (!mSurface && !BuildSurface())
        return false;
    // Reading video memory into system memory costs more than the software loop.
    if (videoRule && src->mSurface->mVideoMemory && !mSurface->mVideoMemory)
        return false;
    // The source's transparency flag is passed along to the display blit. A failed blit returns
    // false, and the caller draws with the loops instead.
    if (mDDInterface->BltSurface(*mSurface, destRect, *src->mSurface, srcRect, src->mHasTrans) != DD_OK)
        return false;
    // A successful blit changed only the surface, so the memory forms are stale.
    DropMemoryForms();
    return true;
}

void DDImage::BltSurface(Image* image, int x, int y, const Rect& srcRect, const Color& color, bool additive,
                         bool mirror)
{
    MemoryImage* src = dynamic_cast<MemoryImage*>(image);
    if (!src || mNoLock || !LockSurface())
        return;
    const NativeDisplay& d = *mDDInterface;
    // The mirror and additive flags together pick one of four loops.
    if (mirror) {
        if (additive)
            SurfaceLoops::AdditiveBltMirror(mLockedSurface, d, src, x, y, srcRect, color);
        else
            SurfaceLoops::NormalBltMirror(mLockedSurface, d, src, x, y, srcRect, color);
    } else {
        if (additive)
            SurfaceLoops::AdditiveBlt(mLockedSurface, d, src, x, y, srcRect, color);
        else
            SurfaceLoops::NormalBlt(mLockedSurface, d, src, x, y, srcRect, color);
    }
    UnlockSurface();
    DropMemoryForms();
}

void DDImage::NormalFillRectSurface(const Rect& rect, const Color& color)
{
    if (mNoLock || !LockSurface())
        return;
    SurfaceLoops::NormalFillRect(mLockedSurface, *mDDInterface, rect, color);
    UnlockSurface();
    DropMemoryForms();
}

void DDImage::AdditiveFillRectSurface(const Rect& rect, const Color& color)
{
    if (mNoLock || !LockSurface())
        return;
    SurfaceLoops::AdditiveFillRect(mLockedSurface, *mDDInterface, rect, color);
    UnlockSurface();
    DropMemoryForms();
}

void DDImage::NormalBltSurface(Image* image, int x, int y, const Rect& srcRect, const Color& color)
{
    // The display's 1:1 blit is tried first, under the video-memory rule. The additive form never
    // tries it.
    if (TrySurfaceBlt(image, Rect(x, y, srcRect.mWidth, srcRect.mHeight), srcRect, color, true))
        return;
    BltSurface(image, x, y, srcRect, color, false, false);
}

void DDImage::AdditiveBltSurface(Image* image, int x, int y, const Rect& srcRect, const Color& color)
{
    BltSurface(image, x, y, srcRect, color, true, false);
}

void DDImage::NormalDrawLineSurface(double startX, double startY, double endX, double endY, const Color& color)
{
    if (mNoLock || !LockSurface())
        return;
    SurfaceLoops::NormalDrawLine(mLockedSurface, *mDDInterface, startX, startY, endX, endY, color);
    UnlockSurface();
    DropMemoryForms();
}

void DDImage::AdditiveDrawLineSurface(double startX, double startY, double endX, double endY, const Color& color)
{
    if (mNoLock || !LockSurface())
        return;
    SurfaceLoops::AdditiveDrawLine(mLockedSurface, *mDDInterface, startX, startY, endX, endY, color);
    UnlockSurface();
    DropMemoryForms();
}

void DDImage::NormalBltMirrorSurface(Image* image, int x, int y, const Rect& srcRect, const Color& color)
{
    BltSurface(image, x, y, srcRect, color, false, true);
}

void DDImage::AdditiveBltMirrorSurface(Image* image, int x, int y, const Rect& srcRect, const Color& color)
{
    BltSurface(image, x, y, srcRect, color, true, true);
}

} // namespace Kivo
