/*
 * Tests ResourceManager from manifest parsing through loading and unloading, using a sound manager
 * that records its calls and real PNG files written to disk. The fixture gives each test its own
 * directory named after the test, installs the recorder on an exposed application, and offers
 * helpers that write the manifest and images into that directory. Most tests follow the same
 * order: write files, construct a manager on the app, call ReadManifest, then LoadWholeGroup or
 * StartGroup with repeated LoadNext. Finally they inspect the public id-keyed maps or the ById
 * lookups, which throw when a record is not loaded.
 */
#include "resources/ResourceManager.h"

#include "app/KivoAppBase.h"
#include "support/AppAccess.h"
#include "fonts/Font.h"
#include "fonts/FontData.h"
#include "fonts/ImageFont.h"
#include "graphics/DisplayTestSupport.h"
#include "graphics/MemoryImage.h"
#include "platform/FileSystem.h"
#include "resources/ImageLib.h"
#include "sound/SoundManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace Kivo;

namespace {

// Records what the resource manager asks of the sound manager.
class RecordingSoundManager : public SoundManager {
public:
    // The recorder reports no device; only the load, volume and pan overrides keep anything, in
    // `calls`.
    bool HasDevice() override { return false; }
    bool LoadSoundFile(int soundId, const std::string& fileName) override
    {
        calls.push_back("load " + std::to_string(soundId) + " " + fileName);
        return failing.count(fileName) == 0;
    }
    void UnloadSound(int) override {}
    void SetOverallVolume(double) override {}
    bool SetSoundBaseVolume(int soundId, double volume) override
    {
        // std::to_string prints six decimals, so a volume of 0.25 is logged as "volume 1
        // 0.250000"; the tests compare these exact strings.
        calls.push_back("volume " + std::to_string(soundId) + " " + std::to_string(volume));
        return true;
    }
    bool SetSoundBasePan(int soundId, int pan) override
    {
        // Pans are logged as integers, e.g. "pan 0 200".
        calls.push_back("pan " + std::to_string(soundId) + " " + std::to_string(pan));
        return true;
    }
    SoundInstance* CreateInstance(int) override { return nullptr; }
    void UnloadAllSounds() override {}
    void ReleaseAllInstances() override {}
    double GetWaveOutVolume() override { return 0; }
    void SetWaveOutVolume(double) override {}
    void ReservedOperation() override {}
    void SetOwnerWindow(void*, bool) override {}
    void StopAllInstances() override {}

    // Every logged call in order; tests clear it between phases so each expectation covers only
    // the calls made since.
    std::vector<std::string> calls;
    // File names whose load must fail.
    std::set<std::string> failing;
};

class ResourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A raw pointer is kept so tests can still read `calls` after ownership passes to the
        // application.
        mSounds = new RecordingSoundManager;
        mApp.mSoundManager = mSounds; // the application deletes it
        // Each test gets a directory named after it, relative to the working directory, so files
        // written by one test are not read by another.
        mDir = std::string("rm_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        MakeDirectory(mDir);
        MakeDirectory(mDir + "/images");
        // The manifest name is joined with a backslash; At() quotes this same string, so error
        // messages must carry the path exactly as passed to ReadManifest.
        mManifest = mDir + "\\resources.xml";
    }

    // Writes the manifest, wrapped in the root element unless "wrap" is false.
    void WriteManifest(const std::string& body, bool wrap = true)
    {
        std::string text = wrap ? "<ResourceManifest>\n" + body + "</ResourceManifest>\n" : body;
        // Binary mode writes the text byte for byte, so the file's lines match the "\n" in the
        // string.
        FILE* f = OpenFile(mManifest, "wb");
        // ASSERT_NE in a void helper returns only from this helper, not from the test.
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    // " on Line n in File '...'" for the manifest.
    std::string At(int line) const
    {
        return " on Line " + std::to_string(line) + " in File '" + mManifest + "'";
    }

    // fn returns one 32-bit pixel with alpha in the top byte; the file goes into the test's images
    // subdirectory, which manifests reach through SetDefaults.
    void WritePng(const std::string& name, int w, int h, uint32_t (*fn)(int x, int y))
    {
        ImageLib::Image image(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.pixels[y * w + x] = fn(x, y);
        ASSERT_TRUE(ImageLib::WritePNG(mDir + "/images/" + name, image));
    }

    // The application the manager is built on; tests assign its sound manager and display
    // directly.
    KivoTest::Exposed<KivoAppBase> mApp;
    RecordingSoundManager* mSounds = nullptr;
    std::string mDir;
    std::string mManifest;
};

} // namespace

// A missing manifest fails before any line is read, so its message has no " on Line ... in File"
// suffix.
TEST_F(ResourceManagerTest, MissingManifestHasNoLineOrFile)
{
    ResourceManager rm(&mApp);
    EXPECT_FALSE(rm.ReadManifest("properties\\resources.xml"));
    EXPECT_TRUE(rm.HasError());
    EXPECT_EQ(rm.ErrorMessage(), "Resource file not found: properties\\resources.xml");
}

// Each case writes one bad manifest and expects the message plus the suffix for the line the error
// is reported on.
TEST_F(ResourceManagerTest, ManifestErrorsCarryLineAndFile)
{
    struct Case {
        std::string manifest;
        bool wrap;
        std::string message;
        int line;
    };
    const Case cases[] = {
        {"", false, "Expecting ResourceManifest tag", 1},
        {"<?xml version=\"1.0\"?>\n<Manifest>\n</Manifest>\n", false,
         "Expecting ResourceManifest tag", 2},
        {"<Resources>\n</Resources>\n", true, "No id specified.", 2},
        {"<Resources id=\"\">\n</Resources>\n", true, "No id specified.", 2},
        {"<Other/>\n", true, "Invalid Section 'Other'", 2},
        {"stray words\n<Resources id=\"g\"/>", true, "Element Not Expected 'stray words'", 3},
        {"<Resources id=\"g\">\n<Image id=\"a\"/>\n</Resources>\n", true, "No path specified.", 3},
        {"<Resources id=\"g\">\n<Sound id=\"a\" path=\"\"/>\n</Resources>\n", true,
         "No path specified.", 3},
        {"<Resources id=\"g\">\n<Music path=\"a\"/>\n</Resources>\n", true, "Invalid Section 'Music'",
         3},
        {"<Resources id=\"g\">\nhello\n</Resources>\n", true, "Element Not Expected 'hello'", 4},
        {"<Resources id=\"g\">\n<Image path=\"a.png\">\n<Image path=\"b.png\"/>\n</Resources>\n", true,
         "Unexpected element found.", 4},
        {"<Resources id=\"g\">\n<Image path=\"a.png\" anim=\"bounce\"/>\n</Resources>\n", true,
         "Invalid animation type.", 3},
        {"<Resources id=\"g\">\n<Image path=\"a.png\"/>\n\n<Image id=\"a\" path=\"b.png\"/>\n"
         "</Resources>\n",
         true, "Resource already defined.", 5},
        {"<Resources id=\"g\">\n<Image path=\"a.png\" x=1>>\n</Resources>\n", true, "Unexpected '>'",
         3},
        {"<Resources id=\"g\">\n</Other>\n", true, "End 'Other' Doesn't Match Start 'Resources'", 3},
        // The first error wins.
        {"<Resources id=\"g\">\n<Image path=\"\"/>\n<Bad/>\n</Resources>\n", true,
         "No path specified.", 3},
    };
    // Cases reuse one manifest path: each overwrites the file and reads it with a fresh manager,
    // so no error state carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        WriteManifest(c.manifest, c.wrap);
        ResourceManager rm(&mApp);
        EXPECT_FALSE(rm.ReadManifest(mManifest));
        EXPECT_EQ(rm.ErrorMessage(), c.message + At(c.line));
    }
}

TEST_F(ResourceManagerTest, RecordsDefaultsAndIds)
{
    // The SetDefaults path is `images\` once the C++ escapes are removed. It still applies in the
    // Game group, whose SetDefaults only changes the id prefix, so defaults persist into later
    // groups until set again.
    WriteManifest("<Resources id=\"Init\">\n"
                  "  <SetDefaults path=\"images\\\" idprefix=\"IMG_\"/>\n"
                  "  <Image path=\"ball.png\"/>\n"
                  "  <Image id=\"Named\" path=\"sub/tile.v2.png\" rows=\" 3x\" cols=\"-2\" noalpha nopal=\"\""
                  " a4r4g4b4 a8r8g8b8 ddsurface minsubdivide alphaimage=\"ball_a.png\" alphagrid=\"g.png\"/>\n"
                  "  <Image path=\"!program\"/>\n"
                  "  <Image path=\"!raw/x.png\"/>\n"
                  "</Resources>\n"
                  "<Resources id=\"Game\">\n"
                  "  <SetDefaults idprefix=\"SND_/\"/>\n"
                  "  <Sound path=\"boom\" volume=\"0.5\" pan=\"-300\"/>\n"
                  "  <Sound id=\"Ball\" path=\"sounds\\roll\"/>\n"
                  "  <Font path=\"fonts/big.txt\" image=\"fonts/big.png\" tags=\"a, b\"/>\n"
                  "  <Image path=\"ball.png\"><!-- same id as in Init, other prefix --></Image>\n"
                  "</Resources>\n");
    ResourceManager rm(&mApp);
    ASSERT_TRUE(rm.ReadManifest(mManifest)) << rm.ErrorMessage();

    std::vector<std::string> imageIds;
    // The expected list is in byte order ('!' before 'N' before 'b', "IMG_" before "SND_"), so the
    // map iterates sorted by id. Ids without an id attribute come from the file name with
    // directory and extension removed: "!raw/x.png" becomes "x", "ball.png" becomes "ball", each
    // with the current prefix. The "/" in the prefix "SND_/" does not appear in the ids.
    for (auto& [id, res] : rm.images)
        imageIds.push_back(id);
    EXPECT_EQ(imageIds, (std::vector<std::string>{"IMG_!program", "IMG_Named", "IMG_ball", "IMG_x",
                                                  "SND_ball"}));

    const ImageRes& ball = *rm.images.at("IMG_ball");
    // Backslashes become slashes and the default path is joined without doubling the separator:
    // `images\` plus "ball.png" gives "images/ball.png".
    EXPECT_EQ(ball.filePath, "images/ball.png");
    EXPECT_EQ(ball.groupId, "Init");
    EXPECT_FALSE(ball.programSupplied);
    // Defaults when no flag is given: search for an alpha file and make a palette, one cel, no
    // animation.
    EXPECT_TRUE(ball.searchAlphaFile);
    EXPECT_TRUE(ball.makePalette);
    EXPECT_FALSE(ball.prefer4444 || ball.prefer8888 || ball.surfaceNow || ball.minimalTiles);
    EXPECT_EQ(ball.celRows, 1);
    EXPECT_EQ(ball.celCols, 1);
    EXPECT_EQ(ball.animation.kind, 0);
    EXPECT_EQ(ball.alphaFile, "");

    const ImageRes& named = *rm.images.at("IMG_Named");
    // "tile.v2.png" keeps its inner dot. rows=" 3x" parses as 3, ignoring the leading space and
    // trailing text, and cols="-2" stays negative. nopal="" switches the palette off just as the
    // bare noalpha does, so a flag counts by its presence.
    EXPECT_EQ(named.filePath, "images/sub/tile.v2.png");
    EXPECT_EQ(named.celRows, 3);
    EXPECT_EQ(named.celCols, -2);
    EXPECT_FALSE(named.searchAlphaFile);
    EXPECT_FALSE(named.makePalette);
    EXPECT_TRUE(named.prefer4444 && named.prefer8888 && named.surfaceNow && named.minimalTiles);
    // alphaimage and alphagrid get the default path joined like the main path.
    EXPECT_EQ(named.alphaFile, "images/ball_a.png");
    EXPECT_EQ(named.alphaGridFile, "images/g.png");

    // Only the exact path "!program" marks a record as supplied by the program; "!raw/x.png" is an
    // ordinary path, though like "!program" it is kept without the default directory.
    EXPECT_TRUE(rm.images.at("IMG_!program")->programSupplied);
    EXPECT_EQ(rm.images.at("IMG_!program")->filePath, "!program");
    EXPECT_FALSE(rm.images.at("IMG_x")->programSupplied);
    EXPECT_EQ(rm.images.at("IMG_x")->filePath, "!raw/x.png");
    // The second "ball.png" takes the Game prefix, so it does not clash with IMG_ball; the comment
    // inside it is accepted.
    EXPECT_EQ(rm.images.at("SND_ball")->groupId, "Game");

    const SoundRes& boom = *rm.sounds.at("SND_boom");
    EXPECT_EQ(boom.filePath, "images/boom"); // the default path applies to every kind
    EXPECT_DOUBLE_EQ(boom.baseVolume, 0.5);
    EXPECT_EQ(boom.basePan, -300);
    // Slot -1 means not loaded; reading the manifest loads nothing.
    EXPECT_EQ(boom.slot, -1);
    const SoundRes& roll = *rm.sounds.at("SND_Ball");
    // Without a volume attribute the base volume is -1, and without pan the pan is 0.
    EXPECT_DOUBLE_EQ(roll.baseVolume, -1.0);
    EXPECT_EQ(roll.basePan, 0);

    const FontRes& big = *rm.fonts.at("SND_big");
    EXPECT_EQ(big.filePath, "images/fonts/big.txt");
    EXPECT_EQ(big.imageFile, "fonts/big.png"); // taken unchanged
    EXPECT_EQ(big.tagList, "a, b");

    // "!program" records are not counted per group; the whole count includes them.
    EXPECT_EQ(rm.CountGroup("Init"), 3);
    EXPECT_EQ(rm.CountGroup("Game"), 4);
    // An empty group id counts every record, "!program" included: 4 images in Init plus 4 records
    // in Game give 8.
    EXPECT_EQ(rm.CountGroup(""), 8);
    // An unknown group counts 0 rather than failing.
    EXPECT_EQ(rm.CountGroup("Nothing"), 0);
}

TEST_F(ResourceManagerTest, AnimationSetUp)
{
    struct Case {
        std::string attrs;
        int kind;
        int defaultDelay;
        int frameCount;
        std::vector<int> delays;
        std::vector<int> celOrder;
        int totalTime;
    };
    // Kind names are matched without regard to case: none 0, once 1, pingpong 2, loop 3. With
    // "none" the frame delay is ignored and the total is 0. Otherwise totalTime sums the delays:
    // loop over 4 frames at framedelay 10 gives 40; enddelay 100 replaces the last delay,
    // {10,10,10,100} = 130; begindelay replaces the first, {50,1,1} = 52.
    const Case cases[] = {
        {"cols=\"4\" anim=\"none\" framedelay=\"9\"", 0, 1, 1, {}, {}, 0},
        {"cols=\"4\" anim=\"loop\"", 3, 1, 4, {}, {}, 4},
        {"cols=\"4\" anim=\"loop\" framedelay=\"10\"", 3, 10, 4, {}, {}, 40},
        {"cols=\"4\" anim=\"loop\" framedelay=\"10\" enddelay=\"100\"", 3, 10, 4, {10, 10, 10, 100},
         {}, 130},
        {"rows=\"3\" cols=\"2\" anim=\"Once\" begindelay=\"50\"", 1, 1, 3, {50, 1, 1}, {}, 52},
        {"cols=\"4\" anim=\"PingPong\" framedelay=\"2\"", 2, 2, 6, {}, {0, 1, 2, 3, 2, 1}, 12},
        {"cols=\"1\" anim=\"pingpong\"", 2, 1, 1, {}, {}, 1},
        {"cols=\"4\" anim=\"loop\" framedelay=\"0\" perframedelay=\"5,,7\"", 3, 1, 4, {5, 1, 7, 1},
         {}, 14},
        {"cols=\"4\" anim=\"loop\" framemap=\"0,2\" framedelay=\"3\"", 3, 3, 2, {}, {0, 2}, 6},
        {"anim=\"loop\" framemap=\"\"", 3, 1, 1, {}, {0}, 1},
    };
    // PingPong over 4 cels plays 0,1,2,3,2,1, so 6 frames at delay 2 give 12; one cel has nothing
    // to reverse. framedelay 0 falls back to 1, and in perframedelay "5,,7" the empty and missing
    // entries take it, {5,1,7,1} = 14. A framemap sets order and count: "0,2" gives 2 frames at 3
    // = 6, and an empty map still yields frame 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        WriteManifest("<Resources id=\"g\">\n<Image path=\"a.png\" " + c.attrs + "/>\n</Resources>\n");
        ResourceManager rm(&mApp);
        ASSERT_TRUE(rm.ReadManifest(mManifest)) << rm.ErrorMessage();
        const CelAnimation& a = rm.images.at("a")->animation;
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.defaultDelay, c.defaultDelay);
        EXPECT_EQ(a.frameCount, c.frameCount);
        // Delays stay empty when every frame uses the default delay.
        EXPECT_EQ(a.delays, c.delays);
        EXPECT_EQ(a.celOrder, c.celOrder);
        EXPECT_EQ(a.totalTime, c.totalTime);
    }
}

TEST_F(ResourceManagerTest, SoundsLoadInIdOrderIntoNewSlots)
{
    WriteManifest("<Resources id=\"Init\">\n"
                  "  <Sound id=\"b\" path=\"sounds\\b\" volume=\"0.25\"/>\n"
                  "  <Sound id=\"a\" path=\"sounds/a\" pan=\"200\"/>\n"
                  "  <Sound id=\"p\" path=\"!program\"/>\n"
                  "</Resources>\n"
                  "<Resources id=\"Game\">\n"
                  "  <Sound id=\"c\" path=\"c\" volume=\"0\" pan=\"0\"/>\n"
                  "</Resources>\n");
    ResourceManager rm(&mApp);
    ASSERT_TRUE(rm.ReadManifest(mManifest));
    ASSERT_TRUE(rm.LoadWholeGroup("Init")) << rm.ErrorMessage();
    // Sounds load in id order, so "a" gets slot 0 and "b" slot 1 although the manifest lists b
    // first; "!program" p never reaches the sound manager. Paths pass through unchanged, backslash
    // included, as no SetDefaults path is set. A pan is sent only when non-zero, while a given
    // volume is sent even when 0, as "c" shows; an absent volume sends nothing.
    EXPECT_EQ(mSounds->calls, (std::vector<std::string>{"load 0 sounds/a", "pan 0 200",
                                                        "load 1 sounds\\b", "volume 1 0.250000"}));
    EXPECT_EQ(rm.SoundById("a"), 0);
    EXPECT_EQ(rm.SoundById("b"), 1);
    // "c" is in the manifest but not loaded yet, so its lookup throws.
    EXPECT_THROW(rm.SoundById("c"), ResourceManagerException);

    mSounds->calls.clear();
    ASSERT_TRUE(rm.LoadWholeGroup("Game"));
    EXPECT_EQ(mSounds->calls, (std::vector<std::string>{"load 2 c", "volume 2 0.000000"}));
    EXPECT_EQ(rm.SoundById("c"), 2);

    // Unloading forgets the slots; loading again hands out new ones.
    rm.UnloadGroup("Init");
    EXPECT_EQ(rm.sounds.at("a")->slot, -1);
    // Unloading one group leaves the other group's slots in place.
    EXPECT_EQ(rm.sounds.at("c")->slot, 2);
    ASSERT_TRUE(rm.LoadWholeGroup("Init"));
    // Slot numbers are not reused: after 0, 1 and 2, the reloaded "a" gets 3.
    EXPECT_EQ(rm.SoundById("a"), 3);
}

TEST_F(ResourceManagerTest, FailedLoadStopsUntilTheNextWholeGroup)
{
    WriteManifest("<Resources id=\"g\">\n"
                  "  <Sound id=\"a\" path=\"ok\"/>\n"
                  "  <Sound id=\"b\" path=\"broken\"/>\n"
                  "  <Sound id=\"c\" path=\"later\"/>\n"
                  "</Resources>\n");
    mSounds->failing.insert("broken");
    ResourceManager rm(&mApp);
    ASSERT_TRUE(rm.ReadManifest(mManifest));
    EXPECT_EQ(rm.CountGroup("g"), 3);
    // StartGroup prepares incremental loading; each LoadNext loads one record and returns false on
    // failure or once nothing is left.
    rm.StartGroup("g");
    EXPECT_TRUE(rm.LoadNext());
    EXPECT_FALSE(rm.LoadNext());
    EXPECT_EQ(rm.ErrorMessage(), "Failed to load sound: broken"); // no line or file
    EXPECT_FALSE(rm.LoadNext());
    EXPECT_EQ(mSounds->calls.size(), 2u) << "nothing is tried after an error";

    mSounds->failing.clear();
    // LoadWholeGroup clears the earlier error and loads the group; "b" ends with slot 1, the
    // number its failed attempt was passed in "load 1 broken".
    EXPECT_TRUE(rm.LoadWholeGroup("g"));
    EXPECT_FALSE(rm.HasError());
    EXPECT_EQ(rm.SoundById("b"), 1);
    EXPECT_EQ(rm.SoundById("c"), 2);
}

TEST_F(ResourceManagerTest, LookUpsThrowTheFirstError)
{
    ResourceManager rm(&mApp);
    // A failed lookup stores its message and throws; later failed lookups throw that first message
    // instead of their own, and ErrorMessage keeps it as well.
    try {
        rm.ImageById("ghost");
        FAIL() << "no exception";
    } catch (const ResourceManagerException& e) {
        EXPECT_EQ(e.message, "Image resource not found: ghost");
        // what() returns the same text as `message`.
        EXPECT_STREQ(e.what(), "Image resource not found: ghost");
    }
    try {
        rm.FontById("other");
        FAIL() << "no exception";
    } catch (const ResourceManagerException& e) {
        EXPECT_EQ(e.message, "Image resource not found: ghost");
    }
    EXPECT_THROW(rm.SoundById("x"), ResourceManagerException);
    EXPECT_EQ(rm.ErrorMessage(), "Image resource not found: ghost");
}

TEST_F(ResourceManagerTest, ImagesLoadWithAlphaMergesAnimationAndFlags)
{
    WritePng("ball.png", 2, 2, [](int x, int y) { return 0xFF000000u | uint32_t(x * 16 + y); });
    // Companion found by the reader's own search: alpha from its blue channel.
    WritePng("_ball.png", 2, 2, [](int x, int y) { return 0xFF123400u | uint32_t(100 + x + 2 * y); });
    WritePng("strip.png", 4, 2, [](int x, int) { return 0xFF000000u | uint32_t(x); });
    WritePng("strip_a.png", 4, 2, [](int x, int y) { return uint32_t(x * 10 + y); });
    WritePng("cel.png", 2, 2, [](int x, int y) { return 0xFFFF0000u | uint32_t(200 + x + 2 * y); });
    WriteManifest("<Resources id=\"g\">\n"
                  "  <SetDefaults path=\"" + mDir + "\\images\"/>\n"
                  "  <Image path=\"ball.png\" nopal />\n"
                  "  <Image id=\"plain\" path=\"ball.png\" noalpha nopal />\n"
                  "  <Image id=\"merged\" path=\"strip.png\" alphaimage=\"strip_a.png\" nopal />\n"
                  "  <Image id=\"grid\" path=\"strip.png\" alphagrid=\"cel\" cols=\"2\" nopal"
                  " anim=\"loop\" framedelay=\"5\" a4r4g4b4 minsubdivide />\n"
                  "  <Image id=\"pal\" path=\"ball\"/>\n"
                  "</Resources>\n");
    ResourceManager rm(&mApp);
    ASSERT_TRUE(rm.ReadManifest(mManifest)) << rm.ErrorMessage();
    ASSERT_TRUE(rm.LoadWholeGroup("g")) << rm.ErrorMessage();

    MemoryImage* ball = rm.ImageById("ball");
    ASSERT_NE(ball->mBits, nullptr);
    // Pixel (1, 1) is colour 1 * 16 + 1 = 0x11; the companion's blue there is 100 + 1 + 2 = 103,
    // which becomes the alpha.
    EXPECT_EQ(ball->mBits[3], uint32_t(103) << 24 | 0x11u);
    // noalpha skips the companion, keeping the file's own opaque alpha.
    EXPECT_EQ(rm.ImageById("plain")->mBits[3], 0xFF000011u);

    MemoryImage* merged = rm.ImageById("merged");
    // Index 4 + 3 is (3, 1): colour 3, with alpha from strip_a.png's low byte, 3 * 10 + 1 = 31.
    EXPECT_EQ(merged->mBits[4 + 3], uint32_t(31) << 24 | 3u);

    MemoryImage* grid = rm.ImageById("grid");
    // The alphagrid path "cel" has no extension yet finds cel.png; cols=2 splits the 4-wide strip
    // into cels as wide as the grid.
    ASSERT_EQ(grid->GetWidth(), 4);
    // Both cels take the same 2x2 grid.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(grid->mBits[y * 4 + x] >> 24, uint32_t(200 + (x % 2) + 2 * y)) << x << "," << y;
    EXPECT_EQ(grid->mNumCols, 2);
    EXPECT_EQ(grid->mNumRows, 1);
    ASSERT_NE(grid->mAnimInfo, nullptr);
    EXPECT_EQ(grid->mAnimInfo->kind, 3);
    // Two frames at framedelay 5 give 10.
    EXPECT_EQ(grid->mAnimInfo->totalTime, 10);
    EXPECT_EQ(grid->mTextureFlags, uint32_t(MemoryImage::TEXFLAG_A4R4G4B4 |
                                            MemoryImage::TEXFLAG_MINSUBDIVIDE));
    // An image without anim gets no animation info.
    EXPECT_EQ(ball->mAnimInfo, nullptr);

    // Without "nopal" the image is kept in its palette form.
    MemoryImage* pal = rm.ImageById("pal");
    // Path "ball" without extension loads ball.png; the alpha still comes from _ball.png, so the
    // palette form gives back the same pixel as "ball".
    EXPECT_NE(pal->mColorTable, nullptr);
    EXPECT_EQ(pal->GetBits()[3], uint32_t(103) << 24 | 0x11u);

    rm.UnloadGroup("g");
    // Unloading drops the loaded image but keeps the record, so the id stays in the map and can be
    // loaded again.
    EXPECT_EQ(rm.images.at("ball")->loadedImage, nullptr);
    EXPECT_THROW(rm.ImageById("ball"), ResourceManagerException);
    // The empty group id loads this group's records too, and succeeds even though the failed
    // lookup above left an error.
    ASSERT_TRUE(rm.LoadWholeGroup("")) << rm.ErrorMessage();
    EXPECT_NE(rm.ImageById("ball"), nullptr);
}

TEST_F(ResourceManagerTest, SurfaceImagesKeepTheirSurfaceAndArePalettisedOnlyLater)
{
    // With a display present, "ddsurface" images live only on their surface:
    // the palette is only marked for later, whether the image has a few
    // colours or more than a palette holds.
    auto* display = new KivoTest::CapturingDisplay(32, 96, 64, &mApp);
    mApp.mDisplay = display; // the application deletes it
    // The display is set up before LoadWholeGroup; the images are then expected as DDImage objects
    // holding a surface.
    ASSERT_EQ(display->Init(nullptr, true), DDInterface::RESULT_OK);
    // few.png has 3 x-values times 4 rows, 12 colours; every one of many.png's 20x16 pixels
    // differs, 320 colours.
    WritePng("few.png", 6, 4, [](int x, int y) { return 0xFF000000u | uint32_t((x % 3) * 0x40 + y * 0x4000); });
    WritePng("many.png", 20, 16, [](int x, int y) { return 0xFF000000u | uint32_t(x * 0x0B0000 + y * 0x0D03); });
    WriteManifest("<Resources id=\"g\">\n"
                  "  <SetDefaults path=\"" + mDir + "\\images\"/>\n"
                  "  <Image id=\"few\" path=\"few.png\" ddsurface />\n"
                  "  <Image id=\"fewNopal\" path=\"few.png\" ddsurface nopal />\n"
                  "  <Image id=\"many\" path=\"many.png\" ddsurface />\n"
                  "  <Image id=\"manyNopal\" path=\"many.png\" ddsurface nopal />\n"
                  "</Resources>\n");
    ResourceManager rm(&mApp);
    ASSERT_TRUE(rm.ReadManifest(mManifest)) << rm.ErrorMessage();
    ASSERT_TRUE(rm.LoadWholeGroup("g")) << rm.ErrorMessage();

    struct Case {
        const char* id;
        bool palettiseLater;
        int w, h;
        uint32_t (*pixel)(int x, int y);
    };
    // Expected surface pixels are the PNG colours without their 0xFF alpha byte.
    const Case cases[] = {
        {"few", true, 6, 4, [](int x, int y) { return uint32_t((x % 3) * 0x40 + y * 0x4000); }},
        {"fewNopal", false, 6, 4, [](int x, int y) { return uint32_t((x % 3) * 0x40 + y * 0x4000); }},
        {"many", true, 20, 16, [](int x, int y) { return uint32_t(x * 0x0B0000 + y * 0x0D03); }},
        {"manyNopal", false, 20, 16, [](int x, int y) { return uint32_t(x * 0x0B0000 + y * 0x0D03); }},
    };
    DDImage* screen = display->GetScreenImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // dynamic_cast yields null if the manager did not build a DDImage.
        auto* image = dynamic_cast<DDImage*>(rm.ImageById(c.id));
        ASSERT_NE(image, nullptr);
        ASSERT_NE(image->mSurface, nullptr);
        // No memory copy, palette or indices are kept; only mPalletizeLater records whether nopal
        // was absent.
        EXPECT_EQ(image->mBits, nullptr);
        EXPECT_EQ(image->mColorTable, nullptr);
        EXPECT_EQ(image->mColorIndices, nullptr);
        EXPECT_EQ(image->mPalletizeLater, c.palettiseLater);
        // Drawn onto the screen, it shows its own pixels.
        screen->FillRect(Rect(0, 0, 96, 64), Color(0, 0, 0), DRAWMODE_NORMAL);
        // Drawn at (1, 2), so pixel (x, y) is read back at (x + 1, y + 2).
        screen->Blt(image, 1, 2, Rect(0, 0, c.w, c.h), Color::White, DRAWMODE_NORMAL);
        ASSERT_NE(screen->mSurface, nullptr);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(screen->mSurface->GetPixel(x + 1, y + 2), c.pixel(x, y)) << x << "," << y;
        // Drawing does not create a memory copy of the image.
        EXPECT_EQ(image->mBits, nullptr);
    }
}

TEST_F(ResourceManagerTest, ImageLoadErrors)
{
    WritePng("a.png", 4, 2, [](int, int) { return 0xFF000000u; });
    WritePng("small.png", 3, 2, [](int, int) { return 0xFF000000u; });
    struct Case {
        std::string attrs;
        std::string message;
    };
    std::string images = mDir + "/images/";
    // Paths in messages are the default path joined to the file; the default already ends in "/"
    // and is not doubled. small.png is 3 wide against a.png's 4, so it fits neither as a whole
    // alpha image nor as a grid of 2-wide cels, and cols=0 fails the same way.
    const Case cases[] = {
        {"path=\"none.png\"", "Failed to load image: " + images + "none.png"},
        {"path=\"a.png\" alphaimage=\"none.png\"", "Failed to load image: " + images + "none.png"},
        {"path=\"a.png\" alphaimage=\"small.png\"",
         "AlphaImage size mismatch between " + images + "a.png and " + images + "small.png"},
        {"path=\"a.png\" alphagrid=\"small.png\" cols=\"2\"",
         "GridAlphaImage size mismatch between " + images + "a.png and " + images + "small.png"},
        {"path=\"a.png\" alphagrid=\"small.png\" cols=\"0\"",
         "GridAlphaImage size mismatch between " + images + "a.png and " + images + "small.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        WriteManifest("<Resources id=\"g\">\n<SetDefaults path=\"" + images +
                      "\"/>\n<Image id=\"x\" " + c.attrs + "/>\n</Resources>\n");
        ResourceManager rm(&mApp);
        ASSERT_TRUE(rm.ReadManifest(mManifest)) << rm.ErrorMessage();
        EXPECT_FALSE(rm.LoadWholeGroup("g"));
        EXPECT_EQ(rm.ErrorMessage(), c.message);
        // A failed image leaves no loaded image behind.
        EXPECT_EQ(rm.images.at("x")->loadedImage, nullptr);
    }
}

TEST_F(ResourceManagerTest, IncrementalLoadingOrderAndProgress)
{
    WritePng("z.png", 1, 1, [](int, int) { return 0xFF000000u; });
    WritePng("y.png", 1, 1, [](int, int) { return 0xFF000000u; });
    WriteManifest("<Resources id=\"Other\">\n"
                  "  <Sound id=\"0\" path=\"s0\"/>\n"
                  "</Resources>\n"
                  "<Resources id=\"Game\">\n"
                  "  <SetDefaults path=\"" + mDir + "/images\"/>\n"
                  "  <Sound id=\"s2\" path=\"s2\"/>\n"
                  "  <Image path=\"z.png\" nopal />\n"
                  "  <Sound id=\"s1\" path=\"s1\"/>\n"
                  "  <Image path=\"!program\" id=\"a\"/>\n"
                  "  <Image path=\"y.png\"/>\n"
                  "</Resources>\n");
    ResourceManager rm(&mApp);
    ASSERT_TRUE(rm.ReadManifest(mManifest));
    rm.StartGroup("Game");
    std::vector<std::string> progress;
    // LoadNext returns true once per loaded record and false when the group is done; after each
    // call the test lists what is loaded, images then sounds in map order.
    while (rm.LoadNext()) {
        std::string loaded;
        for (auto& [id, res] : rm.images)
            if (res->loadedImage)
                loaded += id + " ";
        for (auto& [id, res] : rm.sounds)
            if (res->slot >= 0)
                loaded += id + " ";
        progress.push_back(loaded);
    }
    EXPECT_FALSE(rm.HasError()) << rm.ErrorMessage();
    // The growth shows the load order: images by id (y before z), then sounds by id (s1 before
    // s2), though the manifest lists s2 first. The "!program" image "a" adds no step.
    EXPECT_EQ(progress, (std::vector<std::string>{"y ", "y z ", "y z s1 ", "y z s1 s2 "}));
    // Each counted record takes exactly one LoadNext.
    EXPECT_EQ(static_cast<int>(progress.size()), rm.CountGroup("Game"));
    // Records of other groups stay unloaded.
    EXPECT_EQ(rm.sounds.at("0")->slot, -1);
}

TEST_F(ResourceManagerTest, RefFontMustAlreadyBeLoaded)
{
    WriteManifest("<Resources id=\"g\">\n"
                  "  <Font id=\"a\" path=\"!ref:b\"/>\n"
                  "  <Font id=\"b\" path=\"fonts/b.txt\"/>\n"
                  "</Resources>\n"
                  "<Resources id=\"h\">\n"
                  "  <Font id=\"c\" path=\"!ref:nobody\"/>\n"
                  "</Resources>\n");
    ResourceManager rm(&mApp);
    ASSERT_TRUE(rm.ReadManifest(mManifest));
    // A "!ref:" path is stored as written and does not make the record program-supplied.
    EXPECT_FALSE(rm.fonts.at("a")->programSupplied);
    EXPECT_EQ(rm.fonts.at("a")->filePath, "!ref:b");
    EXPECT_FALSE(rm.LoadWholeGroup("g"));
    // Fonts load in id order, so "a" looks for "b" before b is loaded and fails, even though b is
    // in the same group.
    EXPECT_EQ(rm.ErrorMessage(), "Ref font not found: b");
    EXPECT_FALSE(rm.LoadWholeGroup("h"));
    // A reference to an id absent from the manifest fails the same way.
    EXPECT_EQ(rm.ErrorMessage(), "Ref font not found: nobody");
}

namespace {

class FakeFont : public Font {
public:
    // Each copy counts one more than its source, so a reference that duplicates once shows copies
    // 1.
    Font* Duplicate() override
    {
        auto* copy = new FakeFont(*this);
        copy->copies = copies + 1;
        return copy;
    }
    int copies = 0;
};

} // namespace

TEST_F(ResourceManagerTest, FontsByReferenceAndTheirFailures)
{
    WriteManifest("<Resources id=\"g\">\n"
                  "  <Font id=\"a\" path=\"fonts/a.txt\"/>\n"
                  "  <Font id=\"b\" path=\"!ref:a\"/>\n"
                  "</Resources>\n"
                  "<Resources id=\"h\">\n"
                  "  <Font id=\"c\" path=\"" + mDir + "/missing.txt\"/>\n"
                  "</Resources>\n"
                  "<Resources id=\"i\">\n"
                  "  <Font id=\"d\" path=\"w.txt\" image=\"" + mDir + "/none.png\"/>\n"
                  "</Resources>\n");
    ResourceManager rm(&mApp);
    ASSERT_TRUE(rm.ReadManifest(mManifest));
    // A font already present is not read again from fonts/a.txt, which is never written, so group
    // g succeeds.
    rm.fonts.at("a")->loadedFont = new FakeFont; // as if loaded earlier
    ASSERT_TRUE(rm.LoadWholeGroup("g")) << rm.ErrorMessage();
    // "b" holds a Duplicate of a's font, a distinct object.
    Font* copy = rm.FontById("b");
    EXPECT_NE(copy, rm.FontById("a"));
    ASSERT_NE(dynamic_cast<FakeFont*>(copy), nullptr);
    EXPECT_EQ(static_cast<FakeFont*>(copy)->copies, 1);

    EXPECT_FALSE(rm.LoadWholeGroup("h"));
    EXPECT_EQ(rm.ErrorMessage(), "Failed to load font: " + mDir + "/missing.txt");
    EXPECT_FALSE(rm.LoadWholeGroup("i"));
    // Font d's failure is reported with its image file's path.
    EXPECT_EQ(rm.ErrorMessage(), "Failed to load image: " + mDir + "/none.png");
    // The failed font keeps no image of its own.
    EXPECT_EQ(rm.fonts.at("d")->ownImage, nullptr);
}

TEST_F(ResourceManagerTest, WidthListFontWithTagsAndItsReference)
{
    WritePng("glyphs.png", 22, 16, [](int, int) { return 0xFFFFFFFFu; });
    FILE* f = OpenFile(mDir + "/images/glyphs.txt", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("5 20\nA 10\tB 12\n", f);
    std::fclose(f);
    WriteManifest("<Resources id=\"g\">\n"
                  "  <SetDefaults path=\"" + mDir + "/images\"/>\n"
                  "  <Font id=\"a\" path=\"glyphs.txt\" image=\"" + mDir +
                  "/images/glyphs\" tags=\"bold, big&cr;X\tX  ,,\"/>\n"
                  "  <Font id=\"b\" path=\"!ref:a\" tags=\"Shadow\"/>\n"
                  "</Resources>\n");
    ResourceManager rm(&mApp);
    ASSERT_TRUE(rm.ReadManifest(mManifest)) << rm.ErrorMessage();
    ASSERT_TRUE(rm.LoadWholeGroup("g")) << rm.ErrorMessage();

    auto* a = dynamic_cast<ImageFont*>(rm.FontById("a"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(rm.fonts.at("a")->ownImage, nullptr);
    // Widths come from glyphs.txt: A 10 plus B 12 gives 22. In the tag check that follows, tags
    // are uppercased, "&cr;" separates BIG from X like whitespace, and the empty pieces around the
    // trailing commas add nothing.
    EXPECT_EQ(a->StringWidth("AB"), 22);
    // Tags split at commas and whitespace; AddTag drops an exact repeat.
    EXPECT_EQ(a->tags, (std::vector<std::string>{"BOLD", "BIG", "X"}));

    auto* b = dynamic_cast<ImageFont*>(rm.FontById("b"));
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    // The reference shares a's font data but appends its own tag after a's tags.
    EXPECT_EQ(b->data, a->data);
    EXPECT_EQ(b->tags, (std::vector<std::string>{"BOLD", "BIG", "X", "SHADOW"}));
    // Only the font that loaded the image owns it.
    EXPECT_EQ(rm.fonts.at("b")->ownImage, nullptr);

    // Unloading frees a's font and image and makes the reference's lookup throw.
    rm.UnloadGroup("g");
    EXPECT_EQ(rm.fonts.at("a")->loadedFont, nullptr);
    EXPECT_EQ(rm.fonts.at("a")->ownImage, nullptr);
    EXPECT_THROW(rm.FontById("b"), ResourceManagerException);
}

TEST_F(ResourceManagerTest, ApplicationCreatesItsManager)
{
    // The application creates its manager itself, pointing back at the app; with no manifest read,
    // it counts 0 records.
    ASSERT_NE(mApp.mResourceManager, nullptr);
    EXPECT_EQ(mApp.mResourceManager->app, &mApp);
    EXPECT_EQ(mApp.mResourceManager->CountGroup(""), 0);
}
