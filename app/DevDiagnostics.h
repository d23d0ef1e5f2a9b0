#pragma once
#include "resources/ImageLib.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Kivo {

class DDImage;
class DDInterface;
class MemoryImage;
class SysFont;

// What the developer aids keep between calls: the overlay's fonts, images and
// frame counter, the total-time measurement, the screen-saver mode's input
// state and the confirmation sound. One per application, made on first use.
struct DevDiagnostics {
    DevDiagnostics();
    ~DevDiagnostics();

    // Overlay: fonts for frame-rate mode, mouse mode and the demo time.
    std::unique_ptr<SysFont> mOverlayFonts[3];
    DDImage* mOverlayImage = nullptr;  // shared by both modes, owned
    DDImage* mDemoTimeImage = nullptr; // owned
    int mFrameCount = 0;
    uint32_t mStopwatchStart = 0;
    int mFps = 0;
    bool mResetPending = false;
    bool mDemoTimeDrawn = false;
    uint32_t mLastDemoTimeDraw = 0;

    // Total-time measurement (F2), in counter units.
    bool mPerfEnabled = false;
    uint64_t mPerfStart = 0;
    uint64_t mPerfBookkeeping = 0;
    uint64_t mCyclesPerSecond = 0;
    double mLastTotalTime = 0.0;

    // Screen-saver mode.
    bool mClosing = false;
    bool mPositionKnown = false;
    int mCursorX = 0;
    int mCursorY = 0;
    int mMoveCount = 0;

    // The confirmation sound, loaded on first use (-1: not loaded or none).
    bool mSoundTried = false;
    int mSoundBuffer = -1;
    int mSoundVoice = -1;
    int mSoundsPlayed = 0;
};

// The 3D renderer reports its side of the memory figures through these when it
// is built in; without them an image's textures count 0 bytes in no format and
// the hardware test counts as not run.
struct DiagnosticsHooks {
    // Texture bytes and format code (1 A8R8G8B8, 2 A4R4G4B4, 4 R5G6B5,
    // 8 Palette8, 0 none) of an image with texture data.
    bool (*textureInfo)(const MemoryImage& image, size_t& bytes, int& format) = nullptr;
    // The hardware test's verdict: 0 no result or failed, 1 passed with a
    // warning, 2 passed.
    int (*hardwareVerdict)(const DDInterface& display) = nullptr;
};
extern DiagnosticsHooks gDiagnosticsHooks;

// The number the next screenshot gets: one more than the highest N among the
// names of the form "image<N>.png" (1 when there is none).
int NextScreenshotNumber(const std::vector<std::string>& names);

// A 64 x 64 picture of a width x height image: pixel (x, y) is the source
// pixel at column floor((x + 0.5) * width) / 64, row floor((y + 0.5) * height) / 64.
ImageLib::Image MakeThumbnail(const uint32_t* bits, int width, int height);

// Writes the image as PNG or JPEG under a temporary name and renames it into
// place, so a failed write (full disk, read-only folder) leaves nothing behind.
bool WriteImageFileWhole(const std::string& path, const ImageLib::Image& image, bool jpeg);
// The same for a text file.
bool WriteTextFileWhole(const std::string& path, const std::string& text);

// Windows-1252 text as UTF-8, for the desktop's clipboard.
std::string AnsiToUtf8(const std::string& text);

} // namespace Kivo
