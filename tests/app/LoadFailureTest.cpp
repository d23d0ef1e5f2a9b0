// Damaged or missing data never passes without a word: every load that fails
// names the file, the folder it looked in and why, once per file, on
// standard error, whether or not the failure is fatal.
#include "app/AppTestSupport.h"
#include "fonts/ImageFont.h"
#include "graphics/D3DTester.h"
#include "graphics/DDImage.h"
#include "resources/ImageLib.h"
#include "resources/LoadReport.h"
#include "sound/BassMusicInterface.h"
#include "sound/DSoundManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <unistd.h>

using namespace Kivo;
using namespace KivoTest;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

enum Damage { MISSING, EMPTY, CUT, ZEROED, OTHER_FORMAT };
const char* const kDamageNames[] = {"missing", "empty", "cut", "zeroed", "other format"};

// The file as the data would hold it after the damage (nothing for MISSING).
std::vector<uint8_t> Damaged(const std::vector<uint8_t>& good, const std::vector<uint8_t>& other, Damage damage)
{
    switch (damage) {
    case EMPTY: return {};
    case CUT: return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    case ZEROED: return std::vector<uint8_t>(good.size(), 0);
    case OTHER_FORMAT: return other;
    default: return {};
    }
}

int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

struct LoadFailures : ::testing::Test {
    std::string dir;
    std::string data = "../bin"; // the game's data, as the build lays it out beside the program
    char mWindow = 0;            // any non-null window opens the sound device
    void SetUp() override
    {
        // A folder of this test's own: ctest runs the tests of this fixture
        // side by side, and one's clean-up must not take the other's files.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::absolute(std::string(::testing::TempDir()) + "kivo_load_failures_" + test->name() + "_" +
                           std::to_string(::getpid()))
                  .string();
        fs::remove_all(dir);
        fs::create_directories(dir);
        ForgetLoadFailureReports();
    }
    void TearDown() override { fs::remove_all(dir); }
};

} // namespace

TEST_F(LoadFailures, EveryDamagedOrMissingFileIsNamedWithItsFolderAndReasonOnce)
{
    const std::vector<uint8_t> png = Bytes(data + "/images/ball.png");
    const std::vector<uint8_t> ogg = Bytes(data + "/sounds/level.ogg");
    const std::vector<uint8_t> music = Bytes(data + "/music/main.ogg");
    const std::vector<uint8_t> menu = Bytes(data + "/sounds/menucommand.ogg");
    const std::vector<uint8_t> vhw = Bytes(data + "/vhw.dat");
    const std::vector<uint8_t> font = Bytes(data + "/fonts/font1.txt");
    ASSERT_TRUE(!png.empty() && !ogg.empty() && !music.empty() && !vhw.empty() && !font.empty() && !menu.empty())
        << "the game's data is built beside the program";

    TestApp app;
    DSoundManager sounds(&mWindow, false);
    BassMusicInterface player(nullptr);
    D3DTester tester;
    tester.mCardListFolder = dir + "/";

    struct Kind {
        const char* kind;         // as the message names it
        std::string file;         // the damaged file
        std::vector<uint8_t> good;
        std::vector<uint8_t> other;
        std::vector<Damage> damages;
        std::function<void()> load;
    };
    int slot = 0;
    std::vector<Kind> kinds = {
        {"image", dir + "/ball.png", png, ogg, {MISSING, EMPTY, CUT, ZEROED, OTHER_FORMAT},
         [&] { delete app.LoadSurfaceImage(dir + "/ball.png"); }},
        {"sound", dir + "/level.ogg", ogg, png, {EMPTY, CUT, ZEROED, OTHER_FORMAT},
         [&] { sounds.LoadSoundFile(slot++ % 200, dir + "/level"); }},
        {"sound", dir + "/menucommand.ogg", menu, png, {EMPTY, CUT, ZEROED, OTHER_FORMAT},
         [&] { sounds.LoadSoundFile(slot++ % 200, dir + "/menucommand.ogg"); }},
        {"music", dir + "/main.ogg", music, png, {MISSING, EMPTY, CUT, ZEROED, OTHER_FORMAT},
         [&] { player.LoadSong(slot++, dir + "/main.ogg"); }},
        {"font", dir + "/font1.txt", font, png, {MISSING, EMPTY, ZEROED, OTHER_FORMAT},
         [&] { ImageFont f(&app, dir + "/font1.txt"); }},
        {"video card list", dir + "/vhw.dat", vhw, png, {EMPTY, CUT, ZEROED, OTHER_FORMAT},
         [&] { tester.IsCardSupported("Some Card"); }},
    };
    for (Kind& k : kinds) {
        for (Damage damage : k.damages) {
            SCOPED_TRACE(std::string(k.kind) + ", " + kDamageNames[damage]);
            fs::remove_all(dir);
            fs::create_directories(dir);
            if (damage != MISSING)
                Write(k.file, Damaged(k.good, k.other, damage));
            ForgetLoadFailureReports();
            ::testing::internal::CaptureStderr();
            k.load();
            k.load(); // a second try of the same file says nothing new
            std::string err = ::testing::internal::GetCapturedStderr();
            std::string said = std::string("Cannot load ") + k.kind + " \"" + k.file + "\" (looked in " + dir;
            EXPECT_EQ(CountOf(err, said), 1) << err;
            const size_t reason = err.find("): ", err.find(said));
            ASSERT_NE(reason, std::string::npos) << err;
            EXPECT_GT(err.find('\n', reason), reason + 6) << "a reason follows: " << err;
            if (damage == MISSING)
                EXPECT_NE(err.find("no such file", reason), std::string::npos) << err;
            if (damage == EMPTY)
                EXPECT_NE(err.find("empty", reason), std::string::npos) << err;
            if (damage == CUT)
                EXPECT_NE(err.find("cut short", reason), std::string::npos) << err;
        }
    }
}

// The undamaged data loads without a word, so the messages above come from
// the damage and not from the loaders' ordinary work.
TEST_F(LoadFailures, GoodDataSaysNothing)
{
    for (const char* name : {"images/ball.png", "sounds/level.ogg", "sounds/menucommand.ogg", "music/main.ogg",
                             "vhw.dat"})
        fs::copy_file(data + "/" + name, dir + "/" + fs::path(name).filename().string());
    TestApp app;
    DSoundManager sounds(&mWindow, false);
    BassMusicInterface player(nullptr);
    D3DTester tester;
    tester.mCardListFolder = dir + "/";
    ::testing::internal::CaptureStderr();
    std::unique_ptr<ImageLib::Image> image = ImageLib::ReadImageOrSay(dir + "/ball.png");
    EXPECT_TRUE(image);
    EXPECT_TRUE(sounds.LoadSoundFile(1, dir + "/level"));
    EXPECT_TRUE(sounds.LoadSoundFile(2, dir + "/menucommand.ogg"));
    EXPECT_TRUE(player.LoadSong(0, dir + "/main.ogg"));
    tester.IsCardSupported("Some Card");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A sound that is not there at all names every form it was looked for in.
TEST_F(LoadFailures, MissingSoundNamesTheFormsTried)
{
    DSoundManager sounds(&mWindow, false);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(sounds.LoadSoundFile(3, dir + "/nothing"));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Cannot load sound \"" + dir + "/nothing\" (looked in " + dir), std::string::npos) << err;
    EXPECT_NE(err.find("no such file (tried .wav, .ogg and .au)"), std::string::npos) << err;

    // Also on a machine without a sound device, where nothing is decoded.
    DSoundManager silent(nullptr, false);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(silent.LoadSoundFile(3, dir + "/elsewhere/nothing"));
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Cannot load sound \"" + dir + "/elsewhere/nothing\" (looked in " + dir + "/elsewhere): no such file"),
              std::string::npos)
        << err;
}
