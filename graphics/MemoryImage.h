#pragma once
#include "app/KivoApi.h"
#include "graphics/Image.h"
#include "graphics/NativeDisplay.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Kivo {

class KivoAppBase;
class RotatedGeometry;
struct TurnedPixels;
struct TextureData; // made and owned by the 3D renderer

// An image whose pixels live in memory as 32-bit 0xAARRGGBB values (not
// premultiplied, rows back to back), with an optional 256-colour palette form
// and derived forms that make drawing fast. At most one of the two primary
// forms (mBits, or mColorTable plus mColorIndices) exists in steady state.
class KIVO_API MemoryImage : public Image {
public:
    // Texture flags (resource attributes read by the 3D renderer).
    enum {
        TEXFLAG_MINSUBDIVIDE = 1,
        TEXFLAG_A4R4G4B4 = 4,
        TEXFLAG_A8R8G8B8 = 8,
    };

    uint32_t* mBits = nullptr;           // width x height ARGB, owned
    int mBitsChangedCount = 0;           // bumped by every MarkPixelsChanged
    TextureData* mTextureData = nullptr; // owned by the 3D renderer
    uint32_t mTextureFlags = 0;
    uint32_t* mColorTable = nullptr;     // 256 ARGB entries, owned
    uint8_t* mColorIndices = nullptr;    // width x height, owned
    bool mForcedMode = false;            // ForceAlphaFlags fixed the two flags below
    bool mHasTrans = false;              // some pixel has alpha 0
    bool mHasAlpha = false;              // some pixel has alpha strictly between 0 and 255
    bool mIsVolatile = false;
    uint32_t* mNativeAlphaData = nullptr; // premultiplied, display format; 256 entries when palettised
    uint8_t* mRLAlphaData = nullptr;      // run lengths of alpha classes
    uint8_t* mRLAdditiveData = nullptr;   // run lengths of black / non-black
    uint32_t* mTurnedData = nullptr;      // the pixels in turned orders (GetTurnedData)
    bool mBitsChanged = false;            // the flags must be recomputed
    KivoAppBase* mApp = nullptr;          // where the image registered itself

    // Drops the image's textures; the display installs it (it forwards to the
    // 3D renderer). Without it there are no textures to drop.
    static void (*sReleaseTexturesHook)(MemoryImage* image);

    MemoryImage();
    MemoryImage(const MemoryImage& other);
    MemoryImage& operator=(const MemoryImage&) = delete;

    // ---- Image operations drawn on the 32-bit store ----
    ~MemoryImage() override;
    void FillRect(const Rect& rect, const Color& color, int drawMode) override;
    void ClearRect(const Rect& rect) override;
    void Blt(Image* image, int x, int y, const Rect& srcRect, const Color& color, int drawMode) override;
    void BltF(Image* image, float x, float y, const Rect& srcRect, const Rect& clipRect,
              const Color& color, int drawMode) override;
    void BltRotated(Image* image, float x, float y, const Rect& srcRect, const Rect& clipRect,
                    const Color& color, int drawMode, double angle, int centerX, int centerY) override;
    void StretchBlt(Image* image, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                    const Color& color, int drawMode, bool fastStretch) override;
    /// One FillRect per span (a Span is y, x, width), with the pixels marked
    /// changed once at the end.
    void FillSpans(const Span* spans, int count, const Color& color, int drawMode) override;
    /// StretchBlt turned left to right: the source's first column lands at
    /// the destination's right edge; the clip is measured from that side too.
    /// Nearest-pixel when fastStretch is set, resampled otherwise; tinted like
    /// StretchBlt; the draw mode is not consulted (always a normal blend).
    void StretchBltMirror(Image* image, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                          const Color& color, int drawMode, bool fastStretch) override;

    // ---- virtual operations added, in slot order ----
    // A null display means the default 32-bit 8-8-8 format.
    virtual uint32_t* GetNativeAlphaData(const NativeDisplay* display);
    virtual uint8_t* GetRLAlphaData();
    virtual uint8_t* GetRLAdditiveData(const NativeDisplay* display);
    virtual void FreeDerivedForms();
    virtual void ReleaseTextures();
    virtual void FreeAllButPixels();
    virtual void MarkPixelsChanged();
    virtual void UpdateAlphaFlags();
    virtual void FreeDisplayFormatData();
    virtual void Clear();
    virtual void SetBits(const uint32_t* bits, int width, int height);
    // SetBits without the copy: the image keeps the vector's memory, so a
    // decoded picture becomes the image's pixels where it lies. The vector
    // must hold width x height pixels (otherwise it is copied as SetBits
    // would copy it, its missing pixels 0).
    void TakeBits(std::vector<uint32_t>&& bits, int width, int height);
    virtual void Create(int width, int height);
    virtual uint32_t* GetBits();
    virtual void ForceAlphaFlags(bool hasTrans, bool hasAlpha);
    virtual void SetVolatile(bool isVolatile);
    virtual bool Palletize();

    // Bytes of the display surface copy; only a surface-backed image has one.
    virtual size_t SurfaceMemorySize() const { return 0; }

    // The ARGB pixels in the orders a quarter turn reads them, as three
    // width x height blocks: backwards from the last pixel, by columns from
    // the top and by columns from the bottom; what TurnedPixels reads. Made on
    // first use, dropped with the display-format data; null for images of
    // more than 65536 pixels.
    const uint32_t* GetTurnedData();

    // ---- memory counts of the forms, as the image report lists them ----
    size_t BitsMemorySize() const;
    size_t PaletteMemorySize() const;
    size_t NativeAlphaMemorySize() const;
    size_t RLAlphaMemorySize() const;
    size_t RLAdditiveMemorySize() const;

protected:
    // The memory behind mBits after TakeBits (empty otherwise: mBits is new[]).
    std::vector<uint32_t> mTakenBits;
    // The stretch behind StretchBlt and StretchBltMirror.
    void Stretch(Image* image, const Rect& destRect, const Rect& srcRect, const Rect& clipRect, const Color& color,
                 bool fastStretch, bool mirror);
    void FreeBits();
    void FreePalette();
    void FreeNativeAlphaData();
    void FreeRLAlphaData();
    void FreeRLAdditiveData();
};

// The turned copy of an image for a rotated draw, where the draw turns it by
// a quarter (its steps whole pixels across rows and down columns).
KIVO_API TurnedPixels TurnedFor(MemoryImage* image, const RotatedGeometry& geo);

} // namespace Kivo
