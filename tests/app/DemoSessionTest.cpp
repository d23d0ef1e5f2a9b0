/*
 * Records a scripted session of mouse, key, focus, size and close messages into a demo. It then
 * replays that demo on a changed machine (another stored volume, the data file removed, another
 * clock) and requires the per-update snapshots to match exactly. SessionWidget logs each input
 * callback and draws random numbers, so input at another update or a different seed changes its
 * state text. SessionApp holds its loading thread until released and stores one snapshot per
 * update, so the replay can check that updates wait for loading at the recorded update. BoxFixture
 * drives the jump and marker dialogs through ScriptedApp, which runs one queued action whenever a
 * dialog's loop asks for messages.
 */
#include "app/DemoJumpBox.h"
#include "app/DemoMarkerBox.h"
#include "app/DemoTestSupport.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/SettingsStore.h"
#include "resources/Common.h"
#include "widgets/Widget.h"
#include "widgets/WidgetManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>

using namespace Kivo;
using namespace KivoTest;

namespace {

// Used both as the app's registry key and, prefixed with "SOFTWARE\\", as the key path in the
// settings store, so the value written by SetStoredVolume is the one Initialize reads.
const char* kSessionKey = "KivoDemoTest\\Session";

// A small "game": it remembers the input it gets, draws a random number every
// update, and on the A key reads a file and passes a text through the demo.
class SessionWidget : public Widget {
public:
    // An 800 by 600 widget fills the window, so every scripted pointer position inside the window
    // lands on it and its coordinates equal window coordinates.
    explicit SessionWidget(TestApp* app) : mApp(app)
    {
        mWidth = 800;
        mHeight = 600;
    }
    bool WantsFocus() override { return true; }
    void Update() override
    {
        Widget::Update();
        // The roll is drawn on every update, so a different seed or a different number of Random
        // calls before this update shows up in the snapshot.
        mRoll = static_cast<int>(Random() % 1000);
    }
    void GotFocus() override { Event("focus"); }
    void LostFocus() override { Event("blur"); }
    void MouseMove(int x, int y) override { Event(FormatString("move %d,%d", x, y)); }
    void MouseDrag(int x, int y) override { Event(FormatString("drag %d,%d", x, y)); }
    void MouseDown(int x, int y, int code) override
    {
        // A click also draws a number, so a click replayed at another update changes both the
        // score and every later roll.
        mScore += static_cast<int>(Random() % 100);
        Event(FormatString("down %d,%d %d", x, y, code));
    }
    void MouseUp(int x, int y, int code) override { Event(FormatString("up %d,%d %d", x, y, code)); }
    void MouseWheel(int delta) override { Event(FormatString("wheel %d", delta)); }
    void KeyChar(char ch) override { Event(FormatString("char %d", ch)); }
    void KeyUp(int key) override { Event(FormatString("keyup %d", key)); }
    void KeyDown(int key) override
    {
        Event(FormatString("keydown %d", key));
        // On the A key the file read and the synced text both go through the demo. When recording,
        // the file holds "hi" and the text is "recorded". On replay the file is gone and mPlaying
        // would give "live", so "text=1:hi:recorded" appears in the replay only if both values
        // come from the recording.
        if (key == 'A') {
            Buffer file;
            bool ok = mApp->ReadBufferFromFile("session_data.txt", file, false);
            std::string text = mApp->mPlaying ? "live" : "recorded";
            mApp->SyncString(text);
            // ok is formatted as 1 or 0, then the file bytes, then the synced text.
            mText = FormatString("%d:", ok) + std::string(file.bytes.begin(), file.bytes.end()) + ":" + text;
        }
    }

    // The state after an update, and what happened since the one before.
    std::string TakeState()
    {
        // Events follow the bar. Clearing them afterwards makes each snapshot hold only what
        // arrived since the previous update.
        std::string state = FormatString("roll=%d score=%d text=%s |%s", mRoll, mScore, mText.c_str(), mEvents.c_str());
        mEvents.clear();
        return state;
    }

    TestApp* mApp;
    int mRoll = 0;
    int mScore = 0;
    std::string mText;
    std::string mEvents;

private:
    // Each event is prefixed with a space, so the snapshot reads as a space-separated list after
    // the bar.
    void Event(const std::string& e) { mEvents += " " + e; }
};

// The application around it: a loading thread that finishes when told to,
// and a snapshot of the state after every update.
class SessionApp : public TestApp {
public:
    explicit SessionApp(FakeClock* clock) : TestApp(clock) {}
    // Setting the release flag before waiting lets the spinning loader end even when a test never
    // called ReleaseLoading; otherwise WaitForLoadingThread would block forever.
    ~SessionApp() override
    {
        mReleaseLoading = true;
        WaitForLoadingThread();
    }
    void LoadInBackground() override
    {
        // Loading ends only when the test says so, which makes the update at which it completes a
        // choice of the script rather than of real work.
        while (!mReleaseLoading)
            SleepMs(1);
    }
    // Notes the update at which loading completed; the replay must report the same number as the
    // recording.
    void OnLoadingComplete() override { mLoadedAt = mUpdateCount; }
    void RunOneUpdate() override
    {
        KivoAppBase::RunOneUpdate();
        // Set once any replayed update runs while the jump mute is on, which the replay expects
        // after its jump to the end.
        if (mPlaying && mMutedForJump)
            mSawMutedJump = true;
        // After Detach there is no widget, and the snapshot's widget part is empty.
        std::string widget = mWidget ? mWidget->TakeState() : "";
        // One line per update: the count, active and effective active flags, minimized, pointer in
        // window, music volume, loading handled, the widget manager's last pointer position, and
        // the widget's state and events.
        mStates.push_back(FormatString("%d active=%d/%d min=%d in=%d music=%.2f loaded=%d mouse=%d,%d %s",
                                       mUpdateCount, mActive, mEffectiveActive, mMinimized, mMouseInWindow,
                                       mMusicVolume, mLoadingHandled, mWidgetManager->mLastMouseX,
                                       mWidgetManager->mLastMouseY, widget.c_str()));
    }
    // Focusing the widget makes key and character messages reach it.
    void Attach(SessionWidget* widget)
    {
        mWidget = widget;
        mWidgetManager->AddWidget(widget);
        mWidgetManager->SetFocus(widget);
    }
    // Called before the stack-allocated widget is destroyed (it is declared after the app, so it
    // dies first), so the manager keeps no pointer to it.
    void Detach()
    {
        mWidgetManager->RemoveWidget(mWidget);
        mWidget = nullptr;
    }
    // Blocks the calling thread until the loader has ended and mLoadingDone is set, so the update
    // that follows sees loading as finished.
    void ReleaseLoading()
    {
        mReleaseLoading = true;
        while (!mLoadingDone)
            SleepMs(1);
    }

    // Atomic because the loader thread reads it while the test thread sets it.
    std::atomic<bool> mReleaseLoading{false};
    // Stays -1 until OnLoadingComplete runs.
    int mLoadedAt = -1;
    bool mSawMutedJump = false;
    SessionWidget* mWidget = nullptr;
    std::vector<std::string> mStates;
};

// Writes the volume as a four-byte DWORD with only the first byte set, so the value must be 0 to
// 255. For example, 40 gives {40, 0, 0, 0}, which the snapshots show as music=0.40.
void SetStoredVolume(int volume)
{
    SettingsStore store(SettingsStore::FileForKey(kSessionKey));
    uint8_t data[4] = {static_cast<uint8_t>(volume), 0, 0, 0};
    store.Write(std::string("SOFTWARE\\") + kSessionKey, "MusicVolume", REG_DWORD, data, 4);
}

TEST(DemoSession, RecordedInputPlaysBackUpdateForUpdate)
{
    // The recording sees volume 40 and a file holding "hi"; both are changed before the replay.
    SetStoredVolume(40);
    WriteBytes("session_data.txt", {'h', 'i'});
    const std::string demo = "session.dmo";

    std::vector<std::string> recorded;
    int loadedAt;
    {
        FakeClock clock;
        SessionApp app(&clock);
        app.mRecording = true;
        app.mDemoFileName = demo;
        app.mRegistryKey = kSessionKey;
        app.Initialize();
        SessionWidget widget(&app);
        app.Attach(&widget);
        app.StartLoadingThread();

        // Each entry pairs the update at which it is sent with the message. Several entries at one
        // update are sent together, as the double-click pairs at update 8 are.
        std::vector<ScriptedMessage> script = {
            {2, MouseMessage(WM_MOUSEMOVE, 400, 300)},   // absolute
            {3, MouseMessage(WM_MOUSEMOVE, 410, 305)},   // relative
            {4, MouseMessage(WM_LBUTTONDOWN, 410, 305)},
            {4, MouseMessage(WM_MOUSEMOVE, 420, 310)},   // a drag
            {5, MouseMessage(WM_LBUTTONUP, 420, 310)},
            {6, MouseMessage(WM_LBUTTONDBLCLK, 420, 310)},
            {6, MouseMessage(WM_LBUTTONUP, 420, 310)},
            {8, MouseMessage(WM_RBUTTONDOWN, 390, 295)},
            {8, MouseMessage(WM_RBUTTONUP, 390, 295)},
            {8, MouseMessage(WM_RBUTTONDBLCLK, 390, 295)},
            {8, MouseMessage(WM_RBUTTONUP, 390, 295)},
            {9, MouseMessage(WM_MBUTTONDOWN, 700, 100)},
            {9, MouseMessage(WM_MBUTTONUP, 700, 100)},
            {10, WheelMessage(1)},
            {10, WheelMessage(-2)},
            {12, Message(WM_KEYDOWN, 'A')},
            {12, Message(WM_CHAR, 'a')},
            {13, Message(WM_KEYUP, 'A')},
            {14, Message(WM_SYSKEYDOWN, 'X')},
            {14, Message(WM_SYSKEYUP, 'X')},
            {30, Message(WM_ACTIVATEAPP, 0)},
            {33, Message(WM_ACTIVATEAPP, 1)},
            {50, Message(WM_SIZE, SIZE_MINIMIZED)},
            {60, Message(WM_SIZE, SIZE_RESTORED)},
            {95, MouseMessage(WM_MOUSEMOVE, 401, 299)}, // after a gap that needs fillers
            {96, MouseMessage(WM_LBUTTONDOWN, 401, 299)},
            {97, MouseMessage(WM_LBUTTONUP, 401, 299)},
            {120, Message(WM_CLOSE)},
        };
        // Releases loading at the first update from 20 on that still has it pending, so the
        // recorded load point is at least 20.
        RunScript(app, clock, script, [&] {
            if (app.mUpdateCount >= 20 && !app.mLoadingDone)
                app.ReleaseLoading();
        });
        ASSERT_TRUE(app.mShutdown);
        app.Detach();
        recorded = app.mStates;
        loadedAt = app.mLoadedAt;
        ASSERT_GE(loadedAt, 20);
    } // the demo file is written here

    // The machine is not what it was: other settings, the file is gone, the
    // clock (and so a fresh seed) differs.
    SetStoredVolume(90);
    RemoveFile("session_data.txt");

    FakeClock clock;
    // A different clock gives a fresh seed, so matching rolls prove the replay seeds from the
    // file.
    clock.mNow = 777777;
    SessionApp app(&clock);
    app.mPlaying = true;
    app.mDemoFileName = demo;
    app.mRegistryKey = kSessionKey;
    app.Initialize();
    SessionWidget widget(&app);
    app.Attach(&widget);
    app.StartLoadingThread(); // finishes only when released below
    // The '0' key sets the jump target to the demo's length, so the whole replay runs as a jump;
    // this is why mSawMutedJump is expected.
    Send(app, Message(WM_CHAR, '0')); // run to the end at full speed

    bool checkedHold = false;
    // The step bound keeps a replay that never reaches the recorded close from hanging the test.
    for (int step = 0; step < 100000 && !app.mShutdown; ++step) {
        // The replay has reached the update at which the recording finished loading, but this
        // loader is still held, so updates must stall.
        if (app.mDemoLoadingDone && !app.mLoadingDone) {
            // The recording finished loading here: updates wait for the thread.
            EXPECT_EQ(app.mUpdateCount, loadedAt);
            // Twenty loop steps while the loader is held must not advance the update count.
            for (int i = 0; i < 20; ++i)
                LoopStep(app, clock);
            EXPECT_EQ(app.mUpdateCount, loadedAt);
            app.ReleaseLoading();
            checkedHold = true;
        }
        LoopStep(app, clock);
    }
    ASSERT_TRUE(app.mShutdown) << "the recorded close ends the replay";
    EXPECT_TRUE(checkedHold);
    EXPECT_TRUE(app.mSawMutedJump);
    EXPECT_EQ(app.mLoadedAt, loadedAt);
    app.Detach();

    // Equal counts plus equal lines show that every update saw the same input, random numbers,
    // settings and loading state as the recording.
    ASSERT_EQ(app.mStates.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_EQ(app.mStates[i], recorded[i]) << "update " << i + 1;
    // The session did what it was meant to.
    std::string all;
    for (const auto& s : recorded)
        all += s + "\n";
    // Each string proves one kind of input reached the widget. The left double click is code 2,
    // the right double click -2, the middle button 3. The system key 'X' appears as keydown 88.
    // Minimizing shows min=1, and the stored volume 40 shows music=0.40.
    for (const char* seen : {"text=1:hi:recorded", "down 410,305 1", "drag 420,310", "down 420,310 2",
                             "down 390,295 -2", "down 700,100 3", "wheel -2", "char 97", "keydown 88", "blur",
                             "min=1", "move 401,299", "music=0.40"})
        EXPECT_NE(all.find(seen), std::string::npos) << seen << "\n" << all;
    RemoveFile(demo);
}

// A widget in the left part of the window: a click at (40, 300) reaches it
// only when the replayed pointer is where the recorded one was.
class LeftWidget : public SessionWidget {
public:
    // Covers x 20 to 80 and y 280 to 320. A click at window (40, 300) arrives as (20, 20), and one
    // at (40, 290) as (20, 10).
    explicit LeftWidget(TestApp* app) : SessionWidget(app)
    {
        mX = 20;
        mY = 280;
        mWidth = 60;
        mHeight = 40;
    }
};

TEST(DemoSession, PointerBeyondTheLeftAndTopEdgesReplaysTheSameEvents)
{
    // Full screen on a widescreen desktop puts the pointer at negative x in
    // the letterbox bar; a drag off the top gives negative y.
    const std::string demo = TestFileName(".dmo");
    // Moves beyond 31 pixels, and those to negative coordinates, are recorded as absolute moves;
    // the small steps back are relative. Both must replay to the same positions.
    const std::vector<ScriptedMessage> script = {
        {2, MouseMessage(WM_MOUSEMOVE, 100, 300)},
        {3, MouseMessage(WM_LBUTTONDOWN, 100, 300)},
        {4, MouseMessage(WM_MOUSEMOVE, 70, 300)},
        {5, MouseMessage(WM_MOUSEMOVE, 40, 300)},
        {8, MouseMessage(WM_MOUSEMOVE, -40, 300)},  // off the left edge: an absolute move
        {9, MouseMessage(WM_MOUSEMOVE, -10, 300)},  // and back, by small steps
        {10, MouseMessage(WM_MOUSEMOVE, 20, 300)},
        {11, MouseMessage(WM_MOUSEMOVE, 50, 300)},
        {12, MouseMessage(WM_LBUTTONUP, 50, 300)},
        {13, MouseMessage(WM_MOUSEMOVE, 40, 300)},
        {14, MouseMessage(WM_LBUTTONDOWN, 40, 300)},
        {15, MouseMessage(WM_LBUTTONUP, 40, 300)},
        {16, MouseMessage(WM_MOUSEMOVE, 40, 10)},
        {17, MouseMessage(WM_MOUSEMOVE, 40, -25)},  // off the top, absolute too
        {18, MouseMessage(WM_MOUSEMOVE, 45, 5)},
        {19, MouseMessage(WM_MOUSEMOVE, 40, 290)},
        {20, MouseMessage(WM_LBUTTONDOWN, 40, 290)},
        {21, MouseMessage(WM_LBUTTONUP, 40, 290)},
        {25, Message(WM_CLOSE)},
    };
    std::vector<std::string> recorded;
    {
        FakeClock clock;
        SessionApp app(&clock);
        app.mRecording = true;
        app.mDemoFileName = demo;
        app.mRegistryKey = kSessionKey;
        app.Initialize();
        LeftWidget widget(&app);
        app.Attach(&widget);
        // No callback here: this app has no loading thread to release.
        RunScript(app, clock, script);
        ASSERT_TRUE(app.mShutdown);
        app.Detach();
        recorded = app.mStates;
    }
    FakeClock clock;
    SessionApp app(&clock);
    app.mPlaying = true;
    app.mDemoFileName = demo;
    app.mRegistryKey = kSessionKey;
    app.Initialize();
    LeftWidget widget(&app);
    app.Attach(&widget);
    // The replay runs until the recorded close shuts the app down, bounded so a missing close
    // cannot hang the test.
    for (int step = 0; step < 100000 && !app.mShutdown; ++step)
        LoopStep(app, clock);
    ASSERT_TRUE(app.mShutdown);
    app.Detach();
    RemoveFile(demo);

    ASSERT_EQ(app.mStates.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i)
        EXPECT_EQ(app.mStates[i], recorded[i]) << "update " << i + 1;
    std::string all;
    for (const auto& s : recorded)
        all += s + "\n";
    // The clicks after the excursions reach the widget (in its own coordinates).
    for (const char* seen : {"down 20,20 1", "up 20,20 1", "down 20,10 1"})
        EXPECT_NE(all.find(seen), std::string::npos) << seen << "\n" << all;
}

// ---------------------------------------------------------------------------
// The boxes: the player's own modal dialogs, fed by the real input.

// Runs a scripted action whenever the box's loop asks the platform for
// messages; an exhausted script cancels the box.
class ScriptedApp : public TestApp {
public:
    explicit ScriptedApp(FakeClock* clock) : TestApp(clock) {}
    // Each time a dialog loop polls, one scripted action runs. With the script exhausted, the test
    // fails and sends Escape (27) so the dialog closes instead of polling forever.
    void DispatchPlatformMessages() override
    {
        if (mScript.empty()) {
            ADD_FAILURE() << "the box is still open";
            Send(*this, Message(WM_CHAR, 27));
            return;
        }
        auto action = mScript.front();
        mScript.pop_front();
        action();
    }
    // Actions run front first, one per poll; an action may send messages that the dialog handles
    // on its next poll.
    std::deque<std::function<void()>> mScript;
};

struct BoxFixture : ::testing::Test {
    FakeClock clock;
    ScriptedApp app{&clock};

    std::string path = TestFileName(".dmo");

    // Builds a minimal demo of the given length and markers with a matching product version so
    // that opening succeeds. The registry key is set only after Initialize, as this demo carries
    // no settings records.
    void Play(int length, std::vector<std::pair<std::string, int>> markers = {})
    {
        DemoFile file;
        file.mProductVersion = "1.0";
        file.mLength = length;
        file.mMarkers = std::move(markers);
        file.mRecords = {0xEF, 0x03}; // one filler
        WriteBytes(path, file.Build());
        app.mPlaying = true;
        app.mDemoFileName = path;
        app.mProductVersion = "1.0";
        app.Initialize();
        app.mRegistryKey = "KivoDemoTest\\Box";
    }
    void TearDown() override { RemoveFile(path); }
    // Sends the down message (left button unless given another) followed by a left button up at
    // the same point.
    void Click(int x, int y, uint32_t down = WM_LBUTTONDOWN)
    {
        Send(app, MouseMessage(down, x, y));
        Send(app, MouseMessage(WM_LBUTTONUP, x, y));
    }
};

TEST_F(BoxFixture, JumpBoxStartsWithTheLastTimeAndJumpsOnOk)
{
    Play(60000);
    SettingsStore store(SettingsStore::FileForKey(app.mRegistryKey));
    const char last[] = "0:0:10";
    // sizeof includes the terminating zero, so seven bytes are stored.
    store.Write("SOFTWARE\\KivoDemoTest\\Box", "DemoJumpTime", REG_SZ, reinterpret_cast<const uint8_t*>(last),
                sizeof(last));

    DemoJumpBox* box = nullptr;
    app.mScript = {
        [&] {
            // The first poll happens once the 'j' key has opened the box, so app.mDemoBox is the
            // open dialog here.
            box = dynamic_cast<DemoJumpBox*>(app.mDemoBox);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->mCaption, "Jump To Time");
            EXPECT_EQ(box->mText, "0:0:10");
            EXPECT_TRUE(box->mAllSelected);
            EXPECT_TRUE(app.mWidgetManager->HasWidget(box));
            for (char c : std::string("2:9"))
                Send(app, Message(WM_CHAR, static_cast<uint8_t>(c)));
        },
        [&] {
            EXPECT_EQ(box->mText, "2:9") << "typing replaced the selection";
            // While the box is open, typed characters edit its text; the 9 must not act as the
            // playback jump key.
            EXPECT_EQ(app.mJumpTarget, 0) << "the typed 9 is no playback key here";
            const Rect& ok = box->mButtons[0].mRect;
            // The centre of the first button in window coordinates: the box origin plus the
            // button's offset plus half its size.
            Click(box->mX + ok.mX + ok.mWidth / 2, box->mY + ok.mY + ok.mHeight / 2);
        },
    };
    int updates = app.mUpdateCount;
    Send(app, Message(WM_CHAR, 'j'));
    EXPECT_TRUE(app.mScript.empty());
    EXPECT_EQ(app.mDemoBox, nullptr);
    // "2:9" is 129 seconds; adding one gives 130, at 100 updates per second 13000, so the target
    // is 47000.
    EXPECT_EQ(app.mJumpTarget, 60000 - (2 * 60 + 9 + 1) * 100);
    // The box runs its own loop, so no game update ran while it was open.
    EXPECT_EQ(app.mUpdateCount, updates) << "the game stood still";
    // The widget manager never saw the click, so its last pointer position stays at 0.
    EXPECT_EQ(app.mWidgetManager->mLastMouseX, 0) << "the click went to the box alone";

    uint32_t type;
    std::vector<uint8_t> data;
    ASSERT_TRUE(store.Read("SOFTWARE\\KivoDemoTest\\Box", "DemoJumpTime", type, data));
    // The accepted text is kept with a terminating zero and becomes the start text of the next
    // jump box.
    EXPECT_EQ(data, (std::vector<uint8_t>{'2', ':', '9', 0}));

    // Cancel changes nothing.
    app.mJumpTarget = 0;
    // The typed time is discarded by Escape, so the target stays 0.
    app.mScript = {[&] {
        for (char c : std::string("1:0:0"))
            Send(app, Message(WM_CHAR, static_cast<uint8_t>(c)));
        Send(app, Message(WM_CHAR, 27));
    }};
    // Upper-case J opens the same box.
    Send(app, Message(WM_CHAR, 'J'));
    EXPECT_EQ(app.mJumpTarget, 0);
}

TEST_F(BoxFixture, MarkerBoxListsTheMarkersAheadAndJumpsOnADoubleClick)
{
    Play(10000, {{"early", 50}, {"middle", 5000}, {"late", 9000}});
    // At update 100 the marker at 50 is behind, so only markers ahead are listed.
    app.mUpdateCount = 100;

    DemoMarkerBox* box = nullptr;
    app.mScript = {[&] {
        box = dynamic_cast<DemoMarkerBox*>(app.mDemoBox);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->mCaption, "Marker List");
        std::vector<std::string> texts;
        for (const auto& e : box->mEntries)
            texts.push_back(e.mText);
        // The times are measured to the demo's end at 100 updates per second: middle at 5000
        // leaves 5000 updates, that is 50 seconds, and late at 9000 leaves 10 seconds.
        EXPECT_EQ(texts, (std::vector<std::string>{"middle (00:00:50)", "late (00:00:10)"}));
        // The list is inset 10 pixels from each side of the client area.
        EXPECT_EQ(box->mListRect.mX, box->mClient.mX + 10);
        EXPECT_EQ(box->mListRect.mWidth, box->mClient.mWidth - 20);
        int x = box->mX + box->mListRect.mX + 20;
        // The second row: the list top, a 2-pixel margin, one row height, then one pixel into the
        // row.
        int y = box->mY + box->mListRect.mY + 2 + box->RowHeight() + 1; // the second line
        Click(x, y);
        // A single click only selects; the double click jumps to the selected marker's update,
        // 9000.
        Click(x, y, WM_LBUTTONDBLCLK);
    }};
    Send(app, Message(WM_CHAR, 'l'));
    EXPECT_EQ(app.mJumpTarget, 9000);

    app.mJumpTarget = 0;
    // Escape closes the list without jumping.
    app.mScript = {[&] { Send(app, Message(WM_CHAR, 27)); }};
    Send(app, Message(WM_CHAR, 'L'));
    EXPECT_EQ(app.mJumpTarget, 0);
}

TEST_F(BoxFixture, ClosingTheWindowCancelsTheBoxAndEndsTheProgram)
{
    Play(1000);
    // The close message is queued for the application while the box is cancelled.
    app.mScript = {[&] { Send(app, Message(WM_CLOSE)); }};
    Send(app, Message(WM_CHAR, 'j'));
    EXPECT_EQ(app.mDemoBox, nullptr);
    // The box only closes itself; the close itself waits until the input queue is processed.
    EXPECT_FALSE(app.mShutdown) << "the close waits in the queue";
    app.ProcessInputQueue();
    EXPECT_TRUE(app.mClosedByUser);
    EXPECT_TRUE(app.mShutdown);
}

} // namespace
