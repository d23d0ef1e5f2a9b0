// Settings files that are hostile, huge or cannot be written.
#include "platform/SettingsStore.h"

#include "support/ChildRun.h"
#include "support/FaultInjection.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Kivo;
namespace fs = std::filesystem;

// Drives SettingsStore through entries it must not read, files at its size cap, writes that cannot
// be done, and a missing home folder, all under kKey. Each test gets a fresh folder in the temp
// directory, and the store's file is Product/registry.reg inside it. Steps that could hang or
// change process state run in a child through KivoTest::RunInChild. The parent then checks the
// child's exit flag, its code and its captured stderr. Stderr lines are counted, not just
// searched, so each message must appear exactly once.
const char kKey[] = "SOFTWARE\\Test\\Product";

class SettingsStoreFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pid and the test name keep separate processes and separate tests from sharing or
        // deleting each other's folder.
        mRoot = fs::temp_directory_path() /
                ("kivo_settings_faults_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mRoot);
        fs::create_directories(mRoot / "Product");
        mFile = (mRoot / "Product" / "registry.reg").string();
    }
    void TearDown() override { fs::remove_all(mRoot); }

    static bool WriteText(SettingsStore& store, const std::string& name, const std::string& text)
    {
        // Only text.size() bytes are passed, so no terminating zero is stored with the text.
        return store.Write(kKey, name, REG_SZ, reinterpret_cast<const uint8_t*>(text.data()),
                           static_cast<uint32_t>(text.size()));
    }
    static std::string ReadText(SettingsStore& store, const std::string& name)
    {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        // A failed read and a value of another type both become the marker "(missing)", which the
        // tests compare against.
        if (!store.Read(kKey, name, type, data) || type != REG_SZ)
            return "(missing)";
        return std::string(data.begin(), data.end());
    }
    static std::string Contents(const std::string& path)
    {
        // Reads the whole file as raw bytes, and a missing file gives an empty string.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path mRoot;
    std::string mFile;
};

// Whatever stands at the settings path, the store answers at once (the
// alarm only ends a child that would otherwise hang for ever), moves it aside
// under a new name without reading it, starts empty, says so once, and
// saves again.
TEST_F(SettingsStoreFaults, HostileFilesAreSetAsideWithoutBeingRead)
{
    // Each case builds one hostile entry at the settings path and names the phrase stderr must use
    // for it.
    struct Case {
        const char* what;
        const char* said;
        std::function<void(const std::string&)> make;
        mode_t type; // what the set-aside file must still be
    };
    const Case cases[] = {
        {"FIFO", "a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, S_IFIFO},
        {"link to /dev/zero", "a device",
         [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }, S_IFCHR},
        {"300 MB sparse file", "larger than 16 MB",
         [](const std::string& p) {
             int fd = open(p.c_str(), O_WRONLY | O_CREAT, 0600);
             ASSERT_GE(fd, 0);
             // Truncating up to 300 << 20 (314,572,800) bytes makes the file report that size
             // without any data being written.
             ASSERT_EQ(ftruncate(fd, 300LL << 20), 0);
             close(fd);
         },
         S_IFREG},
        {"one byte over the cap", "larger than 16 MB",
         [](const std::string& p) {
             // Each line is 5 + 100 + 2 = 107 bytes, a well-formed string value.
             std::string line = "\"V\"=\"" + std::string(100, 'x') + "\"\n";
             std::ofstream out(p, std::ios::binary);
             out << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Product]\n";
             // 80 only estimates the header length, so it decides how many lines fit but not the
             // final size.
             size_t size = 80;
             while (size + line.size() <= SettingsStore::kMaxFileSize) {
                 out << line;
                 size += line.size();
             }
             // Newlines pad from the real stream position to exactly kMaxFileSize + 1 bytes, so
             // the file is too large by one byte alone.
             out << std::string(SettingsStore::kMaxFileSize + 1 - static_cast<size_t>(out.tellp()), '\n');
         },
         S_IFREG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptying the folder for each case keeps an earlier case's set-aside file from taking the
        // name expected below.
        fs::remove_all(mRoot / "Product");
        fs::create_directories(mRoot / "Product");
        c.make(mFile);
        const std::string file = mFile;
        auto run = KivoTest::RunInChild([&] {
            alarm(60); // a store that hangs never reaches the checks
            SettingsStore store(file);
            // Names A and B appear in none of the hostile files. Exit codes 2, 3 and 4 tell the
            // parent which step failed: a value was found, the save failed, or a fresh store did
            // not see the save.
            if (ReadText(store, "A") != "(missing)" || ReadText(store, "B") != "(missing)")
                return 2;
            if (!WriteText(store, "A", "saved"))
                return 3;
            // A second store on the same path checks that the save reached the file and not only
            // the first store's memory.
            SettingsStore again(file);
            return ReadText(again, "A") == "saved" ? 0 : 4;
        });
        // A child ended by the alarm's SIGALRM, whose default action ends the process, fails here
        // instead of blocking the suite.
        ASSERT_TRUE(run.exited) << "the store hung or crashed";
        EXPECT_EQ(run.code, 0) << run.err;
        const std::string aside = file + ".set-aside-1";
        EXPECT_EQ(KivoTest::CountLinesWith(run.err, file + " is " + c.said), 1) << run.err;
        EXPECT_EQ(KivoTest::CountLinesWith(run.err, "set aside as " + aside), 1) << run.err;
        EXPECT_EQ(KivoTest::CountLinesWith(run.err, "default settings"), 1) << run.err;
        struct stat st;
        // stat follows links, so in the /dev/zero case the moved entry is still the link and
        // resolves to a character device. This shows the entry was renamed, not read.
        ASSERT_EQ(stat(aside.c_str(), &st), 0) << "the file was not kept under the new name";
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        // lstat does not follow links, so the path itself must now be the regular file the store
        // saved.
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
    }
}

// A file that fills most of the cap parses once; reading values then looks
// each one up directly. The work is counted in lines looked at, so the check
// holds on a slow machine as on a fast one.
TEST_F(SettingsStoreFaults, ALargeValidFileIsParsedOnceInLinearWork)
{
    // For example, V13 is written as dword:00000003: seven zeros and then the low digit 13 % 10.
    auto makeFile = [&](int sections, int values) {
        std::ofstream out(mFile, std::ios::binary | std::ios::trunc);
        out << "Windows Registry Editor Version 5.00\n";
        for (int s = 0; s < sections; ++s) {
            out << "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Product\\S" << s << "]\n";
            for (int v = 0; v < values; ++v)
                out << "\"V" << v << "\"=dword:" << std::string(8 - std::to_string(v % 10).size(), '0') << v % 10
                    << "\n";
        }
        return static_cast<uint64_t>(sections) * (values + 2) + 1; // lines, blank ones included
    };
    auto workFor = [&](int sections, int values, int reads) {
        uint64_t lines = makeFile(sections, values);
        SettingsStore store(mFile);
        // LineVisits is read before and after the reads, so only the work between them counts,
        // including any parse the reads trigger.
        uint64_t before = SettingsStore::LineVisits();
        for (int r = 0; r < reads; ++r) {
            uint32_t type = 0;
            std::vector<uint8_t> data;
            // The prime multipliers scatter the reads; for r = 1 with 4000 sections and 120 values
            // the read goes to S3919, V89.
            int s = (r * 7919) % sections, v = (r * 104729) % values;
            EXPECT_TRUE(store.Read(std::string(kKey) + "\\S" + std::to_string(s), "V" + std::to_string(v), type,
                                   data));
            EXPECT_EQ(type, REG_DWORD);
            // The fallback 255 can never equal a digit from 0 to 9, so an empty result fails.
            EXPECT_EQ(data.size() > 0 ? data[0] : 255, v % 10);
        }
        return std::make_pair(SettingsStore::LineVisits() - before, lines);
    };
    // About 8 MB, like the file that took half a minute to start with.
    auto [big, bigLines] = workFor(4000, 120, 200);
    EXPECT_GT(fs::file_size(mFile), 7u << 20);
    // One pass over the lines, then a constant number per read.
    EXPECT_LE(big, bigLines + 200 * 4);
    auto [half, halfLines] = workFor(2000, 120, 200);
    EXPECT_LE(half, halfLines + 200 * 4);
    // Halving the sections roughly halves the lines. A ratio below 2.1 rules out growth faster
    // than linear, which for quadratic work would be about 4.
    EXPECT_LT(double(big) / double(half), 2.1);
}

// A write that cannot be done fails, says so once per run with the path and
// the reason, and leaves the last good file as it was.
TEST_F(SettingsStoreFaults, FailedWritesAreSaidOnceAndKeepTheLastGoodFile)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& file)> arm; // run in the child after the good write
        const char* reason;
        // False where the fault itself removes the file, so there is nothing to compare.
        bool fileKept;
    };
    // Each reason is the C library's strerror text, so the message must carry it.
    const Case cases[] = {
        {"full disk", [](const std::string& file) { FaultInjection::LimitWrites((file + ".tmp").c_str(), 20); },
         std::strerror(ENOSPC), true},
        {"folder in its place",
         [](const std::string& file) {
             fs::remove(file);
             fs::create_directory(file);
         },
         std::strerror(EISDIR), false},
        {"link loop in its place",
         [](const std::string& file) {
             fs::remove(file);
             // A link that names itself makes any open of the path fail with ELOOP.
             fs::create_symlink(file, file);
         },
         std::strerror(ELOOP), false},
        {"file where the folder should be",
         [](const std::string& file) {
             fs::path dir = fs::path(file).parent_path();
             fs::remove_all(dir);
             // With a regular file in place of the Product folder, every path through it fails
             // with ENOTDIR.
             std::ofstream(dir.string()) << "x";
         },
         std::strerror(ENOTDIR), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(mRoot / "Product");
        fs::create_directories(mRoot / "Product");
        {
            // The good save gets its own scope, so this store is gone before the contents are
            // taken as the last good file.
            SettingsStore store(mFile);
            ASSERT_TRUE(WriteText(store, "Score", "680"));
        }
        const std::string good = Contents(mFile);
        const std::string file = mFile;
        auto run = KivoTest::RunInChild([&] {
            c.arm(file);
            SettingsStore store(file);
            // Three writes fail in three ways: a plain write, a batch that reaches disk only at
            // EndBatch, and a write from a second store. The exit code counts the failures, so 3
            // means each one was reported.
            int failed = 0;
            failed += !WriteText(store, "Score", "600");
            store.BeginBatch();
            WriteText(store, "Score", "590");
            WriteText(store, "Other", "1");
            failed += !store.EndBatch();
            SettingsStore another(file);
            failed += !WriteText(another, "Score", "580");
            return failed;
        });
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.code, 3) << "a failed write was reported as done";
        // Three failures give one message in all, so the report comes once per process, not once
        // per store or per write.
        EXPECT_EQ(KivoTest::CountLinesWith(run.err, "Settings could not be saved to " + file + ": "), 1) << run.err;
        EXPECT_EQ(KivoTest::CountLinesWith(run.err, c.reason), 1) << run.err;
        if (c.fileKept) {
            EXPECT_EQ(Contents(mFile), good);
            EXPECT_FALSE(fs::exists(mFile + ".tmp"));
        }
    }
}

TEST_F(SettingsStoreFaults, WithoutHomeTheFileIsInTheUserDatabaseHome)
{
    const passwd* pw = getpwuid(getuid());
    // The expected path is built from this folder, so the test needs an absolute home.
    ASSERT_TRUE(pw && pw->pw_dir && pw->pw_dir[0] == '/');
    const std::string home = pw->pw_dir;
    auto run = KivoTest::RunInChild([&] {
        // The variables are unset only in the child, so the test process keeps its environment.
        unsetenv("HOME");
        unsetenv("XDG_CONFIG_HOME");
        if (SettingsStore::FileForKey("Quolt\\Game") != home + "/.config/Quolt/Game/registry.reg")
            return 1;
        FaultInjection::HideUserDatabase(true);
        return SettingsStore::FileForKey("Quolt\\Game").empty() ? 0 : 2;
    });
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(KivoTest::CountLinesWith(run.err, "No home folder"), 1) << run.err;
}

} // namespace
