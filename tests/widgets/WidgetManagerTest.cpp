/*
 * Tests the widget manager's routing of mouse, keyboard and focus events, its per-frame update
 * walk, the spreading of dirty flags and its screen drawing. Each test adds Probe widgets that
 * append one text line per event to a shared log, then compares that log and the manager's fields
 * with expected values. Widgets added later stack above earlier ones, so the order of Add calls
 * sets which widget is hit first. Logged mouse coordinates are relative to the widget: a move to
 * (110, 20) over b at x 100 logs "b:move 10,20". The drawing tests point the manager at an opaque
 * in-memory screen and read pixels back.
 */
#include "app/Keys.h"
#include "graphics/MemoryImage.h"
#include "widgets/CursorWidget.h"
#include "widgets/WidgetManager.h"
#include "widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace Kivo;
using namespace KivoTest;

namespace {

using Log = std::vector<std::string>;

class WidgetManagerTest : public ::testing::Test {
protected:
    // The manager has no application and is sized 200 x 100, so a widget of that size counts as
    // covering the whole screen in the dirtiness tests.
    WidgetManagerTest() : wm(nullptr) { wm.Resize(200, 100); }

    // The probe is owned by mProbes so it lives for the whole test, while the manager only
    // receives a raw pointer; each call puts the new probe on top of those added before.
    Probe* Add(const std::string& name, int x, int y, int w, int h)
    {
        mProbes.push_back(std::make_unique<Probe>(&log, name, x, y, w, h));
        wm.AddWidget(mProbes.back().get());
        return mProbes.back().get();
    }
    // Clears the dirty flag of every listed widget and the manager's during-update flag, so the
    // next assertions see only what the step under test marked and not what adding or an earlier
    // step left behind.
    void CleanAll()
    {
        for (Widget* w : wm.mWidgets)
            w->mDirty = false;
        wm.mDirtyDuringUpdate = false;
    }

    Log log;
    WidgetManager wm;
    std::vector<std::unique_ptr<Probe>> mProbes;
};

// ---- hit-testing ----

TEST_F(WidgetManagerTest, DisabledWidgetBlocksHitTestingBelowIt)
{
    Probe* back = Add("back", 0, 0, 200, 100);
    Probe* top = Add("top", 50, 20, 40, 40);
    EXPECT_EQ(wm.GetWidgetAt(60, 30), top);

    // A disabled widget still shadows its area, and GetWidgetAt reports nullptr there instead of
    // falling through to back; outside it, back still answers.
    top->SetDisabled(true);
    EXPECT_EQ(wm.GetWidgetAt(60, 30), nullptr);
    EXPECT_EQ(wm.GetWidgetAt(10, 10), back);

    log.clear();
    wm.MouseDown(60, 30, 1);
    wm.MouseUp(60, 30, 1);
    // Streaming log.front() prints the first unexpected event if one was delivered.
    EXPECT_TRUE(log.empty()) << log.front();

    // Hidden, mouse-invisible and hollow widgets let the mouse through; insets shrink the hit area.
    top->SetDisabled(false);
    top->mMouseVisible = false;
    EXPECT_EQ(wm.GetWidgetAt(60, 30), back);
    top->mMouseVisible = true;
    top->mHollow = true;
    EXPECT_EQ(wm.GetWidgetAt(60, 30), back);
    top->mHollow = false;
    // The first inset is the left one, so top's hit edge moves from x 50 to 65: x 60 falls through
    // to back while x 65 still hits top.
    top->mHitInsets = Insets(15, 0, 0, 0);
    EXPECT_EQ(wm.GetWidgetAt(60, 30), back);
    EXPECT_EQ(wm.GetWidgetAt(65, 30), top);
}

TEST_F(WidgetManagerTest, ModalBaseShutsOutTheWidgetsBelowIt)
{
    Probe* below = Add("below", 0, 0, 200, 100);
    Probe* modal = Add("modal", 50, 0, 50, 50);
    Probe* above = Add("above", 120, 0, 50, 50);

    // The lower widget is over, down and focused when the modal base arrives.
    wm.SetFocus(below);
    wm.MouseMove(10, 80);
    wm.MouseDown(10, 80, 1);
    log.clear();
    // Setting the modal base first ends everything the lower widget held: it gets leave, an up for
    // its held left button (b0, one click) and lostfocus, and the manager clears its button mask
    // and focus.
    wm.SetModalBase(modal);
    EXPECT_EQ(log, (Log{"below:leave", "below:up 10,80 b0 c1", "below:lostfocus"}));
    EXPECT_EQ(wm.mDownButtons, 0);
    EXPECT_EQ(wm.mFocusWidget, nullptr);

    // Widgets stacked below the modal base become unreachable, while the base itself and anything
    // added after it still receive hits.
    EXPECT_EQ(wm.GetWidgetAt(10, 80), nullptr);
    EXPECT_EQ(wm.GetWidgetAt(60, 10), modal);
    EXPECT_EQ(wm.GetWidgetAt(130, 10), above);

    log.clear();
    wm.MouseDown(10, 80, 1);
    wm.MouseUp(10, 80, 1);
    EXPECT_TRUE(log.empty());
    wm.MouseDown(130, 10, 1);
    // above sits at x 120, so the press at 130 is logged at the relative point 10,10.
    EXPECT_EQ(log.back(), "above:down 10,10 b0 c1");

    // Removing the modal base clears it.
    wm.RemoveWidget(modal);
    EXPECT_EQ(wm.mModalBase, nullptr);
}

// ---- mouse capture ----

TEST_F(WidgetManagerTest, SecondButtonGoesToTheWidgetWithTheCapture)
{
    Probe* a = Add("a", 0, 0, 50, 50);
    Add("b", 100, 0, 50, 50);

    wm.MouseMove(10, 10);
    wm.MouseDown(10, 10, 1);
    // The left button is held on a, so the move is logged as a drag on a, while the over widget
    // still changes from a to b.
    wm.MouseMove(110, 20); // a drag: the move goes to a
    // Code -1 is a right press; although the mouse is over b, it goes to a because a holds the
    // capture.
    wm.MouseDown(110, 20, -1);

    // b becomes the widget under the mouse, but the button is a's.
    EXPECT_EQ(log, (Log{"a:enter", "a:move 10,10", "a:down 10,10 b0 c1", "a:drag 110,20", "a:leave", "b:enter",
                        "b:move 10,20", "a:down 110,20 b1 c1"}));
    EXPECT_EQ(wm.mDownWidget, a);
    // Both button bits stay set until each button is released.
    EXPECT_EQ(wm.mDownButtons, WidgetManager::BUTTON_LEFT | WidgetManager::BUTTON_RIGHT);
}

TEST_F(WidgetManagerTest, CaptureIsKeptUntilTheLastButtonIsReleased)
{
    Probe* a = Add("a", 0, 0, 50, 50);
    Probe* b = Add("b", 100, 0, 50, 50);
    wm.MouseDown(10, 10, 1);
    wm.MouseDown(10, 10, -1);
    wm.MouseMove(110, 20);

    log.clear();
    wm.MouseUp(110, 20, 1);
    // Releasing one of two held buttons sends the up to the capturing widget but keeps the
    // capture, with only the right bit left.
    EXPECT_EQ(log.front(), "a:up 110,20 b0 c1");
    EXPECT_EQ(wm.mDownWidget, a);
    EXPECT_EQ(wm.mDownButtons, WidgetManager::BUTTON_RIGHT);

    log.clear();
    wm.MouseMove(120, 20); // still a drag for a
    // b loses its over state and the move is delivered to a as a drag, because a button is still
    // held on a.
    EXPECT_EQ(log, (Log{"b:leave", "a:drag 120,20"}));

    log.clear();
    wm.MouseUp(120, 20, -1);
    // Releasing the last button ends the capture, and the widget under the mouse is re-entered
    // with enter and a relative move.
    EXPECT_EQ(log, (Log{"a:up 120,20 b1 c1", "b:enter", "b:move 20,20"}));
    EXPECT_EQ(wm.mDownWidget, nullptr);
    EXPECT_EQ(wm.mDownButtons, 0);
    EXPECT_EQ(wm.mOverWidget, b);
}

TEST_F(WidgetManagerTest, DraggingBackOntoTheCapturingWidgetMakesItTheOverWidgetAgain)
{
    Probe* a = Add("a", 0, 0, 50, 50);
    Add("b", 100, 0, 50, 50);
    wm.MouseMove(10, 10);
    wm.MouseDown(10, 10, 1);
    wm.MouseMove(110, 10);
    // While the mouse is held over another widget during a capture, no widget is the over widget.
    EXPECT_EQ(wm.mOverWidget, nullptr);
    log.clear();
    wm.MouseMove(20, 10);
    // Coming back onto the capturing widget logs the drag first and then enter.
    EXPECT_EQ(log, (Log{"a:drag 20,10", "a:enter"}));
    EXPECT_EQ(wm.mOverWidget, a);
}

TEST_F(WidgetManagerTest, ReleasingTheMouseDownSendsAnUpPerHeldButton)
{
    Probe* a = Add("a", 10, 10, 50, 50);
    // Code 3 is the middle button (b2) and -1 the right (b1), pressed before the left (b0) to show
    // that release order does not follow press order.
    wm.MouseDown(20, 20, 3);
    wm.MouseDown(20, 20, -1);
    wm.MouseDown(20, 20, 1);
    log.clear();
    wm.ReleaseMouseDown();
    // ReleaseMouseDown sends one up per held button in ascending button index, at the last point
    // relative to a (20 - 10 = 10).
    EXPECT_EQ(log, (Log{"a:up 10,10 b0 c1", "a:up 10,10 b1 c1", "a:up 10,10 b2 c1"}));
    EXPECT_EQ(wm.mDownWidget, nullptr);
    EXPECT_EQ(wm.mDownButtons, 0);
    EXPECT_FALSE(a->mIsDown);
}

TEST_F(WidgetManagerTest, RemovingAWidgetDropsEveryReferenceToIt)
{
    Probe* a = Add("a", 0, 0, 50, 50);
    wm.SetFocus(a);
    wm.MouseMove(10, 10);
    wm.MouseDown(10, 10, -1);
    wm.SetModalBase(a);
    log.clear();
    wm.RemoveWidget(a);
    // Removal ends the over state, the held button and the focus in that order, then clears the
    // modal base and the widget's manager pointer.
    EXPECT_EQ(log, (Log{"a:leave", "a:up 10,10 b1 c1", "a:lostfocus"}));
    EXPECT_EQ(wm.mOverWidget, nullptr);
    EXPECT_EQ(wm.mDownWidget, nullptr);
    EXPECT_EQ(wm.mDownButtons, 0);
    EXPECT_EQ(wm.mFocusWidget, nullptr);
    EXPECT_EQ(wm.mModalBase, nullptr);
    EXPECT_EQ(a->mManager, nullptr);
    EXPECT_FALSE(wm.HasWidget(a));
}

TEST_F(WidgetManagerTest, AddingOrShowingAWidgetUnderTheMouseMakesItTheOverWidget)
{
    Add("back", 0, 0, 200, 100);
    wm.MouseMove(30, 30);
    Probe* top = Add("top", 20, 20, 20, 20);
    // Adding a widget under the last mouse point makes it the over widget at once, without a new
    // mouse move.
    EXPECT_EQ(wm.mOverWidget, top);
    top->SetVisible(false);
    // Hiding the over widget hands the over state to the visible widget below the mouse.
    EXPECT_EQ(wm.mOverWidget, mProbes[0].get());
    wm.MouseExit(30, 30);
    EXPECT_EQ(wm.mOverWidget, nullptr);
    EXPECT_EQ(log.back(), "back:leave");
}

// ---- updates ----

TEST_F(WidgetManagerTest, SelfRemovalDuringUpdateUpdatesEveryOtherWidgetOnce)
{
    std::vector<Probe*> w;
    for (int i = 0; i < 5; ++i)
        w.push_back(Add("w" + std::to_string(i), 0, 0, 10, 10));
    // Three probes remove themselves during their own update, at the front, in the middle and at
    // the end of the list, to check that the walk never skips or repeats a neighbour.
    w[0]->mOnUpdate = [&] { wm.RemoveWidget(w[0]); }; // the first
    w[2]->mOnUpdate = [&] { wm.RemoveWidget(w[2]); }; // one in the middle
    w[4]->mOnUpdate = [&] { wm.RemoveWidget(w[4]); }; // the last

    wm.UpdateFrame();
    for (Probe* p : w)
        EXPECT_EQ(p->mUpdateCount, 1) << p->mName;
    EXPECT_EQ(wm.mWidgets, (std::list<Widget*>{w[1], w[3]}));

    wm.UpdateFrame();
    EXPECT_EQ(w[1]->mUpdateCount, 2);
    EXPECT_EQ(w[3]->mUpdateCount, 2);
    // After removal a widget is no longer updated.
    EXPECT_EQ(w[0]->mUpdateCount, 1);
}

TEST_F(WidgetManagerTest, ReorderingAndAddingDuringUpdateKeepOneUpdatePerWidget)
{
    Probe* a = Add("a", 0, 0, 10, 10);
    Probe* b = Add("b", 0, 0, 10, 10);
    Probe* c = Add("c", 0, 0, 10, 10);
    Probe* d = Add("d", 0, 0, 10, 10);
    Probe late(&log, "late");
    // a moves to the top during its own update and must not be reached a second time when the walk
    // arrives at the end.
    a->mOnUpdate = [&] { wm.BringToFront(a); };   // the current one moves to the top
    // c is removed before its turn, so it gets no update at all.
    b->mOnUpdate = [&] { wm.RemoveWidget(c); };   // the next one goes away
    // late joins during d's update and is still updated in the same frame.
    d->mOnUpdate = [&] { wm.AddWidget(&late); };  // a new one joins the walk

    wm.UpdateFrame();
    EXPECT_EQ(a->mUpdateCount, 1);
    EXPECT_EQ(b->mUpdateCount, 1);
    EXPECT_EQ(c->mUpdateCount, 0);
    EXPECT_EQ(d->mUpdateCount, 1);
    EXPECT_EQ(late.mUpdateCount, 1);
    EXPECT_EQ(wm.mWidgets, (std::list<Widget*>{b, d, a, &late}));
    // late is a local, so it is removed before it goes out of scope and the manager keeps no
    // pointer to it.
    wm.RemoveWidget(&late);
}

TEST_F(WidgetManagerTest, UpdateReportsWhetherAnyWidgetMarkedItselfDirty)
{
    Probe* a = Add("a", 0, 0, 10, 10);
    // Clears the flags left by adding, so the first frame has nothing dirty and must return false.
    CleanAll();
    EXPECT_FALSE(wm.UpdateFrame());
    a->mOnUpdate = [&] { a->MarkDirty(); };
    EXPECT_TRUE(wm.UpdateFrame());
}

// ---- dirtiness ----

TEST_F(WidgetManagerTest, DirtinessSpreadsUpwardThroughOverlappingWidgets)
{
    Probe* small = Add("small", 20, 20, 10, 10);
    // Dirtiness spreads to visible widgets above that overlap, and from them on to widgets above
    // those.
    Probe* big = Add("big", 0, 0, 100, 100);     // over small
    // corner (90..120 by 90..100) overlaps big but not small (20..30), so it can only be reached
    // through big.
    Probe* corner = Add("corner", 90, 90, 30, 10); // over big, not over small
    Probe* apart = Add("apart", 150, 0, 20, 20);  // over nothing
    CleanAll();

    small->MarkDirty();
    EXPECT_TRUE(small->mDirty);
    EXPECT_TRUE(big->mDirty);
    EXPECT_TRUE(corner->mDirty); // reached through big
    EXPECT_FALSE(apart->mDirty);
    EXPECT_TRUE(wm.mDirtyDuringUpdate);

    // A hidden widget above is not marked.
    CleanAll();
    // A hidden widget is neither marked nor passes the spread on, so corner stays clean as well.
    big->mVisible = false;
    small->MarkDirty();
    EXPECT_FALSE(big->mDirty);
    EXPECT_FALSE(corner->mDirty);
}

TEST_F(WidgetManagerTest, HidingAWidgetOverAFullScreenWidgetStopsAtIt)
{
    Probe* bottom = Add("bottom", 0, 0, 50, 50);
    Probe* full = Add("full", 0, 0, 200, 100);
    Probe* top = Add("top", 10, 10, 20, 20);
    CleanAll();

    // Hiding top marks full, which covers the whole 200 x 100 screen, and the spread stops there.
    top->SetVisible(false);
    EXPECT_TRUE(full->mDirty);
    EXPECT_FALSE(bottom->mDirty); // nothing below the opaque cover shows

    // A cover that is only partial lets the spread go on to what intersects.
    top->SetVisible(true);
    CleanAll();
    // With mPartialCover set, the full-size widget no longer stops the spread, and bottom, which
    // overlaps it, is marked too.
    full->mPartialCover = true;
    top->SetVisible(false);
    EXPECT_TRUE(full->mDirty);
    EXPECT_TRUE(bottom->mDirty);
}

TEST_F(WidgetManagerTest, SeeThroughWidgetMarksWhatLiesBelow)
{
    Probe* below = Add("below", 0, 0, 50, 50);
    Probe* glass = Add("glass", 10, 10, 10, 10);
    // A see-through widget passes dirtiness downward to the widgets it overlaps.
    glass->mSeeThrough = true;
    CleanAll();
    glass->MarkDirty();
    EXPECT_TRUE(below->mDirty);
}

TEST_F(WidgetManagerTest, MovingOrShowingAWidgetMarksTheWidgetsAboveItsNewPlace)
{
    Probe* mover = Add("mover", 0, 0, 10, 10);
    Probe* over = Add("over", 100, 50, 20, 20);
    CleanAll();

    // Resizing to the same rectangle leaves every flag, including the manager's, untouched.
    mover->Resize(0, 0, 10, 10); // unchanged: nothing
    EXPECT_FALSE(mover->mDirty);
    EXPECT_FALSE(wm.mDirtyDuringUpdate);

    // At (105, 55) mover now overlaps over (100, 50, 20, 20), so over is marked as well as mover.
    mover->Move(105, 55);
    EXPECT_TRUE(mover->mDirty);
    EXPECT_TRUE(over->mDirty);

    // A hidden widget keeps the flag it got when hidden; showing it still reaches the widgets above.
    mover->SetVisible(false);
    // Drawing clears over's flag but leaves the hidden mover's set.
    wm.DrawScreen();
    EXPECT_TRUE(mover->mDirty);
    EXPECT_FALSE(over->mDirty);
    mover->SetVisible(true);
    // Showing mover again marks over, which lies above its new place.
    EXPECT_TRUE(over->mDirty);
}

// ---- keyboard and focus ----

TEST_F(WidgetManagerTest, ControlTabReachesNoKeyUpOrChar)
{
    Probe* f = Add("f", 0, 0, 10, 10);
    wm.SetFocus(f);
    log.clear();
    // While Control (17) is held, the Tab (9) keydown still arrives, but its char and keyup are
    // dropped; Control's own keyup arrives.
    wm.KeyDown(17);
    wm.KeyDown(9);
    wm.KeyChar('\t');
    wm.KeyUp(9);
    wm.KeyUp(17);
    EXPECT_EQ(log, (Log{"f:keydown 17", "f:keydown 9", "f:keyup 17"}));

    log.clear();
    wm.KeyDown(9);
    wm.KeyChar('\t');
    wm.KeyUp(9);
    // Without Control, Tab arrives as keydown, char 9 and keyup.
    EXPECT_EQ(log, (Log{"f:keydown 9", "f:char 9", "f:keyup 9"}));
}

TEST_F(WidgetManagerTest, HeldKeysAndKeysWithoutAFocusWidget)
{
    // No focus widget and no application: keys are only noted.
    Probe* f = Add("f", 0, 0, 10, 10);
    log.clear();
    wm.KeyDown(Key::Left);
    wm.KeyChar('x');
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(wm.IsKeyDown(Key::Left));
    EXPECT_FALSE(wm.IsKeyDown(Key::Right));
    // IsKeyDown answers false for negative codes and for codes at and beyond the top of its table,
    // instead of indexing outside it.
    for (int outside : {-1, 255, 256, 1 << 20})
        EXPECT_FALSE(wm.IsKeyDown(outside)) << outside;
    wm.KeyDown(300); // beyond the table: passed on, never held
    EXPECT_FALSE(wm.IsKeyDown(300));

    wm.SetFocus(f);
    wm.KeyUp(Key::Left);
    EXPECT_FALSE(wm.IsKeyDown(Key::Left));
    // SetFocus logs gotfocus, and the later keyup for Left (37) goes to f and clears the held
    // entry.
    EXPECT_EQ(log, (Log{"f:gotfocus", "f:keyup 37"}));
}

TEST_F(WidgetManagerTest, LosingFocusReleasesHeldKeys)
{
    Probe* f = Add("f", 0, 0, 10, 10);
    wm.SetFocus(f);
    wm.KeyDown(65);
    wm.KeyDown(16);
    wm.KeyDown(17);
    wm.KeyDown(9);
    wm.MouseDown(5, 5, 1);
    log.clear();

    // LostFocus sends an up for each held key to the focus widget, clears the key table and the
    // mouse button state, then sends lostfocus.
    wm.LostFocus();
    // Ascending key order; Tab is swallowed because Control is still held at that point.
    EXPECT_EQ(log, (Log{"f:keyup 16", "f:keyup 17", "f:keyup 65", "f:lostfocus"}));
    for (bool held : wm.mKeyDown)
        EXPECT_FALSE(held);
    EXPECT_EQ(wm.mButtonState, 0);
    EXPECT_FALSE(wm.mHasFocus);

    log.clear();
    // A second LostFocus sends nothing, and GotFocus tells the kept focus widget again.
    wm.LostFocus(); // already lost
    EXPECT_TRUE(log.empty());
    wm.GotFocus();
    EXPECT_EQ(log, (Log{"f:gotfocus"}));
}

TEST_F(WidgetManagerTest, FocusKeysAndWheelGoToTheFocusWidget)
{
    Probe* a = Add("a", 0, 0, 50, 50);
    Probe* b = Add("b", 60, 0, 50, 50);
    b->mWantsFocus = true;
    wm.SetFocus(a);
    EXPECT_TRUE(a->mHasFocus);

    // b sets mWantsFocus, so the press on it moves the focus from a to b.
    wm.MouseDown(70, 10, 1); // a widget that wants the focus takes it when clicked
    EXPECT_EQ(wm.mFocusWidget, b);
    EXPECT_FALSE(a->mHasFocus);
    log.clear();
    wm.MouseWheel(-2);
    wm.KeyChar('x');
    // The wheel and characters go to the focus widget, not to the widget under the mouse; 'x' is
    // logged as 120.
    EXPECT_EQ(log, (Log{"b:wheel -2", "b:char 120"}));

    // Focus given while the window is inactive arrives when it becomes active.
    wm.LostFocus();
    // Focus given while the window is inactive is stored, and a is told only when GotFocus
    // arrives.
    wm.SetFocus(a);
    EXPECT_FALSE(a->mHasFocus);
    wm.GotFocus();
    EXPECT_TRUE(a->mHasFocus);

    // A widget outside the list cannot hold the focus.
    Probe stranger(&log, "stranger");
    // SetFocus with a widget the manager does not hold clears the focus, so a loses it as well.
    wm.SetFocus(&stranger);
    EXPECT_EQ(wm.mFocusWidget, nullptr);
    EXPECT_FALSE(a->mHasFocus);
}

// ---- drawing ----

uint32_t PixelAt(MemoryImage& image, int x, int y)
{
    // Indexes the row-major 32-bit pixel array directly, so x and y must lie inside the image.
    return image.GetBits()[y * image.GetWidth() + x];
}

TEST_F(WidgetManagerTest, DrawScreenDrawsOnlyDirtyWidgetsTranslatedAndClipped)
{
    MemoryImage screen;
    screen.Create(200, 100);
    screen.ForceAlphaFlags(false, false); // opaque like a display screen: blits copy exactly
    wm.mScreenImage = &screen;
    Probe* back = Add("back", 0, 0, 200, 100);
    back->mFill = Color(10, 10, 10);
    Probe* clipped = Add("clipped", 20, 30, 10, 10);
    clipped->mFill = Color(200, 0, 0);
    // The probe fills 5 pixels beyond its bounds, so the clip test can see whether that extra part
    // survives.
    clipped->mOverdraw = 5;
    Probe* loose = Add("free", 100, 30, 10, 10);
    loose->mFill = Color(0, 200, 0);
    loose->mOverdraw = 5;
    // With clipping off, the overdraw of loose is expected to stay on the screen.
    loose->mClip = false;

    EXPECT_TRUE(wm.DrawScreen());
    EXPECT_EQ(PixelAt(screen, 20, 30), Color(200, 0, 0).ToARGB()); // drawn at its position
    EXPECT_EQ(PixelAt(screen, 29, 39), Color(200, 0, 0).ToARGB());
    // (31, 31) lies inside clipped's overdraw but outside its 20..30 bounds, so clipping leaves
    // back's colour there.
    EXPECT_EQ(PixelAt(screen, 31, 31), Color(10, 10, 10).ToARGB()); // the overdraw is clipped
    // (112, 32) lies 2 pixels past loose's right edge but within its overdraw.
    EXPECT_EQ(PixelAt(screen, 112, 32), Color(0, 200, 0).ToARGB());  // not clipped
    for (Probe* p : {back, clipped, loose}) {
        EXPECT_EQ(p->mDraws, 1);
        EXPECT_FALSE(p->mDirty);
    }

    // DrawScreen returns false when nothing is dirty.
    EXPECT_FALSE(wm.DrawScreen()); // nothing dirty
    clipped->MarkDirty();
    // Only the marked widget is redrawn; back, lying below it, is not, so its draw count stays at
    // 1.
    EXPECT_TRUE(wm.DrawScreen());
    EXPECT_EQ(back->mDraws, 1);
    EXPECT_EQ(clipped->mDraws, 2);

    wm.MarkAllDirty();
    EXPECT_TRUE(wm.DrawScreen());
    EXPECT_EQ(back->mDraws, 2);
    EXPECT_EQ(loose->mDraws, 2);
}

TEST_F(WidgetManagerTest, OverlayPassRedrawsTheCursorOverTheCachedScreen)
{
    MemoryImage screen;
    screen.Create(200, 100);
    screen.ForceAlphaFlags(false, false); // opaque like a display screen: blits copy exactly
    wm.mScreenImage = &screen;
    Probe* back = Add("back", 0, 0, 200, 100);
    back->mFill = Color(10, 10, 10);

    MemoryImage arrow;
    arrow.Create(4, 4);
    for (int i = 0; i < 16; ++i)
        arrow.GetBits()[i] = Color(250, 250, 0).ToARGB();
    // Tells the image that its pixels were written directly, before it is drawn.
    arrow.MarkPixelsChanged();
    CursorWidget* cursor = wm.mCursorWidget;
    cursor->mImage = &arrow;
    cursor->Resize(0, 0, 4, 4);
    wm.mShowCursorWidget = true;
    wm.AddWidget(cursor);
    Probe* later = Add("later", 150, 50, 10, 10); // added after: the cursor stays on top
    // The cursor was added before later, yet it stays last in the list, so it is drawn over
    // everything.
    EXPECT_EQ(wm.mWidgets.back(), cursor);

    wm.MouseMove(50, 50); // hot spot (2, 2) at the mouse
    // The 4 x 4 image has its hot spot at (2, 2), so the cursor is placed at 50 - 2 = 48.
    EXPECT_EQ(cursor->mX, 48);
    EXPECT_EQ(cursor->mY, 48);
    EXPECT_TRUE(wm.DrawScreen());
    EXPECT_EQ(PixelAt(screen, 48, 48), Color(250, 250, 0).ToARGB());
    EXPECT_EQ(back->mDraws, 1);
    EXPECT_EQ(later->mDraws, 1);

    // Moving the cursor redraws it over the cached screen; the widgets below are not drawn again.
    wm.MouseMove(100, 20);
    EXPECT_TRUE(wm.DrawScreen());
    EXPECT_EQ(back->mDraws, 1);
    // Moving the cursor restores its old spot from the cached screen, without drawing back again,
    // and draws the cursor at 98, 18.
    EXPECT_EQ(PixelAt(screen, 48, 48), Color(10, 10, 10).ToARGB());
    EXPECT_EQ(PixelAt(screen, 98, 18), Color(250, 250, 0).ToARGB());

    EXPECT_FALSE(wm.DrawScreen()); // nothing changed

    // Without overlay widgets every widget is drawn once straight onto the screen.
    wm.mShowCursorWidget = false;
    wm.RemoveWidget(cursor);
    // With the overlay gone, the next draw paints every widget straight onto the screen, which
    // also erases the last cursor image.
    EXPECT_TRUE(wm.DrawScreen());
    EXPECT_EQ(back->mDraws, 2);
    EXPECT_EQ(later->mDraws, 2);
    EXPECT_EQ(PixelAt(screen, 98, 18), Color(10, 10, 10).ToARGB());
}

TEST(DirtyRects, JoinsWhatOverlapsOrNearlyFillsABoxAndStaysDisjoint)
{
    struct Case {
        std::vector<Rect> added;
        std::vector<Rect> expected;
    };
    const Case cases[] = {
        {{Rect(0, 0, 10, 10), Rect(100, 100, 10, 10)}, {Rect(0, 0, 10, 10), Rect(100, 100, 10, 10)}}, // apart
        {{Rect(0, 0, 10, 10), Rect(5, 5, 10, 10)}, {Rect(0, 0, 15, 15)}},                              // overlapping
        {{Rect(0, 0, 16, 16), Rect(17, 0, 16, 16)}, {Rect(0, 0, 33, 16)}},                              // a thin gap
        {{Rect(0, 0, 0, 10), Rect(3, 3, 10, -1)}, {}},                                                   // empty
        {{Rect(0, 0, 10, 100), Rect(200, 0, 10, 100), Rect(0, 95, 210, 10)}, {Rect(0, 0, 210, 105)}},  // a bridge
        {{Rect(0, 0, 50, 50), Rect(10, 10, 5, 5)}, {Rect(0, 0, 50, 50)}},                               // inside
    };
    for (const Case& c : cases) {
        std::vector<Rect> rects;
        for (const Rect& r : c.added)
            WidgetManager::AddDirtyRect(rects, r);
        EXPECT_EQ(rects, c.expected);
    }

    // Many scattered rectangles end as one box around them all.
    std::vector<Rect> rects;
    for (int i = 0; i < 40; ++i)
        WidgetManager::AddDirtyRect(rects, Rect(i * 100, (i % 2) * 500, 4, 4));
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j)
            EXPECT_EQ(rects[i].Intersection(rects[j]).mWidth * rects[i].Intersection(rects[j]).mHeight, 0);
    EXPECT_LE(rects.size(), 32u);
    long area = 0;
    for (const Rect& r : rects)
        area += static_cast<long>(r.mWidth) * r.mHeight;
    // The kept area must cover at least the 40 squares of 16 pixels each, so no added area is
    // lost.
    EXPECT_GE(area, 40 * 16);
}

TEST_F(WidgetManagerTest, PartlyDirtyWidgetIsRedrawnOnlyThereWithWhatLiesAbove)
{
    MemoryImage screen;
    screen.Create(200, 100);
    screen.ForceAlphaFlags(false, false);
    wm.mScreenImage = &screen;
    Probe* back = Add("back", 0, 0, 200, 100);
    back->mFill = Color(10, 10, 10);
    Probe* above = Add("above", 40, 40, 20, 20);
    above->mFill = Color(0, 0, 200);
    Probe* apart = Add("apart", 150, 10, 20, 20);
    apart->mFill = Color(0, 200, 0);
    EXPECT_TRUE(wm.DrawScreen());

    // Paint over the screen; only the marked parts may be restored.
    for (int i = 0; i < 200 * 100; ++i)
        screen.GetBits()[i] = Color(255, 255, 255).ToARGB();
    // Marking a part also marks the widgets above that overlap that part (above) but not the
    // others (apart).
    back->MarkDirty(Rect(30, 30, 20, 20)); // overlaps `above` at (40, 40)-(50, 50)
    back->MarkDirty(Rect(0, 90, 5, 5));
    EXPECT_TRUE(back->mDirtyPartial);
    EXPECT_TRUE(above->mDirty);    // what lies over the part is marked too
    EXPECT_FALSE(apart->mDirty);
    EXPECT_TRUE(wm.DrawScreen());
    // back is drawn once for the first full draw and once more for each of its two marked areas.
    EXPECT_EQ(back->mDraws, 3); // once per area
    EXPECT_EQ(above->mDraws, 2);
    EXPECT_EQ(apart->mDraws, 1);
    std::vector<Rect> drawn = wm.mDrawnRects;
    // Sorted by descending x so the comparison does not depend on the order in which the areas
    // were drawn.
    std::sort(drawn.begin(), drawn.end(), [](const Rect& a, const Rect& b) { return a.mX > b.mX; });
    EXPECT_EQ(drawn, (std::vector<Rect>{Rect(30, 30, 20, 20), Rect(0, 90, 5, 5)}));
    EXPECT_EQ(PixelAt(screen, 30, 30), Color(10, 10, 10).ToARGB());
    EXPECT_EQ(PixelAt(screen, 45, 45), Color(0, 0, 200).ToARGB());
    EXPECT_EQ(PixelAt(screen, 49, 49), Color(0, 0, 200).ToARGB());
    // The part ends at 49, so (50, 50) stays white even though above covers it.
    EXPECT_EQ(PixelAt(screen, 50, 50), Color(255, 255, 255).ToARGB()); // outside the part
    EXPECT_EQ(PixelAt(screen, 29, 30), Color(255, 255, 255).ToARGB());
    EXPECT_EQ(PixelAt(screen, 4, 94), Color(10, 10, 10).ToARGB());
    EXPECT_EQ(PixelAt(screen, 5, 94), Color(255, 255, 255).ToARGB());
    EXPECT_EQ(PixelAt(screen, 160, 20), Color(255, 255, 255).ToARGB());
    EXPECT_FALSE(back->mDirty);
    EXPECT_FALSE(back->mDirtyPartial);

    // Marked whole after a part: the whole widget is drawn.
    back->MarkDirty(Rect(0, 0, 5, 5));
    // A whole mark after a partial one clears the partial state, and the next draw covers the
    // widget's full rectangle.
    back->MarkDirty();
    EXPECT_FALSE(back->mDirtyPartial);
    EXPECT_TRUE(wm.DrawScreen());
    EXPECT_EQ(PixelAt(screen, 100, 80), Color(10, 10, 10).ToARGB());
    EXPECT_EQ(wm.mDrawnRects, (std::vector<Rect>{Rect(0, 0, 200, 100)}));

    // A part outside the widget marks nothing.
    back->MarkDirty(Rect(-10, -10, 5, 5));
    EXPECT_FALSE(back->mDirty);
}

} // namespace
