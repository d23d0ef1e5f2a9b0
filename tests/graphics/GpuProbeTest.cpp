// The hardware test asks a child process about the GPU: the answer, a child
// that crashes, hangs, says nothing or cannot start, and the verdict saved.
#include "graphics/D3DTester.h"
#include "platform/GpuProbe.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace Kivo;

namespace {

std::string Self()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    path[n > 0 ? n : 0] = 0;
    return path;
}

// The child: this test program started again with KIVO_GPU_PROBE_CHILD set,
// answering as the game's probe does. Run on its own it checks the answer
// made in process (on SDL's software renderer here).
TEST(GpuProbe, ChildAnswers)
{
    if (std::getenv("KIVO_GPU_PROBE_CHILD"))
        _exit(D3DTester::RunProbeChild());
    const std::string answer = D3DTester::ProbeAnswer();
    EXPECT_NE(answer.find("device=made\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\nname=software\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\nvideomemory=none\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\nfailure=\nwarning=\ntests=5\nend\n"), std::string::npos) << answer;
}

class ProbeTest : public ::testing::Test {
protected:
    // A key of each test's own: ctest runs these tests side by side, and they
    // share the settings folder.
    ProbeTest()
        : key(std::string("KivoTest\\Probe") + ::testing::UnitTest::GetInstance()->current_test_info()->name()),
          store(SettingsStore::FileForKey(key))
    {
        store.Erase("SOFTWARE\\" + key + "\\Test3D", "Version");
        D3DTester::sProbeOutOfProcess = true;
        setenv("KIVO_GPU_PROBE_CHILD", "1", 1);
        SetGpuProbeCommand(Self(), "--gtest_filter=GpuProbe.ChildAnswers");
    }
    ~ProbeTest() override
    {
        D3DTester::sProbeOutOfProcess = false;
        D3DTester::sProbeTimeoutMs = 5000;
        unsetenv("KIVO_GPU_PROBE_CHILD");
        unsetenv("KIVO_GPU_PROBE_FAULT");
        SetGpuProbeCommand("", "");
    }
    std::string Stored(const char* name)
    {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        if (!store.Read("SOFTWARE\\" + key + "\\Test3D", name, type, data))
            return "<missing>";
        return std::string(data.begin(), data.end());
    }
    std::string key;
    SettingsStore store;
};

TEST_F(ProbeTest, TheChildsAnswerMakesTheVerdict)
{
    D3DTester t;
    t.mSettingsStore = &store;
    t.mProductKey = key;
    t.RunTest(nullptr);
    EXPECT_EQ(t.mFailureReason, "");
    EXPECT_EQ(t.mTestsRun, 5);
    EXPECT_EQ(t.mDescription, "software");
    EXPECT_TRUE(t.mFresh);
    uint8_t guid[16];
    D3DTester::MakeDisplayGUID("software\n\n\n", guid);
    EXPECT_EQ(std::memcmp(guid, t.mDisplayGUID, 16), 0);
    // No memory report: the warning of the memory query, then the card's.
    EXPECT_EQ(t.mWarning, "Unsupported video card: software");
    EXPECT_EQ(Stored("Warning"), "Unsupported video card: software");

    // A second run takes the verdict from the cache (the child still tells
    // which adapter this is).
    D3DTester again;
    again.mSettingsStore = &store;
    again.mProductKey = key;
    again.RunTest(nullptr);
    EXPECT_FALSE(again.mFresh);
    EXPECT_EQ(again.mWarning, "Unsupported video card: software");
}

TEST_F(ProbeTest, AChildThatFailsGivesAFailureVerdictWithTheReason)
{
    struct Case {
        const char* name;
        const char* fault;       // KIVO_GPU_PROBE_FAULT
        const char* program;     // null: the test program
        int timeoutMs;
        const char* failure;
    };
    const Case cases[] = {
        {"a driver that crashes", "crash", nullptr, 20000, "GPU probe: ended by signal 11 (Segmentation fault)"},
        {"a driver that hangs", "hang", nullptr, 1500, "GPU probe: no answer within 1500 ms"},
        {"a child that says nothing", nullptr, "/bin/true", 20000, "GPU probe: an incomplete answer"},
        {"a program that cannot start", nullptr, "/nonexistent/kivo-probe", 20000,
         "GPU probe: /nonexistent/kivo-probe ended with code 127"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault)
            setenv("KIVO_GPU_PROBE_FAULT", c.fault, 1);
        else
            unsetenv("KIVO_GPU_PROBE_FAULT");
        if (c.program)
            SetGpuProbeCommand(c.program, "--gtest_filter=GpuProbe.ChildAnswers");
        else
            SetGpuProbeCommand(Self(), "--gtest_filter=GpuProbe.ChildAnswers");
        D3DTester::sProbeTimeoutMs = c.timeoutMs;
        D3DTester t;
        t.mSettingsStore = &store;
        t.mProductKey = key;
        t.RunTest(nullptr);
        EXPECT_EQ(t.mFailureReason, c.failure);
        EXPECT_EQ(t.mTestsRun, 0);
        // Saved, so that the game starting in 2D can say why.
        EXPECT_EQ(Stored("FailureReason"), c.failure);
    }
}

// Started in the background, the probe's answer is taken once it is in.
TEST_F(ProbeTest, TheBackgroundProbeIsTakenWhenReady)
{
    EXPECT_FALSE(D3DTester::ProbeAnswerReady()); // starts it
    EXPECT_TRUE(GpuProbeStarted());
    while (!D3DTester::ProbeAnswerReady())
        usleep(10000);
    D3DTester t;
    t.mSettingsStore = &store;
    t.mProductKey = key;
    t.RunTest(nullptr);
    EXPECT_EQ(t.mTestsRun, 5);
    EXPECT_FALSE(GpuProbeStarted()); // taken
}

} // namespace
