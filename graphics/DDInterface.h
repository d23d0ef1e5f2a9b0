#pragma once
#include "graphics/NativeDisplay.h"
#include "graphics/Rect.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Kivo {

class KivoAppBase;
class DDImage;
class DDSurface;
class D3DInterface;
class D3DTester;
class Image;
class MemoryImage;

// The display: the surfaces a frame is drawn on and shown from, the software
// cursor on top of it, the native pixel format every image conversion uses,
// and the set of surface images so that their surfaces can be rebuilt after a
// mode change.
//
// Surfaces are pixel buffers of our own (DDSurface). The primary surface holds
// the frame as it is on screen; presenting hands it to the window, which shows
// it whole (and scales it in full screen).
class DDInterface : public NativeDisplay {
public:
    enum {
        RESULT_OK = 0,
        RESULT_FAIL = 1,
        RESULT_DD_CREATE_FAIL = 2,
        RESULT_SURFACE_FAIL = 3,
        RESULT_EXCLUSIVE_FAIL = 4,
        RESULT_DISPCHANGE_FAIL = 5,
        RESULT_INVALID_COLORDEPTH = 6,
        RESULT_3D_FAIL = 7,
    };

    KivoAppBase* mApp = nullptr;
    D3DInterface* mD3DInterface = nullptr; // the 3D renderer, owned
    D3DTester* mD3DTester = nullptr;       // the hardware test, owned; made by the first Init that asks for it
    bool mIs3D = false;              // the 3D renderer draws the screen
    // Set by the application before the first Init: a display that starts in
    // 2D leaves the hardware test for RunPendingHardwareTest, so that loading
    // the GPU driver does not hold up the first frame.
    bool mDeferHardwareTest = false;
    bool mHardwareTestPending = false;
    void* mWindow = nullptr;         // a NativeWindow; may be null (nothing is shown)
    std::shared_ptr<DDSurface> mPrimarySurface;
    // The flip chain's back buffer in full screen, or the video-memory drawing
    // surface of video-only mode.
    std::shared_ptr<DDSurface> mBackBuffer;
    std::shared_ptr<DDSurface> mDrawSurface;
    int mWidth = 640;
    int mHeight = 480;
    // Bits per pixel of the desktop the frames go to, which fixes the native
    // format: 16 (5-6-5) or 32 (8-8-8). Any other value makes Init fail with
    // RESULT_INVALID_COLORDEPTH, as such a desktop would. The default comes from
    // KIVO_DISPLAY_DEPTH (16 or 32), else 32.
    int mDesktopDepth = 32;
    int mRefreshRate = 60;
    int mMillisecondsPerFrame = 16;
    bool mInitialised = false;
    bool mWindowed = true;
    DDImage* mScreenImage = nullptr; // owned
    std::set<DDImage*> mDDImageSet;
    bool mVideoOnly = false;
    int mInitCount = 0;
    int mCursorWidth = 64;
    int mCursorHeight = 64;
    // Last mouse position given; the next redraw draws the cursor there. The
    // application's cursor thread may write it directly.
    std::atomic<int> mMouseX{0};
    std::atomic<int> mMouseY{0};
    // Centre where the cursor is drawn.
    std::atomic<int> mDrawnX{0};
    std::atomic<int> mDrawnY{0};
    Image* mCursorImage = nullptr; // not owned
    bool mCursorDrawn = false;
    std::shared_ptr<DDSurface> mOldCursorArea;
    std::shared_ptr<DDSurface> mNewCursorArea;
    DDImage* mOldCursorAreaImage = nullptr; // owned
    DDImage* mNewCursorAreaImage = nullptr; // owned
    std::string mErrorText;
    std::atomic<bool> mInRedraw{false};

    explicit DDInterface(KivoAppBase* app);
    DDInterface(const DDInterface&) = delete;
    DDInterface& operator=(const DDInterface&) = delete;
    ~DDInterface() override;

    // Builds the surfaces for the window; returns one of the RESULT_ codes.
    int Init(void* window, bool windowed);
    // Presents the drawing surface with the cursor on top; false before Init
    // and when the frame could not be shown (mErrorText says why).
    bool Redraw(const Rect* area);
    // The same for only the given areas of the drawing surface (the rest of
    // the window already shows the frame); the cursor's old and new places
    // are added.
    bool RedrawAreas(const std::vector<Rect>& areas);
    void SetCursorPos(int x, int y);
    // False when the image already is the cursor image.
    bool SetCursorImage(Image* image);
    void SetVideoOnly(bool videoOnly);
    DDImage* GetScreenImage() { return mScreenImage; }
    // Shows a frame that a cursor move from another thread left waiting (the
    // window is only used from the thread that initialised the display). Call
    // it from that thread; false when the frame could not be shown.
    bool PresentPendingCursor();

    // A surface in the native format, under the display lock. Refuses with
    // DDERR_INVALIDPIXELFORMAT until the display has a 16 or 32-bit format.
    int32_t CreateSurface(int width, int height, bool videoMemory, std::shared_ptr<DDSurface>& out);
    // The display's own surface-to-surface blit (see DDSurface::Blt).
    int32_t BltSurface(DDSurface& dest, const Rect& destRect, DDSurface& src, const Rect& srcRect,
                       bool useSrcKey);
    // A negative code becomes the error text "<what>: <result name>" and gives true.
    bool CheckDXError(int32_t code, const std::string& what);
    void AddImage(DDImage* image);
    void RemoveImage(DDImage* image);
    // Drops the image's textures through the 3D renderer.
    void Remove3DData(MemoryImage* image);
    void Cleanup();

    // The name of an Init result; "RESULT_UNKNOWN" for a code without one.
    static std::string ResultName(int code);

    // The lock that guards the surfaces, the cursor and the image sets: the
    // application's when there is one, so that its image set and the display
    // share it.
    std::recursive_mutex& DisplayLock() { return *mDisplayLock; }

protected:
    // Shows a whole frame in the native format. The window does it; without a
    // window there is nothing to show and that is not a failure.
    virtual bool PresentFrame(const void* pixels, int pitch, int bitsPerPixel);
    // The monitor's refresh rate in Hz, 0 when unknown.
    virtual int ReadMonitorRefreshRate();
    // Starts the 3D renderer; false with the renderer's error text when it cannot.
    virtual bool Init3D(std::string& error);
    // Runs the hardware test when the application asks for it (or for
    // automatic 3D) and none ran yet; its verdict may switch 3D on or off.
    virtual void RunHardwareTest(void* window);

public:
    // Runs a test that Init left pending, on a hidden window of its own (the
    // shown one keeps presenting as it does); true when one ran. Its verdict
    // may switch 3D on, which the next Init carries out.
    bool RunPendingHardwareTest();

protected:

private:
    bool mTestOnOwnWindow = false;
    int32_t MakeSurface(int width, int height, bool videoMemory, std::shared_ptr<DDSurface>& out);
    Rect CursorArea(int x, int y) const;
    void DrawCursorTo(DDSurface& target);
    void RestoreCursorTo(DDSurface& target);
    void MoveCursorOnPrimary(int x, int y);
    void DrawCursorImage(DDImage* image, int x, int y, const Rect& area);
    bool PresentPrimary(const std::string& what, const std::vector<Rect>* areas = nullptr);
    // While set, PresentFrame sends only these areas of the frame to the window.
    const std::vector<Rect>* mPresentAreas = nullptr;
    // Copies the parts up the surface chain with the cursor and presents
    // them (all of the frame unless partial).
    bool RedrawParts(const std::vector<Rect>& parts, bool partial);
    bool CopyRect(DDSurface& dest, int x, int y, DDSurface& src, const Rect& srcRect);

    std::recursive_mutex mOwnLock;
    std::recursive_mutex* mDisplayLock = nullptr;
    std::thread::id mWindowThread;
    bool mPrimaryPending = false;
};

} // namespace Kivo
