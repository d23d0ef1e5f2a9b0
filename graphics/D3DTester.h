#pragma once
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace Kivo {

class GpuRenderer;
class SettingsStore;

// The text of a renderer failure inside a test.
class TestException : public std::exception {
public:
    explicit TestException(std::string text) : mText(std::move(text)) {}
    const char* what() const noexcept override { return mText.c_str(); }
    std::string mText;
};

// The small 32-bit picture used for test textures and for reading back.
class D3DTestImage {
public:
    uint32_t* mPixels = nullptr; // width x height ARGB, owned
    int mWidth = 0;
    int mHeight = 0;

    D3DTestImage() = default;
    D3DTestImage(const D3DTestImage&) = delete;
    D3DTestImage& operator=(const D3DTestImage&) = delete;
    virtual ~D3DTestImage();

    void Resize(int width, int height);
    // Over the top-left width x height pixels: counts those further than a
    // squared RGB distance of 768 from expected (alpha ignored); true when
    // all of them equal the first.
    bool CheckColor(uint32_t expected, int& badCount, int width, int height) const;
    // Pixels further than 768 from their column's stripe: white odd, black even.
    int CountStripeErrors(int width, int height) const;
    void FillStripes();
    void Fill(uint32_t color);
};

// Checks, once per machine, card and memory requirement, that the GPU renderer
// does what the 3D path needs: enough video memory, a known card, a usable
// texture format, four blend modes and clipping. It draws small pictures off
// screen, reads them back and compares. The verdict (failure reason, warning,
// fresh) is cached in the settings under the product key's "Test3D".
class D3DTester {
public:
    // Blend factors as the device states name them.
    enum { BLEND_ONE = 2, BLEND_SRCALPHA = 5, BLEND_INVSRCALPHA = 6 };

    std::unique_ptr<GpuRenderer> mDevice;
    void* mTestSurface = nullptr; // 100 x 100 render target
    void* mTexture1 = nullptr;
    void* mTexture2 = nullptr;
    SettingsStore* mRegistryKey = nullptr; // the verdict cache, or null
    uint8_t mDisplayGUID[16] = {};
    D3DTestImage mTestImage;
    std::string mFailureReason;
    std::string mWarning;
    int mMinVidMemory = 6;
    int mRecVidMemory = 14;
    bool mSaveVerdict = false;
    bool mFresh = false;

    // What the display tells the tester.
    SettingsStore* mSettingsStore = nullptr; // where the cache lives; null: no cache
    std::string mProductKey;                 // e.g. "Quolt\Game"
    bool mPlayingDemo = false;
    bool mOwnWindow = false; // test on a hidden window of its own, not on the given one
    int mDesktopWidth = 800;
    int mDesktopHeight = 600;
    int mDesktopBitsPerPixel = 32;
    std::string mCardListFolder; // where "vhw.dat" and "vhwb.dat" are looked for

    // Filled by Prepare.
    std::string mDescription; // the card's description
    uint32_t mTextureFormat = 0;
    int mTestsRun = 0;        // tests that started drawing in this run

    D3DTester();
    D3DTester(const D3DTester&) = delete;
    D3DTester& operator=(const D3DTester&) = delete;
    virtual ~D3DTester();

    // The whole test for the window's renderer (null: an off-screen one).
    void RunTest(void* window);
    // True when the five tests are to run.
    bool Prepare(void* window);
    bool LoadVerdict();
    void SaveVerdict();
    bool IsCardSupported(const std::string& description);
    bool TestAlphaBlend();
    bool TestAdditiveBlend();
    bool TestAlphaAddBlend();
    bool TestAlphaModulatedBlend();
    bool TestClipping();
    void CopyPrimary();
    void Cleanup();

    // The probe child's whole work (the program started with
    // kGpuProbeOption): the device on a hidden window, its identity and
    // memory, and the five tests; the answer goes to standard output.
    // Returns the exit code.
    static int RunProbeChild();
    // The answer itself, made in this process.
    static std::string ProbeAnswer();
    // Whether the device is probed in a child; off where a test hands the
    // tester its device (D3DInterface::sRendererFactory).
    static bool sProbeOutOfProcess;
    static int sProbeTimeoutMs;
    // For a test left until after the first frame: starts the probe in the
    // background when it is not running yet; true once a test can run
    // without waiting for the device (always when probing in process).
    static bool ProbeAnswerReady();

    // A negative result becomes a TestException "DXError - <step>: <name>".
    static void DXError(int32_t result, const std::string& step);
    // The adapter identity: a stable hash of the renderer's names.
    static void MakeDisplayGUID(const std::string& identity, uint8_t guid[16]);

private:
    // Prepare with the device's answers from the probe child.
    bool PrepareFromProbe();
    // Steps 7-9 of Prepare on mDevice: test surface, texture format, textures.
    bool PrepareDevice();
    // The five tests in order, stopping at the first that fails.
    void RunTests();
    // The memory check: false (failure reason set) when below the minimum.
    bool CheckVideoMemory(bool known, uint64_t bytes);
    std::string KeyPath() const;
    void BeginFrame();
    void SetState(int srcBlend, int destBlend);
    void DrawTestImage(void* texture, int x, int y, uint32_t vertexColor);
    bool RunBlendTest(int srcBlend, int destBlend, uint32_t first, uint32_t second, uint32_t secondVertexColor,
                      uint32_t expected, const char* failure, const char* warning);

    D3DTestImage mSourceImage;
    int mSrcBlend = BLEND_SRCALPHA;
    int mDestBlend = BLEND_INVSRCALPHA;
    bool mReachedCacheCheck = false;
};

} // namespace Kivo
