/*
 * Unit tests for the demo system: the bit layout of records the recorder writes, the file header
 * and its error messages, and the refusal of special and oversized paths. They also check that
 * truncated or randomly damaged files are survived, along with playback keys and jump times,
 * updates held until their records run, values mirrored from the recording, and the text
 * DemoInspector writes. Hand-made demos are built by writing records with a scratch TestApp,
 * wrapping its buffer in a DemoFile through MakeDemo, and writing the file. Arrivals logs the
 * update at which each key and click reaches a widget.
 */
#include "app/DemoFile.h"
#include "app/DemoInspector.h"
#include "app/Keys.h"
#include "app/DemoRecordReader.h"
#include "app/DemoTestSupport.h"
#include "platform/FileSystem.h"
#include "platform/SettingsStore.h"
#include "resources/Common.h"
#include "widgets/Widget.h"
#include "widgets/WidgetManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

using namespace Kivo;
using namespace KivoTest;

namespace {

using Record = DemoRecordReader::Record;

// An application recording from update 0, with nothing of its own recorded yet.
struct RecordingApp : TestApp {
    // Initialize already wrote the start's records; resetting the buffer and the record index to
    // -1 makes the test's first record index 0 and the only content of the stream.
    explicit RecordingApp(FakeClock* clock) : TestApp(clock)
    {
        mRecording = true;
        Initialize();
        // Start from an empty stream (the start recorded the display).
        mDemoBuffer.Reset();
        mRecordIndex = -1;
    }
    ~RecordingApp() override { mRecording = false; } // these tests keep no file
};

// Widget that notes the update count at which each key and click arrives.
class Arrivals : public Widget {
public:
    // Fills the window and asks for focus, so it receives every click and replayed key.
    explicit Arrivals(TestApp* app) : mApp(app)
    {
        mWidth = 800;
        mHeight = 600;
    }
    bool WantsFocus() override { return true; }
    // Logs "update key code", for example "3 key 65" for A at update 3.
    void KeyDown(int key) override { mLog.push_back(FormatString("%d key %d", mApp->mUpdateCount, key)); }
    void MouseDown(int x, int y, int code) override
    {
        mLog.push_back(FormatString("%d down %d,%d %d", mApp->mUpdateCount, x, y, code));
    }
    TestApp* mApp;
    std::vector<std::string> mLog;
};

// A demo file holding `records` (built by a scratch recorder) with the given
// length; written to `path`.
DemoFile MakeDemo(const Buffer& records, int length, int version = 2)
{
    // The seed is fixed at 1234, which the inspector test expects to see printed.
    DemoFile file;
    file.mVersion = version;
    file.mSeed = 1234;
    file.mProductVersion = "1.0";
    file.mLength = length;
    // Only the written bytes are copied; ByteLength rounds a partial last byte up, so its padding
    // bits come along.
    file.mRecords.assign(records.bytes.begin(), records.bytes.begin() + records.ByteLength());
    return file;
}

// A recorder of single records for hand-made demos.
struct Scratch : TestApp {
    using KivoAppBase::SyncDisplayRecord;
};

// A key-down record at `update`, written the way the recorder writes it.
void PutKey(TestApp& scratch, int update, int key)
{
    // The update count is set first because the header's delta, and any fillers before it, are
    // computed from it.
    scratch.mUpdateCount = update;
    scratch.WriteRecordHeader(false, DemoFile::DEMO_LONG_KEY_DOWN);
    // The key code follows the header as an 8-bit payload.
    scratch.mDemoBuffer.PutBits(static_cast<uint32_t>(key), 8);
}

// ---------------------------------------------------------------------------
// Record layout.

TEST(DemoRecording, GapsOverFifteenUpdatesAreBridgedByFillers)
{
    // Each case gives the updates run before the key, the fillers expected and the remaining
    // delta. For example, a gap of 40 takes two fillers of 15 each, leaving a delta of 10; 15
    // still fits one header, but 16 needs a filler and a delta of 1.
    struct Case {
        int gap;
        int fillers;
        int delta;
    } cases[] = {{0, 0, 0}, {15, 0, 15}, {16, 1, 1}, {40, 2, 10}};
    for (const auto& c : cases) {
        FakeClock clock;
        RecordingApp app(&clock);
        for (int i = 0; i < c.gap; ++i)
            app.RunOneUpdate();
        Send(app, Message(WM_KEYDOWN, 'A'));
        app.ProcessInputQueue();

        // The raw bits: each filler is delta 15, long, command 31.
        Buffer& b = app.mDemoBuffer;
        // Reads from the stream's start; each header is a 4-bit delta, a 1-bit short flag and a
        // 5-bit command.
        b.Rewind();
        for (int i = 0; i < c.fillers; ++i) {
            EXPECT_EQ(b.TakeBits(4, false), 15u) << "gap " << c.gap;
            EXPECT_EQ(b.TakeBits(1, false), 0u);
            EXPECT_EQ(b.TakeBits(5, false), 31u);
        }
        EXPECT_EQ(static_cast<int>(b.TakeBits(4, false)), c.delta) << "gap " << c.gap;
        EXPECT_EQ(b.TakeBits(1, false), 0u);
        // The key-down record is long with command 3, followed by the 8-bit key.
        EXPECT_EQ(b.TakeBits(5, false), 3u);
        EXPECT_EQ(b.TakeBits(8, false), static_cast<uint32_t>('A'));
        // The key's record index equals the number of fillers before it, since indices start at 0.
        EXPECT_EQ(app.mLastRecordUpdate, c.gap);
        EXPECT_EQ(app.mRecordIndex, c.fillers);
    }
}

TEST(DemoRecording, MovesUpToThirtyOnePixelsAreRelative)
{
    // Starting from (100, 100), an offset of up to 31 on each axis is written as a short relative
    // move and 32 or more as a long absolute one, on either side: 131 and 69 are relative, 132 and
    // 68 absolute.
    struct Case {
        int x, y;
        bool relative;
    } cases[] = {
        {131, 100, true}, {132, 100, false}, {100, 69, true},  {100, 68, false},
        {69, 131, true},  {68, 131, false},  {100, 131, true}, {100, 132, false},
    };
    for (const auto& c : cases) {
        FakeClock clock;
        RecordingApp app(&clock);
        // Sets the recorder's last pointer position, against which the next move's offset is
        // taken.
        app.mDemoMouseX = app.mDemoMouseY = 100;
        Send(app, MouseMessage(WM_MOUSEMOVE, c.x, c.y));
        app.ProcessInputQueue();
        std::vector<Record> records = DecodeRecords(app.mDemoBuffer);
        ASSERT_FALSE(records.empty());
        const Record& r = records[0];
        std::string where = FormatString("to %d,%d", c.x, c.y);
        EXPECT_EQ(r.mIsShort, c.relative) << where;
        // Moves use command 0 in both forms; only the short flag and the values differ.
        EXPECT_EQ(r.mCommand, 0) << where;
        if (c.relative)
            EXPECT_EQ(r.mValues, (std::vector<int>{c.x - 100, c.y - 100})) << where;
        else
            EXPECT_EQ(r.mValues, (std::vector<int>{c.x, c.y})) << where;
        // The recorder's pointer follows every move, absolute or relative.
        EXPECT_EQ(app.mDemoMouseX, c.x);
        EXPECT_EQ(app.mDemoMouseY, c.y);
    }
}

TEST(DemoRecording, EveryMouseMessageMovesTheMouse)
{
    FakeClock clock;
    RecordingApp app(&clock);
    Send(app, MouseMessage(WM_MOUSEMOVE, 10, 10));
    Send(app, MouseMessage(WM_RBUTTONDBLCLK, 10, 10));
    Send(app, MouseMessage(WM_RBUTTONUP, 10, 10));
    app.ProcessInputQueue();
    std::vector<Record> records = DecodeRecords(app.mDemoBuffer);
    std::vector<std::string> kinds;
    for (const auto& r : records)
        kinds.push_back(r.mName + " " + r.mDetails);
    // A button at an unchanged place still moves the mouse by nothing: the
    // widget manager sees one move per mouse message, recorded or replayed.
    std::vector<std::string> expected = {"mouse move by (10,10) to (10,10)", "mouse entered ",
                                         "mouse move by (0,0) to (10,10)",
                                         "mouse button right double down at (10,10)",
                                         "mouse move by (0,0) to (10,10)", "mouse button right up at (10,10)"};
    // The first move is relative from the start position (0, 0) and is followed by an entered
    // record; each button message is preceded by a zero move.
    EXPECT_EQ(kinds, expected);
}

// ---------------------------------------------------------------------------
// The file.

TEST(DemoFile, WrittenFileHasTheLayoutAndOpensAgain)
{
    std::string path = "layout.dmo";
    uint32_t seed;
    {
        FakeClock clock;
        TestApp app(&clock);
        app.mRecording = true;
        app.Initialize();
        app.mDemoFileName = path;
        // The seed is read after Initialize, which sets it for the recording.
        seed = app.mRandomSeed;
        app.mDemoMarkers = {{"start", 0}, {"boss", 7}};
        for (int i = 0; i < 7; ++i)
            app.RunOneUpdate();
        Send(app, Message(WM_CHAR, 'x'));
        app.ProcessInputQueue();
    } // the destructor writes the file

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(path, bytes));
    Buffer file;
    file.Assign(bytes.data(), static_cast<int>(bytes.size()));
    // The header reads in order: magic, version 2, seed, a two-byte product version length with
    // its bytes, the marker block size, the marker count with each name and update, then the
    // length.
    EXPECT_EQ(static_cast<uint32_t>(file.TakeInt32()), 0x42BEEF78u);
    EXPECT_EQ(file.TakeInt32(), 2);
    EXPECT_EQ(static_cast<uint32_t>(file.TakeInt32()), seed);
    // The two-byte length is read low byte first; "1.0" gives 3.
    EXPECT_EQ(file.TakeByte() | (file.TakeByte() << 8), 3);
    EXPECT_EQ(file.TakeByte(), '1');
    EXPECT_EQ(file.TakeByte(), '.');
    EXPECT_EQ(file.TakeByte(), '0');
    int blockSize = file.TakeInt32();
    // A 4-byte count plus, for each marker, a 2-byte name length, the name and a 4-byte update:
    // "start" takes 11 bytes and "boss" 10, 25 in all.
    EXPECT_EQ(blockSize, 4 + (2 + 5 + 4) + (2 + 4 + 4));
    EXPECT_EQ(file.TakeInt32(), 2);
    EXPECT_EQ(file.TakeString(), "start");
    EXPECT_EQ(file.TakeInt32(), 0);
    EXPECT_EQ(file.TakeString(), "boss");
    EXPECT_EQ(file.TakeInt32(), 7);
    EXPECT_EQ(file.TakeInt32(), 7); // the length: updates run
    // The rest is the record stream: the display at the start, the character.
    std::vector<uint8_t> rest(bytes.begin() + file.readBit / 8, bytes.end());
    DemoRecordReader reader(rest);
    Record r;
    ASSERT_EQ(reader.Next(r), DemoRecordReader::DEMORECORD_OK);
    EXPECT_EQ(r.mName, "display");
    ASSERT_EQ(reader.Next(r), DemoRecordReader::DEMORECORD_OK);
    EXPECT_EQ(r.mName + " " + r.mDetails, "character 0x78 'x'");
    // The character was sent after seven updates, so its record carries update 7.
    EXPECT_EQ(r.mUpdate, 7);
    EXPECT_EQ(reader.Next(r), DemoRecordReader::DEMORECORD_END);

    FakeClock clock;
    TestApp player(&clock);
    player.mDemoFileName = path;
    player.mProductVersion = "1.0";
    Random(); // the generator moves on; opening the demo seeds it again
    std::string error;
    ASSERT_TRUE(player.OpenDemo(error)) << error;
    EXPECT_EQ(player.mRandomSeed, seed);
    EXPECT_EQ(player.mDemoLength, 7);
    std::vector<std::pair<std::string, int>> markers = {{"start", 0}, {"boss", 7}};
    EXPECT_EQ(player.mDemoMarkers, markers);
    // The generator was seeded from the file.
    uint32_t first = Random();
    SeedRandom(seed);
    EXPECT_EQ(first, Random());
    RemoveFile(path);
}

// Checks each way OpenDemo can fail and the exact message for each. The good file opens with an
// empty message.
TEST(DemoFile, OpenDemoMessages)
{
    Buffer key;
    {
        TestApp scratch;
        // One key-down record at update 3: 4 + 1 + 5 + 8 = 18 bits, padded to three bytes.
        PutKey(scratch, 3, 'K');
        key = scratch.mDemoBuffer;
    }
    DemoFile good = MakeDemo(key, 10);
    std::vector<uint8_t> goodBytes = good.Build();

    DemoFile otherVersion = good;
    otherVersion.mProductVersion = "0.9 beta";
    std::vector<uint8_t> badMagic = goodBytes;
    badMagic[0] ^= 1;
    std::vector<uint8_t> hugeBlock = goodBytes;
    // Byte 14 + 3 follows the 14 bytes of magic, version, seed and version length plus the three
    // bytes of "1.0". Changing the block size there makes the block claim more than the file
    // holds.
    hugeBlock[17] = 0x10; // marker block size at offset 14 + 3
    DemoFile missingMarkers = good;
    missingMarkers.mMarkers = {{"a", 1}};
    std::vector<uint8_t> shortBlock = missingMarkers.Build();
    // The marker count follows the four-byte block size, at byte 21.
    shortBlock[21] = 5; // the block says five markers but holds one
    // Dropping three bytes removes exactly the three-byte record stream, leaving a header with no
    // records.
    std::vector<uint8_t> noRecords(goodBytes.begin(), goodBytes.end() - 3);
    // Fifteen bytes stop one byte into "1.0".
    std::vector<uint8_t> cutVersion(goodBytes.begin(), goodBytes.begin() + 15);

    const std::string invalid = "Invalid demo file.";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"good", goodBytes, ""},
        {"empty", {}, invalid},
        {"magic", badMagic, invalid},
        {"cut in the product version", cutVersion, invalid},
        {"other product", otherVersion.Build(), "This demo file appears to be for '0.9 beta'"},
        {"block larger than the rest", hugeBlock, invalid},
        {"fewer markers than counted", shortBlock, invalid},
        {"no record data", noRecords, invalid},
    };
    for (const auto& c : cases) {
        WriteBytes("messages.dmo", c.bytes);
        TestApp app;
        app.mDemoFileName = "messages.dmo";
        app.mProductVersion = "1.0";
        std::string error;
        // OpenDemo must succeed exactly for the case whose expected message is empty.
        EXPECT_EQ(app.OpenDemo(error), c.message.empty()) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
    }
    RemoveFile("messages.dmo");

    TestApp app;
    app.mDemoFileName = "no such demo.dmo";
    std::string error;
    EXPECT_FALSE(app.OpenDemo(error));
    EXPECT_EQ(error, "Demo file not found: no such demo.dmo");
}

// The file holds a 300-byte product version. The mismatch message shows only its first 255 bytes,
// and an app whose version is that same 300-byte string still opens the demo.
TEST(DemoFile, ProductVersionOverTwoHundredFiftyFiveBytesIsCut)
{
    DemoFile file = MakeDemo(Buffer(), 1);
    // A one-byte stream, since a file without record data is refused.
    file.mRecords = {0};
    file.mProductVersion = std::string(255, 'v') + std::string(45, 'w');
    WriteBytes("longversion.dmo", file.Build());

    TestApp app;
    app.mDemoFileName = "longversion.dmo";
    app.mProductVersion = "1.0";
    std::string error;
    EXPECT_FALSE(app.OpenDemo(error));
    EXPECT_EQ(error, "This demo file appears to be for '" + std::string(255, 'v') + "'");

    // A product with such a long version still plays its own demos.
    app.mProductVersion = file.mProductVersion;
    EXPECT_TRUE(app.OpenDemo(error)) << error;
    RemoveFile("longversion.dmo");
}

TEST(DemoFile, VersionOneFileWithoutMarkersPlays)
{
    TestApp scratch;
    PutKey(scratch, 5, 'K');
    // From 5 to 21 is a gap of 16, so the recorder inserts a filler before the second key.
    PutKey(scratch, 21, 'L'); // after a filler
    DemoFile file = MakeDemo(scratch.mDemoBuffer, 30, 1);
    std::vector<uint8_t> bytes = file.Build();
    // A version 1 file goes from the length straight to the records: magic, version, seed, the
    // two-byte version length, "1.0", and the length.
    ASSERT_EQ(bytes.size(), 4 + 4 + 4 + 2 + 3 + 4 + file.mRecords.size()); // no marker block
    WriteBytes("version1.dmo", bytes);

    FakeClock clock;
    TestApp app(&clock);
    app.mPlaying = true;
    app.mDemoFileName = "version1.dmo";
    app.mProductVersion = "1.0";
    app.Initialize();
    EXPECT_TRUE(app.mDemoMarkers.empty());
    Arrivals arrivals(&app);
    app.mWidgetManager->AddWidget(&arrivals);
    app.mWidgetManager->SetFocus(&arrivals);
    // Runs until update 30, the demo's length; the step bound stops a stalled replay.
    for (int i = 0; i < 5000 && app.mUpdateCount < 30; ++i)
        LoopStep(app, clock);
    // 75 and 76 are 'K' and 'L', each delivered at the update it was written for.
    std::vector<std::string> expected = {"5 key 75", "21 key 76"};
    EXPECT_EQ(arrivals.mLog, expected);
    app.mWidgetManager->RemoveWidget(&arrivals);
    RemoveFile("version1.dmo");
}

// Paths that are no demo file are refused at once, before anything reads
// them: a device that never ends, a FIFO nobody writes to, a folder.
TEST(DemoFile, SpecialPathsAreRefusedUnread)
{
    // A FIFO left from an earlier run would make mkfifo fail.
    std::filesystem::remove("demo_fifo");
    ASSERT_EQ(std::system("mkfifo demo_fifo"), 0);
    std::filesystem::create_directories("demo_folder.dmo");
    for (const std::string path : {"/dev/zero", "demo_fifo", "demo_folder.dmo"}) {
        TestApp app;
        app.mDemoFileName = path;
        app.mProductVersion = "1.0";
        std::string error;
        // Each special path gets the not-found message rather than an attempt to read it.
        EXPECT_FALSE(app.OpenDemo(error)) << path;
        EXPECT_EQ(error, "Demo file not found: " + path);
    }

    // Recording into a FIFO without a reader does not wait for one.
    TestApp recorder;
    recorder.mRecording = true;
    recorder.mDemoFileName = "demo_fifo";
    // WriteDemo has to return even though no process reads the FIFO, and the path must still be a
    // FIFO afterwards.
    recorder.WriteDemo();
    EXPECT_TRUE(std::filesystem::is_fifo("demo_fifo"));
    std::filesystem::remove("demo_fifo");
    std::filesystem::remove("demo_folder.dmo");
}

// A file larger than any recording is refused by its size, never read whole.
TEST(DemoFile, OversizedFileIsRefused)
{
    {
        std::ofstream("huge.dmo", std::ios::binary);
    }
    // One byte more than the largest accepted size is enough to be refused by size.
    std::filesystem::resize_file("huge.dmo", DemoFile::kMaxFileBytes + 1); // sparse: no disk used
    TestApp app;
    app.mDemoFileName = "huge.dmo";
    app.mProductVersion = "1.0";
    std::string error;
    EXPECT_FALSE(app.OpenDemo(error));
    EXPECT_EQ(error, "Invalid demo file.");
    std::filesystem::remove("huge.dmo");
}

TEST(DemoFileDeathTest, BadDemoEndsTheProgramWithCodeOne)
{
    // In playing mode a demo that cannot be opened ends the process with code 1 and the open error
    // after "FATAL ERROR: ". The message is a regular expression, hence the escaped dot in the
    // last case.
    EXPECT_EXIT(
        {
            TestApp app;
            app.mPlaying = true;
            app.mDemoFileName = "absent.dmo";
            app.Initialize();
        },
        ::testing::ExitedWithCode(1), "FATAL ERROR: Demo file not found: absent.dmo");
    EXPECT_EXIT(
        {
            TestApp app;
            app.mPlaying = true;
            app.mDemoFileName = "/dev/zero";
            app.Initialize();
        },
        ::testing::ExitedWithCode(1), "FATAL ERROR: Demo file not found: /dev/zero");
    // Nine bytes are too short for even the fixed header.
    WriteBytes("garbage.dmo", {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EXIT(
        {
            TestApp app;
            app.mPlaying = true;
            app.mDemoFileName = "garbage.dmo";
            app.Initialize();
        },
        ::testing::ExitedWithCode(1), "FATAL ERROR: Invalid demo file\\.");
    RemoveFile("garbage.dmo");
}

// Opens `bytes` as a demo and, when that works, plays it past its end; then
// describes it. Nothing here may crash or read outside the bytes.
bool OpenAndPlay(const std::vector<uint8_t>& bytes, std::string& error, std::string& description)
{
    // After a successful open, each of up to 300 rounds processes records, tries an update and
    // calls the mirrored reads, so damaged settings, file and sync records are consumed. The
    // inspector runs whether or not the file opened.
    WriteBytes("fuzz.dmo", bytes);
    FakeClock clock;
    TestApp app(&clock);
    app.mDemoFileName = "fuzz.dmo";
    app.mProductVersion = "1.0";
    app.mRegistryKey = "KivoDemoTest\\Fuzz";
    bool opened = app.OpenDemo(error);
    if (opened) {
        app.mPlaying = true;
        app.Initialize();
        for (int i = 0; i < 300 && !app.mShutdown; ++i) {
            app.ProcessDemo();
            app.TryUpdate();
            uint32_t type;
            uint8_t data[8];
            // An eight-byte buffer for any recorded settings value.
            uint32_t length = sizeof(data);
            app.RegistryRead("Value", type, data, length);
            Buffer b;
            app.ReadBufferFromFile("none", b, false);
            app.SyncBuffer(b);
        }
    }
    DemoInspector::Describe(bytes, description);
    return opened;
}

TEST(DemoFile, DamagedFilesNeverCrashAndGiveTheMessages)
{
    // A real recording with records of most kinds.
    std::vector<uint8_t> bytes;
    {
        FakeClock clock;
        TestApp app(&clock);
        app.mRecording = true;
        app.mRegistryKey = "KivoDemoTest\\Fuzz";
        app.mDemoFileName = "fuzzsource.dmo";
        // A marker, so the file has a non-empty marker block to damage.
        app.mDemoMarkers = {{"m", 3}};
        app.Initialize();
        std::vector<ScriptedMessage> script = {
            {1, MouseMessage(WM_MOUSEMOVE, 300, 200)}, {2, MouseMessage(WM_LBUTTONDOWN, 305, 190)},
            {3, MouseMessage(WM_LBUTTONUP, 305, 190)}, {20, Message(WM_KEYDOWN, 'Q')},
            {21, Message(WM_CHAR, 'q')},               {22, WheelMessage(-2)},
            {40, Message(WM_ACTIVATEAPP, 0)},          {41, Message(WM_ACTIVATEAPP, 1)},
        };
        RunScript(app, clock, script);
        // Synced after the script, so the stream also holds a sync record.
        Buffer data;
        data.PutString("synced");
        app.SyncBuffer(data);
    }
    ASSERT_TRUE(ReadFileBytes("fuzzsource.dmo", bytes));
    RemoveFile("fuzzsource.dmo");
    std::string error, description;
    ASSERT_TRUE(OpenAndPlay(bytes, error, description)) << error;
    // The inspector reached the end of the intact stream.
    EXPECT_NE(description.find("end: "), std::string::npos) << description;

    // Every truncation: before the record stream it is an invalid file; in
    // the stream it may play, but the inspector says where it stops.
    DemoFile parsed;
    // Parsing the intact file gives the offset where the record stream starts, which separates
    // header cuts from stream cuts.
    ASSERT_EQ(parsed.Parse(bytes), DemoFile::DEMOFILE_OK);
    for (size_t size = 0; size < bytes.size(); ++size) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
        error.clear();
        description.clear();
        bool opened = OpenAndPlay(cut, error, description);
        // At exactly the record offset the stream is empty, which counts as no record data and is
        // invalid like any shorter cut.
        if (size <= parsed.mRecordOffset) {
            EXPECT_FALSE(opened) << size;
            EXPECT_EQ(error, "Invalid demo file.") << size;
            EXPECT_NE(description.find("stops making sense"), std::string::npos) << size << "\n" << description;
        }
    }

    // Random damage to the header and the stream, and random files.
    std::mt19937 random(20240611);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> damaged = bytes;
        // One to four bytes change per round; XOR with 1 to 255 always alters the byte.
        int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i)
            damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        // Every fourth round keeps the header as damaged above and replaces the stream with 0 to
        // 63 random bytes.
        if (round % 4 == 3) {
            // Keep a valid header and fill the stream with noise.
            damaged.resize(parsed.mRecordOffset + random() % 64);
            for (size_t i = parsed.mRecordOffset; i < damaged.size(); ++i)
                damaged[i] = static_cast<uint8_t>(random());
        }
        error.clear();
        description.clear();
        // A damaged file may still open and play; when it does not, the error must be one of the
        // two known messages.
        if (!OpenAndPlay(damaged, error, description)) {
            EXPECT_TRUE(error == "Invalid demo file." || error.rfind("This demo file appears to be for '", 0) == 0)
                << error;
        }
    }
    RemoveFile("fuzz.dmo");
}

// ---------------------------------------------------------------------------
// Playback.

struct PlayerFixture : ::testing::Test {
    FakeClock clock;
    TestApp app{&clock};

    std::string path = TestFileName(".dmo");

    // Builds the demo from the records, writes it and opens it through Initialize in playing mode.
    void Play(const Buffer& records, int length, std::vector<std::pair<std::string, int>> markers = {})
    {
        DemoFile file = MakeDemo(records, length);
        file.mMarkers = std::move(markers);
        WriteBytes(path, file.Build());
        app.mPlaying = true;
        app.mDemoFileName = path;
        app.mProductVersion = "1.0";
        app.Initialize();
        // Only now: these demos hold no settings records for the start.
        app.mRegistryKey = "KivoDemoTest\\Player";
    }
    void TearDown() override { RemoveFile(path); }
    // Playback keys arrive as character messages.
    void Char(char ch) { Send(app, Message(WM_CHAR, static_cast<uint8_t>(ch))); }
};

TEST_F(PlayerFixture, PlaybackKeys)
{
    // A lone filler: delta 15, long, command 31, so the demo holds no input.
    Buffer filler;
    filler.PutBits(15, 4);
    filler.PutBits(0, 1);
    filler.PutBits(31, 5);
    Play(filler, 10000);

    // '+' multiplies the speed by 1.5, '-' by 2/3, and '=' resets it to 1.0.
    Char('+');
    EXPECT_DOUBLE_EQ(app.mSpeed, 1.5);
    Char('-');
    EXPECT_DOUBLE_EQ(app.mSpeed, 1.5 * 0.6666666666666666);
    Char('+');
    Char('=');
    EXPECT_EQ(app.mSpeed, 1.0);

    // Pausing clears the time accumulator and restarts it from the current time, so time spent
    // paused is not run later.
    clock.Advance(500);
    app.mTimeAccumulator = 7;
    Char('P');
    EXPECT_TRUE(app.mPaused);
    EXPECT_EQ(app.mTimeAccumulator, 0);
    EXPECT_EQ(app.mLastAccumulateTime, clock.mNow);
    // Here the second press, in lower case, resumes.
    Char('p');
    EXPECT_FALSE(app.mPaused);

    app.mUpdateCount = 40;
    // Stepping targets the next update, 41 from 40, and runs just that one.
    Char('n');
    EXPECT_EQ(app.mJumpTarget, 41);
    EXPECT_TRUE(app.mStepOnce);
    Char('M');
    EXPECT_TRUE(app.mRunToEnd);

    // '0' jumps to the end; '4' to '9' jump 120, 90, 60, 30, 10 and 5 seconds before it at 100
    // updates per second. With a 10000-update demo, '4' gives 10000 - 12000 = -2000.
    struct Jump {
        char key;
        int target;
    } jumps[] = {{'0', 10000}, {'4', 10000 - 12000}, {'5', 10000 - 9000}, {'6', 10000 - 6000},
                 {'7', 10000 - 3000}, {'8', 10000 - 1000}, {'9', 10000 - 500}};
    for (const auto& j : jumps) {
        Char(j.key);
        EXPECT_EQ(app.mJumpTarget, j.target) << j.key;
    }

    // 'S' mutes music and effects and saves their levels; 's' restores them.
    app.SetMusicVolume(0.7);
    app.SetSfxVolume(0.3);
    Char('S');
    EXPECT_EQ(app.GetMusicVolume(), 0.0);
    EXPECT_EQ(app.GetSfxVolume(), 0.0);
    EXPECT_EQ(app.mSavedMusicVolume, 0.7);
    EXPECT_EQ(app.mSavedSfxVolume, 0.3);
    Char('s');
    EXPECT_EQ(app.GetMusicVolume(), 0.7);
    EXPECT_EQ(app.GetSfxVolume(), 0.3);
}

TEST_F(PlayerFixture, JumpTimeCountsBackFromTheEndAndIsKept)
{
    // A filler with delta 0, so the demo holds no input.
    Buffer filler;
    filler.PutBits(0, 4);
    filler.PutBits(0, 1);
    filler.PutBits(31, 5);
    Play(filler, 60000);

    struct Case {
        const char* text;
        int secondsBack; // t + 1
    } cases[] = {{"0:0:10", 11}, {"1:30", 91}, {"1:0:0", 3601}, {"2", 3}, {"", 1}, {"x:5", 6}};
    for (const auto& c : cases) {
        app.JumpToDemoTime(c.text);
        EXPECT_EQ(app.mJumpTarget, 60000 - c.secondsBack * 100) << c.text;
    }

    // The text is kept as a zero-terminated string value in the settings store, from which the
    // jump box takes its start text.
    app.JumpToDemoTime("0:0:10");
    SettingsStore store(SettingsStore::FileForKey(app.mRegistryKey));
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(store.Read("SOFTWARE\\KivoDemoTest\\Player", "DemoJumpTime", type, data));
    EXPECT_EQ(type, REG_SZ);
    std::vector<uint8_t> expected = {'0', ':', '0', ':', '1', '0', 0};
    EXPECT_EQ(data, expected);
}

TEST_F(PlayerFixture, HeldUpdateWaitsForItsRecords)
{
    TestApp scratch;
    PutKey(scratch, 3, 'A');
    Play(scratch.mDemoBuffer, 10);
    Arrivals arrivals(&app);
    app.mWidgetManager->AddWidget(&arrivals);
    app.mWidgetManager->SetFocus(&arrivals);

    // The first three calls run updates 0, 1 and 2, bringing the count to 3.
    EXPECT_TRUE(app.TryUpdate());
    EXPECT_TRUE(app.TryUpdate());
    EXPECT_TRUE(app.TryUpdate());
    EXPECT_EQ(app.mUpdateCount, 3);
    // TryUpdate refuses while the current update has an unprocessed record.
    EXPECT_FALSE(app.TryUpdate()) << "update 3 has a record waiting";
    EXPECT_EQ(app.mUpdateCount, 3);
    // ProcessDemo delivers the key at update 3, after which the update may run.
    app.ProcessDemo();
    EXPECT_EQ(arrivals.mLog, std::vector<std::string>{"3 key 65"});
    EXPECT_TRUE(app.TryUpdate());
    EXPECT_EQ(app.mUpdateCount, 4);

    // The stream's last byte is padded; the padding is no record.
    EXPECT_EQ(app.PendingDemoRecordUpdate(), -1);
    app.ProcessDemo();
    EXPECT_EQ(app.mRecordIndex, 0);
    app.mWidgetManager->RemoveWidget(&arrivals);
}

TEST(DemoPlayback, KeysWithoutAFocusWidgetReachTheApplication)
{
    TestApp scratch;
    PutKey(scratch, 2, Key::Left);
    const std::string path = TestFileName(".dmo");
    WriteBytes(path, MakeDemo(scratch.mDemoBuffer, 10).Build());

    // A game without any focus widget: its own handler gets the replayed key
    // at the update it was recorded in.
    struct KeyApp : TestApp {
        using TestApp::TestApp;
        // Without a focus widget, the replayed key reaches the app's own handler, logged with its
        // update.
        void KeyDown(int key) override { mLog.push_back(FormatString("%d key %d", mUpdateCount, key)); }
        std::vector<std::string> mLog;
    };
    FakeClock clock;
    KeyApp app(&clock);
    app.mPlaying = true;
    app.mDemoFileName = path;
    app.mProductVersion = "1.0";
    app.Initialize();
    app.mRegistryKey = "KivoDemoTest\\Player";
    EXPECT_TRUE(app.TryUpdate());
    EXPECT_TRUE(app.TryUpdate());
    EXPECT_FALSE(app.TryUpdate()) << "update 2 has a record waiting";
    app.ProcessDemo();
    EXPECT_EQ(app.mLog, std::vector<std::string>{"2 key 37"});
    // Replaying the key down also marks the key as held in the app's key state.
    EXPECT_TRUE(app.IsKeyDown(Key::Left));
    RemoveFile(path);
}

// A fast replay ends once the demo's last update has run with its records:
// the input of a recorded crash comes in the very last update.
TEST_F(PlayerFixture, FastPlayRunsTheRecordsOfTheLastUpdateBeforeItEnds)
{
    TestApp scratch;
    PutKey(scratch, 3, 'A');
    PutKey(scratch, 10, 'Z');
    // The option is given before the demo opens.
    app.HandleCommandLineOption("-fastplay", "");
    Play(scratch.mDemoBuffer, 10);
    Arrivals arrivals(&app);
    app.mWidgetManager->AddWidget(&arrivals);
    app.mWidgetManager->SetFocus(&arrivals);
    for (int i = 0; i < 100 && !app.mShutdown; ++i)
        LoopStep(app, clock);
    EXPECT_TRUE(app.mShutdown);
    // Playback stops at update 10, the length, but only after the key recorded at update 10 has
    // been delivered.
    EXPECT_EQ(app.mUpdateCount, 10);
    EXPECT_EQ(arrivals.mLog, (std::vector<std::string>{"3 key 65", "10 key 90"}));
    app.mWidgetManager->RemoveWidget(&arrivals);
}

TEST_F(PlayerFixture, DisplayRecordIsReadAtTheStartAndTheRemainingTimeShown)
{
    Scratch scratch;
    scratch.mRecording = true;
    scratch.mWantWindowed = false;
    scratch.mRefreshRate = 60;
    // Records the full-screen flag and refresh rate as the first record, at update 0.
    scratch.SyncDisplayRecord();
    PutKey(scratch, 0, 'B');
    scratch.mRecording = false;
    Play(scratch.mDemoBuffer, 370000);
    // Initialize read the display record, overriding the app's own windowed default.
    EXPECT_FALSE(app.mWantWindowed);
    EXPECT_EQ(app.mRefreshRate, 60);
    // 370000 updates at 100 per second are 3700 seconds, shown as 01:01:40.
    EXPECT_EQ(app.GetDemoTimeText(), "01:01:40");
    app.mUpdateCount = 369999;
    // One update left rounds down to 00:00:00; past the end the text also shows zero.
    EXPECT_EQ(app.GetDemoTimeText(), "00:00:00");
    app.mUpdateCount = 370001;
    EXPECT_EQ(app.GetDemoTimeText(), "00:00:00");
}

TEST_F(PlayerFixture, WithoutADisplayRecordTheFirstRecordWaitsForItsUpdate)
{
    TestApp scratch;
    PutKey(scratch, 0, 'B');
    Play(scratch.mDemoBuffer, 10);
    // With no display record, the windowed default stays as it was.
    EXPECT_TRUE(app.mWantWindowed);
    Arrivals arrivals(&app);
    app.mWidgetManager->AddWidget(&arrivals);
    app.mWidgetManager->SetFocus(&arrivals);
    // Nothing was consumed at the start, so the first ProcessDemo delivers the key at update 0.
    app.ProcessDemo();
    EXPECT_EQ(arrivals.mLog, std::vector<std::string>{"0 key 66"});
    app.mWidgetManager->RemoveWidget(&arrivals);
}

TEST(DemoRecording, CrashWritesTheRecordingAtOnceWithAFiller)
{
    std::vector<uint8_t> atCrash;
    {
        FakeClock clock;
        TestApp app(&clock);
        app.mRecording = true;
        app.mDemoFileName = "crash.dmo";
        app.Initialize();
        for (int i = 0; i < 3; ++i)
            app.RunOneUpdate();
        Send(app, Message(WM_KEYDOWN, 'C'));
        app.ProcessInputQueue();
        // Writes the file at once and ends both recording and playing, so later input and the
        // destructor add nothing.
        app.WriteDemoAfterCrash();
        EXPECT_FALSE(app.mRecording);
        EXPECT_FALSE(app.mPlaying);
        ASSERT_TRUE(ReadFileBytes("crash.dmo", atCrash));
        Send(app, Message(WM_KEYDOWN, 'D'));
        app.ProcessInputQueue();
    }
    std::vector<uint8_t> after;
    ASSERT_TRUE(ReadFileBytes("crash.dmo", after));
    EXPECT_EQ(after, atCrash) << "the destructor writes nothing more";
    DemoFile file;
    ASSERT_EQ(file.Parse(atCrash), DemoFile::DEMOFILE_OK);
    Buffer stream;
    stream.Assign(file.mRecords.data(), static_cast<int>(file.mRecords.size()));
    std::vector<Record> records = DecodeRecords(stream);
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2].mName, "key down");
    EXPECT_EQ(records.back().mName, "filler");
    // The filler closes the stream at the update of the crash, 3.
    EXPECT_EQ(records.back().mUpdate, 3);
    RemoveFile("crash.dmo");
}

// ---------------------------------------------------------------------------
// Records taken where they are made.

TEST(DemoMirroring, SettingsFilesAndSyncedDataComeFromTheRecording)
{
    // Records with volume 40 and a data file present, then replays with volume 90, an extra
    // InProgress value, the file removed and another clock. Every value read in the replay must be
    // the recorded one.
    const std::string key = "KivoDemoTest\\Mirror";
    const std::string keyPath = "SOFTWARE\\" + key;
    SettingsStore store(SettingsStore::FileForKey(key));
    uint8_t volume40[4] = {40, 0, 0, 0};
    ASSERT_TRUE(store.Write(keyPath, "MusicVolume", REG_DWORD, volume40, 4));
    WriteBytes("mirror_data.txt", {'a', 'b', 'c'});
    {
        FakeClock clock;
        TestApp app(&clock);
        app.mRecording = true;
        app.mRegistryKey = key;
        app.mDemoFileName = "mirror.dmo";
        app.mProductVersion = "1.0";
        app.Initialize();
        EXPECT_DOUBLE_EQ(app.mMusicVolume, 0.4);
        Buffer file;
        EXPECT_TRUE(app.ReadBufferFromFile("mirror_data.txt", file, false));
        Buffer unrecorded;
        // The last argument true reads without recording, so the replay has nothing to return for
        // it.
        EXPECT_TRUE(app.ReadBufferFromFile("mirror_data.txt", unrecorded, true));
        std::string text = "recorded";
        app.SyncString(text);
        bool flag = true;
        app.SyncBool(flag);
        // Records transfer 7's result: code 0 and the content "reply".
        app.RecordHttpResult(7, 0, "reply");
        int v;
        EXPECT_TRUE(app.RegistryReadInteger("MusicVolume", &v));
    }
    // The machine changes; the replay does not see it.
    uint8_t volume90[4] = {90, 0, 0, 0};
    uint8_t inProgress[4] = {5, 0, 0, 0};
    store.Write(keyPath, "MusicVolume", REG_DWORD, volume90, 4);
    store.Write(keyPath, "InProgress", REG_DWORD, inProgress, 4);
    RemoveFile("mirror_data.txt");
    {
        FakeClock clock;
        clock.mNow = 5;
        TestApp app(&clock);
        app.mPlaying = true;
        app.mRegistryKey = key;
        app.mDemoFileName = "mirror.dmo";
        app.mProductVersion = "1.0";
        app.Initialize();
        EXPECT_DOUBLE_EQ(app.mMusicVolume, 0.4);
        Buffer file;
        ASSERT_TRUE(app.ReadBufferFromFile("mirror_data.txt", file, false));
        EXPECT_EQ(file.bytes, (std::vector<uint8_t>{'a', 'b', 'c'}));
        Buffer unrecorded;
        // The unrecorded read goes to the disk, where the file no longer exists.
        EXPECT_FALSE(app.ReadBufferFromFile("mirror_data.txt", unrecorded, true)) << "read from the disk";
        std::string text = "live";
        app.SyncString(text);
        EXPECT_EQ(text, "recorded");
        bool flag = false;
        app.SyncBool(flag);
        EXPECT_TRUE(flag);
        int code = -1;
        std::string content;
        // Results are matched by transfer number, so asking for 8 while 7's result is next fails.
        EXPECT_FALSE(app.PlaybackHttpResult(8, code, content)) << "another transfer's result waits";
        ASSERT_TRUE(app.PlaybackHttpResult(7, code, content));
        EXPECT_EQ(code, 0);
        EXPECT_EQ(content, "reply");
        // A recorded value larger than the reader's buffer is refused, not copied.
        uint32_t type = 0;
        uint8_t small[2] = {};
        uint32_t length = sizeof(small);
        // The recorded value has four bytes, more than the two-byte buffer.
        EXPECT_FALSE(app.RegistryRead("MusicVolume", type, small, length));

        // Once the user has closed the window nothing more is taken.
        app.mClosedByUser = true;
        int v = 0;
        // After the user has closed the window, reads no longer take recorded values and fail.
        EXPECT_FALSE(app.RegistryReadInteger("MusicVolume", &v));
        // Writes still report success after the close.
        EXPECT_TRUE(app.RegistryWriteInteger("MusicVolume", 1));
        text = "kept";
        app.SyncString(text);
        // Syncing leaves the value as the caller set it, no longer replaced by the recording.
        EXPECT_EQ(text, "kept");
    }
    std::vector<uint8_t> data;
    uint32_t type;
    ASSERT_TRUE(store.Read(keyPath, "InProgress", type, data));
    // InProgress still holds the value written before the replay.
    EXPECT_EQ(data[0], 5) << "playback wrote nothing to the store";
    RemoveFile("mirror.dmo");
}

// ---------------------------------------------------------------------------
// The inspector.

TEST(DemoInspector, OneLinePerRecordWithItsUpdate)
{
    // Writes a display record at update 0 and keys at 2 and 40, with a marker at 30 and a length
    // of 45.
    Scratch scratch;
    scratch.mUpdateCount = 0;
    scratch.mRecording = true;
    scratch.mRefreshRate = 60;
    scratch.SyncDisplayRecord();
    PutKey(scratch, 2, 'Z');
    PutKey(scratch, 40, 'Y');
    scratch.mRecording = false;
    DemoFile file = MakeDemo(scratch.mDemoBuffer, 45);
    file.mMarkers = {{"here", 30}};
    std::string text;
    EXPECT_TRUE(DemoInspector::Describe(file.Build(), text));
    // Each record line gives its update, index, long or short, name and details. From 2, two
    // fillers of 15 reach 17 and 32, and the key at 40 follows with delta 8: five records in all.
    // 45 updates round down to 00:00:00.
    for (const char* line : {"magic: 0x42BEEF78\n", "version: 2\n", "seed: 1234\n",
                             "product version: \"1.0\" (3 bytes)\n", "  marker 0: \"here\" at update 30\n",
                             "length: 45 updates (00:00:00)\n",
                             "     0       0  long  display           windowed, refresh rate 60\n",
                             "     2       1  long  key down          0x5A 'Z'\n", "    17       2  long  filler\n",
                             "    32       3  long  filler\n", "    40       4  long  key down          0x59 'Y'\n",
                             "end: 5 records\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    // A record cut in its payload, and one after the demo's end.
    std::vector<uint8_t> cut = file.Build();
    // Dropping the last byte cuts the second key's payload; the description fails but still lists
    // the first key down.
    cut.pop_back();
    text.clear();
    EXPECT_FALSE(DemoInspector::Describe(cut, text));
    EXPECT_NE(text.find("stops making sense in the records"), std::string::npos) << text;
    EXPECT_NE(text.find("key down"), std::string::npos) << text;

    DemoFile tooShort = file;
    // With a length of 20, the key at update 40 lies past the demo's end.
    tooShort.mLength = 20;
    text.clear();
    EXPECT_FALSE(DemoInspector::Describe(tooShort.Build(), text));
    EXPECT_NE(text.find("after the demo's length of 20"), std::string::npos) << text;

    // A demo with state checksums says how many and how often.
    DemoFile checked = file;
    // In the checksum version, 9 checksums every 5 updates cover the 45-update length.
    checked.mVersion = DemoFile::DEMO_CHECKSUM_VERSION;
    checked.mChecksumInterval = 5;
    checked.mChecksums.assign(9, 0xC0FFEEu);
    text.clear();
    EXPECT_TRUE(DemoInspector::Describe(checked.Build(), text));
    for (const char* line : {"version: 3\n", "checksums: 9, every 5 updates\n", "end: 5 records\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

} // namespace
