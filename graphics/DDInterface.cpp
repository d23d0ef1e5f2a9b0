/*
 * Owns the display: the surfaces it presents from, the screen image games draw on, a software
 * cursor, and the switch between the 2D surface path and the 3D renderer. Init saves every
 * registered image's surface into memory, rebuilds the display's own surfaces in the desktop's
 * pixel format, then regenerates the images' surfaces or palette forms for the chosen mode. Frames
 * go out through Redraw or RedrawAreas, which paint the cursor into a copy of the frame, present
 * the primary and take the cursor out again. SetCursorPos may run on another thread; the mouse
 * position is shared atomically, and the recursive display lock guards the rest.
 */
#include "graphics/DDInterface.h"

#include "app/DevDiagnostics.h"
#include "app/KivoAppBase.h"
#include "graphics/D3DInterface.h"
#include "graphics/D3DTester.h"
#include "graphics/DDImage.h"
#include "graphics/DDSurface.h"
#include "graphics/DXResult.h"
#include "platform/GpuRenderer.h"
#include "platform/NativeWindow.h"
#include "platform/Process.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Kivo {

DDInterface::DDInterface(KivoAppBase* app) : mApp(app)
{
    // The lock is the application's when there is one, so the display and the application
    // serialise on the same mutex; without an application the display uses its own.
    KivoAppBase* owner = app ? app : gKivoApp;
    mDisplayLock = owner ? &owner->DisplayLock() : &mOwnLock;
    // Lets both families of surface loops run for real on any desktop.
    const char* depth = std::getenv("KIVO_DISPLAY_DEPTH");
    // Only the exact string "16" changes the depth; any other value, or no variable, leaves the
    // default.
    if (depth && std::strcmp(depth, "16") == 0)
        mDesktopDepth = 16;
    mD3DInterface = new D3DInterface();
    // What the memory report tells of textures and of the hardware test.
    gDiagnosticsHooks.textureInfo = [](const MemoryImage& image, size_t& bytes, int& format) {
        // Images without texture data are left out of the report by returning false.
        if (!image.mTextureData)
            return false;
        bytes = static_cast<size_t>(image.mTextureData->mTextureMemory);
        format = image.mTextureData->mFormat;
        return true;
    };
    gDiagnosticsHooks.hardwareVerdict = [](const DDInterface& display) {
        const D3DTester* t = display.mD3DTester;
        // A missing tester or a recorded failure gives 0, a warning alone gives 1, and a clean run
        // gives 2.
        if (!t || !t->mFailureReason.empty())
            return 0;
        return t->mWarning.empty() ? 2 : 1;
    };
}

DDInterface::~DDInterface()
{
    // Cleanup deletes the display's own images, which unregister themselves, so the remaining set
    // holds only images from outside.
    std::lock_guard<std::recursive_mutex> lock(*mDisplayLock);
    Cleanup();
    // Images that outlive the display keep their pixels in memory.
    std::vector<DDImage*> images(mDDImageSet.begin(), mDDImageSet.end());
    for (DDImage* image : images) {
        image->ReleaseSurface();
        // A null display tells the image it has no surface source any more, so it keeps drawing on
        // its memory forms.
        image->mDDInterface = nullptr;
    }
    mDDImageSet.clear();
    delete mD3DInterface;
    mD3DInterface = nullptr;
    delete mD3DTester;
    mD3DTester = nullptr;
}

std::string DDInterface::ResultName(int code)
{
    switch (code) {
    case RESULT_OK: return "RESULT_OK";
    case RESULT_FAIL: return "RESULT_FAIL";
    case RESULT_DD_CREATE_FAIL: return "RESULT_DD_CREATE_FAIL";
    case RESULT_SURFACE_FAIL: return "RESULT_SURFACE_FAIL";
    case RESULT_EXCLUSIVE_FAIL: return "RESULT_EXCLUSIVE_FAIL";
    case RESULT_DISPCHANGE_FAIL: return "RESULT_DISPCHANGE_FAIL";
    case RESULT_INVALID_COLORDEPTH: return "RESULT_INVALID_COLORDEPTH";
    default: return "RESULT_UNKNOWN";
    }
}

bool DDInterface::CheckDXError(int32_t code, const std::string& what)
{
    // Negative codes are failures; zero and positive codes return false and leave mErrorText
    // untouched.
    if (code >= 0)
        return false;
    // The returned flag lets callers chain a step and its failure return in one condition, as Init
    // does.
    mErrorText = what + ": " + DirectXResultName(code);
    return true;
}

void DDInterface::AddImage(DDImage* image)
{
    std::lock_guard<std::recursive_mutex> lock(*mDisplayLock);
    mDDImageSet.insert(image);
}

void DDInterface::RemoveImage(DDImage* image)
{
    std::lock_guard<std::recursive_mutex> lock(*mDisplayLock);
    mDDImageSet.erase(image);
}

int32_t DDInterface::MakeSurface(int width, int height, bool videoMemory, std::shared_ptr<DDSurface>& out)
{
    int32_t result = DD_OK;
    // The surface always takes the display's current format, so SetPixelFormat must have run;
    // before that the masks and depth are zero.
    out = DDSurface::Create(width, height, mBitsPerPixel, static_cast<uint32_t>(mRedMask),
                            static_cast<uint32_t>(mGreenMask), static_cast<uint32_t>(mBlueMask), videoMemory,
                            result);
    return result;
}

int32_t DDInterface::CreateSurface(int width, int height, bool videoMemory, std::shared_ptr<DDSurface>& out)
{
    std::lock_guard<std::recursive_mutex> lock(*mDisplayLock);
    out.reset();
    // Only 16 and 32 bits per pixel have surface loops, so any other depth, including zero before
    // Init, fails without making anything.
    if (mBitsPerPixel != 16 && mBitsPerPixel != 32)
        return DDERR_INVALIDPIXELFORMAT;
    return MakeSurface(width, height, videoMemory, out);
}

int32_t DDInterface::BltSurface(DDSurface& dest, const Rect& destRect, DDSurface& src, const Rect& srcRect,
                                bool useSrcKey)
{
    return DDSurface::Blt(dest, destRect, src, srcRect, useSrcKey);
}

bool DDInterface::PresentFrame(const void* pixels, int pitch, int bitsPerPixel)
{
    // With no window there is nothing to show, and that counts as success.
    if (!mWindow)
        return true;
    // mPresentAreas is set only by PresentPrimary for a partial redraw; null means the whole frame
    // is sent.
    if (mPresentAreas) {
        std::vector<ScreenArea> parts;
        parts.reserve(mPresentAreas->size());
        for (const Rect& r : *mPresentAreas)
            parts.push_back(ScreenArea{r.mX, r.mY, r.mWidth, r.mHeight});
        return static_cast<NativeWindow*>(mWindow)->Present(pixels, pitch, bitsPerPixel, &parts);
    }
    return static_cast<NativeWindow*>(mWindow)->Present(pixels, pitch, bitsPerPixel);
}

int DDInterface::ReadMonitorRefreshRate()
{
    return GetMonitorRefreshRate();
}

bool DDInterface::Init3D(std::string& error)
{
    if (mD3DInterface->Init(this))
        return true;
    error = D3DInterface::ErrorText();
    return false;
}

void DDInterface::Remove3DData(MemoryImage* image)
{
    std::lock_guard<std::recursive_mutex> lock(*mDisplayLock);
    mD3DInterface->Remove3DData(image);
}

void DDInterface::RunHardwareTest(void* window)
{
    // The test runs at most once per display: a tester already present, or an application that
    // asks for neither a test nor automatic 3D, skips it.
    if (!mApp || !(mApp->mTest3D || mApp->mAuto3D) || mD3DTester)
        return;
    mD3DTester = new D3DTester();
    D3DTester& t = *mD3DTester;
    t.mOwnWindow = mTestOnOwnWindow;
    t.mSettingsStore = mApp->mRegistryKey.empty() ? nullptr : mApp->GetSettingsStore();
    t.mProductKey = mApp->mRegistryKey;
    t.mPlayingDemo = mApp->mPlaying;
    t.mMinVidMemory = mApp->mTesterMinLimit;
    t.mRecVidMemory = mApp->mTesterMaxLimit;
    int desktopWidth = 0, desktopHeight = 0;
    // The full screen area is preferred; the application's window size stands in only when it
    // cannot be read.
    if (GetFullScreenArea(desktopWidth, desktopHeight)) {
        t.mDesktopWidth = desktopWidth;
        t.mDesktopHeight = desktopHeight;
    } else {
        t.mDesktopWidth = mApp->mWidth;
        t.mDesktopHeight = mApp->mHeight;
    }
    t.mDesktopBitsPerPixel = mDesktopDepth;
    t.RunTest(window);
    DebugOutput("3D test: failure \"" + t.mFailureReason + "\", warning \"" + t.mWarning + "\"" +
                (t.mFresh ? ", fresh" : "") + "\n");

    const bool doubtful = !t.mFailureReason.empty() || !t.mWarning.empty();
    {
        // The cursor thread reads the mode under the display lock, and the
        // test may run after the first frame, with that thread going.
        std::lock_guard<std::recursive_mutex> lock(*mDisplayLock);
        // Automatic 3D turns on only after a run with neither failure nor warning.
        if (mApp->mAuto3D && !doubtful)
            mIs3D = true;
        // A failure always turns 3D off, and so does a warning in a fresh verdict; a warning from
        // a verdict that is not fresh leaves the setting unchanged.
        if (!t.mFailureReason.empty() || (t.mFresh && doubtful))
            mIs3D = false;
    }
    if (t.mFresh)
        mApp->OnFreshTestVerdict();
    // The test's renderer on the window would present every 2D frame whole.
    if (!mIs3D && window)
        static_cast<NativeWindow*>(window)->ReleaseGpuRenderer();
}

bool DDInterface::RunPendingHardwareTest()
{
    // Returns true only when a deferred test was actually run by this call, so the caller can tell
    // whether the mode may have changed.
    if (!mHardwareTestPending)
        return false;
    mHardwareTestPending = false;
    // The deferred test draws on its own window, and the flag is reset at once so that a later
    // immediate test uses the caller's window.
    mTestOnOwnWindow = true;
    RunHardwareTest(nullptr);
    mTestOnOwnWindow = false;
    return true;
}

void DDInterface::Cleanup()
{
    std::lock_guard<std::recursive_mutex> lock(*mDisplayLock);
    // The renderer goes down first, before the surfaces it may draw to are released.
    mD3DInterface->Shutdown();
    // The cursor images, screen image and surfaces are all recreated by Init; Cleanup leaves the
    // pointers null so a second Cleanup, as in the destructor, deletes nothing twice.
    delete mOldCursorAreaImage;
    mOldCursorAreaImage = nullptr;
    delete mNewCursorAreaImage;
    mNewCursorAreaImage = nullptr;
    mOldCursorArea.reset();
    mNewCursorArea.reset();
    delete mScreenImage;
    mScreenImage = nullptr;
    mDrawSurface.reset();
    mBackBuffer.reset();
    mPrimarySurface.reset();
    mCursorDrawn = false;
    mPrimaryPending = false;
    mInitialised = false;
}

int DDInterface::Init(void* window, bool windowed)
{
    std::lock_guard<std::recursive_mutex> lock(*mDisplayLock);

    // Save every image's surface into memory; the ones that had a surface
    // get a new one in the new format below. The display's own images
    // (screen, cursor areas) are made anew.
    mInitialised = false;
    std::vector<DDImage*> rebuild;
    for (DDImage* image : mDDImageSet) {
        // Adopted surfaces belong to the display's own images, which Cleanup deletes and Init
        // makes anew.
        if (image->mSurfaceAdopted)
            continue;
        const bool hadSurface = image->mSurface != nullptr;
        if (hadSurface)
            image->ReleaseSurface();
        // An image that once had a surface, or that lives only in its surface, is marked for
        // rebuilding even if it has none right now.
        if (hadSurface || image->mSurfaceMade || image->mSurfaceOnly)
            rebuild.push_back(image);
    }

    Cleanup();

    // A display that starts in 2D shows its first frame without the driver;
    // one that starts in 3D needs it at once anyway.
    if (mDeferHardwareTest && !mIs3D && mApp && (mApp->mTest3D || mApp->mAuto3D) && !mD3DTester && !mApp->mPlaying) {
        mHardwareTestPending = true;
    } else {
        // A new Init before the pending test ran tests here, as it used to.
        mHardwareTestPending = false;
        RunHardwareTest(window);
    }
    mDeferHardwareTest = false;

    mWindow = window;
    if (mApp) {
        mWidth = mApp->mWidth;
        mHeight = mApp->mHeight;
    }
    mWindowed = windowed;
    mWindowThread = std::this_thread::get_id();

    // The primary takes the desktop's format; in full screen the window
    // covers the desktop, so no mode change is needed.
    const char* primaryStep = windowed ? "CreateSurface Windowed Primary" : "CreateSurface FullScreen Primary";
    // Only 16- and 32-bit desktops are supported; other depths clear the format and fail with an
    // invalid colour depth error.
    if (mDesktopDepth == 16) {
        SetPixelFormat(16, 0xF800, 0x07E0, 0x001F);
    } else if (mDesktopDepth == 32) {
        SetPixelFormat(32, 0xFF0000, 0x00FF00, 0x0000FF);
    } else {
        SetPixelFormat(0, 0, 0, 0);
        CheckDXError(DDERR_INVALIDPIXELFORMAT, primaryStep);
        return RESULT_INVALID_COLORDEPTH;
    }
    // The primary always asks for video memory; the draw surface asks for it only in 3D.
    if (CheckDXError(MakeSurface(mWidth, mHeight, true, mPrimarySurface), primaryStep))
        return RESULT_SURFACE_FAIL;
    if (windowed) {
        if (CheckDXError(MakeSurface(mWidth, mHeight, mIs3D, mDrawSurface), "CreateSurface Windowed DrawSurface"))
            return RESULT_SURFACE_FAIL;
    } else {
        // In full screen the back buffer is made as a separate surface, and the step name is used
        // for its error text.
        if (CheckDXError(MakeSurface(mWidth, mHeight, true, mBackBuffer), "GetAttachedSurface"))
            return RESULT_SURFACE_FAIL;
        if (CheckDXError(MakeSurface(mWidth, mHeight, mIs3D, mDrawSurface), "CreateSurface FullScreen DrawSurface"))
            return RESULT_SURFACE_FAIL;
    }

    int rate = ReadMonitorRefreshRate();
    if (rate <= 0)
        rate = 60;
    // The rate is kept within 60 to 100 Hz: a reading of 144 becomes 100, giving 1000 / 100 = 10
    // ms per frame, and a failed reading of 0 becomes 60, giving 1000 / 60 = 16 ms by integer
    // division.
    mRefreshRate = std::clamp(rate, 60, 100);
    mMillisecondsPerFrame = 1000 / mRefreshRate;

    // Both cursor areas are system-memory surfaces of the cursor size; one keeps the saved
    // background, the other is where the cursor is drawn over that background.
    if (CheckDXError(MakeSurface(mCursorWidth, mCursorHeight, false, mOldCursorArea), "CreateSurface OldCursorArea") ||
        CheckDXError(MakeSurface(mCursorWidth, mCursorHeight, false, mNewCursorArea), "CreateSurface NewCursorArea"))
        return RESULT_SURFACE_FAIL;
    mOldCursorAreaImage = new DDImage(this);
    mOldCursorAreaImage->SetSurface(mOldCursorArea);
    // The cursor area images are treated as fully opaque.
    mOldCursorAreaImage->ForceAlphaFlags(false, false);
    mNewCursorAreaImage = new DDImage(this);
    mNewCursorAreaImage->SetSurface(mNewCursorArea);
    mNewCursorAreaImage->ForceAlphaFlags(false, false);

    for (DDImage* image : rebuild) {
        // Each image is looked up in the set again, so only images still registered are rebuilt.
        if (!mDDImageSet.count(image))
            continue;
        // In 2D an image gets back its surface in the new format; in 3D it draws from memory or
        // textures, and only images waiting for palettizing are converted.
        if (!mIs3D) {
            if (image->mSurfaceOnly)
                image->MakeSurfaceOnly();
            else if (image->mSurfaceMade)
                image->BuildSurface();
        } else if (image->mPalletizeLater) {
            image->Palletize();
        }
    }

    // Reapplying the current setting builds the screen image over the new surfaces.
    SetVideoOnly(mVideoOnly);

    if (mIs3D) {
        std::string error;
        if (!Init3D(error)) {
            mErrorText = "3D init error: " + error;
            // The 2D surfaces are already built, but mInitialised stays false, so redraws do
            // nothing until a later Init succeeds.
            return RESULT_3D_FAIL;
        }
        if (GpuRenderer* renderer = mD3DInterface->mRenderer.get()) {
            const GpuInfo& info = renderer->Info();
            DebugOutput("3D renderer: " + info.mName + (info.mGLRenderer.empty() ? "" : " (" + info.mGLRenderer + ")") +
                        "\n");
        }
    }
    ++mInitCount;
    mInitialised = true;
    return RESULT_OK;
}

void DDInterface::SetVideoOnly(bool videoOnly)
{
    std::lock_guard<std::recursive_mutex> lock(*mDisplayLock);
    mVideoOnly = videoOnly;
    if (!mDrawSurface)
        return; // not initialised: the next Init builds the screen image
    // A back buffer that cannot be made turns video-only mode off, so the screen image falls back
    // to the draw surface.
    if (mVideoOnly && !mBackBuffer && MakeSurface(mWidth, mHeight, true, mBackBuffer) != DD_OK) {
        mBackBuffer.reset();
        mVideoOnly = false;
    }
    // The screen image is rebuilt on every call so it always draws on the surface the mode
    // presents from.
    delete mScreenImage;
    mScreenImage = new DDImage(this);
    mScreenImage->SetSurface(mVideoOnly ? mBackBuffer : mDrawSurface);
    // A video-only screen image may not be drawn by software loops, so its drawing goes through
    // surface blits.
    mScreenImage->mNoLock = mVideoOnly;
    mScreenImage->mVideoMemory = mVideoOnly;
    mScreenImage->ForceAlphaFlags(false, false);
}

bool DDInterface::SetCursorImage(Image* image)
{
    std::lock_guard<std::recursive_mutex> lock(*mDisplayLock);
    // Returns whether the cursor changed, so a caller can redraw only when needed.
    if (image == mCursorImage)
        return false;
    mCursorImage = image;
    return true;
}

// ---------------------------------------------------------------------------
// Presenting.

bool DDInterface::CopyRect(DDSurface& dest, int x, int y, DDSurface& src, const Rect& srcRect)
{
    // The destination size is the source rectangle's size; only DD_OK counts as success.
    return DDSurface::Blt(dest, Rect(x, y, srcRect.mWidth, srcRect.mHeight), src, srcRect, false) == DD_OK;
}

bool DDInterface::PresentPrimary(const std::string& what, const std::vector<Rect>* areas)
{
    // A full present also shows any cursor move that was waiting.
    mPrimaryPending = false;
    const DDSurface& p = *mPrimarySurface;
    // The areas are visible to PresentFrame only for the length of this one call.
    mPresentAreas = areas;
    const bool ok = PresentFrame(p.Pixels(), p.mPitch, p.mBitsPerPixel);
    mPresentAreas = nullptr;
    if (ok)
        return true;
    // What a blit to a primary that went away reports.
    CheckDXError(DDERR_SURFACELOST, what);
    return false;
}

bool DDInterface::Redraw(const Rect* area)
{
    std::lock_guard<std::recursive_mutex> lock(*mDisplayLock);
    if (!mInitialised)
        return false;
    mInRedraw = true;
    if (mIs3D) {
        // A failure of the 3D path during the frame: back to 2D, which the
        // application does when this frame reports failure.
        if (!D3DInterface::ErrorText().empty()) {
            DebugOutput("3D off: " + D3DInterface::ErrorText() + "\n");
            mIs3D = false;
            mInRedraw = false;
            return false;
        }
        if (mD3DInterface->mSceneBegun) {
            mD3DInterface->EndScene();
            // The error text is cleared after ending the scene, so only the Present below decides
            // this frame's result.
            D3DInterface::ErrorText().clear();
        }
        // The cursor is drawn where the mouse is now, and that position is remembered as drawn.
        mDrawnX = mMouseX.load();
        mDrawnY = mMouseY.load();
        mPrimaryPending = false;
        const bool ok = mD3DInterface->Present(mCursorImage, mDrawnX, mDrawnY);
        if (!ok) {
            mErrorText = D3DInterface::ErrorText();
            DebugOutput("3D off: " + D3DInterface::ErrorText() + "\n");
            mIs3D = false;
        }
        // The cursor counts as drawn only when there is one and the present worked.
        mCursorDrawn = ok && mCursorImage;
        mInRedraw = false;
        return ok;
    }
    // The whole frame is shown: presenting is one call, and a partial copy
    // could leave the cursor of the last frame on screen.
    (void)area;
    const Rect whole(0, 0, mWidth, mHeight);
    const bool ok = RedrawParts({whole}, false);
    mInRedraw = false;
    return ok;
}

bool DDInterface::RedrawAreas(const std::vector<Rect>& areas)
{
    std::lock_guard<std::recursive_mutex> lock(*mDisplayLock);
    if (!mInitialised)
        return false;
    // A partial redraw in 3D becomes a whole-frame redraw.
    if (mIs3D)
        return Redraw(nullptr); // the 3D path presents whole frames
    mInRedraw = true;
    const Rect whole(0, 0, mWidth, mHeight);
    std::vector<Rect> parts;
    parts.reserve(areas.size() + 2);
    // Each area is cut to the screen, and empty or fully off-screen areas are dropped.
    for (const Rect& r : areas) {
        const Rect cut = r.Intersection(whole);
        if (cut.mWidth > 0 && cut.mHeight > 0)
            parts.push_back(cut);
    }
    // The cursor moves with every frame: where it was and where it goes.
    if (mCursorImage) {
        // Both the area where the cursor was drawn and the area at the mouse's current position
        // are redrawn, so the old cursor is erased and the new one shown.
        for (const Rect& c : {CursorArea(mDrawnX, mDrawnY), CursorArea(mMouseX.load(), mMouseY.load())})
            if (c.mWidth > 0 && c.mHeight > 0)
                parts.push_back(c);
    }
    const bool ok = RedrawParts(parts, true);
    mInRedraw = false;
    return ok;
}

bool DDInterface::RedrawParts(const std::vector<Rect>& parts, bool partial)
{
    // A full redraw passes null, so the whole primary is presented even though only one rectangle
    // was copied.
    const std::vector<Rect>* shown = partial ? &parts : nullptr;
    auto copyParts = [&](DDSurface& dest, DDSurface& src) {
        for (const Rect& r : parts)
            CopyRect(dest, r.mX, r.mY, src, r);
    };
    mDrawnX = mMouseX.load();
    mDrawnY = mMouseY.load();
    bool ok;
    if (mWindowed) {
        // In video-only mode the screen image draws into the back buffer, so that is the frame's
        // source.
        DDSurface& source = mVideoOnly ? *mBackBuffer : *mDrawSurface;
        DrawCursorTo(source);
        copyParts(*mPrimarySurface, source);
        ok = PresentPrimary("Redraw Windowed", shown);
        // The frame keeps no cursor; it stays drawn on screen.
        const bool drawn = mCursorDrawn;
        RestoreCursorTo(source);
        mCursorDrawn = drawn;
    } else if (mApp && mApp->mInSystemDialog) {
        // While a system dialog is open the frame is copied without a cursor.
        copyParts(*mPrimarySurface, *mDrawSurface);
        mCursorDrawn = false;
        ok = PresentPrimary("Redraw FullScreen Blt", shown);
    } else {
        // In video-only mode the back buffer already holds the frame.
        if (!mVideoOnly)
            copyParts(*mBackBuffer, *mDrawSurface);
        DrawCursorTo(*mBackBuffer);
        copyParts(*mPrimarySurface, *mBackBuffer);
        ok = PresentPrimary("Redraw FullScreen Flip", shown);
        const bool drawn = mCursorDrawn;
        RestoreCursorTo(*mBackBuffer);
        mCursorDrawn = drawn;
    }
    return ok;
}

bool DDInterface::PresentPendingCursor()
{
    std::lock_guard<std::recursive_mutex> lock(*mDisplayLock);
    if (!mPrimaryPending || !mInitialised)
        return true;
    if (mIs3D) {
        // A frame being drawn shows the cursor itself.
        if (mD3DInterface->mSceneBegun || !D3DInterface::ErrorText().empty())
            return true;
        mPrimaryPending = false;
        // A failure here is reported by the next Redraw.
        return mD3DInterface->Present(mCursorImage, mDrawnX, mDrawnY);
    }
    // In 2D the cursor was already moved on the primary; only its pixels still need to be shown.
    mPrimaryPending = false;
    return PresentFrame(mPrimarySurface->Pixels(), mPrimarySurface->mPitch, mPrimarySurface->mBitsPerPixel);
}

// ---------------------------------------------------------------------------
// The software cursor.

Rect DDInterface::CursorArea(int x, int y) const
{
    // The area is centred on the point and cut to the screen: with a 32 by 32 cursor at (5, 5) the
    // rectangle (-11, -11, 32, 32) becomes (0, 0, 21, 21).
    return Rect(x - mCursorWidth / 2, y - mCursorHeight / 2, mCursorWidth, mCursorHeight)
        .Intersection(Rect(0, 0, mWidth, mHeight));
}

void DDInterface::DrawCursorImage(DDImage* image, int x, int y, const Rect& area)
{
    // Centred on the point and cut to the area, so that restoring the area
    // takes all of it away again.
    const int width = mCursorImage->GetWidth();
    const int height = mCursorImage->GetHeight();
    const Rect placed(x - width / 2, y - height / 2, width, height);
    const Rect cut = placed.Intersection(area);
    if (cut.mWidth <= 0 || cut.mHeight <= 0)
        return;
    // The screen image uses screen coordinates; the cursor area images hold only the area, so
    // their origin is the area's corner: with the area at (100, 50), a cut starting at x 110 is
    // drawn at x 10.
    const int originX = image == mScreenImage ? 0 : area.mX;
    const int originY = image == mScreenImage ? 0 : area.mY;
    image->Blt(mCursorImage, cut.mX - originX, cut.mY - originY,
               Rect(cut.mX - placed.mX, cut.mY - placed.mY, cut.mWidth, cut.mHeight), Color::White,
               DRAWMODE_NORMAL);
}

void DDInterface::DrawCursorTo(DDSurface& target)
{
    if (!mCursorImage) {
        mCursorDrawn = false;
        return;
    }
    const Rect area = CursorArea(mDrawnX, mDrawnY);
    // The background under the cursor is saved first; when that copy fails nothing is drawn and
    // the cursor counts as not drawn.
    mCursorDrawn = CopyRect(*mOldCursorArea, 0, 0, target, area);
    if (!mCursorDrawn)
        return;
    // The cursor is drawn straight onto the target only when it is the 2D draw surface that the
    // screen image owns and may draw on in software.
    const bool screen = !mIs3D && &target == mDrawSurface.get() && mScreenImage &&
                        mScreenImage->mSurface.get() == &target && !mScreenImage->mNoLock;
    if (screen) {
        DrawCursorImage(mScreenImage, mDrawnX, mDrawnY, area);
        return;
    }
    const Rect local(0, 0, area.mWidth, area.mHeight);
    // Otherwise the saved background is copied, the cursor is drawn over it in the spare area, and
    // the result is blitted onto the target.
    CopyRect(*mNewCursorArea, 0, 0, *mOldCursorArea, local);
    DrawCursorImage(mNewCursorAreaImage, mDrawnX, mDrawnY, area);
    CopyRect(target, area.mX, area.mY, *mNewCursorArea, local);
}

void DDInterface::RestoreCursorTo(DDSurface& target)
{
    if (mCursorDrawn) {
        const Rect area = CursorArea(mDrawnX, mDrawnY);
        // The saved background covers exactly the area of the drawn position, so restoring takes
        // the whole cursor away.
        CopyRect(target, area.mX, area.mY, *mOldCursorArea, Rect(0, 0, area.mWidth, area.mHeight));
    }
    mCursorDrawn = false;
}

void DDInterface::MoveCursorOnPrimary(int x, int y)
{
    DDSurface& primary = *mPrimarySurface;
    const Rect oldArea = CursorArea(mDrawnX, mDrawnY);
    const Rect newArea = CursorArea(x, y);
    // Without a cursor, or when the new area lies off screen, the cursor is simply erased and
    // drawn again at the new place.
    if (!mCursorImage || newArea.mWidth <= 0 || newArea.mHeight <= 0) {
        RestoreCursorTo(primary);
        mDrawnX = x;
        mDrawnY = y;
        DrawCursorTo(primary);
        return;
    }
    const Rect newLocal(0, 0, newArea.mWidth, newArea.mHeight);
    // The background under the new position is read from the primary before the old cursor is
    // removed.
    CopyRect(*mNewCursorArea, 0, 0, primary, newArea);
    // Where the areas overlap the primary shows the old cursor: take the saved
    // background there instead, and let the old area already show the new
    // cursor, so that putting the old area back leaves no trail.
    const Rect overlap = oldArea.Intersection(newArea);
    if (overlap.mWidth > 0 && overlap.mHeight > 0) {
        CopyRect(*mNewCursorArea, overlap.mX - newArea.mX, overlap.mY - newArea.mY, *mOldCursorArea,
                 Rect(overlap.mX - oldArea.mX, overlap.mY - oldArea.mY, overlap.mWidth, overlap.mHeight));
        DrawCursorImage(mOldCursorAreaImage, x, y, oldArea);
    }
    // Putting the old area back restores the background, and in the overlap it shows the new
    // cursor.
    CopyRect(primary, oldArea.mX, oldArea.mY, *mOldCursorArea, Rect(0, 0, oldArea.mWidth, oldArea.mHeight));
    // The new position's background becomes the saved background for the next move or restore.
    CopyRect(*mOldCursorArea, 0, 0, *mNewCursorArea, newLocal);
    DrawCursorImage(mNewCursorAreaImage, x, y, newArea);
    CopyRect(primary, newArea.mX, newArea.mY, *mNewCursorArea, newLocal);
    mDrawnX = x;
    mDrawnY = y;
}

void DDInterface::SetCursorPos(int x, int y)
{
    // The position is stored before any lock, so a redraw under way, or the next one, picks it up.
    mMouseX = x;
    mMouseY = y;
    // A redraw under way draws the cursor at the new place itself.
    if (mInRedraw)
        return;
    std::lock_guard<std::recursive_mutex> lock(*mDisplayLock);
    // mInRedraw is checked again under the lock, since a redraw could have started after the first
    // check.
    if (!mInitialised || mInRedraw)
        return;
    if (mIs3D) {
        // The renderer shows the cursor over the last frame.
        if (!mCursorImage || (x == mDrawnX && y == mDrawnY))
            return;
        mDrawnX = x;
        mDrawnY = y;
        mPrimaryPending = true;
        if (std::this_thread::get_id() == mWindowThread)
            PresentPendingCursor();
        return;
    }
    if (mCursorDrawn) {
        // An unchanged position needs neither a move nor a present.
        if (x == mDrawnX && y == mDrawnY)
            return;
        MoveCursorOnPrimary(x, y);
    } else {
        mDrawnX = x;
        mDrawnY = y;
        DrawCursorTo(*mPrimarySurface);
        // When the cursor could not be drawn there is nothing new to show.
        if (!mCursorDrawn)
            return;
    }
    // The window belongs to the thread that initialised the display; a move
    // from another thread (the cursor thread) waits for that one.
    mPrimaryPending = true;
    if (std::this_thread::get_id() == mWindowThread)
        PresentPendingCursor();
}

} // namespace Kivo
