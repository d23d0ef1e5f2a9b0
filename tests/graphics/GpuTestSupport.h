/*
 * Helpers shared by the graphics tests. A renderer forwards each call to SDL's software renderer
 * and can count, fail or alter calls when a test asks. Psnr scores how close two pictures are, and
 * RendererScope installs a renderer factory. A test builds a StandInRenderer inside the factory it
 * hands to RendererScope, sets the public switches, then reads the counters.
 */
#pragma once
#include "graphics/D3DInterface.h"
#include "platform/GpuRenderer.h"

#include <cmath>
#include <memory>
#include <string>

namespace KivoTest {

// A renderer that hands every call to SDL's off-screen software renderer and
// lets a test break or count what it wants.
class StandInRenderer : public Kivo::GpuRenderer {
public:
    explicit StandInRenderer(int width, int height)
    {
        std::string error;
        mInner = Kivo::GpuRenderer::CreateSoftware(width, height, error);
        // Info is kept as a copy, so a test can edit what this renderer reports, such as its
        // renderer name, without touching the inner renderer.
        mInfo = mInner->Info();
    }

    const Kivo::GpuInfo& Info() const override { return mInfo; }
    Kivo::GpuTexture CreateTexture(uint32_t format, int w, int h, bool target) override
    {
        ++mCreated;
        return mInner->CreateTexture(format, w, h, target);
    }
    void DestroyTexture(Kivo::GpuTexture t) override { mInner->DestroyTexture(t); }
    bool UpdateTexture(Kivo::GpuTexture t, const void* p, int pitch) override
    {
        ++mUpdated;
        return mInner->UpdateTexture(t, p, pitch);
    }
    bool SetTarget(Kivo::GpuTexture t) override { return mInner->SetTarget(t); }
    bool Clear(uint32_t argb) override { return mInner->Clear(argb); }
    bool DrawTriangles(Kivo::GpuTexture t, const Kivo::GpuVertex* v, int n, const int* idx, int ni,
                       Kivo::GpuBlend blend, bool linear) override
    {
        if (mFailDraws)
            return false;
        // The blend is recorded before the swap below, so mLastBlend shows the mode that was asked
        // for even when mBreakAdditive draws something else.
        mLastBlend = blend;
        // A device whose additive modes blend like the normal one.
        if (mBreakAdditive && (blend == Kivo::GPUBLEND_ADD || blend == Kivo::GPUBLEND_ONE_ONE))
            blend = Kivo::GPUBLEND_ALPHA;
        return mInner->DrawTriangles(t, v, n, idx, ni, blend, linear);
    }
    bool DrawLines(const Kivo::GpuVertex* p, int n, uint32_t argb, Kivo::GpuBlend blend) override
    {
        if (mFailDraws)
            return false;
        return mInner->DrawLines(p, n, argb, blend);
    }
    bool ReadPixels(int x, int y, int w, int h, Kivo::GpuReadback& out) override
    {
        if (!mInner->ReadPixels(x, y, w, h, out))
            return false;
        // The depth is overridden only after a successful read; a failed read leaves out as the
        // inner renderer wrote it.
        if (mReadBackBits)
            out.mBitsPerPixel = mReadBackBits;
        return true;
    }
    bool Show(Kivo::GpuTexture f, Kivo::GpuTexture o, int x, int y) override
    {
        ++mShown;
        return mInner->Show(f, o, x, y);
    }
    bool QueryVideoMemory(uint64_t& bytes) override
    {
        bytes = mVideoMemory;
        // While mVideoMemory is 0 the query reports failure, so a test sees a device with no known
        // memory unless it sets a size in bytes.
        return mVideoMemory != 0;
    }
    const std::string& Error() const override { return mInner->Error(); }

    std::unique_ptr<Kivo::GpuRenderer> mInner;
    Kivo::GpuInfo mInfo;
    int mCreated = 0;
    int mUpdated = 0;
    int mShown = 0;
    bool mFailDraws = false;
    bool mBreakAdditive = false;
    int mReadBackBits = 0; // pretend the target has this depth
    uint64_t mVideoMemory = 0;
    Kivo::GpuBlend mLastBlend = Kivo::GPUBLEND_NONE;
};

// Peak signal-to-noise ratio of two 0x..RRGGBB pictures over red, green and blue.
inline double Psnr(const uint32_t* a, const uint32_t* b, size_t count, size_t strideA = 0, size_t strideB = 0,
                   int width = 0)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t ia = i, ib = i;
        // With width 0 both pictures are read as plain arrays. Otherwise pixel i is at row i /
        // width, column i % width, and each picture's rows are its own stride apart. For example,
        // width 3 and stride 4 put i = 5 at index 4 + 2 = 6.
        if (width) {
            ia = (i / width) * strideA + i % width;
            ib = (i / width) * strideB + i % width;
        }
        // Shifts 0, 8 and 16 take blue, green and red; the top byte is not compared.
        for (int s = 0; s < 24; s += 8) {
            const double d = static_cast<double>((a[ia] >> s) & 0xFF) - static_cast<double>((b[ib] >> s) & 0xFF);
            sum += d * d;
            ++n;
        }
    }
    // Equal pictures, or a count of 0, would put a zero in the log, so they get a fixed 99.
    // Example: one channel off by 1 in a single pixel gives a mean of 1/3 and 10 log10(65025 * 3)
    // ≈ 52.9.
    if (sum == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / n));
}

// Installs a renderer factory for the scope of a test.
class RendererScope {
public:
    explicit RendererScope(Kivo::D3DInterface::RendererFactory f) { Kivo::D3DInterface::sRendererFactory = f; }
    // The factory is cleared on exit rather than restoring any earlier one, so a nested scope's
    // exit leaves none installed.
    ~RendererScope() { Kivo::D3DInterface::sRendererFactory = nullptr; }
};

} // namespace KivoTest
