/*
 * Keeps a picture in memory either as one 32-bit word per pixel (alpha in the top byte) or as a
 * 256-entry palette plus one index byte per pixel; GetBits and Palletize convert between the two.
 * Derived forms are built on first request and cached until MarkPixelsChanged or a new size frees
 * them: premultiplied display-format pixels, per-row run lengths for alpha and additive drawing,
 * and turned copies for quarter turns. The transparency flags are rescanned lazily after a change
 * unless forced. Each image registers with the global app when built and unregisters when
 * destroyed.
 */
#include "graphics/MemoryImage.h"
#include "graphics/PixelOps.h"

#include "app/KivoAppBase.h"

#include <algorithm>
#include <cstring>

namespace Kivo {

// When set, ReleaseTextures calls it with the image; while null, releasing textures does nothing.
void (*MemoryImage::sReleaseTexturesHook)(MemoryImage* image) = nullptr;

namespace {

// Fills one row of run lengths: each entry counts the pixels from it to the end
// of its run of equal class, capped at 255 by the byte format.
template <typename ClassOf>
void BuildRunLengths(uint8_t* out, int width, int height, ClassOf classOf)
{
    for (int y = 0; y < height; ++y) {
        uint8_t* row = out + static_cast<size_t>(y) * width;
        int run = 0;
        // -1 matches no class, so each row's last pixel starts a run of 1 and runs never carry
        // across rows.
        int nextClass = -1;
        // Scanning right to left lets each entry extend its right neighbour's count: classes
        // 0,0,1,1,1 give 2,1,3,2,1.
        for (int x = width - 1; x >= 0; --x) {
            int c = classOf(static_cast<size_t>(y) * width + x);
            run = (c == nextClass) ? run + 1 : 1;
            nextClass = c;
            // The count keeps growing past 255, so a long run stores 255 everywhere except its
            // last 254 pixels.
            row[x] = static_cast<uint8_t>(std::min(run, 255));
        }
    }
}

inline int AlphaClass(uint32_t pixel)
{
    uint32_t a = pixel >> 24;
    // 0 for fully transparent, 1 for opaque, 2 for partial alpha.
    return a == 0 ? 0 : (a == 255 ? 1 : 2);
}

} // namespace

MemoryImage::MemoryImage()
{
    // The app pointer is kept so the destructor unregisters from the same app even if the global
    // changes.
    mApp = gKivoApp;
    if (mApp)
        mApp->AddMemoryImage(this);
}

MemoryImage::MemoryImage(const MemoryImage& other) : Image(other)
{
    // The const_cast allows a temporary pixel store to be given to the source; tempBits makes sure
    // it is deleted again, leaving the source without one as before.
    MemoryImage& source = const_cast<MemoryImage&>(other);
    bool tempBits = false;
    if (!source.mBits && !source.mColorTable) {
        // Pixels that live elsewhere (a surface) are read for the copy only.
        source.GetBits();
        tempBits = true;
    }
    // The size was already copied by the Image base, so count is the source's pixel count. Turned
    // copies are not copied; GetTurnedData rebuilds them on demand.
    const size_t count = static_cast<size_t>(mWidth) * mHeight;
    mHasTrans = source.mHasTrans;
    mHasAlpha = source.mHasAlpha;
    mIsVolatile = source.mIsVolatile;
    mBitsChanged = source.mBitsChanged;
    mApp = source.mApp;
    if (source.mBits) {
        mBits = new uint32_t[count];
        std::memcpy(mBits, source.mBits, count * 4);
    }
    if (source.mColorTable) {
        mColorTable = new uint32_t[256];
        std::memcpy(mColorTable, source.mColorTable, 256 * 4);
        mColorIndices = new uint8_t[count];
        std::memcpy(mColorIndices, source.mColorIndices, count);
    }
    if (source.mNativeAlphaData) {
        // With a palette the display form holds one word per palette entry, otherwise one per
        // pixel.
        size_t n = source.mColorTable ? 256 : count;
        mNativeAlphaData = new uint32_t[n];
        std::memcpy(mNativeAlphaData, source.mNativeAlphaData, n * 4);
    }
    if (source.mRLAlphaData) {
        mRLAlphaData = new uint8_t[count];
        std::memcpy(mRLAlphaData, source.mRLAlphaData, count);
    }
    if (source.mRLAdditiveData) {
        mRLAdditiveData = new uint8_t[count];
        std::memcpy(mRLAdditiveData, source.mRLAdditiveData, count);
    }
    if (tempBits) {
        delete[] source.mBits;
        source.mBits = nullptr;
    }
    if (mApp)
        mApp->AddMemoryImage(this);
}

MemoryImage::~MemoryImage()
{
    if (mApp)
        mApp->RemoveMemoryImage(this);
    // Textures are released before the pixel stores they may have been made from are freed.
    ReleaseTextures();
    FreeBits();
    FreePalette();
    FreeNativeAlphaData();
    FreeRLAlphaData();
    FreeRLAdditiveData();
}

void MemoryImage::FreeBits()
{
    // Taken pixels belong to mTakenBits, so they are released by swapping with an empty vector
    // rather than delete[]. The data() check confirms mBits still points into that vector.
    if (mBits && !mTakenBits.empty() && mBits == mTakenBits.data())
        std::vector<uint32_t>().swap(mTakenBits);
    else
        delete[] mBits;
    mBits = nullptr;
}

void MemoryImage::FreePalette()
{
    delete[] mColorTable;
    mColorTable = nullptr;
    delete[] mColorIndices;
    mColorIndices = nullptr;
}

void MemoryImage::FreeNativeAlphaData()
{
    delete[] mNativeAlphaData;
    mNativeAlphaData = nullptr;
    // Turned copies go with the display form, so every path that drops it (MarkPixelsChanged,
    // GetBits, Palletize) also drops them.
    delete[] mTurnedData;
    mTurnedData = nullptr;
}

TurnedPixels TurnedFor(MemoryImage* image, const RotatedGeometry& geo)
{
    // Only these three step patterns, and only while shortcuts are enabled, use the turned copies;
    // otherwise an empty TurnedPixels is returned.
    const bool quarter = (geo.mStepX == 0 && (geo.mStepY == 65536 || geo.mStepY == -65536)) ||
                         (geo.mStepY == 0 && geo.mStepX == -65536);
    if (!RotatedGeometry::sShortcuts || !quarter)
        return {};
    const uint32_t* data = image->GetTurnedData();
    return data ? TurnedPixels{data, image->mWidth, image->mHeight} : TurnedPixels{};
}

const uint32_t* MemoryImage::GetTurnedData()
{
    if (mTurnedData)
        return mTurnedData;
    const size_t count = static_cast<size_t>(mWidth) * mHeight;
    // An empty image, or one over 65536 pixels, gets no copies. A palette image is read through
    // its table, so GetBits is not called and the palette is kept.
    if (count == 0 || count > 65536 || (!mColorTable && !GetBits()))
        return nullptr;
    auto pixel = [&](size_t i) { return mColorTable ? mColorTable[mColorIndices[i]] : mBits[i]; };
    // One block holds three copies: the pixels reversed, then each column as a row top to bottom,
    // then each column bottom to top. For a b / c d they are d c b a, a c b d and c a d b.
    mTurnedData = new uint32_t[3 * count];
    uint32_t* backwards = mTurnedData;
    uint32_t* down = mTurnedData + count;
    uint32_t* up = mTurnedData + 2 * count;
    for (int y = 0; y < mHeight; ++y)
        for (int x = 0; x < mWidth; ++x) {
            const size_t i = static_cast<size_t>(y) * mWidth + x;
            const uint32_t p = pixel(i);
            backwards[count - 1 - i] = p;
            down[static_cast<size_t>(x) * mHeight + y] = p;
            up[static_cast<size_t>(x) * mHeight + (mHeight - 1 - y)] = p;
        }
    return mTurnedData;
}

void MemoryImage::FreeRLAlphaData()
{
    delete[] mRLAlphaData;
    mRLAlphaData = nullptr;
}

void MemoryImage::FreeRLAdditiveData()
{
    delete[] mRLAdditiveData;
    mRLAdditiveData = nullptr;
}

uint32_t* MemoryImage::GetNativeAlphaData(const NativeDisplay* display)
{
    // Once cached, the form is returned whatever display is passed, so the first call's display
    // decides the layout.
    if (mNativeAlphaData)
        return mNativeAlphaData;
    const NativeDisplay& d = display ? *display : NativeDisplay::Default();
    UpdateAlphaFlags();

    const uint32_t redMask = static_cast<uint32_t>(d.mRedMask);
    const uint32_t greenMask = static_cast<uint32_t>(d.mGreenMask);
    const uint32_t blueMask = static_cast<uint32_t>(d.mBlueMask);
    const int redDiv = 16 - d.mRedBits;
    const int greenDiv = 16 - d.mGreenBits;
    const int blueDiv = 16 - d.mBlueBits;
    // Each channel is premultiplied by alpha + 1 and cut to the display's bit count. For example,
    // red 200 at alpha 127 into 5 bits gives 200 * 128 = 25600, shifted right by 11 to 12. Alpha
    // stays in the top byte.
    auto convert = [&](uint32_t p) {
        uint32_t a = p >> 24;
        uint32_t m = a + 1;
        uint32_t r = (((p >> 16) & 0xFF) * m) >> redDiv;
        uint32_t g = (((p >> 8) & 0xFF) * m) >> greenDiv;
        uint32_t b = ((p & 0xFF) * m) >> blueDiv;
        return ((r << d.mRedShift) & redMask) | ((g << d.mGreenShift) & greenMask) |
               ((b << d.mBlueShift) & blueMask) | (a << 24);
    };

    if (mColorTable) {
        mNativeAlphaData = new uint32_t[256];
        // Only the 256 palette entries are converted; pixels keep looking up the converted entry
        // by their index.
        for (int i = 0; i < 256; ++i)
            mNativeAlphaData[i] = convert(mColorTable[i]);
    } else {
        uint32_t* bits = GetBits();
        if (!bits)
            return nullptr;
        const size_t count = static_cast<size_t>(mWidth) * mHeight;
        mNativeAlphaData = new uint32_t[count];
        for (size_t i = 0; i < count; ++i)
            mNativeAlphaData[i] = convert(bits[i]);
    }
    return mNativeAlphaData;
}

uint8_t* MemoryImage::GetRLAlphaData()
{
    if (mRLAlphaData)
        return mRLAlphaData;
    // The alpha run lengths depend only on the pixels, not the display, and are read per pixel
    // through the palette when there is one.
    UpdateAlphaFlags();
    const size_t count = static_cast<size_t>(mWidth) * mHeight;
    if (mColorTable) {
        mRLAlphaData = new uint8_t[count];
        const uint32_t* table = mColorTable;
        const uint8_t* indices = mColorIndices;
        BuildRunLengths(mRLAlphaData, mWidth, mHeight,
                        [&](size_t i) { return AlphaClass(table[indices[i]]); });
    } else {
        uint32_t* bits = GetBits();
        if (!bits)
            return nullptr;
        mRLAlphaData = new uint8_t[count];
        BuildRunLengths(mRLAlphaData, mWidth, mHeight, [&](size_t i) { return AlphaClass(bits[i]); });
    }
    return mRLAlphaData;
}

uint8_t* MemoryImage::GetRLAdditiveData(const NativeDisplay* display)
{
    if (mRLAdditiveData)
        return mRLAdditiveData;
    // The additive runs are built from the display form, so that form is made first and decides
    // the display.
    uint32_t* native = GetNativeAlphaData(display);
    if (!native)
        return nullptr;
    const size_t count = static_cast<size_t>(mWidth) * mHeight;
    mRLAdditiveData = new uint8_t[count];
    if (mColorTable) {
        const uint8_t* indices = mColorIndices;
        BuildRunLengths(mRLAdditiveData, mWidth, mHeight,
                        [&](size_t i) { return (native[indices[i]] & 0xFFFFFF) != 0 ? 1 : 0; });
    } else {
        BuildRunLengths(mRLAdditiveData, mWidth, mHeight,
                        [&](size_t i) { return (native[i] & 0xFFFFFF) != 0 ? 1 : 0; });
    }
    return mRLAdditiveData;
}

void MemoryImage::FreeDerivedForms()
{
    // Frees every cached derived form but keeps the pixel stores and textures.
    FreeNativeAlphaData();
    FreeRLAdditiveData();
    FreeRLAlphaData();
}

void MemoryImage::ReleaseTextures()
{
    if (sReleaseTexturesHook)
        sReleaseTexturesHook(this);
}

void MemoryImage::FreeAllButPixels()
{
    FreeDerivedForms();
    // Frees the derived forms and textures but keeps the pixel stores.
    ReleaseTextures();
}

void MemoryImage::MarkPixelsChanged()
{
    // Call after writing pixels directly. The count and flag record the change so UpdateAlphaFlags
    // rescans, and every cached form built from the old pixels is dropped.
    ++mBitsChangedCount;
    mBitsChanged = true;
    FreeNativeAlphaData();
    FreeRLAlphaData();
    FreeRLAdditiveData();
}

void MemoryImage::UpdateAlphaFlags()
{
    // Rescans only after a change, and not at all once ForceAlphaFlags has fixed the flags.
    if (!mBitsChanged || mForcedMode)
        return;
    mHasAlpha = false;
    if (mBits) {
        mHasTrans = false;
        const size_t count = static_cast<size_t>(mWidth) * mHeight;
        for (size_t i = 0; i < count; ++i) {
            uint32_t a = mBits[i] >> 24;
            if (a == 0)
                mHasTrans = true;
            else if (a != 255)
                mHasAlpha = true;
        }
    } else if (mColorTable) {
        mHasTrans = false;
        // All 256 entries are checked, used or not. Palletize zero-fills unused entries, so they
        // count as transparent.
        for (int i = 0; i < 256; ++i) {
            uint32_t a = mColorTable[i] >> 24;
            if (a == 0)
                mHasTrans = true;
            else if (a != 255)
                mHasAlpha = true;
        }
    } else {
        // With neither store the image is taken to be transparent.
        mHasTrans = true;
    }
    mBitsChanged = false;
}

void MemoryImage::FreeDisplayFormatData()
{
    FreeNativeAlphaData();
    // Drops only the display-dependent forms; the alpha run lengths depend on the pixels alone and
    // stay.
    FreeRLAdditiveData();
}

void MemoryImage::Clear()
{
    // GetBits expands a palette first, so every pixel becomes transparent black.
    uint32_t* bits = GetBits();
    if (bits)
        std::memset(bits, 0, static_cast<size_t>(mWidth) * mHeight * 4);
    MarkPixelsChanged();
}

void MemoryImage::SetBits(const uint32_t* bits, int width, int height)
{
    FreeBits();
    // A palette form of the old pixels would otherwise shadow the new ones.
    FreePalette();
    mWidth = width;
    mHeight = height;
    const size_t count = static_cast<size_t>(width) * height;
    mBits = new uint32_t[count];
    // A null source gives an all-zero image. UpdateAlphaFlags then sets the flags at once, unless
    // they are forced.
    if (bits)
        std::memcpy(mBits, bits, count * 4);
    else
        std::memset(mBits, 0, count * 4);
    MarkPixelsChanged();
    UpdateAlphaFlags();
}

void MemoryImage::TakeBits(std::vector<uint32_t>&& bits, int width, int height)
{
    const size_t count = static_cast<size_t>(std::max(width, 0)) * std::max(height, 0);
    // The buffer is adopted without copying only when it holds exactly width * height entries (12
    // for 4 x 3). Otherwise, including an empty or negative size, it is resized and copied through
    // SetBits.
    if (count == 0 || bits.size() != count) {
        bits.resize(count);
        SetBits(bits.data(), width, height);
        return;
    }
    FreeBits();
    FreePalette();
    mWidth = width;
    mHeight = height;
    mTakenBits = std::move(bits);
    mBits = mTakenBits.data();
    MarkPixelsChanged();
    UpdateAlphaFlags();
}

void MemoryImage::Create(int width, int height)
{
    FreeBits();
    // The palette form belongs to the old size; expanding it later would read
    // and write past the new store.
    FreePalette();
    mWidth = width;
    mHeight = height;
    // No store is allocated here; GetBits makes a zeroed one later. Both flags start on until the
    // next UpdateAlphaFlags rescans the pixels.
    mHasTrans = true;
    mHasAlpha = true;
    MarkPixelsChanged();
}

uint32_t* MemoryImage::GetBits()
{
    if (mBits)
        return mBits;
    // Negative sizes count as 0. GetBits does not call MarkPixelsChanged, since an expanded
    // palette holds the same pixels.
    const size_t count = static_cast<size_t>(std::max(mWidth, 0)) * std::max(mHeight, 0);
    mBits = new uint32_t[count];
    if (mColorTable) {
        for (size_t i = 0; i < count; ++i)
            mBits[i] = mColorTable[mColorIndices[i]];
        // Once expanded, the palette and its display form are dropped, so the word store is the
        // only copy.
        FreePalette();
        FreeNativeAlphaData();
    } else {
        std::memset(mBits, 0, count * 4);
    }
    return mBits;
}

void MemoryImage::ForceAlphaFlags(bool hasTrans, bool hasAlpha)
{
    mForcedMode = true;
    mHasTrans = hasTrans;
    mHasAlpha = hasAlpha;
}

void MemoryImage::SetVolatile(bool isVolatile)
{
    mIsVolatile = isVolatile;
}

bool MemoryImage::Palletize()
{
    UpdateAlphaFlags();
    // Already a palette: nothing to do.
    if (mColorTable)
        return true;
    uint32_t* bits = GetBits();
    if (!bits)
        return false;

    const size_t count = static_cast<size_t>(mWidth) * mHeight;
    uint8_t* indices = new uint8_t[count];
    uint32_t* table = new uint32_t[256];
    std::memset(table, 0, 256 * 4);

    // Distinct colours met so far, sorted, each with its palette index.
    uint32_t sortedColors[256];
    uint8_t sortedIndex[256];
    int distinct = 0;
    // Palette indices follow first appearance: colours B A B C give table B A C and indices 0 1 0
    // 2. The sorted side list lets each lookup binary-search at most 256 entries.
    if (count > 0) {
        sortedColors[0] = bits[0];
        sortedIndex[0] = 0;
        table[0] = bits[0];
        indices[0] = 0;
        distinct = 1;
    }
    for (size_t i = 1; i < count; ++i) {
        uint32_t color = bits[i];
        int low = 0;
        int high = distinct - 1;
        bool found = false;
        while (low <= high) {
            int middle = (low + high) / 2;
            if (sortedColors[middle] == color) {
                indices[i] = sortedIndex[middle];
                found = true;
                break;
            }
            if (sortedColors[middle] < color)
                low = middle + 1;
            else
                high = middle - 1;
        }
        if (found)
            continue;
        // A 257th distinct colour abandons the attempt and returns false with the word store
        // untouched.
        if (distinct == 256) {
            delete[] indices;
            delete[] table;
            return false;
        }
        // Shifting the tail up by one keeps sortedColors ordered, with low as the insertion point
        // the search ended on.
        std::memmove(sortedColors + low + 1, sortedColors + low, (distinct - low) * sizeof(uint32_t));
        std::memmove(sortedIndex + low + 1, sortedIndex + low, (distinct - low));
        sortedColors[low] = color;
        sortedIndex[low] = static_cast<uint8_t>(distinct);
        table[distinct] = color;
        indices[i] = static_cast<uint8_t>(distinct);
        ++distinct;
    }

    mColorTable = table;
    mColorIndices = indices;
    // The alpha run lengths stay valid because the pixels are unchanged.
    FreeBits();
    FreeNativeAlphaData();
    return true;
}

size_t MemoryImage::BitsMemorySize() const
{
    return mBits ? static_cast<size_t>(mWidth) * mHeight * 4 : 0;
}

size_t MemoryImage::PaletteMemorySize() const
{
    // The palette counts one index byte per pixel plus 256 four-byte entries (1024 bytes).
    return mColorTable ? static_cast<size_t>(mWidth) * mHeight + 1024 : 0;
}

size_t MemoryImage::NativeAlphaMemorySize() const
{
    if (!mNativeAlphaData)
        return 0;
    // With a palette the display form is 256 words (1024 bytes), otherwise four bytes per pixel.
    return mColorTable ? 1024 : static_cast<size_t>(mWidth) * mHeight * 4;
}

size_t MemoryImage::RLAlphaMemorySize() const
{
    return mRLAlphaData ? static_cast<size_t>(mWidth) * mHeight : 0;
}

size_t MemoryImage::RLAdditiveMemorySize() const
{
    return mRLAdditiveData ? static_cast<size_t>(mWidth) * mHeight : 0;
}

} // namespace Kivo
