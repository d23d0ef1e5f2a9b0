/*
 * Checks how often and how safely SettingsStore replaces its file: once per save, once at the end
 * of a batch while other writers' values are kept, and whole even after a kill in the middle of a
 * batch. Each test points XDG_CONFIG_HOME at a fresh folder, so the app and the direct stores both
 * use mRoot/Test/Product/registry.reg. ReplaceCounter measures saves through FaultInjection's
 * count of renames to registry.reg.
 */
#include "platform/SettingsStore.h"

#include "app/AppTestSupport.h"
#include "support/FaultInjection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Kivo;
namespace fs = std::filesystem;

// Counting starts when the object is made.
class ReplaceCounter {
public:
    ReplaceCounter() { FaultInjection::CountRenamesTo("registry.reg"); }
    // Replacements since the last call.
    int Take()
    {
        int n = FaultInjection::RenameCount();
        FaultInjection::CountRenamesTo("registry.reg");
        return n;
    }
};

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mRoot = fs::temp_directory_path() /
                ("kivo_settings_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mRoot);
        fs::create_directories(mRoot / "Test" / "Product");
        // The old value is kept so TearDown can restore it, or unset the variable if there was
        // none, and later tests see their usual paths.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        mHadConfig = old != nullptr;
        if (old)
            mOldConfig = old;
        setenv("XDG_CONFIG_HOME", mRoot.c_str(), 1);
        mFile = mRoot / "Test" / "Product" / "registry.reg";
    }
    void TearDown() override
    {
        if (mHadConfig)
            setenv("XDG_CONFIG_HOME", mOldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(mRoot);
    }
    static bool WriteInt(SettingsStore& store, const std::string& name, uint32_t v)
    {
        // Little-endian: 680 (0x2A8) becomes {0xA8, 0x02, 0x00, 0x00}.
        uint8_t data[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return store.Write("SOFTWARE\\Test\\Product", name, REG_DWORD, data, 4);
    }
    static bool ReadInt(SettingsStore& store, const std::string& name, uint32_t& v)
    {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        // Only a four-byte DWORD counts, and any other type or size reads as absent.
        if (!store.Read("SOFTWARE\\Test\\Product", name, type, data) || type != REG_DWORD || data.size() != 4)
            return false;
        // data[3] is widened first, because shifting a promoted int left by 24 overflows for bytes
        // of 0x80 and above.
        v = data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24;
        return true;
    }

    fs::path mRoot;
    fs::path mFile;
    std::string mOldConfig;
    bool mHadConfig = false;
};

} // namespace

TEST_F(SettingsStoreTest, SavingTheSettingsReplacesTheFileOnce)
{
    ReplaceCounter counter;
    KivoTest::TestApp app;
    // Under the XDG_CONFIG_HOME set in SetUp, this key resolves to mFile.
    app.mRegistryKey = "Test\\Product";
    app.LoadSettings(); // marks the run in progress: one write
    EXPECT_EQ(counter.Take(), 1);
    app.mMusicVolume = 0.3;
    app.mPreferredX = 77;
    // Every changed setting must go out in a single replacement.
    app.SaveSettings();
    EXPECT_EQ(counter.Take(), 1);
    // Everything arrived.
    KivoTest::TestApp next;
    next.mRegistryKey = "Test\\Product";
    next.LoadSettings();
    EXPECT_DOUBLE_EQ(next.mMusicVolume, 0.3);
    EXPECT_EQ(next.mPreferredX, 77);
    EXPECT_TRUE(next.mLastRunClean);
}


TEST_F(SettingsStoreTest, BatchReachesTheFileAtItsEndWithOtherWritersValuesKept)
{
    SettingsStore store(mFile.string());
    SettingsStore other(mFile.string()); // another process's view of the same file
    ASSERT_TRUE(WriteInt(store, "A", 1));
    ASSERT_TRUE(WriteInt(store, "Gone", 9));
    // Counting starts after the two setup writes, so only replacements made while the batch is
    // open are seen.
    ReplaceCounter counter;
    uint32_t v = 0;
    {
        SettingsStore::Batch batch(&store);
        EXPECT_TRUE(WriteInt(store, "A", 2));
        EXPECT_TRUE(WriteInt(store, "B", 3));
        {
            SettingsStore::Batch inner(&store); // nested: still one replace
            EXPECT_TRUE(store.Erase("SOFTWARE\\Test\\Product", "Gone"));
            // Erase reports false for a name that was never stored.
            EXPECT_FALSE(store.Erase("SOFTWARE\\Test\\Product", "NeverThere"));
        }
        // Neither the inner batch's end nor the outer batch's writes have replaced the file.
        EXPECT_EQ(counter.Take(), 0);
        // The batch sees its own changes; the file does not have them yet.
        ASSERT_TRUE(ReadInt(store, "A", v));
        EXPECT_EQ(v, 2u);
        EXPECT_FALSE(ReadInt(store, "Gone", v));
        ASSERT_TRUE(ReadInt(other, "A", v));
        EXPECT_EQ(v, 1u);
        EXPECT_FALSE(ReadInt(other, "B", v));
        // Meanwhile another writer adds a value of its own.
        ASSERT_TRUE(WriteInt(other, "C", 4));
        EXPECT_EQ(counter.Take(), 1);
    }
    // Ending the outer batch replaces the file once. The checks below, read through other, must
    // find the batch's A, B and erase together with C.
    EXPECT_EQ(counter.Take(), 1);
    struct Expect {
        const char* name;
        bool present;
        uint32_t value;
    };
    for (const Expect& e : {Expect{"A", true, 2}, Expect{"B", true, 3}, Expect{"C", true, 4},
                            Expect{"Gone", false, 0}}) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(ReadInt(other, e.name, v), e.present);
        if (e.present) {
            EXPECT_EQ(v, e.value);
        }
    }
    // An empty batch writes nothing.
    {
        SettingsStore::Batch batch(&store);
    }
    EXPECT_EQ(counter.Take(), 0);
}

TEST_F(SettingsStoreTest, KillDuringBatchesLeavesOneWholeGeneration)
{
    // A child writes generation after generation of twenty values, each
    // generation in one batch; it is killed at whatever point it has reached.
    // The file must then hold one whole generation.
    const int kValues = 20;
    // The pipe lets the child report once three whole generations are saved.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        // This loop never exits: the child ends only by the parent's SIGKILL, or by _exit if the
        // pipe write fails.
        SettingsStore store(mFile.string());
        for (uint32_t generation = 1;; ++generation) {
            store.BeginBatch();
            for (int i = 0; i < kValues; ++i)
                WriteInt(store, "V" + std::to_string(i), generation);
            store.EndBatch();
            // Only generation 3 reports, after its EndBatch, and later generations keep running,
            // so the kill can land anywhere in a batch.
            if (generation == 3) {
                char c = 1;
                if (write(ready[1], &c, 1) != 1)
                    _exit(1);
            }
        }
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1); // three generations are in
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // This confirms the child died by the kill and not by _exit.
    ASSERT_TRUE(WIFSIGNALED(status));

    SettingsStore store(mFile.string());
    uint32_t first = 0;
    ASSERT_TRUE(ReadInt(store, "V0", first));
    // The value is at least 3, since that batch ended before the report.
    EXPECT_GE(first, 3u);
    for (int i = 1; i < kValues; ++i) {
        uint32_t v = 0;
        ASSERT_TRUE(ReadInt(store, "V" + std::to_string(i), v)) << i;
        // A mix of generations would mean a batch reached the file only in part.
        EXPECT_EQ(v, first) << i;
    }
}
