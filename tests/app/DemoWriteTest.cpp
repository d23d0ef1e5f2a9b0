// Writing a demo replaces the previous one whole or not at all.
#include "app/DemoTestSupport.h"

#include "support/ChildRun.h"
#include "support/FaultInjection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Kivo;
using namespace KivoTest;

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a path that cannot be opened yields an empty string.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A recording of `updates` updates, written to `path`.
void Record(const std::string& path, uint32_t seed, int updates)
{
    TestApp app;
    app.mProductVersion = "1.0";
    app.mDemoFileName = path;
    app.mRecording = true;
    app.mRandomSeed = seed;
    app.mUpdateCount = updates;
    // Each update stores one byte, (i * 37 + seed) & 0xFF, so the recordings differ with the seed
    // and count; for example seed 11 at i = 1 gives 48.
    for (int i = 0; i < updates; ++i)
        app.mDemoBuffer.PutBits(static_cast<uint32_t>(i * 37 + seed) & 0xFF, 8);
    // WriteDemo runs while mRecording is still true, and the flag is cleared only after it
    // returns.
    app.WriteDemo();
    app.mRecording = false;
}

class DemoWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name carries the process id, so separate test processes do not share or
        // delete each other's files.
        mDir = fs::temp_directory_path() / ("kivo_demo_write_" + std::to_string(getpid()));
        fs::remove_all(mDir);
        fs::create_directories(mDir);
        mPath = (mDir / "run.dmo").string();
        // What the old and the new recording look like when written whole.
        Record((mDir / "old.ref").string(), 11, 300);
        Record((mDir / "new.ref").string(), 22, 4000);
        mOld = Contents((mDir / "old.ref").string());
        mNew = Contents((mDir / "new.ref").string());
        ASSERT_FALSE(mOld.empty());
        // The two recordings must differ, or the check below could not tell which one survived.
        ASSERT_NE(mOld, mNew);
    }
    void TearDown() override { fs::remove_all(mDir); }

    fs::path mDir;
    std::string mPath, mOld, mNew;
};

// The recording process is ended at chosen moments of writing over a
// previous demo, as SIGTERM or a crash at that moment would end it.
TEST_F(DemoWrite, AKillWhileWritingLeavesThePreviousDemoOrTheNewOne)
{
    struct KillPoint {
        const char* what;
        void (*arm)(const char* part);
    };
    // The last entry arms nothing and serves as the control case in which the write must finish.
    const KillPoint points[] = {
        {"just after the file is truncated", [](const char* part) { FaultInjection::DieAfterTruncate(part, 1); }},
        {"at the first write", [](const char* part) { FaultInjection::DieAtWrite(part, 1); }},
        {"just before the rename", [](const char* part) { FaultInjection::DieAtRename(part, 1); }},
        {"never", [](const char*) {}},
    };
    for (const KillPoint& p : points) {
        SCOPED_TRACE(p.what);
        // Each case starts again from the old recording in place.
        std::ofstream(mPath, std::ios::binary | std::ios::trunc) << mOld;
        const std::string path = mPath;
        // The fault is armed and the recording made inside the lambda given to RunInChild; this
        // process then inspects what was left on disk.
        auto run = RunInChild([&] {
            p.arm("run.dmo");
            Record(path, 22, 4000);
            return 0;
        });
        ASSERT_TRUE(run.exited);
        const std::string left = Contents(mPath);
        EXPECT_TRUE(left == mOld || left == mNew) << "a demo of " << left.size() << " bytes was left";
        // An exit code of 0 means the write ran to its end, so only the new recording is
        // acceptable then.
        if (run.code == 0)
            EXPECT_EQ(left, mNew);
    }
}

TEST_F(DemoWrite, AFullDiskKeepsThePreviousDemoAndSaysWhy)
{
    std::ofstream(mPath, std::ios::binary | std::ios::trunc) << mOld;
    const std::string path = mPath;
    auto run = RunInChild([&] {
        // With writes to run.dmo limited to 100, a 4000-update recording cannot be written in
        // full.
        FaultInjection::LimitWrites("run.dmo", 100);
        Record(path, 22, 4000);
        return 0;
    });
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(Contents(mPath), mOld);
    EXPECT_EQ(CountLinesWith(run.err, "Demo file could not be written: " + mPath + ": " + std::strerror(ENOSPC)), 1)
        << run.err;
    // Nothing half-written is left beside it.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(mDir))
        files += entry.path().filename().string().rfind("run.dmo", 0) == 0;
    EXPECT_EQ(files, 1);
}

} // namespace
