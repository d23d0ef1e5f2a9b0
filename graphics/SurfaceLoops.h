#pragma once
#include "graphics/Color.h"
#include "graphics/LockedSurface.h"
#include "graphics/NativeDisplay.h"
#include "graphics/Rect.h"

namespace Kivo {

class MemoryImage;

// The pixel loops of a surface destination, in the display's native 16-bit or
// 32-bit format (no alpha). Sources are read in their premultiplied native form
// and through their run-length tables. The caller keeps the surface locked for
// the duration of one call; every call clips to the surface.
class SurfaceLoops {
public:
    static void NormalFillRect(const LockedSurface& surface, const NativeDisplay& display, const Rect& rect,
                               const Color& color);
    static void AdditiveFillRect(const LockedSurface& surface, const NativeDisplay& display, const Rect& rect,
                                 const Color& color);
    // srcRect is already clipped by the caller (as for MemoryImage::Blt).
    static void NormalBlt(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src, int x,
                          int y, const Rect& srcRect, const Color& color);
    static void AdditiveBlt(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src, int x,
                            int y, const Rect& srcRect, const Color& color);
    static void NormalBltMirror(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src,
                                int x, int y, const Rect& srcRect, const Color& color);
    static void AdditiveBltMirror(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src,
                                  int x, int y, const Rect& srcRect, const Color& color);
    // Sloped lines; horizontal and vertical ones are fills (the caller decides).
    static void NormalDrawLine(const LockedSurface& surface, const NativeDisplay& display, double startX,
                               double startY, double endX, double endY, const Color& color);
    static void AdditiveDrawLine(const LockedSurface& surface, const NativeDisplay& display, double startX,
                                 double startY, double endX, double endY, const Color& color);
    static void BltRotated(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src, float x,
                           float y, const Rect& srcRect, const Rect& clipRect, const Color& color, int drawMode,
                           double angle, int centerX, int centerY);
    // Nearest-neighbour stretch; mirror walks each destination row from its right end.
    static void StretchBlt(const LockedSurface& surface, const NativeDisplay& display, MemoryImage* src,
                           const Rect& destRect, const Rect& srcRect, const Rect& clipRect, const Color& color,
                           int drawMode, bool mirror);
};

} // namespace Kivo
