#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace Kivo;
namespace fs = std::filesystem;

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mRoot = (fs::temp_directory_path() /
                 ("kivo_fs_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                    .string();
        fs::remove_all(mRoot);
        fs::create_directories(mRoot + "/images");
        fs::create_directories(mRoot + "/Data/Fonts");
        Write(mRoot + "/images/ball.png", "ball");
        Write(mRoot + "/Data/Fonts/Font1.txt", "font");
        Write(mRoot + "/images/Ball.txt", "upper"); // differs from ball.txt below only in case
        Write(mRoot + "/images/ball.txt", "lower");
    }
    void TearDown() override { fs::remove_all(mRoot); }
    static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string Read(const std::string& path)
    {
        std::vector<uint8_t> bytes;
        if (!ReadFileBytes(path, bytes))
            return "<missing>";
        return std::string(bytes.begin(), bytes.end());
    }

    std::string mRoot;
};

} // namespace

TEST_F(FileSystemTest, MissingExactPathsAreFoundIgnoringCase)
{
    struct Case {
        const char* path; // below the test folder
        const char* contents;
    };
    const Case cases[] = {
        {"/images/ball.png", "ball"},
        {"/Images/Ball.png", "ball"},
        {"\\IMAGES\\BALL.PNG", "ball"},
        {"/data/fonts/font1.TXT", "font"},
        {"/Data/FONTS/Font1.txt", "font"},
        {"/images/Ball.txt", "upper"}, // an exact name wins over a case variant
        {"/images/ball.txt", "lower"},
        {"/Images/Missing.png", "<missing>"},
        {"/Nowhere/ball.png", "<missing>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Read(mRoot + c.path), c.contents);
        EXPECT_EQ(FileExists(mRoot + c.path), std::string(c.contents) != "<missing>");
    }
    EXPECT_TRUE(DirectoryExists(mRoot + "/IMAGES"));
    EXPECT_TRUE(DirectoryExists(mRoot + "\\data\\fonts"));
    EXPECT_FALSE(DirectoryExists(mRoot + "/Images/ball.png"));
    uint64_t time = 0;
    EXPECT_TRUE(FileWriteTime(mRoot + "/DATA/Fonts/FONT1.txt", time));
    std::vector<DirEntry> entries;
    ASSERT_TRUE(ListDirectory(mRoot + "/data", entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Fonts");
}

TEST_F(FileSystemTest, NewFilesGoIntoTheFolderThatExistsAndAreFoundAtOnce)
{
    // A folder named in another case is the existing one; the new file keeps
    // the name it was given.
    FILE* f = OpenFile(mRoot + "/IMAGES/New.dat", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_TRUE(fs::exists(mRoot + "/images/New.dat"));
    EXPECT_FALSE(fs::exists(mRoot + "/IMAGES"));
    // Straight after, in any case, although the folder was listed before.
    EXPECT_EQ(Read(mRoot + "/Images/NEW.DAT"), "new");
    EXPECT_TRUE(RemoveFile(mRoot + "/images/NEW.dat"));
    EXPECT_FALSE(fs::exists(mRoot + "/images/New.dat"));
    EXPECT_EQ(Read(mRoot + "/Images/NEW.DAT"), "<missing>");
    // A folder made by someone else is seen once the folder has changed.
    fs::create_directories(mRoot + "/Later/Inside");
    Write(mRoot + "/Later/Inside/x.txt", "x");
    EXPECT_EQ(Read(mRoot + "/later/inside/X.TXT"), "x");
}
