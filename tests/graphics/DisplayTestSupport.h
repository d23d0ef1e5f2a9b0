#pragma once
#include "graphics/DDImage.h"
#include "graphics/DDInterface.h"
#include "graphics/DDSurface.h"

#include <cstdint>
#include <vector>

namespace KivoTest {

// A display without a window: it keeps every presented frame (as native
// pixel values) and reports the monitor rate the test asks for.
class CapturingDisplay : public Kivo::DDInterface {
public:
    explicit CapturingDisplay(int depth, int width = 96, int height = 64, Kivo::KivoAppBase* app = nullptr)
        : DDInterface(app)
    {
        mDesktopDepth = depth;
        mWidth = width;
        mHeight = height;
    }

    int mMonitorHz = 60;
    bool mPresentOk = true;
    int mPresents = 0;
    int mFrameWidth = 0;
    std::vector<uint32_t> mFrame;

    uint32_t FramePixel(int x, int y) const { return mFrame[static_cast<size_t>(y) * mFrameWidth + x]; }

protected:
    bool PresentFrame(const void* pixels, int pitch, int bitsPerPixel) override
    {
        ++mPresents;
        mFrameWidth = mWidth;
        mFrame.assign(static_cast<size_t>(mWidth) * mHeight, 0);
        const uint8_t* base = static_cast<const uint8_t*>(pixels);
        for (int y = 0; y < mHeight; ++y) {
            for (int x = 0; x < mWidth; ++x) {
                const uint8_t* row = base + static_cast<size_t>(y) * pitch;
                mFrame[static_cast<size_t>(y) * mWidth + x] =
                    bitsPerPixel == 16 ? reinterpret_cast<const uint16_t*>(row)[x]
                                       : reinterpret_cast<const uint32_t*>(row)[x];
            }
        }
        return mPresentOk;
    }
    int ReadMonitorRefreshRate() override { return mMonitorHz; }
};

// 0xRRGGBB in the native format of the given depth (5-6-5 or 8-8-8).
inline uint32_t Native(int depth, uint32_t rgb)
{
    if (depth == 32)
        return rgb & 0xFFFFFF;
    return (((rgb >> 19) & 0x1F) << 11) | (((rgb >> 10) & 0x3F) << 5) | ((rgb >> 3) & 0x1F);
}

// A native value read back as 0xRRGGBB (low bits zero in 16-bit).
inline uint32_t FromNative(int depth, uint32_t n)
{
    if (depth == 32)
        return n & 0xFFFFFF;
    return (((n >> 11) & 0x1F) << 19) | (((n >> 5) & 0x3F) << 10) | ((n & 0x1F) << 3);
}

// An image of the display filled from a pixel function (x, y) -> ARGB.
template <typename F>
Kivo::DDImage* MakeImage(Kivo::DDInterface* display, int width, int height, F pixel)
{
    std::vector<uint32_t> bits(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bits[static_cast<size_t>(y) * width + x] = pixel(x, y);
    Kivo::DDImage* image = new Kivo::DDImage(display);
    image->SetBits(bits.data(), width, height);
    return image;
}

} // namespace KivoTest
