#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Kivo {

class NativeWindow;

// A textured, vertex-coloured triangle renderer: what the 3D path draws with.
// Positions are screen coordinates with pixel centres on whole numbers (a quad
// from x - 0.5 to x + w - 0.5 covers pixels x to x + w - 1). Colours are
// 0xAARRGGBB, not premultiplied.
struct GpuVertex {
    float x = 0, y = 0;
    uint32_t color = 0xFFFFFFFF;
    float u = 0, v = 0;
};

// Blend modes the renderer offers. ALPHA: source alpha, inverse source alpha.
// ADD: source alpha, one. ONE_ONE: one, one (plain addition).
enum GpuBlend { GPUBLEND_NONE, GPUBLEND_ALPHA, GPUBLEND_ADD, GPUBLEND_ONE_ONE };

// Texture formats, as bits of a format set.
enum GpuFormat : uint32_t {
    GPUFORMAT_ARGB8888 = 1,
    GPUFORMAT_ARGB4444 = 2,
    GPUFORMAT_RGB565 = 4,
};

struct GpuInfo {
    std::string mName;       // the renderer's name ("opengl", "software", ...)
    std::string mGLVendor;   // empty without OpenGL
    std::string mGLRenderer;
    std::string mGLVersion;
    int mMaxTextureWidth = 0; // 0 = no limit given
    int mMaxTextureHeight = 0;
    uint32_t mFormats = 0;    // GpuFormat bits
};

// Pixels read back from the render target, in the target's own format.
struct GpuReadback {
    int mBitsPerPixel = 0;
    int mPitch = 0;
    uint32_t mRedMask = 0, mGreenMask = 0, mBlueMask = 0;
    std::vector<uint8_t> mBytes;
};

using GpuTexture = void*;

// Every call returns false (or null) on failure with the reason in Error().
// After the device is lost (its window went away) every call fails.
class GpuRenderer {
public:
    virtual ~GpuRenderer() = default;

    virtual const GpuInfo& Info() const = 0;
    // A texture of one GpuFormat; a render target when target is set (always
    // ARGB8888 then).
    virtual GpuTexture CreateTexture(uint32_t format, int width, int height, bool target) = 0;
    virtual void DestroyTexture(GpuTexture texture) = 0;
    // Replaces the whole texture with pixels in its own format.
    virtual bool UpdateTexture(GpuTexture texture, const void* pixels, int pitch) = 0;
    // Draws into the texture from now on; null draws into the window.
    virtual bool SetTarget(GpuTexture target) = 0;
    virtual bool Clear(uint32_t argb) = 0;
    // Triangles (three indices each) of vertices, textured when texture is set.
    virtual bool DrawTriangles(GpuTexture texture, const GpuVertex* vertices, int vertexCount, const int* indices,
                               int indexCount, GpuBlend blend, bool linear) = 0;
    // A connected line through the points, in one colour.
    virtual bool DrawLines(const GpuVertex* points, int count, uint32_t argb, GpuBlend blend) = 0;
    // The rectangle of the current target.
    virtual bool ReadPixels(int x, int y, int width, int height, GpuReadback& out) = 0;
    // Copies the target texture to the window (scaled to the window's frame)
    // with an optional overlay texture drawn on top at (x, y), and shows it.
    // Without a window there is nothing to show and that is not a failure.
    virtual bool Show(GpuTexture frame, GpuTexture overlay, int overlayX, int overlayY) = 0;
    // The video memory the driver reports, in bytes; false when it reports none.
    virtual bool QueryVideoMemory(uint64_t& bytes) = 0;
    virtual const std::string& Error() const = 0;

    // An off-screen software renderer drawing into memory.
    static std::unique_ptr<GpuRenderer> CreateSoftware(int width, int height, std::string& error);
    // The renderer of a window (made when the window has none yet). The window
    // keeps it; it is lost when the window goes away.
    static std::unique_ptr<GpuRenderer> ForWindow(NativeWindow* window, std::string& error);
    // A renderer on a hidden window of its own, on the driver a window's 3D
    // renderer gets: for work that must not take over a window on screen.
    static std::unique_ptr<GpuRenderer> ForHiddenWindow(int width, int height, std::string& error);
};

// Called by a window just before it destroys its renderer: every GpuRenderer
// on it frees its textures while it still can and reports a lost device from
// then on.
void GpuRendererWindowClosing(void* sdlRenderer);

} // namespace Kivo
