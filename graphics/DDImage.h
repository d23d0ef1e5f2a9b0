#pragma once
#include "app/KivoApi.h"
#include "graphics/LockedSurface.h"
#include "graphics/MemoryImage.h"

#include <memory>

namespace Kivo {

class D3DInterface;
class DDInterface;
class DDSurface;

// The image a game loads and draws (the name comes from DirectDraw; here the
// "surface" is a pixel buffer of our own display). Made by
// KivoAppBase::LoadSurfaceImage or the resource manager; whoever made it
// through LoadSurfaceImage or CopyImage owns it.
//
// A memory image that can also keep its pixels in a display surface in the
// display's native format, so that opaque and colour-keyed images draw with
// the surface loops and the display's own surface blits. The screen is one
// too: its surface is the display's drawing surface.
//
// The authoritative pixels are either in the memory forms or in the surface:
// a draw on the surface drops the memory forms, a draw on the memory forms
// releases the surface (which is regenerated from them when next needed).
class KIVO_API DDImage : public MemoryImage {
public:
    DDInterface* mDDInterface = nullptr;       // the display that made it; not owned
    std::shared_ptr<DDSurface> mSurface;       // the native copy of the pixels; may be null
    bool mNoLock = false;                      // software drawing on the surface is not allowed
    bool mVideoMemory = false;                 // the surface is made in video memory
    bool mSurfaceMade = false;                 // a surface was generated at least once
    bool mSurfaceOnly = false;                 // after generating the surface the memory forms are dropped
    bool mPalletizeLater = false;              // convert to the palette form when the display runs in 3D
    int mLockCount = 0;                        // nesting depth of LockSurface
    LockedSurface mLockedSurface;              // filled while locked
    bool mSurfaceAdopted = false;              // the surface was made elsewhere (SetSurface)

    // An empty image of the display (not owned; it must outlive the image).
    explicit DDImage(DDInterface* display);
    DDImage(const DDImage&) = delete; // not copyable: a surface has one owner
    DDImage& operator=(const DDImage&) = delete; // not assignable

    /* ---- Image and MemoryImage operations, dispatched between the memory
       forms, the surface and the 3D renderer ---- */
    // Releases the surface and the textures.
    ~DDImage() override;
    // Image::FillPolygon on the surface or the 3D screen; false when the memory path must draw it.
    bool FillPolygon(const Point* vertices, int count, const Rect* clip, const Color& color, int drawMode, int tx,
                     int ty) override;
    // Image::FillRect on whichever form holds the pixels.
    void FillRect(const Rect& rect, const Color& color, int drawMode) override;
    // Image::DrawLine on whichever form holds the pixels.
    void DrawLine(double startX, double startY, double endX, double endY, const Color& color,
                  int drawMode) override;
    // Image::Blt on whichever form holds the pixels (surface blits where they are exact).
    void Blt(Image* image, int x, int y, const Rect& srcRect, const Color& color, int drawMode) override;
    // Image::BltF on whichever form holds the pixels.
    void BltF(Image* image, float x, float y, const Rect& srcRect, const Rect& clipRect, const Color& color,
              int drawMode) override;
    // Image::BltRotated on whichever form holds the pixels.
    void BltRotated(Image* image, float x, float y, const Rect& srcRect, const Rect& clipRect,
                    const Color& color, int drawMode, double angle, int centerX, int centerY) override;
    // Image::StretchBlt on whichever form holds the pixels.
    void StretchBlt(Image* image, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                    const Color& color, int drawMode, bool fastStretch) override;
    // Image::BltMirror on whichever form holds the pixels.
    void BltMirror(Image* image, int x, int y, const Rect& srcRect, const Color& color, int drawMode) override;
    // Image::StretchBltMirror on whichever form holds the pixels.
    void StretchBltMirror(Image* image, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                          const Color& color, int drawMode, bool fastStretch) override;
    /// One FillRect per span (a Span is y, x, width), taking the same path a
    /// FillRect would: on the 3D screen one batch of quads, on a surface one
    /// lock for all spans.
    void FillSpans(const Span* spans, int count, const Color& color, int drawMode) override;

    void MarkPixelsChanged() override; // also renews the surface (the screen's is rewritten, others are remade when needed)
    void UpdateAlphaFlags() override;  // MemoryImage::UpdateAlphaFlags; with a surface the flags are already settled
    void Create(int width, int height) override; // MemoryImage::Create, dropping the surface
    uint32_t* GetBits() override; // MemoryImage::GetBits, read back from the surface when only it holds the pixels (null if it cannot be locked)
    bool Palletize() override;    // MemoryImage::Palletize; the surface is let go (the 3D path draws the palette form)
    size_t SurfaceMemorySize() const override; // bytes of the surface copy (0 without one)

    /* ---- virtual operations added, in slot order (keep it) ---- */
    // Asks for the surface in video memory; the current surface is let go and remade when needed.
    virtual void SetVideoMemory(bool videoMemory);
    // Makes the surface when there is none; returns whether one exists.
    virtual bool EnsureSurface();

protected:
    /* The drawing operations on the surface, by draw mode; the dispatching
       operations choose them. */
    virtual void NormalFillRectSurface(const Rect& rect, const Color& color);
    virtual void AdditiveFillRectSurface(const Rect& rect, const Color& color);
    virtual void NormalBltSurface(Image* image, int x, int y, const Rect& srcRect, const Color& color);
    virtual void AdditiveBltSurface(Image* image, int x, int y, const Rect& srcRect, const Color& color);
    virtual void NormalDrawLineSurface(double startX, double startY, double endX, double endY,
                                       const Color& color);
    virtual void AdditiveDrawLineSurface(double startX, double startY, double endX, double endY,
                                         const Color& color);
    virtual void NormalBltMirrorSurface(Image* image, int x, int y, const Rect& srcRect, const Color& color);
    virtual void AdditiveBltMirrorSurface(Image* image, int x, int y, const Rect& srcRect, const Color& color);

public:
    // Locks the surface for direct pixel access (mLockedSurface); nests. Returns whether it is locked.
    virtual bool LockSurface();
    // Ends one LockSurface (the last one unlocks); returns false when it was not locked.
    virtual bool UnlockSurface();
    // Adopts a surface made elsewhere (the display's drawing surface for the screen image).
    virtual void SetSurface(std::shared_ptr<DDSurface> surface);

    /* ---- non-virtual operations ---- */
    // Makes the surface from the memory pixels; returns whether it worked.
    bool BuildSurface();
    // The surface, generated first when there is none (null when it cannot be).
    DDSurface* GetSurface();
    // Saves the pixels into the memory form when no memory form exists, then
    // lets go of the surface.
    void ReleaseSurface();
    // Makes the surface and frees the memory forms (mSurfaceOnly); returns whether it worked.
    bool MakeSurfaceOnly();
    // Takes the cel grid and a copy of the animation of another image.
    void CopyAttributes(Image* image);
    // For code that wrote straight into the locked surface: the surface now
    // holds the only current pixels, so the memory forms are dropped.
    void SurfaceWritten() { DropMemoryForms(); }

private:
    bool Is3D() const;
    // The display runs in 3D and this image draws on its drawing surface.
    bool Is3DScreen() const;
    bool WantsMemoryPath();
    D3DInterface* Renderer3D() const;
    void DropMemoryForms();
    void LetGoOfSurface();
    void WriteBitsToSurface();
    void BltSurface(Image* image, int x, int y, const Rect& srcRect, const Color& color, bool additive,
                    bool mirror);
    bool TrySurfaceBlt(Image* image, const Rect& destRect, const Rect& srcRect, const Color& color,
                       bool stretch);
};

} // namespace Kivo
