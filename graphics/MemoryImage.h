#pragma once
#include "app/KivoApi.h"
#include "graphics/Image.h"
#include "graphics/NativeDisplay.h"

#include <cstddef>
#include <cstdint>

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
    // Set by the 3D renderer when it starts.
    friend class D3DInterface;
    // Drops the image's textures; the display installs it (it forwards to the
    // 3D renderer). Without it there are no textures to drop.
    static void (*sReleaseTexturesHook)(MemoryImage* image);

public:
    // Texture flags (resource attributes read by the 3D renderer).
    enum {
        TEXFLAG_MINSUBDIVIDE = 1, // split into as few textures as the device allows
        TEXFLAG_A4R4G4B4 = 4,     // upload as 16-bit 4-4-4-4 textures
        TEXFLAG_A8R8G8B8 = 8,     // upload as 32-bit textures
    };

    uint32_t* mBits = nullptr;           // width x height ARGB, owned
    int mBitsChangedCount = 0;           // bumped by every MarkPixelsChanged
    TextureData* mTextureData = nullptr; // owned by the 3D renderer
    uint32_t mTextureFlags = 0;          // TEXFLAG_ bits
    uint32_t* mColorTable = nullptr;     // 256 ARGB entries, owned
    uint8_t* mColorIndices = nullptr;    // width x height, owned
    bool mForcedMode = false;            // ForceAlphaFlags fixed the two flags below
    bool mHasTrans = false;              // some pixel has alpha 0
    bool mHasAlpha = false;              // some pixel has alpha strictly between 0 and 255
    bool mIsVolatile = false;            // the pixels change often, a hint for the drawing paths (SetVolatile)
    uint32_t* mNativeAlphaData = nullptr; // premultiplied, display format; 256 entries when palettised
    uint8_t* mRLAlphaData = nullptr;      // run lengths of alpha classes
    uint8_t* mRLAdditiveData = nullptr;   // run lengths of black / non-black
    bool mBitsChanged = false;            // the flags must be recomputed
    KivoAppBase* mApp = nullptr;          // where the image registered itself

    // An empty 0 x 0 image; Create or SetBits gives it pixels.
    MemoryImage();
    // A deep copy of the pixels, their forms and flags; no textures.
    MemoryImage(const MemoryImage& other);
    MemoryImage& operator=(const MemoryImage&) = delete; // not assignable

    /* ---- Image operations drawn on the 32-bit store ---- */
    // Frees every form and drops its textures.
    ~MemoryImage() override;
    void FillRect(const Rect& rect, const Color& color, int drawMode) override; // into mBits
    void ClearRect(const Rect& rect) override; // into mBits
    // Image::Blt into mBits, with the image's fastest form.
    void Blt(Image* image, int x, int y, const Rect& srcRect, const Color& color, int drawMode) override;
    // Image::BltF into mBits.
    void BltF(Image* image, float x, float y, const Rect& srcRect, const Rect& clipRect,
              const Color& color, int drawMode) override;
    // Image::BltRotated into mBits (quarter turns copy exact pixels).
    void BltRotated(Image* image, float x, float y, const Rect& srcRect, const Rect& clipRect,
                    const Color& color, int drawMode, double angle, int centerX, int centerY) override;
    // Image::StretchBlt into mBits.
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

    /* ---- virtual operations added, in slot order (keep it) ---- */
    // The pixels premultiplied in the display's format, made on first use; owned by the image.
    // A null display means the default 32-bit 8-8-8 format.
    virtual uint32_t* GetNativeAlphaData(const NativeDisplay* display);
    // Run lengths of the alpha classes (transparent, partly, opaque), made on first use; owned.
    virtual uint8_t* GetRLAlphaData();
    // Run lengths of black and non-black pixels for additive drawing, made on first use; owned.
    virtual uint8_t* GetRLAdditiveData(const NativeDisplay* display);
    // Frees the forms made from the pixels (they are remade when needed).
    virtual void FreeDerivedForms();
    // Drops the 3D renderer's textures of this image.
    virtual void ReleaseTextures();
    // Frees the derived forms and the textures, keeping the primary pixels.
    virtual void FreeAllButPixels();
    // Call after writing into GetBits(): derived forms, textures and flags are renewed.
    virtual void MarkPixelsChanged();
    // Recomputes mHasTrans and mHasAlpha from the pixels (unless ForceAlphaFlags fixed them).
    virtual void UpdateAlphaFlags();
    // Frees the forms in the display's format (after the display's format changed).
    virtual void FreeDisplayFormatData();
    // Sets every pixel to transparent black.
    virtual void Clear();
    // Copies width x height ARGB pixels (rows back to back) into a fresh store; bits is not kept.
    virtual void SetBits(const uint32_t* bits, int width, int height);
    // Resizes to width x height with the old pixels dropped; the store is made (transparent black) on first use.
    virtual void Create(int width, int height);
    // The ARGB pixels for reading or writing (made from the palette form if needed); owned by the image.
    // Call MarkPixelsChanged after writing.
    virtual uint32_t* GetBits();
    // Fixes the two alpha flags instead of computing them (an opaque image that is known to be opaque).
    virtual void ForceAlphaFlags(bool hasTrans, bool hasAlpha);
    // Marks the image as changing often (see mIsVolatile).
    virtual void SetVolatile(bool isVolatile);
    // Converts to the 256-colour palette form when the image has at most 256 colours; returns whether it did.
    virtual bool Palletize();

    // Bytes of the display surface copy; only a surface-backed image has one.
    virtual size_t SurfaceMemorySize() const { return 0; }

    // The ARGB pixels in the orders a quarter turn reads them, as three
    // width x height blocks: backwards from the last pixel, by columns from
    // the top and by columns from the bottom; what TurnedPixels reads. Made on
    // first use, dropped with the display-format data; null for images of
    // more than 65536 pixels.
    const uint32_t* GetTurnedData();

    /* ---- memory counts of the forms, as the image report lists them ---- */
    size_t BitsMemorySize() const;        // bytes of mBits
    size_t PaletteMemorySize() const;     // bytes of the palette form
    size_t NativeAlphaMemorySize() const; // bytes of the display-format form
    size_t RLAlphaMemorySize() const;     // bytes of the alpha run lengths
    size_t RLAdditiveMemorySize() const;  // bytes of the additive run lengths

protected:
    uint32_t* mTurnedData = nullptr;      // the pixels in turned orders (GetTurnedData)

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
