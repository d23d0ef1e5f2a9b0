/*
 * Shows a message box without the system's: the text is wrapped to a width taken from the font,
 * laid out over a centred row of buttons, and drawn into pixels handed to a surface.
 * ShowOwnMessageBox builds a MessageBoxDialog and calls Prepare to measure and size it. It then
 * opens a popup window of that size, and Run draws and feeds input until a button sets a result.
 * Prepare must come first, since the window's size is the mWidth and mHeight it sets.
 * InstallOwnMessageBox routes the platform's message-box hooks here.
 */
#include "app/MessageBoxDialog.h"

#include "app/KivoAppBase.h"
#include "fonts/Font.h"
#include "graphics/DDImage.h"
#include "graphics/DDInterface.h"
#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"
#include "platform/NativeWindow.h"

#include <algorithm>

namespace Kivo {

namespace {

// Lines no wider than maxWidth, broken at blanks where a line is too long
// (a single word wider than that stays whole).
std::vector<std::string> WrapText(const std::string& text, Font* font, int maxWidth)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Because start may equal the size, empty text or a trailing newline still yields a final
    // empty line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Strips the carriage return of CRLF endings so it is neither measured nor drawn.
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.pop_back();
        std::string line;
        size_t pos = 0;
        while (pos <= paragraph.size()) {
            size_t blank = paragraph.find(' ', pos);
            std::string word = paragraph.substr(pos, blank == std::string::npos ? std::string::npos : blank - pos);
            std::string candidate = line.empty() ? word : line + " " + word;
            // A word starts a new line only when the line already holds something, so a word wider
            // than maxWidth stands whole on a line of its own. Consecutive blanks give empty
            // words, which keep the extra spaces.
            if (!line.empty() && font->StringWidth(candidate) > maxWidth) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            if (blank == std::string::npos)
                break;
            pos = blank + 1;
        }
        lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

class PopupSurface : public MessageBoxSurface {
public:
    explicit PopupSurface(std::unique_ptr<PopupWindow> window) : mWindow(std::move(window)) {}
    bool Show(const uint32_t* argb, int width, int height) override { return mWindow->Show(argb, width, height); }
    bool NextMessage(WindowMessage& message, int timeoutMs) override
    {
        return mWindow->NextMessage(message, timeoutMs);
    }

private:
    std::unique_ptr<PopupWindow> mWindow;
};

} // namespace

MessageBoxDialog::MessageBoxDialog(const MessageBoxRequest& request)
    : DemoBox(request.caption, 0, 0), mRequest(request)
{
}

bool MessageBoxDialog::Prepare(KivoAppBase* app)
{
    if (!mFont)
        mFont = CreateDemoBoxFont(app);
    if (!mFont)
        return false;
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The width of the 52 letters divided by 26 is twice the mean letter width; adding 1 and
    // halving rounds it. For example, a width of 364 gives 14, then 7.
    mBaseUnitX = std::max((mFont->StringWidth(letters) / 26 + 1) / 2, 1);
    mBaseUnitY = std::max(mFont->GetHeight(), 1);
    mCaptionHeight = mFont->GetHeight() + 6;

    // Dialog units: 7 around the text, buttons 50 x 14 with 4 between them.
    const int margin = 7 * mBaseUnitX / 4;
    // Dialog units are quarter base units across and eighth base units down: with a base of 7 and
    // a font height of 16, buttons are 87 by 28.
    const int buttonWidth = 50 * mBaseUnitX / 4, buttonHeight = 14 * mBaseUnitY / 8;
    const int gap = 4 * mBaseUnitX / 4;
    // Text wraps at 60 base units, which is 420 pixels for a base of 7.
    mLines = WrapText(mRequest.text, mFont, 60 * mBaseUnitX);
    int textWidth = 0;
    for (const std::string& line : mLines)
        textWidth = std::max(textWidth, mFont->StringWidth(line));
    const int count = static_cast<int>(mRequest.buttons.size());
    // ShowOwnMessageBox passes only requests with at least one button, so there are count - 1 gaps
    // between them.
    const int rowWidth = count * buttonWidth + (count - 1) * gap;
    const int clientWidth = std::max(textWidth, rowWidth) + 2 * margin;
    const int textHeight = static_cast<int>(mLines.size()) * mFont->GetLineSpacing();
    const int clientHeight = margin + textHeight + margin + buttonHeight + margin;
    // The client area sits inside a one-pixel border below the caption; Resize adds the 2 border
    // pixels to each side's total.
    mClient = Rect(1, 1 + mCaptionHeight, clientWidth, clientHeight);
    mTextX = mClient.mX + margin;
    mTextY = mClient.mY + margin;
    // The buttons sit centred in a row below the text.
    int x = mClient.mX + (clientWidth - rowWidth) / 2;
    const int y = mTextY + textHeight + margin;
    mButtons.clear();
    for (const auto& [id, label] : mRequest.buttons) {
        AddButton(id, label, Rect(x, y, buttonWidth, buttonHeight));
        x += buttonWidth + gap;
    }
    Resize(0, 0, clientWidth + 2, clientHeight + mCaptionHeight + 2);
    return true;
}

int MessageBoxDialog::Run(MessageBoxSurface& surface)
{
    // The system font letters display surfaces only: the box has a small
    // display of its own (no window), so it draws before the game's display
    // exists and never touches it.
    DDInterface display(nullptr);
    display.mWidth = mWidth;
    display.mHeight = mHeight;
    // -1 is also the value mResult holds while no button has ended the box.
    if (display.Init(nullptr, true) != DDInterface::RESULT_OK)
        return -1;
    bool redraw = true;
    // The box redraws only after a message was taken, so a wait that times out after 100 ms draws
    // nothing.
    while (mResult == -1) {
        if (redraw) {
            DDImage image(&display);
            image.Create(mWidth, mHeight);
            {
                Graphics g(&image);
                Draw(&g);
            }
            if (!surface.Show(image.GetBits(), mWidth, mHeight))
                return -1;
            redraw = false;
        }
        WindowMessage m;
        if (!surface.NextMessage(m, 100))
            continue;
        if (m.message == WM_CLOSE) {
            // Closing the window counts as the escape button and ends the loop at once, without
            // another redraw.
            End(mRequest.buttons[static_cast<size_t>(mRequest.escapeButton)].first);
            break;
        }
        TakeInput(m);
        redraw = true;
    }
    return mResult;
}

void MessageBoxDialog::DrawClient(Graphics* g)
{
    int y = mTextY;
    for (const std::string& line : mLines) {
        DrawText(g, line, mTextX, y, Color(0, 0, 0));
        y += mFont->GetLineSpacing();
    }
}

void MessageBoxDialog::BoxKeyDown(int key)
{
    if (key == VK_RETURN || key == VK_SPACE)
        End(mRequest.buttons[static_cast<size_t>(mRequest.defaultButton)].first);
    else if (key == VK_ESCAPE)
        End(mRequest.buttons[static_cast<size_t>(mRequest.escapeButton)].first);
}

// Typed characters are ignored; only the keys handled in BoxKeyDown act.
void MessageBoxDialog::BoxKeyChar(char) {}

int ShowOwnMessageBox(KivoAppBase* app, const MessageBoxRequest& request, NativeWindow* owner)
{
    if (request.buttons.empty())
        return -1;
    MessageBoxDialog box(request);
    if (!box.Prepare(app))
        return -1;
    std::string error;
    // The window takes the size Prepare set through Resize.
    std::unique_ptr<PopupWindow> window = PopupWindow::Open(request.caption, box.mWidth, box.mHeight, owner, error);
    if (!window)
        return -1;
    PopupSurface surface(std::move(window));
    return box.Run(surface);
}

void InstallOwnMessageBox()
{
    SetMessageBoxHooks(
        [](const MessageBoxRequest& request, NativeWindow* owner) {
            // Without a running application there is no font to letter the box, so the hook
            // returns -1.
            return gKivoApp ? ShowOwnMessageBox(gKivoApp, request, owner) : -1;
        },
        []() -> NativeWindow* { return gKivoApp ? static_cast<NativeWindow*>(gKivoApp->mWindow) : nullptr; });
}

} // namespace Kivo
