/*
 * Runs the crash reporter's interactive side: a minimal application hosts one 400 x 300 window,
 * and a single widget paints whichever of four screens the CrashDialogs state names. The widget
 * turns clicks, keys and wheel turns into calls on that state. ShowCrashWindows owns the loop: it
 * pumps platform messages, forwards them to the widget, drives the dialogs' two timers while the
 * progress screen is up, and redraws. The loop ends once the dialogs report they are finished or
 * the app shuts down. The widget keeps only view state (the pressed button, scroll positions and
 * the typed comment); which screen comes next is decided by the CrashDialogs calls.
 */
#include "diagnostics/CrashWindows.h"

#include "app/DevDiagnostics.h"
#include "app/KivoAppBase.h"
#include "diagnostics/CrashDialogs.h"
#include "fonts/SysFont.h"
#include "graphics/Graphics.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/NativeWindow.h"
#include "widgets/Widget.h"
#include "widgets/WidgetManager.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace Kivo {

namespace {

// The raised-and-sunken palette: face fill, light and dark bevel edges, black text, and grey for
// disabled labels; kScrollBar is the scroll bar width in pixels.
const Color kFace(212, 208, 200);
const Color kLight(255, 255, 255);
const Color kShadow(128, 128, 128);
const Color kDark(64, 64, 64);
const Color kText(0, 0, 0);
const Color kGrey(150, 150, 150);
const int kScrollBar = 16;

// The reporter's own application: one window, no settings, no sound, no
// demo. It only hosts the crash windows.
class ReporterApp : public KivoAppBase {
public:
    // The fixed 400 x 300 size is what the hard-coded layout in CrashWindowWidget assumes; sound
    // is off and loading does not start on its own.
    ReporterApp()
    {
        mProductName = "Crash Reporter";
        mTitle = "Fatal Error!";
        mWidth = 400;
        mHeight = 300;
        mSingleInstance = false;
        mCommandLineParsed = true;
        mNoSound = true;
        mAutoStartLoading = false;
    }
    // Accepts any directory without changing it.
    bool ChooseWorkingDirectory(const std::string&) override { return true; }
    // Keeps mTitle for a window not created yet and retitles the live one otherwise.
    void SetTitleText(const std::string& title)
    {
        mTitle = title;
        if (mWindow)
            static_cast<NativeWindow*>(mWindow)->SetTitle(title);
    }
};

// A button can be hit only when it is both visible and enabled; a disabled one is still drawn,
// with a grey label.
struct Button {
    Rect rect;
    std::string label;
    bool visible = true;
    bool enabled = true;
};

// Splits a text into lines that fit a width (at blanks where it can).
std::vector<std::string> WrapLines(Font* font, const std::string& text, int width)
{
    // Each newline-separated paragraph, with a trailing CR dropped, is cut into lines no wider
    // than width; without a font nothing is measured and each paragraph becomes one line. Empty
    // text gives one empty line, and a text ending in a newline gives a last empty line.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string para = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!para.empty() && para.back() == '\r')
            para.pop_back();
        while (true) {
            if (!font || font->StringWidth(para) <= width) {
                lines.push_back(para);
                break;
            }
            // Shrinks the cut one character at a time until the prefix fits, but never below one
            // character, so a single glyph wider than the box still advances and the loop ends.
            size_t cut = para.size();
            while (cut > 1 && font->StringWidth(para.substr(0, cut)) > width)
                --cut;
            // Prefers breaking after the last blank: if "hello world" fits only up to "hello wor"
            // (cut 9), the blank at 5 makes cut 6, giving "hello " and then "world".
            size_t blank = para.rfind(' ', cut);
            if (blank != std::string::npos && blank > 0)
                cut = blank + 1;
            lines.push_back(para.substr(0, cut));
            para.erase(0, cut);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// The three windows, drawn one at a time into the reporter's window.
class CrashWindowWidget : public Widget {
public:
    CrashWindowWidget(ReporterApp* app, CrashDialogs& dialogs) : mApp(app), mDialogs(dialogs)
    {
        // Sizes at 96 pixels per inch: F1 Tahoma 8, F2 Tahoma 10 bold,
        // F3 Arial 9 bold, F4 Courier New 8.
        mF1.reset(new SysFont(app, "Tahoma", 8, SysFont::ANSI_CHARSET, false, false, false));
        mF2.reset(new SysFont(app, "Tahoma", 10, SysFont::ANSI_CHARSET, true, false, false));
        mF3.reset(new SysFont(app, "Arial", 9, SysFont::ANSI_CHARSET, true, false, false));
        mF4.reset(new SysFont(app, "Courier New", 8, SysFont::ANSI_CHARSET, false, false, false));
        // Buttons are placed as the widget is built, so Hit and Draw have rects from the start;
        // the enabled flags are read from the dialogs at that moment.
        Layout();
    }

    void Layout()
    {
        // With no Send Report button, Close Now widens to the full 384-pixel row.
        bool send = mDialogs.SendReportVisible();
        mSend = {Rect(8, 268, 188, 24), "Send Report", send, mDialogs.SendReportEnabled()};
        mClose = {send ? Rect(204, 268, 188, 24) : Rect(8, 268, 384, 24), "Close Now", true, true};
        mContinue = {Rect(8, 268, 188, 24), "Continue", true, mDialogs.ContinueEnabled()};
        mAbortDetails = {Rect(204, 268, 188, 24), "Abort", true, true};
        // The progress window (240 x 64) sits in the middle of ours.
        mProgressOrigin = Point((400 - 240) / 2, (300 - 64) / 2);
        // The box origin works out to (80, 118); Abort is centred in it, since 72 + 96 + 72 = 240.
        mAbortProgress = {Rect(mProgressOrigin.mX + 72, mProgressOrigin.mY + 36, 96, 22), "Abort", true, true};
        // The question box: its text above Retry and Cancel.
        mRetry = {Rect(mProgressOrigin.mX + 24, mProgressOrigin.mY + 36, 90, 22), "Retry", true, true};
        // Cancel mirrors Retry: 24 + 90 + 12 + 90 + 24 = 240, so the pair is centred.
        mCancel = {Rect(mProgressOrigin.mX + 126, mProgressOrigin.mY + 36, 90, 22), "Cancel", true, true};
    }

    void Draw(Graphics* g) override
    {
        // Clears the whole widget with the face colour so nothing from the previous screen
        // remains.
        g->SetColor(kFace);
        g->FillRect(0, 0, mWidth, mHeight);
        switch (mDialogs.screen) {
        case CrashDialogs::SCREEN_FATAL_ERROR:
            DrawWrapped(g, mF3.get(), mDialogs.introText, Rect(8, 8, 384, 84));
            // The report is shown in the fixed-pitch font with no caret; mReportScroll persists
            // across redraws.
            DrawTextBox(g, mF4.get(), mDialogs.Data().errorText, Rect(8, 92, 384, 168), mReportScroll, false);
            DrawButton(g, mF3.get(), mSend);
            DrawButton(g, mF3.get(), mClose);
            break;
        case CrashDialogs::SCREEN_ERROR_DETAILS:
            DrawWrapped(g, mF3.get(), mDialogs.detailsPrompt, Rect(8, 8, 384, 84));
            // The comment box shows a caret at the end of the text, where typing goes.
            DrawTextBox(g, mF1.get(), mComment, Rect(8, 92, 384, 168), mCommentScroll, true);
            DrawButton(g, mF3.get(), mContinue);
            DrawButton(g, mF3.get(), mAbortDetails);
            break;
        case CrashDialogs::SCREEN_PROGRESS: {
            Rect box(mProgressOrigin.mX, mProgressOrigin.mY, 240, 64);
            // The progress and question boxes are drawn raised, two pixels outside the 240 x 64
            // box.
            DrawFrame(g, Rect(box.mX - 2, box.mY - 2, box.mWidth + 4, box.mHeight + 4), false);
            DrawString(g, mF2.get(), mDialogs.progressText, box.mX + 24, box.mY + 10, kText);
            DrawButton(g, mF1.get(), mAbortProgress);
            break;
        }
        case CrashDialogs::SCREEN_RETRY_QUESTION: {
            Rect box(mProgressOrigin.mX, mProgressOrigin.mY, 240, 64);
            DrawFrame(g, Rect(box.mX - 2, box.mY - 2, box.mWidth + 4, box.mHeight + 4), false);
            DrawString(g, mF1.get(), mDialogs.connectFailedText, box.mX + 24, box.mY + 12, kText);
            DrawButton(g, mF1.get(), mRetry);
            DrawButton(g, mF1.get(), mCancel);
            break;
        }
        }
    }

    void MouseDown(int x, int y, int clickCode) override
    {
        // Remembers which button of the current screen is under the pointer; the action waits for
        // the release.
        mPressed = Hit(x, y);
        bool boxed = mDialogs.screen == CrashDialogs::SCREEN_PROGRESS ||
                     mDialogs.screen == CrashDialogs::SCREEN_RETRY_QUESTION;
        // The bar is the box's right 16 pixels (x from 376); a press there that is not on a button
        // scrolls 8 lines, up above y 176 (the box's middle) and down below it. Boxed screens have
        // no text box, so this is skipped there.
        if (!mPressed && !boxed && Rect(8, 92, 384, 168).Contains(x, y) &&
            x >= 8 + 384 - kScrollBar) {
            // The scroll bar: the upper half scrolls up, the lower half down.
            Scroll(y < 92 + 84 ? -8 : 8);
        }
        MarkDirty();
    }

    void MouseUp(int x, int y, int clickCode) override
    {
        // A click counts only when released over the same enabled button it was pressed on;
        // MarkDirty runs first so the pressed bevel is cleared in every case.
        Button* pressed = mPressed;
        mPressed = nullptr;
        MarkDirty();
        if (!pressed || pressed != Hit(x, y))
            return;
        if (pressed == &mSend) {
            mDialogs.SendReport();
            mApp->SetTitleText("Error Details");
        } else if (pressed == &mClose) {
            mDialogs.CloseNow();
        } else if (pressed == &mContinue) {
            // Continue hands the comment over; the title changes only if the dialogs actually
            // moved to the progress screen.
            mDialogs.Continue(mComment);
            if (mDialogs.screen == CrashDialogs::SCREEN_PROGRESS)
                mApp->SetTitleText("Submitting Report");
        } else if (pressed == &mAbortDetails) {
            mDialogs.AbortDetails();
        } else if (pressed == &mAbortProgress) {
            mDialogs.AbortProgress();
        } else if (pressed == &mRetry || pressed == &mCancel) {
            mDialogs.AnswerRetry(pressed == &mRetry);
            mApp->SetTitleText("Submitting Report");
        }
    }

    void MouseWheel(int delta) override
    {
        // Three lines per notch against the wheel's direction: one notch away from the user (delta
        // 1) scrolls up by 3.
        Scroll(-delta * 3);
    }

    void KeyChar(char ch) override
    {
        // Typing goes only into the comment, and only on the details screen.
        if (mDialogs.screen != CrashDialogs::SCREEN_ERROR_DETAILS)
            return;
        // Backspace (8) removes a whole CR LF at once, so a line break is undone in one press;
        // Enter (13) stores CR LF, other control characters are dropped, and printable ones are
        // added while the comment is under 8191 characters.
        if (ch == 8) {
            if (!mComment.empty())
                mComment.erase(mComment.size() >= 2 && mComment.compare(mComment.size() - 2, 2, "\r\n") == 0
                                   ? mComment.size() - 2
                                   : mComment.size() - 1);
        } else if (ch == 13) {
            mComment += "\r\n";
        } else if (static_cast<unsigned char>(ch) >= 32 && mComment.size() < 8191) {
            mComment += ch;
        }
        // Any large value works here: DrawTextBox clamps it to the last page on the next draw.
        mCommentScroll = 1 << 20; // keep the end in view
        MarkDirty();
    }

    // Holds the user's comment across redraws until Continue passes it to the dialogs.
    std::string mComment;

private:
    Button* Hit(int x, int y)
    {
        std::vector<Button*> buttons;
        // Only the current screen's buttons are tested; the final else covers the retry question.
        if (mDialogs.screen == CrashDialogs::SCREEN_FATAL_ERROR)
            buttons = {&mSend, &mClose};
        else if (mDialogs.screen == CrashDialogs::SCREEN_ERROR_DETAILS)
            buttons = {&mContinue, &mAbortDetails};
        else if (mDialogs.screen == CrashDialogs::SCREEN_PROGRESS)
            buttons = {&mAbortProgress};
        else
            buttons = {&mRetry, &mCancel};
        for (Button* b : buttons)
            if (b->visible && b->enabled && b->rect.Contains(x, y))
                return b;
        return nullptr;
    }

    void Scroll(int lines)
    {
        // The scroll applies to whichever text box the current screen shows; here it is only kept
        // non-negative, and the upper bound is applied at draw time.
        int& scroll = mDialogs.screen == CrashDialogs::SCREEN_ERROR_DETAILS ? mCommentScroll : mReportScroll;
        scroll = std::max(0, scroll + lines);
        MarkDirty();
    }

    void DrawString(Graphics* g, Font* font, const std::string& text, int x, int y, const Color& color)
    {
        // Draws nothing when there is no font or it reports zero height; y is the top of the line,
        // moved down by the ascent to the baseline.
        if (!font || !font->GetHeight())
            return;
        g->SetFont(font);
        g->SetColor(color);
        g->DrawString(text, x, y + font->GetAscent());
    }

    void DrawWrapped(Graphics* g, Font* font, const std::string& text, const Rect& r)
    {
        // Lines are 13 pixels apart when there is no font; a line that would cross the rect's
        // bottom is dropped, not clipped.
        int lineHeight = font ? std::max(font->GetHeight(), 1) : 13;
        int y = r.mY;
        for (const auto& line : WrapLines(font, text, r.mWidth)) {
            if (y + lineHeight > r.mY + r.mHeight)
                break;
            DrawString(g, font, line, r.mX, y, kText);
            y += lineHeight;
        }
    }

    // A bordered text with a vertical scroll bar; scroll is the first line
    // shown (kept within the text).
    void DrawTextBox(Graphics* g, Font* font, const std::string& text, const Rect& r, int& scroll, bool caret)
    {
        g->SetColor(kLight);
        g->FillRect(r);
        DrawFrame(g, r, true);
        int lineHeight = font ? std::max(font->GetHeight(), 1) : 13;
        // Wraps to the box width less the scroll bar and 6 pixels of border and margin.
        std::vector<std::string> lines = WrapLines(font, text, r.mWidth - kScrollBar - 6);
        // Example: 16-pixel lines give (168 - 4) / 16 = 10 visible lines; with 40 lines maxScroll
        // is 30, and the clamped scroll is written back so the caller's stored value stays in
        // range.
        int visible = std::max((r.mHeight - 4) / lineHeight, 1);
        int maxScroll = std::max(static_cast<int>(lines.size()) - visible, 0);
        scroll = std::clamp(scroll, 0, maxScroll);
        // A copy of the graphics carries the clip, so long lines are cut at the text area while
        // the bar, drawn later on g, is not clipped.
        Graphics inner(*g);
        inner.ClipRect(r.mX + 2, r.mY + 2, r.mWidth - kScrollBar - 4, r.mHeight - 4);
        for (int i = 0; i < visible && scroll + i < static_cast<int>(lines.size()); ++i)
            DrawString(&inner, font, lines[static_cast<size_t>(scroll + i)], r.mX + 3, r.mY + 2 + i * lineHeight, kText);
        if (caret && font) {
            // The caret follows the last line only when that line is on the page shown.
            int last = static_cast<int>(lines.size()) - 1 - scroll;
            if (last >= 0 && last < visible) {
                int x = r.mX + 3 + font->StringWidth(lines.back());
                inner.SetColor(kText);
                inner.FillRect(x, r.mY + 2 + last * lineHeight, 1, lineHeight);
            }
        }
        Rect bar(r.mX + r.mWidth - kScrollBar - 2, r.mY + 2, kScrollBar, r.mHeight - 4);
        g->SetColor(Color(230, 228, 224));
        g->FillRect(bar);
        // The thumb's height is proportional to the shown share, at least 12 pixels: 164 * 10 / 40
        // = 41. It moves over the remaining 123 pixels, so scroll 15 of 30 puts it 61 pixels down.
        int thumbHeight = std::max(bar.mHeight * visible / std::max(static_cast<int>(lines.size()), visible), 12);
        int thumbY = maxScroll ? bar.mY + (bar.mHeight - thumbHeight) * scroll / maxScroll : bar.mY;
        g->SetColor(kFace);
        g->FillRect(bar.mX, thumbY, bar.mWidth, thumbHeight);
        DrawFrame(g, Rect(bar.mX, thumbY, bar.mWidth, thumbHeight), false);
    }

    void DrawFrame(Graphics* g, const Rect& r, bool sunken)
    {
        // Raised uses light top and left edges with dark bottom and right ones; sunken uses shadow
        // top and left with light bottom and right.
        g->SetColor(sunken ? kShadow : kLight);
        g->FillRect(r.mX, r.mY, r.mWidth, 1);
        g->FillRect(r.mX, r.mY, 1, r.mHeight);
        g->SetColor(sunken ? kLight : kDark);
        g->FillRect(r.mX, r.mY + r.mHeight - 1, r.mWidth, 1);
        g->FillRect(r.mX + r.mWidth - 1, r.mY, 1, r.mHeight);
    }

    void DrawButton(Graphics* g, Font* font, const Button& b)
    {
        if (!b.visible)
            return;
        // A pressed button is drawn sunken; the label is centred in its rect.
        DrawFrame(g, b.rect, mPressed == &b);
        if (font) {
            int w = font->StringWidth(b.label);
            DrawString(g, font, b.label, b.rect.mX + (b.rect.mWidth - w) / 2,
                       b.rect.mY + (b.rect.mHeight - font->GetHeight()) / 2, b.enabled ? kText : kGrey);
        }
    }

    ReporterApp* mApp;
    CrashDialogs& mDialogs;
    std::unique_ptr<SysFont> mF1, mF2, mF3, mF4;
    Button mSend, mClose, mContinue, mAbortDetails, mAbortProgress, mRetry, mCancel;
    Button* mPressed = nullptr;
    Point mProgressOrigin;
    int mReportScroll = 0;
    int mCommentScroll = 0;
};

} // namespace

void ShowCrashWindows(const CrashReportData& data)
{
    // Returns at once when the dialogs want no window, or when the app could not create its window
    // or widget manager.
    CrashDialogs dialogs(data);
    if (!dialogs.showDialog)
        return;
    ReporterApp app;
    app.Initialize();
    if (!app.mWindow || !app.mWidgetManager)
        return;
    // As the program's own copy would: not during a replay, and in the
    // desktop's encoding.
    if (data.hasApp && !data.playing)
        SetClipboardText(AnsiToUtf8(data.errorText));
    // The window is placed near the desktop's top-left and shown before the widget is added.
    static_cast<NativeWindow*>(app.mWindow)->SetOuterPosition(64, 64);
    static_cast<NativeWindow*>(app.mWindow)->Show(true);

    // The widget and the dialogs live on this stack frame, which is why the widget is removed from
    // the manager before returning.
    CrashWindowWidget window(&app, dialogs);
    window.Resize(0, 0, 400, 300);
    app.mWidgetManager->AddWidget(&window);
    app.mWidgetManager->SetFocus(&window);

    // Both timers count from now and keep being reset while no progress is shown, so the first
    // Timer0 and Timer1 come a full 20 ms and 1 s after the progress screen appears.
    uint32_t lastTimer0 = TickCount(), lastTimer1 = lastTimer0;
    while (!dialogs.finished && !app.mShutdown) {
        app.DispatchPlatformMessages();
        // Every queued message is handled before the timers and drawing, so each frame reflects
        // all input since the last pass.
        while (!app.mInputQueue.empty()) {
            WindowMessage m = app.mInputQueue.front();
            app.mInputQueue.pop_front();
            int x = ParamX(m.lParam), y = ParamY(m.lParam);
            switch (m.message) {
            case WM_CLOSE:
                // Closing the progress window aborts the transfer, closing
                // the question cancels; the others finish.
                if (dialogs.screen == CrashDialogs::SCREEN_PROGRESS)
                    dialogs.AbortProgress();
                else if (dialogs.screen == CrashDialogs::SCREEN_RETRY_QUESTION)
                    dialogs.AnswerRetry(false);
                else
                    dialogs.finished = true;
                break;
            case WM_CHAR: window.KeyChar(static_cast<char>(m.wParam)); break;
            case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: window.MouseDown(x, y, 1); break;
            case WM_LBUTTONUP: window.MouseUp(x, y, 1); break;
            case WM_MOUSEWHEEL:
                // The wheel amount is the signed high word of wParam in units of WHEEL_DELTA, so
                // +120 becomes 1 notch.
                window.MouseWheel(static_cast<int16_t>((static_cast<uint32_t>(m.wParam) >> 16) & 0xFFFF) /
                                  static_cast<int>(WHEEL_DELTA));
                break;
            default: break;
            }
        }
        uint32_t now = TickCount();
        // Remembers the screen so the title changes only when a timer has just moved to the retry
        // question.
        CrashDialogs::Screen before = dialogs.screen;
        if (dialogs.screen == CrashDialogs::SCREEN_PROGRESS) {
            if (now - lastTimer0 >= 20) {
                lastTimer0 = now;
                dialogs.Timer0();
                window.MarkDirty();
            }
            if (now - lastTimer1 >= 1000) {
                lastTimer1 = now;
                dialogs.Timer1();
                window.MarkDirty();
            }
        } else {
            lastTimer0 = lastTimer1 = now;
        }
        if (dialogs.screen != before && dialogs.screen == CrashDialogs::SCREEN_RETRY_QUESTION)
            app.SetTitleText("Connection Failed");
        // Redraws what changed, then sleeps 10 ms so the loop does not spin.
        app.DrawDirtyWidgets();
        SleepMs(10);
    }
    app.mWidgetManager->RemoveWidget(&window);
}

} // namespace Kivo
