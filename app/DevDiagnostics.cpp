/*
 * Provides the application's developer keys and reports. OnDebugKey sends function keys to a
 * frame-rate or mouse-position overlay, a total-time measurement, a 3D toggle, a memory report,
 * screenshots, and an HTML dump of every image. Their state lives in one DevDiagnostics object
 * that KivoAppBase creates on first use through Diagnostics and frees in ReleaseDiagnostics, along
 * with the confirmation sound's mixer voice and buffer. PrepareOverlay redraws the overlay's small
 * text images and DrawOverlay blits them, so nothing shows until PrepareOverlay has run. Files are
 * written under a ".part" name and renamed into place, and the reports end with ResetUpdateClock.
 */
#include "app/DevDiagnostics.h"

#include "app/KivoAppBase.h"
#include "app/AppInternals.h"
#include "fonts/SysFont.h"
#include "graphics/Color.h"
#include "graphics/D3DInterface.h"
#include "graphics/DDImage.h"
#include "graphics/DDInterface.h"
#include "graphics/Graphics.h"
#include "resources/LoadReport.h"
#include "sound/OggDecoder.h"
#include "graphics/MemoryImage.h"
#include "platform/Clipboard.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/Mixer.h"
#include "platform/Screen.h"
#include "platform/UserPaths.h"
#include "resources/Common.h"
#include "sound/AudioDecoder.h"
#include "widgets/WidgetManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>

namespace Kivo {

// Optional callbacks for texture sizes and the hardware verdict. An empty hook leaves texture
// bytes at 0 and the verdict "Unsupported".
DiagnosticsHooks gDiagnosticsHooks;

namespace {

enum : int {
    VK_KEY_R = 0x52,
    VK_KEY_F2 = 0x71,
    VK_KEY_F3 = 0x72,
    VK_KEY_F4 = 0x73,
    VK_KEY_F8 = 0x77,
    VK_KEY_F9 = 0x78,
    VK_KEY_F10 = 0x79,
    VK_KEY_F11 = 0x7A,
};

// The overlay fonts, one per use.
enum { FONT_FPS = 0, FONT_MOUSE = 1, FONT_DEMO = 2 };

// Width in pixels of every overlay text image.
const int kOverlayWidth = 50;
// Creating "_dump" is tried this often, 100 ms apart, before the dump gives up.
const int kDumpDirTries = 50;

// Stands in for the system's "menu command" sound.
const char* const kConfirmationSound = "sounds\\menucommand.ogg";

// The time-stamp counter of the total-time measurement: the steady clock in
// nanoseconds, whose rate is known, so no speed measurement is needed.
uint64_t ReadCycleCounter()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
// Counts per second of ReadCycleCounter, used when no rate has been stored.
const uint64_t kCounterRate = 1000000000ull;

// Code points for bytes 0x80..0x9F, used by AnsiToUtf8; every other byte maps to itself.
const uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string Grouped(size_t value)
{
    // The value is clamped to INT32_MAX because GroupDigits takes an int.
    return GroupDigits(static_cast<int>(std::min<size_t>(value, 0x7FFFFFFF)));
}

bool WholeFile(const std::string& path, const std::function<bool(const std::string&)>& write)
{
    if (path.empty())
        return false;
    // The data goes to path + ".part" first and is renamed onto path only when the writer
    // succeeds. A failed write never appears under the final name, and the part file is removed on
    // either failure.
    std::string part = path + ".part";
    if (!write(part)) {
        RemoveFile(part);
        return false;
    }
    if (std::rename(NativePath(part).c_str(), NativePath(path).c_str()) != 0) {
        RemoveFile(part);
        return false;
    }
    return true;
}

// The byte counts of one image's forms, as the image report lists them.
struct ImageSizes {
    MemoryImage* image = nullptr;
    size_t bits = 0, palette = 0, surface = 0, texture = 0, nativeAlpha = 0, rlAlpha = 0, rlAdditive = 0;
    bool hasTexture = false;
    int textureFormat = 0;
    // The sum of all forms, which the dump sorts and totals by.
    size_t Total() const { return bits + palette + surface + texture + nativeAlpha + rlAlpha + rlAdditive; }
};

ImageSizes SizesOf(MemoryImage* image)
{
    ImageSizes s;
    s.image = image;
    s.bits = image->BitsMemorySize();
    s.palette = image->PaletteMemorySize();
    s.surface = image->SurfaceMemorySize();
    s.nativeAlpha = image->NativeAlphaMemorySize();
    s.rlAlpha = image->RLAlphaMemorySize();
    s.rlAdditive = image->RLAdditiveMemorySize();
    // Texture bytes and format come only from the textureInfo hook. With no hook, or one that
    // fails, a texture is listed with 0 bytes.
    s.hasTexture = image->mTextureData != nullptr;
    if (s.hasTexture && gDiagnosticsHooks.textureInfo) {
        size_t bytes = 0;
        int format = 0;
        if (gDiagnosticsHooks.textureInfo(*image, bytes, format)) {
            s.texture = bytes;
            s.textureFormat = format;
        }
    }
    return s;
}

std::string Cell(const std::string& text)
{
    return "<TD>" + text + "</TD>\n";
}

std::string FormCell(const char* name, size_t bytes, bool present)
{
    // Absent forms get a blank cell so the columns stay aligned.
    return Cell(present ? std::string(name) + "<BR>" + Grouped(bytes) : "&nbsp;");
}

std::string FlagCell(const char* name, bool set)
{
    return Cell(set ? name : "&nbsp;");
}

} // namespace

DevDiagnostics::DevDiagnostics() = default;

// Owns both overlay images; the fonts are unique_ptrs and are freed with the object.
DevDiagnostics::~DevDiagnostics()
{
    delete mOverlayImage;
    delete mDemoTimeImage;
}

// ---------------------------------------------------------------------------
// Helpers.

int NextScreenshotNumber(const std::vector<std::string>& names)
{
    // Only names of exactly the form image<N>.png count, since %n must reach the end of the name,
    // so image3.png.old is skipped. The next number is one past the highest, or 1 for an empty
    // folder, so gaps are never refilled.
    int highest = 0;
    for (const std::string& name : names) {
        int n = 0, used = 0;
        if (std::sscanf(name.c_str(), "image%d.png%n", &n, &used) == 1 && used == static_cast<int>(name.size()))
            highest = std::max(highest, n);
    }
    return highest + 1;
}

ImageLib::Image MakeThumbnail(const uint32_t* bits, int width, int height)
{
    // Empty or missing input leaves the 64x64 image as constructed.
    ImageLib::Image thumb(64, 64);
    if (!bits || width <= 0 || height <= 0)
        return thumb;
    for (int y = 0; y < 64; ++y) {
        // Each thumbnail pixel takes the nearest source pixel at its centre. For example, with
        // height 128, y 0 reads row floor(0.5 * 128) / 64 = 1 and y 63 reads row 8128 / 64 = 127,
        // so rows stay below height.
        int row = static_cast<int>(std::floor((y + 0.5) * height)) / 64;
        for (int x = 0; x < 64; ++x) {
            int column = static_cast<int>(std::floor((x + 0.5) * width)) / 64;
            thumb.pixels[static_cast<size_t>(y) * 64 + x] = bits[static_cast<size_t>(row) * width + column];
        }
    }
    return thumb;
}

bool WriteImageFileWhole(const std::string& path, const ImageLib::Image& image, bool jpeg)
{
    return WholeFile(path, [&](const std::string& part) {
        return jpeg ? ImageLib::WriteJPEG(part, image) : ImageLib::WritePNG(part, image);
    });
}

bool WriteTextFileWhole(const std::string& path, const std::string& text)
{
    return WholeFile(path, [&](const std::string& part) {
        FILE* f = OpenFile(part, "wb");
        if (!f)
            return false;
        // A short write and a failing fclose both count as failure, which makes WholeFile drop the
        // part file.
        bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (std::fclose(f) != 0)
            ok = false;
        return ok;
    });
}

std::string AnsiToUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char ch : text) {
        // Every code point is below 0x10000, so one to three UTF-8 bytes are enough.
        uint32_t cp = ch >= 0x80 && ch < 0xA0 ? kCp1252High[ch - 0x80] : ch;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// The application's side.

DevDiagnostics* KivoAppBase::Diagnostics()
{
    // Created lazily on first use; the app owns it until ReleaseDiagnostics.
    if (!mDiagnostics)
        mDiagnostics = new DevDiagnostics();
    return mDiagnostics;
}

void KivoAppBase::ReleaseDiagnostics()
{
    if (!mDiagnostics)
        return;
    // The voice and buffer are handed back only while the mixer is open; -1 means none was made.
    Mixer& mixer = Mixer::Shared();
    if (mixer.IsOpen()) {
        if (mDiagnostics->mSoundVoice >= 0)
            mixer.ReleaseVoice(mDiagnostics->mSoundVoice);
        if (mDiagnostics->mSoundBuffer >= 0)
            mixer.ReleaseBuffer(mDiagnostics->mSoundBuffer);
    }
    delete mDiagnostics;
    mDiagnostics = nullptr;
}

void KivoAppBase::ResetUpdateClock()
{
    mTimeAccumulator = 0;
    // Drops the accumulated time and restarts timing from now, so the time a box or file write
    // took is not counted as time for later updates.
    mLastAccumulateTime = mClock->Ticks();
}

void KivoAppBase::ToggleDebugKeys()
{
    PlayConfirmationSound();
    mDebugKeys = !mDebugKeys;
}

void KivoAppBase::PlayConfirmationSound()
{
    // The system's sound file is not ours to play; a short sound of our own
    // goes through the game's mixer instead (nothing when sound is off).
    Mixer& mixer = Mixer::Shared();
    if (mNoSound || !mixer.IsOpen())
        return;
    DevDiagnostics* d = Diagnostics();
    // Decoding is attempted only once. After a failure mSoundBuffer stays -1, and later calls
    // return at the check below.
    if (!d->mSoundTried) {
        d->mSoundTried = true;
        auto decoder = AudioDecoder::Open(kConfirmationSound);
        if (!decoder)
            ReportLoadFailure("sound", kConfirmationSound, LoadFailureReason(kConfirmationSound, "sound file"));
        else if (OggFileCutShort(kConfirmationSound))
            ReportLoadFailure("sound", kConfirmationSound,
                              "cut short (the stream ends before its last page); only the part there plays");
        if (decoder) {
            std::vector<uint8_t> bytes;
            int16_t block[4096];
            int frames;
            // Each read asks for as many frames as fit the 4096-sample block, for example 2048 for
            // stereo. Each read appends frames * channels * 2 bytes of 16-bit samples.
            while ((frames = decoder->Read(block, 4096 / std::max(decoder->Channels(), 1))) > 0) {
                const uint8_t* p = reinterpret_cast<const uint8_t*>(block);
                bytes.insert(bytes.end(), p, p + static_cast<size_t>(frames) * decoder->Channels() * 2);
            }
            MixerFormat format;
            format.channels = decoder->Channels();
            format.samplesPerSecond = decoder->Rate();
            format.bitsPerSample = 16;
            if (!bytes.empty()) {
                int buffer = mixer.CreateBuffer(format, std::move(bytes));
                if (buffer >= 0)
                    d->mSoundBuffer = buffer;
            }
        }
    }
    if (d->mSoundBuffer < 0)
        return;
    // The previous voice is released before a new one is made, so at most one voice is held.
    if (d->mSoundVoice >= 0)
        mixer.ReleaseVoice(d->mSoundVoice);
    d->mSoundVoice = mixer.CreateVoice(d->mSoundBuffer);
    // mSoundsPlayed counts only voices that started playing.
    if (d->mSoundVoice >= 0 && mixer.PlayVoice(d->mSoundVoice, false))
        ++d->mSoundsPlayed;
}

bool KivoAppBase::ReloadLiveConstants()
{
    // No source file is registered for live tweaking, so nothing can change.
    ShowMessageBox("WARNING: No file changes detected.  Files parsed: \r\n  none", "MODVAL WARNING!",
                   MB_OK | MB_ICONWARNING);
    // Always false, so the R key never plays the confirmation sound.
    return false;
}

void KivoAppBase::TogglePerfTiming()
{
    DevDiagnostics* d = Diagnostics();
    if (d->mPerfEnabled) {
        uint64_t stop = ReadCycleCounter();
        d->mPerfEnabled = false;
        if (d->mCyclesPerSecond == 0)
            d->mCyclesPerSecond = kCounterRate;
        // The span is in counter units minus mPerfBookkeeping, floored at 0, then converted to
        // milliseconds. For example, 2,500,000,000 counts at the default rate show as 2500.00.
        uint64_t span = stop - d->mPerfStart;
        span = span > d->mPerfBookkeeping ? span - d->mPerfBookkeeping : 0;
        d->mLastTotalTime = static_cast<double>(span) * 1000.0 / static_cast<double>(d->mCyclesPerSecond);
        ShowMessageBox(FormatString("Total Time: %.2f\n", d->mLastTotalTime), "Perf Results", MB_OK);
    } else {
        // Starting clears the bookkeeping count and takes the start stamp last.
        d->mPerfBookkeeping = 0;
        d->mPerfEnabled = true;
        d->mPerfStart = ReadCycleCounter();
    }
    ResetUpdateClock();
}

bool KivoAppBase::OnDebugKey(int key)
{
    switch (key) {
    case VK_KEY_R:
        // R acts only while the Alt key (VK_MENU) is held.
        if (mWidgetManager && mWidgetManager->mKeyDown[VK_MENU] && ReloadLiveConstants())
            PlayConfirmationSound();
        return false;
    case VK_KEY_F2:
        TogglePerfTiming();
        return false;
    case VK_KEY_F4:
        if (mShowOverlay) {
            // With the overlay shown, F4 switches between mode 0 (frames per second) and mode 1
            // (mouse position). With the overlay hidden, F4 falls through and shows it as F3 does,
            // keeping the current mode.
            mOverlayMode = mOverlayMode + 1 > 1 ? 0 : mOverlayMode + 1;
            return false;
        }
        [[fallthrough]];
    case VK_KEY_F3: {
        mShowOverlay = !mShowOverlay;
        if (mWidgetManager)
            mWidgetManager->MarkAllDirty();
        if (mShowOverlay) {
            DevDiagnostics* d = Diagnostics();
            // Showing the overlay restarts the count. mResetPending makes the next PrepareOverlay
            // draw "FPS: 0" at once instead of after a second.
            d->mStopwatchStart = mClock->Ticks();
            d->mFrameCount = 0;
            d->mFps = 0;
            d->mResetPending = true;
        }
        return false;
    }
    case VK_KEY_F8: {
        if (mDisplay)
            Set3DMode(!mDisplay->mIs3D, true);
        bool on = mDisplay && mDisplay->mIs3D;
        ShowMessageBox(FormatString("3D-Mode: %s", on ? "ON" : "OFF"), "Mode Switch", MB_OK);
        // Only F8 to F11 return true; every other key returns false.
        return true;
    }
    case VK_KEY_F9:
        ShowMemoryUsage();
        return true;
    case VK_KEY_F10:
        TakeScreenshot();
        return true;
    case VK_KEY_F11:
        DumpImages();
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Overlay.

namespace {

SysFont* OverlayFont(KivoAppBase* app, DevDiagnostics* d, int which)
{
    // Each slot's font is made on first use and kept in the diagnostics object.
    if (!d->mOverlayFonts[which])
        d->mOverlayFonts[which] =
            std::make_unique<SysFont>(app, "Tahoma", 8, SysFont::ANSI_CHARSET, false, false, false);
    return d->mOverlayFonts[which].get();
}

} // namespace

// Black box with white text, the baseline at the font's ascent.
void AppInternals::RedrawTextImage(KivoAppBase* app, DDImage*& image, SysFont* font, const std::string& text)
{
    if (!app->mDisplay)
        return;
    // The image is made once, kOverlayWidth wide and 4 pixels taller than the first font given.
    // Later calls repaint it at that size.
    if (!image) {
        image = new DDImage(app->mDisplay);
        image->Create(kOverlayWidth, font->GetHeight() + 4);
    }
    Graphics g(image);
    g.SetColor(Color(0, 0, 0));
    g.FillRect(0, 0, image->GetWidth(), image->GetHeight());
    g.SetFont(font);
    g.SetColor(Color(255, 255, 255));
    g.DrawString(text, 2, font->GetAscent());
}

void KivoAppBase::PrepareOverlay()
{
    DevDiagnostics* d = Diagnostics();
    uint32_t now = mClock->Ticks();
    if (mOverlayMode == 0) {
        ++d->mFrameCount;
        uint32_t elapsed = now - d->mStopwatchStart;
        // The frame rate is recomputed at most once a second. For example, 45 frames over 1500 ms
        // give lround(45 * 1000 / 1500) = 30.
        if (elapsed >= 1000 || d->mResetPending) {
            d->mFps = d->mResetPending || elapsed == 0
                          ? 0
                          : static_cast<int>(std::lround(d->mFrameCount * 1000.0 / elapsed));
            d->mResetPending = false;
            d->mStopwatchStart = now;
            d->mFrameCount = 0;
            AppInternals::RedrawTextImage(this, d->mOverlayImage, OverlayFont(this, d, FONT_FPS), FormatString("FPS: %d", d->mFps));
        }
    } else {
        // Mouse mode redraws the image on every call.
        int x = mWidgetManager ? mWidgetManager->mLastMouseX : 0;
        int y = mWidgetManager ? mWidgetManager->mLastMouseY : 0;
        AppInternals::RedrawTextImage(this, d->mOverlayImage, OverlayFont(this, d, FONT_MOUSE), FormatString("%d,%d", x, y));
    }
    if (mPlaying) {
        // The demo time redraws at most once per 1000 / mSpeed ms, for example every 250 ms at
        // speed 4, and at once the first time. A speed of 0 or less uses one second.
        double interval = mSpeed > 0 ? 1000.0 / mSpeed : 1000.0;
        if (!d->mDemoTimeDrawn || now - d->mLastDemoTimeDraw >= interval) {
            d->mDemoTimeDrawn = true;
            d->mLastDemoTimeDraw = now;
            AppInternals::RedrawTextImage(this, d->mDemoTimeImage, OverlayFont(this, d, FONT_DEMO), GetDemoTimeText());
        }
    }
}

void KivoAppBase::DrawOverlay()
{
    if (!mWidgetManager || !mWidgetManager->mScreenImage)
        return;
    Graphics g(mWidgetManager->mScreenImage);
    DrawOverlay(g);
}

void KivoAppBase::DrawOverlay(Graphics& g)
{
    DevDiagnostics* d = Diagnostics();
    if (!d->mOverlayImage)
        return;
    Image* screen = g.GetDestImage();
    // Falls back to the app's size when the Graphics has no destination image.
    int width = screen ? screen->GetWidth() : mWidth;
    int height = screen ? screen->GetHeight() : mHeight;
    int overlayHeight = d->mOverlayImage->GetHeight();
    // Placed bottom-right, 10 pixels in; the demo time sits above it with a further 5-pixel gap.
    g.DrawImage(d->mOverlayImage, width - d->mOverlayImage->GetWidth() - 10, height - overlayHeight - 10);
    if (mPlaying && d->mDemoTimeImage)
        g.DrawImage(d->mDemoTimeImage, width - d->mDemoTimeImage->GetWidth() - 10,
                    height - overlayHeight - d->mDemoTimeImage->GetHeight() - 15);
}

Rect KivoAppBase::OverlayArea()
{
    DevDiagnostics* d = Diagnostics();
    if (!d->mOverlayImage || !mWidgetManager || !mWidgetManager->mScreenImage)
        return Rect();
    const int width = mWidgetManager->mScreenImage->GetWidth();
    const int height = mWidgetManager->mScreenImage->GetHeight();
    const int ow = d->mOverlayImage->GetWidth(), oh = d->mOverlayImage->GetHeight();
    int left = width - ow - 10, top = height - oh - 10, right = width - 10;
    if (mPlaying && d->mDemoTimeImage) {
        left = std::min(left, width - d->mDemoTimeImage->GetWidth() - 10);
        top = std::min(top, height - oh - d->mDemoTimeImage->GetHeight() - 15);
    }
    // The smallest rectangle covering the overlay and, while playing, the demo time image, placed
    // as DrawOverlay places them. It is empty when there is nothing to draw.
    return Rect(left, top, right - left, height - 10 - top);
}

// ---------------------------------------------------------------------------
// Reports.

void KivoAppBase::TakeScreenshot()
{
    if (!mDisplay || !mDisplay->mDrawSurface || !mDisplay->GetScreenImage())
        return;
    // Only the folder part of this path is used; the file number comes from the images already
    // there.
    std::string probe = UserDataPath("_screenshots/image.png");
    if (probe.empty())
        return;
    std::string dir = probe.substr(0, probe.rfind('/'));
    std::vector<DirEntry> entries;
    ListDirectory(dir, entries);
    std::vector<std::string> names;
    for (const DirEntry& e : entries)
        if (!e.isDirectory)
            names.push_back(e.name);
    std::string path = dir + "/" + FormatString("image%d.png", NextScreenshotNumber(names));

    // A copy of the screen image gives the frame's pixels from whichever of
    // its forms is current (the drawing surface, or the memory form that the
    // last frame was drawn into and presented from); a straight copy, as a
    // blend would not give the frame back exactly.
    ImageLib::Image pixels;
    if (mDisplay->mIs3D) {
        // In 3D the frame is in the renderer's target, not in the surface.
        std::lock_guard<std::recursive_mutex> lock(mDisplay->DisplayLock());
        std::vector<uint32_t> frame;
        if (!mDisplay->mD3DInterface->ReadScreen(frame))
            return;
        pixels = ImageLib::Image(mDisplay->mWidth, mDisplay->mHeight);
        // Pixels past the end of a short frame are left as constructed.
        for (size_t i = 0; i < pixels.pixels.size() && i < frame.size(); ++i)
            pixels.pixels[i] = frame[i] | 0xFF000000u;
    } else {
        std::lock_guard<std::recursive_mutex> lock(mDisplay->DisplayLock());
        DDImage* screen = mDisplay->GetScreenImage();
        MemoryImage copy(*screen);
        const uint32_t* bits = copy.GetBits();
        if (!bits || copy.GetWidth() <= 0 || copy.GetHeight() <= 0)
            return;
        pixels = ImageLib::Image(copy.GetWidth(), copy.GetHeight());
        // Opaque as shown, whatever the surface's unused top byte holds.
        for (size_t i = 0; i < pixels.pixels.size(); ++i)
            pixels.pixels[i] = bits[i] | 0xFF000000u;
    }
    // mLastScreenshotPath changes only when the write succeeded.
    if (WriteImageFileWhole(path, pixels, false))
        mLastScreenshotPath = path;
    ResetUpdateClock();
}

void KivoAppBase::DumpImages()
{
    std::string base = UserDataDir();
    if (base.empty())
        return;
    std::string dir = base + "/_dump";
    // Any earlier dump is deleted before the new one starts.
    DeleteDirectoryTree(dir);
    // The old folder may go away late; a folder that cannot be made at all
    // means no dump.
    std::string listPath;
    // The folder is checked up to kDumpDirTries times, 100 ms apart (about five seconds), asking
    // UserDataPath again each time.
    for (int attempt = 1;; ++attempt) {
        listPath = UserDataPath("_dump/imagelist.html");
        if (!listPath.empty() && DirectoryExists(dir))
            break;
        if (attempt >= kDumpDirTries)
            return;
        mClock->Sleep(100);
    }

    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The run-time library's fixed 24-character form with its line end.
    const char* stamp = std::asctime(&local);

    std::string html = "<HTML><BODY BGCOLOR=EEEEFF><CENTER><FONT SIZE=+2><B>" + std::string(stamp ? stamp : "\n") +
                       "</B></FONT><BR>\n";

    // The lock is held for the rest of the dump, including all the file writes.
    std::lock_guard<std::recursive_mutex> lock(mDisplayLock);
    std::vector<ImageSizes> rows;
    for (MemoryImage* image : mImages)
        rows.push_back(SizesOf(image));
    // Largest total first. stable_sort keeps the mImages order among equal totals, and the sorted
    // order fixes the img and thumb numbers.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ImageSizes& a, const ImageSizes& b) { return a.Total() > b.Total(); });

    ImageSizes sums;
    size_t total = 0;
    for (const ImageSizes& s : rows) {
        total += s.Total();
        sums.bits += s.bits;
        sums.palette += s.palette;
        sums.surface += s.surface;
        sums.texture += s.texture;
        sums.nativeAlpha += s.nativeAlpha;
        sums.rlAlpha += s.rlAlpha;
        sums.rlAdditive += s.rlAdditive;
    }
    html += "Total Image Allocation: " + Grouped(total) + " bytes<BR>\n";
    html += "<TABLE BORDER=1 CELLSPACING=0 CELLPADDING=4>\n";

    for (size_t k = 0; k < rows.size(); ++k) {
        const ImageSizes& s = rows[k];
        MemoryImage* image = s.image;
        // The flags as the pixels are now, not as they were last worked out.
        image->UpdateAlphaFlags();
        // File names follow the sorted row, so img0000.png is the largest image.
        std::string imgName = FormatString("img%04d.png", static_cast<int>(k));
        std::string thumbName = FormatString("thumb%04d.jpg", static_cast<int>(k));
        html += "<TR>\n";
        html += "<TD><A HREF=" + imgName + "><IMG SRC=" + thumbName + " WIDTH=64 HEIGHT=64></A></TD>\n";
        html += "<TD ALIGN=RIGHT>" +
                FormatString("%d x %d<BR>%s bytes", image->GetWidth(), image->GetHeight(), Grouped(s.Total()).c_str()) +
                "</TD>\n";
        html += FormCell("mBits", s.bits, s.bits > 0);
        html += FormCell("Palletized", s.palette, s.palette > 0);
        html += FormCell("DDSurface", s.surface, s.surface > 0);
        html += FormCell("Texture", s.texture, s.hasTexture);
        html += FlagCell("Volatile", image->mIsVolatile);
        html += FlagCell("Forced", image->mForcedMode);
        html += FlagCell("HasAlpha", image->mHasAlpha);
        html += FlagCell("HasTrans", image->mHasTrans);
        html += FormCell("NativeAlpha", s.nativeAlpha, s.nativeAlpha > 0);
        html += FormCell("RLAlpha", s.rlAlpha, s.rlAlpha > 0);
        html += FormCell("RLAdditive", s.rlAdditive, s.rlAdditive > 0);
        html += "</TR>\n";

        // The pictures come from a copy, so the image itself keeps its forms.
        if (image->GetWidth() <= 0 || image->GetHeight() <= 0)
            continue;
        MemoryImage copy(*image);
        const uint32_t* bits = copy.GetBits();
        if (!bits)
            continue;
        ImageLib::Image full(copy.GetWidth(), copy.GetHeight());
        std::copy(bits, bits + full.pixels.size(), full.pixels.begin());
        WriteImageFileWhole(dir + "/" + imgName, full, false);
        // The thumbnail is written as JPEG and the full picture as PNG; a failed picture write
        // does not stop the dump.
        WriteImageFileWhole(dir + "/" + thumbName, MakeThumbnail(bits, copy.GetWidth(), copy.GetHeight()), true);
    }

    // In the totals row, the four blank cells sit under the Volatile, Forced, HasAlpha and
    // HasTrans columns.
    html += "<TD>Totals</TD>\n";
    html += Cell(Grouped(total));
    html += Cell(Grouped(sums.bits));
    html += Cell(Grouped(sums.palette));
    html += Cell(Grouped(sums.surface));
    html += Cell(Grouped(sums.texture));
    for (int i = 0; i < 4; ++i)
        html += Cell("&nbsp;");
    html += Cell(Grouped(sums.nativeAlpha));
    html += Cell(Grouped(sums.rlAlpha));
    html += Cell(Grouped(sums.rlAdditive));
    html += "</TABLE></CENTER></BODY></HTML>\n";
    WriteTextFileWhole(listPath, html);
    ResetUpdateClock();
}

void KivoAppBase::ShowMemoryUsage()
{
    std::string verdict = "Unsupported";
    if (mDisplay && mDisplay->mD3DTester && gDiagnosticsHooks.hardwareVerdict) {
        int v = gDiagnosticsHooks.hardwareVerdict(*mDisplay);
        // A hook result of 2 or more reads "Recommended", 1 reads "Supported", and anything else
        // "Unsupported".
        verdict = v >= 2 ? "Recommended" : v == 1 ? "Supported" : "Unsupported";
    }
    std::string text = FormatString("3D-Mode %s (3D is %s on this system)\r\n\r\n",
                                    mDisplay && mDisplay->mIs3D ? "On" : "Off", verdict.c_str());

    uint64_t totalBytes = 0, usedBytes = 0;
    // A failed query shows 0/0 KB.
    if (!QueryVideoMemory(totalBytes, usedBytes))
        totalBytes = usedBytes = 0;
    text += FormatString("Video Memory: %s/%s KB\r\n\r\n", Grouped(usedBytes / 1024).c_str(),
                         Grouped(totalBytes / 1024).c_str());

    size_t textureBytes = 0;
    // Formats 1, 2, 4 and 8 match the names below in order. A texture of any other format adds to
    // the total but to no line.
    const int formats[4] = {1, 2, 4, 8};
    int counts[4] = {};
    size_t bytes[4] = {};
    {
        std::lock_guard<std::recursive_mutex> lock(mDisplayLock);
        for (MemoryImage* image : mImages) {
            if (!image->mTextureData)
                continue;
            ImageSizes s = SizesOf(image);
            textureBytes += s.texture;
            for (int i = 0; i < 4; ++i) {
                if (s.textureFormat == formats[i]) {
                    ++counts[i];
                    bytes[i] += s.texture;
                }
            }
        }
    }
    text += FormatString("Texture Memory: %s KB\r\n", Grouped(textureBytes / 1024).c_str());
    const char* names[4] = {"A8R8G8B8", "A4R4G4B4", "R5G6B5", "Palette8"};
    for (int i = 0; i < 4; ++i)
        text += FormatString("%s: %d - %s KB\r\n", names[i], counts[i], Grouped(bytes[i] / 1024).c_str());
    ShowMessageBox(text, "Memory Usage", MB_OK);
    ResetUpdateClock();
}

void KivoAppBase::CopyToClipboard(const std::string& text)
{
    // A demo must not reach outside the program; a refused clipboard is
    // simply left alone.
    if (mPlaying || !mWindow)
        return;
    // The text is converted from the single-byte form to UTF-8 before it goes to the clipboard.
    SetClipboardText(AnsiToUtf8(text));
}

} // namespace Kivo
