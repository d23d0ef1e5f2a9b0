/*
 * Runs a 3D self-test on a GPU device and keeps its verdict (failure reason and warning) in a
 * settings store. RunTest calls Prepare, which either makes a small device in this process or
 * reads the line-based answer of a separate probe process produced by ProbeAnswer. Either way the
 * device identity is hashed into a 16-byte GUID, video memory is checked, and a stored verdict is
 * reused when its version, memory thresholds and GUID all match. Otherwise five tests draw 64x64
 * textures with different blends into a 100x100 render target, read it back and compare colours.
 * Step errors travel as TestException and become mFailureReason; RunTest then saves the verdict,
 * and Cleanup releases the textures, device and key.
 */
#include "graphics/D3DTester.h"

#include "graphics/D3DInterface.h"
#include "graphics/DXResult.h"
#include "platform/FileSystem.h"
#include "platform/GpuProbe.h"
#include "platform/GpuRenderer.h"
#include "platform/SettingsStore.h"
#include "resources/LoadReport.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace Kivo {

namespace {

// E_NOTIMPL: what a driver without a memory report answers.
constexpr int32_t DDERR_UNSUPPORTED = static_cast<int32_t>(0x80004001u);

// Compares only red, green and blue; alpha is ignored. The 768 threshold used below lets a pixel
// be off by 16 in each of the three channels (3 x 256) and still match, while 28 in a single
// channel (784) fails.
int SquaredDistance(uint32_t a, uint32_t b)
{
    const int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
    const int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
    const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    return dr * dr + dg * dg + db * db;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Lines of a card list, trimmed; false when the file cannot be opened.
bool ReadCardList(const std::string& path, std::vector<std::string>& lines)
{
    // Optional: a list that is not there is no failure.
    if (FileProblem(path) == "no such file")
        return false;
    // Our lists are text ending in a line feed; anything else is said once,
    // and what lines there are still count.
    std::vector<uint8_t> bytes;
    // A file that exists but cannot be read is reported with its reason and counts as no list.
    if (!ReadFileBytes(path, bytes)) {
        ReportLoadFailure("video card list", path, LoadFailureReason(path, "card list"));
        return false;
    }
    // These problems are only reported: the lines that were read still count, and the function
    // still returns true.
    if (bytes.empty())
        ReportLoadFailure("video card list", path, "the file is empty, so no card is on it");
    else if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end())
        ReportLoadFailure("video card list", path, "not a text list of card names (it holds NUL bytes)");
    else if (bytes.back() != '\n')
        ReportLoadFailure("video card list", path, "cut short (the last line has no line end)");
    FILE* f = OpenFile(path, "rb");
    if (!f)
        return false;
    // A line longer than 4000 characters comes back from fgets in pieces, and each piece becomes
    // an entry of its own.
    char buffer[4001];
    while (std::fgets(buffer, sizeof(buffer), f)) {
        std::string line(buffer);
        const size_t first = line.find_first_not_of(" \t\r\n");
        // Blank lines are skipped, so an empty entry, which would be a substring of every
        // description, can never be stored.
        if (first == std::string::npos)
            continue;
        const size_t last = line.find_last_not_of(" \t\r\n");
        lines.push_back(line.substr(first, last - first + 1));
    }
    std::fclose(f);
    return true;
}

// Case-insensitive, and a list line matches when it appears anywhere inside the description, so
// the line "radeon" matches any description that contains it.
bool AnyLineMatches(const std::vector<std::string>& lines, const std::string& description)
{
    const std::string d = Lower(description);
    for (const std::string& line : lines)
        if (d.find(Lower(line)) != std::string::npos)
            return true;
    return false;
}

// Channel value of a read-back pixel: the mask's highest bit becomes bit 7.
uint32_t Channel(uint32_t pixel, uint32_t mask)
{
    // With an empty mask the channel reads as 0.
    if (!mask)
        return 0;
    // Finds the mask's highest set bit. For the 16-bit red mask 0xF800 it is 15, so v is shifted
    // right by 8 and 0xF800 becomes 0xF8. For the blue mask 0x1F it is 4, so v is shifted left by
    // 3 and 0x1F also becomes 0xF8.
    int high = 31;
    while (!(mask & (1u << high)))
        --high;
    const uint32_t v = pixel & mask;
    return (high >= 7 ? v >> (high - 7) : v << (7 - high)) & 0xFF;
}

} // namespace

// ---------------------------------------------------------------------------
// The test picture.

D3DTestImage::~D3DTestImage()
{
    delete[] mPixels;
}

void D3DTestImage::Resize(int width, int height)
{
    delete[] mPixels;
    mPixels = nullptr;
    mWidth = width;
    mHeight = height;
    // The new buffer is zero-filled. A zero or negative size leaves mPixels null, and the loops
    // that follow then run no iterations.
    if (width > 0 && height > 0)
        mPixels = new uint32_t[static_cast<size_t>(width) * height]();
}

// Only the top-left width x height corner is checked, clamped to the image. The return value says
// whether every pixel there equals pixel 0 exactly, while badCount counts the pixels too far from
// expected; the caller treats these as two separate outcomes.
bool D3DTestImage::CheckColor(uint32_t expected, int& badCount, int width, int height) const
{
    badCount = 0;
    width = std::min(width, mWidth);
    height = std::min(height, mHeight);
    bool uniform = true;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = mPixels[static_cast<size_t>(y) * mWidth + x];
            if (SquaredDistance(p, expected) > 768)
                ++badCount;
            if (p != mPixels[0])
                uniform = false;
        }
    return uniform;
}

int D3DTestImage::CountStripeErrors(int width, int height) const
{
    width = std::min(width, mWidth);
    height = std::min(height, mHeight);
    int errors = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Odd columns should be white and even columns black, as FillStripes draws them.
            const uint32_t stripe = (x & 1) ? 0xFFFFFF : 0x000000;
            if (SquaredDistance(mPixels[static_cast<size_t>(y) * mWidth + x], stripe) > 768)
                ++errors;
        }
    return errors;
}

void D3DTestImage::FillStripes()
{
    for (int y = 0; y < mHeight; ++y)
        for (int x = 0; x < mWidth; ++x)
            mPixels[static_cast<size_t>(y) * mWidth + x] = (x & 1) ? 0xFFFFFFFF : 0xFF000000;
}

void D3DTestImage::Fill(uint32_t color)
{
    std::fill(mPixels, mPixels + static_cast<size_t>(mWidth) * mHeight, color);
}

// ---------------------------------------------------------------------------
// The tester.

D3DTester::D3DTester() = default;

D3DTester::~D3DTester()
{
    Cleanup();
}

void D3DTester::DXError(int32_t result, const std::string& step)
{
    // A non-negative result passes silently; a negative one throws a TestException carrying the
    // step and the result's name, which the caller turns into mFailureReason.
    if (result >= 0)
        return;
    throw TestException("DXError - " + step + ": " + DirectXResultName(result));
}

void D3DTester::MakeDisplayGUID(const std::string& identity, uint8_t guid[16])
{
    // Two FNV-1a hashes with different offsets make the 16 bytes.
    uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
    // The identity is built from the name, vendor, renderer and version strings, so a change to
    // any of them gives a new GUID, and LoadVerdict then rejects the stored verdict.
    for (unsigned char c : identity) {
        a = (a ^ c) * 0x100000001b3ull;
        b = (b ^ c) * 0x100000001b3ull;
        b ^= b >> 29;
    }
    // Byte i of the GUID is byte i of a counted from the low end; bytes 8 to 15 come from b in the
    // same way.
    for (int i = 0; i < 8; ++i) {
        guid[i] = static_cast<uint8_t>(a >> (8 * i));
        guid[8 + i] = static_cast<uint8_t>(b >> (8 * i));
    }
}

std::string D3DTester::KeyPath() const
{
    // The settings store key under which LoadVerdict and SaveVerdict keep the verdict.
    return "SOFTWARE\\" + mProductKey + "\\Test3D";
}

void D3DTester::Cleanup()
{
    // The textures are destroyed through the device, so this must happen before the device is
    // reset.
    if (mDevice) {
        mDevice->DestroyTexture(mTexture1);
        mDevice->DestroyTexture(mTexture2);
        mDevice->DestroyTexture(mTestSurface);
    }
    mTexture1 = mTexture2 = mTestSurface = nullptr;
    mDevice.reset();
    mRegistryKey = nullptr;
}

bool D3DTester::sProbeOutOfProcess = false;
int D3DTester::sProbeTimeoutMs = 5000;

void D3DTester::RunTests()
{
    // The && chain stops at the first test that returns false, so mTestsRun tells how far the run
    // got.
    TestAlphaBlend() && TestAdditiveBlend() && TestAlphaAddBlend() && TestAlphaModulatedBlend() && TestClipping();
}

void D3DTester::RunTest(void* window)
{
    if (mPlayingDemo)
        return;
    // mReachedCacheCheck is set once the stored verdict has been consulted. If Prepare failed
    // before that point, mFresh instead reflects whether the store has no FailureReason value yet.
    mReachedCacheCheck = false;
    if (Prepare(window))
        RunTests();
    if (!mReachedCacheCheck) {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        mFresh = !(mRegistryKey && mRegistryKey->Read(KeyPath(), "FailureReason", type, data));
    }
    SaveVerdict();
    // The key stays usable for saving until here.
    Cleanup();
}

bool D3DTester::CheckVideoMemory(bool known, uint64_t videoMemory)
{
    if (!known) {
        mWarning = "GetAvailableVidMem failed: " + DirectXResultName(DDERR_UNSUPPORTED);
        return true;
    }
    // The desktop's own bytes are added to the reported free memory. For example, 1024 x 768 at 32
    // bits is 3 MiB, so a device reporting 29 MiB free is counted as 32 MiB before the comparison.
    const uint64_t desktop =
        static_cast<uint64_t>(mDesktopWidth) * mDesktopHeight * static_cast<uint64_t>(mDesktopBitsPerPixel / 8);
    const uint64_t megabytes = (videoMemory + desktop) >> 20;
    // Negative thresholds are treated as 0, which means they always pass.
    if (megabytes < static_cast<uint64_t>(std::max(mMinVidMemory, 0))) {
        mFailureReason = "Not enough video memory.";
        return false;
    }
    if (megabytes < static_cast<uint64_t>(std::max(mRecVidMemory, 0)))
        mWarning = "Low video memory.";
    return true;
}

bool D3DTester::PrepareDevice()
{
    // The 100x100 ARGB render target that every test draws into; mTestImage receives what is read
    // back from it.
    mTestSurface = mDevice->CreateTexture(GPUFORMAT_ARGB8888, 100, 100, true);
    if (!mTestSurface)
        DXError(DDERR_OUTOFMEMORY, "CreateSurface (Primary)");
    mTestImage.Resize(100, 100);

    const uint32_t formats = mDevice->Info().mFormats;
    // ARGB8888 is preferred. ARGB4444 is accepted with a warning, and a device offering neither
    // fails the whole test.
    if (formats & GPUFORMAT_ARGB8888) {
        mTextureFormat = GPUFORMAT_ARGB8888;
    } else {
        mWarning = "A8R8G8B8 texture format not supported.";
        if (!(formats & GPUFORMAT_ARGB4444)) {
            mFailureReason = "A4R4G4B4 and A8R8G8B8 texture formats not supported.";
            return false;
        }
        mTextureFormat = GPUFORMAT_ARGB4444;
    }
    mTexture1 = mDevice->CreateTexture(mTextureFormat, 64, 64, false);
    if (!mTexture1)
        DXError(DDERR_OUTOFMEMORY, "CreateSurface (TextureSurface1)");
    mTexture2 = mDevice->CreateTexture(mTextureFormat, 64, 64, false);
    if (!mTexture2)
        DXError(DDERR_OUTOFMEMORY, "CreateSurface (TextureSurfacd2)");
    return true;
}

namespace {

// The probe's answer: one "name=value" line each; values on one line.
std::string AnswerLine(const std::string& name, std::string value)
{
    // Line breaks inside a value become spaces, so each value stays on its single "name=value"
    // line.
    for (char& c : value)
        if (c == '\n' || c == '\r')
            c = ' ';
    return name + "=" + value + "\n";
}

// Only the start of each line is compared against "name=", so the first line whose key is exactly
// name wins. The value is everything after the "=" up to the line end.
bool AnswerValue(const std::string& answer, const std::string& name, std::string& value)
{
    const std::string key = name + "=";
    size_t at = 0;
    while (at < answer.size()) {
        size_t end = answer.find('\n', at);
        if (end == std::string::npos)
            end = answer.size();
        if (answer.compare(at, key.size(), key) == 0) {
            value = answer.substr(at + key.size(), end - at - key.size());
            return true;
        }
        at = end + 1;
    }
    return false;
}

} // namespace

int D3DTester::RunProbeChild()
{
    // The answer goes to stdout, where the parent process reads it; the exit code is 0 whatever
    // the answer says.
    const std::string out = ProbeAnswer();
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return 0;
}

std::string D3DTester::ProbeAnswer()
{
    // A fresh tester, so nothing from the calling object leaks into the answer.
    D3DTester t;
    std::string out;
    std::string error;
    t.mDevice = GpuRenderer::ForHiddenWindow(100, 100, error);
    if (!t.mDevice) {
        out += AnswerLine("device", "none");
        out += AnswerLine("error", error);
    } else {
        const GpuInfo& info = t.mDevice->Info();
        out += AnswerLine("device", "made");
        out += AnswerLine("name", info.mName);
        out += AnswerLine("vendor", info.mGLVendor);
        out += AnswerLine("renderer", info.mGLRenderer);
        out += AnswerLine("version", info.mGLVersion);
        uint64_t memory = 0;
        out += AnswerLine("videomemory", t.mDevice->QueryVideoMemory(memory) ? std::to_string(memory) : "none");
        // A driver that fails in the self-test, for testing the way back to 2D.
        if (const char* fault = std::getenv("KIVO_GPU_PROBE_FAULT")) {
            if (std::strcmp(fault, "crash") == 0) {
                // The default action, as a real driver fault would have
                // (not a handler a checking build may have put in place).
                std::signal(SIGSEGV, SIG_DFL);
                std::raise(SIGSEGV);
            }
            // A hanging driver: the process never answers, and only the parent's timeout ends the
            // wait.
            if (std::strcmp(fault, "hang") == 0)
                for (;;)
                    std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        // Failures raised by the device step or by the tests become the "failure" line instead of
        // ending the process.
        try {
            if (t.PrepareDevice())
                t.RunTests();
        } catch (const TestException& e) {
            t.mFailureReason = e.mText;
        }
        out += AnswerLine("failure", t.mFailureReason);
        out += AnswerLine("warning", t.mWarning);
        out += AnswerLine("tests", std::to_string(t.mTestsRun));
    }
    // The "end" line marks a complete answer. PrepareFromProbe looks for it with a leading
    // newline, which the preceding "device" line always supplies.
    out += "end\n";
    t.Cleanup();
    return out;
}

bool D3DTester::PrepareFromProbe()
{
    std::string answer, reason;
    bool answered = false;
    // If TakeGpuProbe has no answer ready, the probe is run now, waiting up to sProbeTimeoutMs.
    if (!TakeGpuProbe(answered, answer, reason))
        answered = RunGpuProbe(sProbeTimeoutMs, answer, reason);
    if (!answered) {
        // The device could not even be asked: no 3D, and the reason said.
        mFailureReason = reason;
        std::fprintf(stderr, "%s\n", reason.c_str());
        return false;
    }
    std::string device, ended;
    if (!AnswerValue(answer, "device", device) || answer.find("\nend\n") == std::string::npos) {
        mFailureReason = "GPU probe: an incomplete answer";
        std::fprintf(stderr, "%s\n", mFailureReason.c_str());
        return false;
    }
    // Reports the same failure text that the in-process path gives when MakeRenderer returns no
    // device.
    if (device != "made") {
        mFailureReason = "DXError - DirectDrawCreateEx: " + DirectXResultName(DDERR_GENERIC);
        return false;
    }
    std::string name, vendor, renderer, version, memory, failure, warning, tests;
    AnswerValue(answer, "name", name);
    AnswerValue(answer, "vendor", vendor);
    AnswerValue(answer, "renderer", renderer);
    AnswerValue(answer, "version", version);
    AnswerValue(answer, "videomemory", memory);
    AnswerValue(answer, "failure", failure);
    AnswerValue(answer, "warning", warning);
    AnswerValue(answer, "tests", tests);
    MakeDisplayGUID(name + "\n" + vendor + "\n" + renderer + "\n" + version, mDisplayGUID);
    mDescription = renderer.empty() ? name : renderer;
    const bool memoryKnown = !memory.empty() && memory != "none";
    // The answer always carries a "videomemory" line; "none" (or a missing line) takes the same
    // path as a driver without a memory report.
    if (!CheckVideoMemory(memoryKnown, memoryKnown ? std::strtoull(memory.c_str(), nullptr, 10) : 0))
        return false;

    mReachedCacheCheck = true;
    // A stored verdict that still applies is used as it is, and the probe's test results are
    // ignored.
    if (LoadVerdict()) {
        mFresh = false;
        return false;
    }
    mFresh = true;
    mSaveVerdict = true;
    if (!IsCardSupported(mDescription))
        mWarning = "Unsupported video card: " + mDescription;
    // What the device part and the tests said, in the order they would have
    // said it here: a later warning replaces an earlier one.
    mTestsRun = std::atoi(tests.c_str());
    if (!warning.empty())
        mWarning = warning;
    mFailureReason = failure;
    // Always false: the tests already ran in the probe process, and their outcome was copied
    // above, so RunTest must not run them again here.
    return false;
}

bool D3DTester::ProbeAnswerReady()
{
    // With no out-of-process probe, or with a renderer factory installed, nothing needs waiting
    // for. Otherwise the first call starts the probe and returns false, and later calls report
    // whether it has finished; the caller polls until this returns true.
    if (!sProbeOutOfProcess || D3DInterface::sRendererFactory)
        return true;
    if (!GpuProbeStarted()) {
        StartGpuProbe(sProbeTimeoutMs);
        return false;
    }
    return GpuProbeFinished();
}

bool D3DTester::Prepare(void* window)
{
    Cleanup();
    mTestsRun = 0;
    // An empty product key leaves the key null, which makes LoadVerdict return false and
    // SaveVerdict write nothing.
    mRegistryKey = mProductKey.empty() ? nullptr : mSettingsStore;
    // A renderer factory overrides the probe process, so a factory's device is always tested in
    // process.
    if (sProbeOutOfProcess && !D3DInterface::sRendererFactory)
        return PrepareFromProbe();
    try {
        std::string error;
        mDevice = mOwnWindow ? D3DInterface::MakeHiddenRenderer(100, 100, error)
                             : D3DInterface::MakeRenderer(window, 100, 100, error);
        if (!mDevice)
            DXError(DDERR_GENERIC, "DirectDrawCreateEx");

        // The device identifier.
        const GpuInfo& info = mDevice->Info();
        MakeDisplayGUID(info.mName + "\n" + info.mGLVendor + "\n" + info.mGLRenderer + "\n" + info.mGLVersion,
                        mDisplayGUID);
        mDescription = info.mGLRenderer.empty() ? info.mName : info.mGLRenderer;

        uint64_t videoMemory = 0;
        const bool memoryKnown = mDevice->QueryVideoMemory(videoMemory);
        if (!CheckVideoMemory(memoryKnown, videoMemory))
            return false;

        mReachedCacheCheck = true;
        if (LoadVerdict()) {
            mFresh = false;
            return false;
        }
        mFresh = true;
        mSaveVerdict = true;

        if (!IsCardSupported(mDescription))
            mWarning = "Unsupported video card: " + mDescription;
        // Only reached when no stored verdict applied; the tests themselves are run by RunTest
        // after this returns true.
        return PrepareDevice();
    } catch (const TestException& e) {
        mFailureReason = e.mText;
        return false;
    }
}

bool D3DTester::LoadVerdict()
{
    if (!mRegistryKey)
        return false;
    const std::string key = KeyPath();
    uint32_t type = 0;
    std::vector<uint8_t> data;
    // A number must be stored as REG_DWORD and be exactly 4 bytes long. The bytes are copied in
    // host order, the same order SaveVerdict writes them.
    auto readNumber = [&](const char* name, int& value) {
        if (!mRegistryKey->Read(key, name, type, data) || type != REG_DWORD || data.size() != 4)
            return false;
        uint32_t v = 0;
        std::memcpy(&v, data.data(), 4);
        value = static_cast<int>(v);
        return true;
    };
    auto readText = [&](const char* name, std::string& text) {
        // Text values longer than 4096 bytes are rejected, which makes the whole stored verdict
        // unusable.
        if (!mRegistryKey->Read(key, name, type, data) || type != REG_SZ || data.size() > 4096)
            return false;
        text.assign(data.begin(), data.end());
        // A stored terminator is not part of the text.
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        return true;
    };
    int version = 0, minMemory = 0, recMemory = 0;
    // The stored verdict applies only if it was written with version 2 and the same memory
    // thresholds as now, since different thresholds could give a different verdict.
    if (!readNumber("Version", version) || version != 2 || !readNumber("MinVidMemory", minMemory) ||
        minMemory != mMinVidMemory || !readNumber("RecVidMemory", recMemory) || recMemory != mRecVidMemory)
        return false;
    // Any stored type is accepted for the GUID, as long as it is 16 bytes and identical to the
    // GUID of this device.
    if (!mRegistryKey->Read(key, "DisplayGUID", type, data) || data.size() != 16 ||
        std::memcmp(data.data(), mDisplayGUID, 16) != 0)
        return false;
    std::string failure, warning;
    if (!readText("FailureReason", failure) || !readText("Warning", warning))
        return false;
    mFailureReason = failure;
    mWarning = warning;
    return true;
}

void D3DTester::SaveVerdict()
{
    if (!mRegistryKey)
        return;
    const std::string key = KeyPath();
    auto writeNumber = [&](const char* name, int value) {
        const uint32_t v = static_cast<uint32_t>(value);
        uint8_t bytes[4];
        std::memcpy(bytes, &v, 4);
        mRegistryKey->Write(key, name, REG_DWORD, bytes, 4);
    };
    auto writeText = [&](const char* name, const std::string& text) {
        // The text is written without a terminating NUL; LoadVerdict strips trailing NULs, so text
        // stored with or without one reads back the same.
        mRegistryKey->Write(key, name, REG_SZ, reinterpret_cast<const uint8_t*>(text.data()),
                            static_cast<uint32_t>(text.size()));
    };
    writeNumber("Version", 2);
    writeNumber("MinVidMemory", mMinVidMemory);
    writeNumber("RecVidMemory", mRecVidMemory);
    mRegistryKey->Write(key, "DisplayGUID", REG_BINARY, mDisplayGUID, 16);
    writeText("FailureReason", mFailureReason);
    writeText("Warning", mWarning);
}

bool D3DTester::IsCardSupported(const std::string& description)
{
    std::vector<std::string> lines;
    // vhwb.dat is a block list, where any matching line makes the card unsupported. It is
    // consulted only when it opens; otherwise vhw.dat serves as an allow list. With neither file
    // present, a few built-in names decide.
    if (ReadCardList(mCardListFolder + "vhwb.dat", lines))
        return !AnyLineMatches(lines, description);
    if (ReadCardList(mCardListFolder + "vhw.dat", lines))
        return AnyLineMatches(lines, description);
    const std::string d = Lower(description);
    return d.find("nvidia") != std::string::npos || d.find("radeon") != std::string::npos ||
           d.find("ati ") != std::string::npos;
}

// ---------------------------------------------------------------------------
// The five tests.

void D3DTester::BeginFrame()
{
    ++mTestsRun;
    // The test image stays as the render target, and each test starts by clearing it to opaque
    // black.
    if (!mDevice->SetTarget(mTestSurface))
        DXError(DDERR_GENERIC, "");
    if (!mDevice->Clear(0xFF000000))
        DXError(DDERR_GENERIC, "Clear");
    // Resizing reallocates the buffer, so every test starts from a zeroed 64x64 source picture.
    mSourceImage.Resize(64, 64);
}

void D3DTester::SetState(int srcBlend, int destBlend)
{
    mSrcBlend = srcBlend;
    mDestBlend = destBlend;
}

void D3DTester::DrawTestImage(void* texture, int x, int y, uint32_t vertexColor)
{
    // Upload: the picture as it is, or the top 4 bits of each channel.
    std::vector<uint8_t> texels;
    int pitch;
    if (mTextureFormat == GPUFORMAT_ARGB8888) {
        pitch = 64 * 4;
        texels.assign(reinterpret_cast<const uint8_t*>(mSourceImage.mPixels),
                      reinterpret_cast<const uint8_t*>(mSourceImage.mPixels + 64 * 64));
    } else {
        pitch = 64 * 2;
        texels.resize(64 * 64 * 2);
        uint16_t* d = reinterpret_cast<uint16_t*>(texels.data());
        for (int i = 0; i < 64 * 64; ++i) {
            const uint32_t p = mSourceImage.mPixels[i];
            // Keeps the top 4 bits of each channel. For example, 0x80FF0000 becomes 0x8F00 (alpha
            // 8, red F, green 0, blue 0).
            d[i] = static_cast<uint16_t>(((p >> 16) & 0xF000) | ((p >> 12) & 0x0F00) | ((p >> 8) & 0x00F0) |
                                         ((p >> 4) & 0x000F));
        }
    }
    if (!mDevice->UpdateTexture(texture, texels.data(), pitch))
        DXError(DDERR_GENERIC, "Lock Texture");

    GpuBlend blend = GPUBLEND_ALPHA;
    // ONE/ONE selects additive blending, any other ONE destination selects alpha-add, and
    // everything else is normal alpha blending.
    if (mSrcBlend == BLEND_ONE && mDestBlend == BLEND_ONE)
        blend = GPUBLEND_ONE_ONE;
    else if (mDestBlend == BLEND_ONE)
        blend = GPUBLEND_ADD;
    // The 64x64 quad is shifted half a pixel up and left of (x, y), with texture coordinates
    // running from 0 to 1 across it.
    const float l = x - 0.5f, t = y - 0.5f, r = l + 64, b = t + 64;
    GpuVertex v[4] = {{l, t, vertexColor, 0, 0}, {r, t, vertexColor, 1, 0}, {l, b, vertexColor, 0, 1},
                      {r, b, vertexColor, 1, 1}};
    // Two triangles: top-left, top-right, bottom-right, then top-left, bottom-right, bottom-left.
    static const int strip[6] = {0, 1, 3, 0, 3, 2};
    if (!mDevice->DrawTriangles(texture, v, 4, strip, 6, blend, false))
        DXError(DDERR_GENERIC, "DrawPrimitive");
}

void D3DTester::CopyPrimary()
{
    GpuReadback back;
    if (!mDevice->ReadPixels(0, 0, mTestImage.mWidth, mTestImage.mHeight, back))
        DXError(DDERR_SURFACELOST, "CopyPrimary Lock");
    // Only 16- and 32-bit read-backs can be converted; any other depth ends the test with a
    // failure.
    if (back.mBitsPerPixel == 24)
        throw TestException("Can't test 24-bit mode.");
    if (back.mBitsPerPixel != 32 && back.mBitsPerPixel != 16)
        throw TestException("Invalid Color Depth");
    for (int y = 0; y < mTestImage.mHeight; ++y)
        for (int x = 0; x < mTestImage.mWidth; ++x) {
            const uint8_t* row = back.mBytes.data() + static_cast<size_t>(y) * back.mPitch;
            uint32_t p;
            if (back.mBitsPerPixel == 32) {
                std::memcpy(&p, row + x * 4, 4);
            } else {
                uint16_t h;
                std::memcpy(&h, row + x * 2, 2);
                p = h;
            }
            // Each pixel is rebuilt as opaque 0xFFRRGGBB using the read-back's channel masks, so
            // 16-bit screens are compared on the same scale as 32-bit ones.
            mTestImage.mPixels[static_cast<size_t>(y) * mTestImage.mWidth + x] =
                0xFF000000 | (Channel(p, back.mRedMask) << 16) | (Channel(p, back.mGreenMask) << 8) |
                Channel(p, back.mBlueMask);
        }
}

bool D3DTester::RunBlendTest(int srcBlend, int destBlend, uint32_t first, uint32_t second,
                             uint32_t secondVertexColor, uint32_t expected, const char* failure, const char* warning)
{
    try {
        BeginFrame();
        SetState(srcBlend, destBlend);
        mSourceImage.Fill(first);
        // The first picture is drawn fully opaque and unmodulated; the second is then blended over
        // it.
        DrawTestImage(mTexture1, 0, 0, 0xFFFFFFFF);
        mSourceImage.Fill(second);
        DrawTestImage(mTexture2, 0, 0, secondVertexColor);
        CopyPrimary();
    } catch (const TestException& e) {
        mFailureReason = e.mText;
        return false;
    }
    int bad = 0;
    // Only the top-left 10x10 pixels are compared. A colour outside the tolerance fails the test,
    // while a non-uniform result only leaves a warning.
    const bool uniform = mTestImage.CheckColor(expected, bad, 10, 10);
    if (bad != 0) {
        mFailureReason = failure;
        return false;
    }
    if (!uniform)
        mWarning = warning;
    return true;
}

bool D3DTester::TestAlphaBlend()
{
    // A 50% red over opaque blue gives about half of each colour, 0x7F007F.
    return RunBlendTest(BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0xFF0000FF, 0x80FF0000, 0xFFFFFFFF, 0x7F007F,
                        "Alpha blend Not Supported", "Alpha blend test not uniform.");
}

bool D3DTester::TestAdditiveBlend()
{
    // 0x40 grey plus 0x40 grey gives 0x80 grey.
    return RunBlendTest(BLEND_ONE, BLEND_ONE, 0xFF404040, 0xFF404040, 0xFFFFFFFF, 0x808080,
                        "Additive blend not supported.", "Additive blend test not uniform.");
}

bool D3DTester::TestAlphaAddBlend()
{
    // 0x80 grey at half alpha adds about 0x40 to the 0x40 grey underneath, giving 0x80.
    return RunBlendTest(BLEND_SRCALPHA, BLEND_ONE, 0xFF404040, 0x80808080, 0xFFFFFFFF, 0x808080,
                        "AlphaAdd blend not supported.", "AlphaAdd blend test not uniform.");
}

bool D3DTester::TestAlphaModulatedBlend()
{
    // Expects the same result as the alpha blend test, but here the half alpha comes from the
    // vertex colour while the texture is opaque.
    return RunBlendTest(BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0xFF0000FF, 0xFFFF0000, 0x80FFFFFF, 0x7F007F,
                        "AlphaModulated blend not supported.", "AlphaModulated blend test not uniform.");
}

bool D3DTester::TestClipping()
{
    try {
        BeginFrame();
        SetState(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
        mSourceImage.FillStripes();
        // Drawn at (-2, -2), so the quad's left and top edges must be clipped by the target. The
        // two-column shift keeps the stripe parity, so odd screen columns should still be white.
        DrawTestImage(mTexture1, -2, -2, 0xFFFFFFFF);
        CopyPrimary();
    } catch (const TestException& e) {
        mFailureReason = e.mText;
        return false;
    }
    // The quad covers screen pixels 0 to 61, so only a 62x62 region is checked. A mismatch there
    // only gives a warning.
    if (mTestImage.CountStripeErrors(62, 62) != 0)
        mWarning = "Clip problem detected.";
    return true;
}

} // namespace Kivo
