// breakout: a complete small game. Move the paddle with the mouse or the
// arrow keys, launch the ball with a click or Space, break every brick.
//
// No data files: everything is drawn with Graphics shapes and the sounds are
// made by code at start. Like every Kivo program it records and replays its
// runs: `breakout -record`, play, close it, then `breakout -play`.
#include <kivo/kivo.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kCols = 10, kRows = 6, kBrickW = 60, kBrickH = 20, kWallX = 20, kWallY = 60;
constexpr int kPaddleY = 440, kPaddleW = 80, kPaddleH = 12, kBallR = 6;
constexpr float kSpeed = 4.0f; // pixels per update: 400 a second
enum Sound { SOUND_PADDLE, SOUND_BRICK, SOUND_LOST };
const Kivo::Color kRowColors[kRows] = {{230, 70, 70}, {240, 150, 50}, {230, 210, 60},
                                       {90, 200, 90}, {70, 160, 230}, {160, 100, 220}};

// A short square-wave beep, written as a 16-bit mono WAV file. Says why on
// standard error and returns false when the file cannot be written.
bool WriteBeep(const std::string& path, int hertz, int ms)
{
    const int rate = 22050, count = rate * ms / 1000;
    std::string wav = "RIFF....WAVEfmt ";
    auto put = [&wav](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2), put(16, 2); // PCM, mono
    wav += "data";
    put(count * 2, 4);
    for (int i = 0; i < count; ++i) {
        const int level = 6000 * (count - i) / count; // fades out: no click at the end
        put(static_cast<uint16_t>(((i * 2 * hertz / rate) % 2) ? level : -level), 2);
    }
    const uint32_t riffSize = static_cast<uint32_t>(wav.size() - 8);
    std::memcpy(&wav[4], &riffSize, 4); // little-endian, as the machine is
    std::ofstream out(path, std::ios::binary);
    if (out.write(wav.data(), static_cast<std::streamsize>(wav.size())) && out.flush())
        return true;
    std::fprintf(stderr, "breakout: cannot write the sound %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

} // namespace

class Breakout : public Kivo::Widget {
public:
    enum State { TITLE, PLAYING, GAME_OVER };

    // ---- Initialization ----------------------------------------------------

    explicit Breakout(Kivo::KivoAppBase* app)
        : mApp(app), mFont(app, "Sans", 14), mBigFont(app, "Sans", 40, Kivo::SysFont::ANSI_CHARSET, true)
    {
        // Sounds: made now, kept in the user's cache folder, loaded into ids 0-2.
        const int hertz[] = {440, 880, 110}, ms[] = {60, 50, 400};
        for (int id : {SOUND_PADDLE, SOUND_BRICK, SOUND_LOST}) {
            std::string path = Kivo::UserCachePath("beep" + std::to_string(id) + ".wav");
            if (!path.empty() && WriteBeep(path, hertz[id], ms[id]))
                app->mSoundManager->LoadSoundFile(id, path);
        }
        // The ball picture, drawn once into an image of our own (32 x 32) and
        // later scaled into whatever rectangle the ball needs.
        mBall.Create(32, 32);
        Kivo::Graphics g(&mBall);
        g.SetAntiAlias(true);
        g.SetColor(Kivo::Color(235, 235, 245));
        g.FillCircle(15, 15, 15);
        g.SetColor(Kivo::Color(255, 255, 255));
        g.FillCircle(11, 10, 5); // a highlight
    }

    void NewGame()
    {
        mScore = 0;
        mLives = 3;
        for (bool& brick : mBricks)
            brick = true;
        mState = PLAYING;
        Serve();
    }

    void Serve() // the ball waits on the paddle until launched
    {
        mLaunched = false;
        mBallX = mPaddleX + kPaddleW / 2.0f;
        mBallY = kPaddleY - kBallR - 1.0f;
    }

    // ---- Update: 100 times a second, on the main thread ---------------------

    // A click or Space: start a game from the title or after game over,
    // otherwise launch the ball at a random angle.
    void Press()
    {
        if (mState != PLAYING)
            NewGame();
        else if (!mLaunched) {
            mLaunched = true;
            // Kivo::Random, never rand(): a replay then makes the same choice.
            Aim(static_cast<float>(static_cast<int>(Kivo::Random() % 61) - 30) / 30.0f * 0.6f);
        }
    }

    void Aim(float across) // -1 (far left) .. 1 (far right), always upwards
    {
        mVX = across * kSpeed;
        mVY = -std::sqrt(kSpeed * kSpeed - mVX * mVX);
    }

    void MovePaddle(int x) { mPaddleX = std::clamp(x, 0, kWidth - kPaddleW); }

    void MouseMove(int x, int y) override { MovePaddle(x - kPaddleW / 2); }
    void MouseDown(int x, int y, int clickCode) override { Press(); }

    void Update() override
    {
        Widget::Update();
        MarkDirty(); // the screen changes every update
        if (++mUpdates == mUpdateLimit)
            mApp->Shutdown(); // -updates=N: the run ends here
        if (mState != PLAYING)
            return;
        if (mApp->IsKeyDown(Kivo::Key::Left))
            MovePaddle(mPaddleX - 6);
        if (mApp->IsKeyDown(Kivo::Key::Right))
            MovePaddle(mPaddleX + 6);
        if (!mLaunched) {
            Serve();
            return;
        }
        const float oldX = mBallX;
        mBallX += mVX;
        mBallY += mVY;
        // A fingerprint of the whole flight, for tests: two runs that end
        // alike but flew differently differ here.
        mTrail = mTrail * 31 + static_cast<uint32_t>(mBallX * 8) * 7 + static_cast<uint32_t>(mBallY * 8);
        // Walls left, right and top.
        if (mBallX < kBallR || mBallX > kWidth - kBallR)
            mVX = -mVX, mBallX = std::clamp(mBallX, float(kBallR), float(kWidth - kBallR));
        if (mBallY < 40 + kBallR)
            mVY = std::abs(mVY);
        // The paddle: where the ball lands on it sets the new angle.
        if (mVY > 0 && mBallY + kBallR >= kPaddleY && mBallY < kPaddleY + kPaddleH &&
            mBallX >= mPaddleX - kBallR && mBallX <= mPaddleX + kPaddleW + kBallR) {
            Aim(std::clamp((mBallX - mPaddleX - kPaddleW / 2.0f) / (kPaddleW / 2.0f), -1.0f, 1.0f) * 0.8f);
            mApp->PlaySound(SOUND_PADDLE);
        }
        // Bricks: the first one the ball touches goes; the ball bounces off
        // the side it came through.
        for (int i = 0; i < kCols * kRows; ++i) {
            const Kivo::Rect r = BrickRect(i);
            if (!mBricks[i] || mBallX + kBallR < r.mX || mBallX - kBallR > r.mX + r.mWidth ||
                mBallY + kBallR < r.mY || mBallY - kBallR > r.mY + r.mHeight)
                continue;
            mBricks[i] = false;
            mScore += 10 * (kRows - i / kCols); // higher rows are worth more
            if (oldX + kBallR < r.mX || oldX - kBallR > r.mX + r.mWidth)
                mVX = -mVX;
            else
                mVY = -mVY;
            mApp->PlaySound(SOUND_BRICK, static_cast<int>(mBallX - kWidth / 2) * 20); // pan
            if (BricksLeft() == 0)
                mState = GAME_OVER;
            break;
        }
        // Missed: a life goes.
        if (mBallY > kHeight + kBallR) {
            mApp->PlaySound(SOUND_LOST);
            if (--mLives == 0)
                mState = GAME_OVER;
            else
                Serve();
        }
    }

    // ---- Draw ---------------------------------------------------------------

    void Draw(Kivo::Graphics* g) override
    {
        g->SetColor(Kivo::Color(16, 20, 40));
        g->FillRect(0, 0, mWidth, mHeight);
        if (mState == TITLE) {
            DrawTitle(g);
            return;
        }
        // The score bar: UTF-8 text, drawn as written.
        g->SetFont(&mFont);
        g->SetColor(Kivo::Color::White);
        g->DrawString("Score " + std::to_string(mScore) + "  ·  Lives " + Hearts(mLives), 20, 26);
        g->SetColor(Kivo::Color(80, 90, 130));
        g->DrawLine(0, 39, kWidth - 1, 39);
        // Bricks: filled, with a darker 2-pixel border.
        for (int i = 0; i < kCols * kRows; ++i) {
            if (!mBricks[i])
                continue;
            const Kivo::Color c = kRowColors[i / kCols];
            g->SetColor(c);
            g->FillRect(BrickRect(i));
            g->SetColor(Kivo::Color(c.red / 2, c.green / 2, c.blue / 2));
            g->DrawRect(BrickRect(i), 2);
        }
        // The paddle: a polygon with bevelled ends.
        const int x = mPaddleX, y = kPaddleY;
        g->SetColor(Kivo::Color(200, 210, 240));
        g->FillPolygon({Kivo::Point(x + 6, y), Kivo::Point(x + kPaddleW - 6, y), Kivo::Point(x + kPaddleW, y + kPaddleH),
                        Kivo::Point(x, y + kPaddleH)});
        // The ball: the picture made at start, scaled into a 13 x 13 rectangle.
        g->SetAntiAlias(true);
        g->DrawImage(&mBall, Kivo::Rect(int(mBallX) - kBallR, int(mBallY) - kBallR, 2 * kBallR + 1, 2 * kBallR + 1));
        g->SetAntiAlias(false);
        if (mState == GAME_OVER) {
            g->SetColor(Kivo::Color(0, 0, 0, 150)); // a translucent veil
            g->FillRect(0, 0, mWidth, mHeight);
            CenterText(g, &mBigFont, BricksLeft() == 0 ? "You win!" : "Game over", 230);
            CenterText(g, &mFont, "Final score " + std::to_string(mScore), 270);
            CenterText(g, &mFont, "Click or press Space to play again", 300);
        }
    }

    void DrawTitle(Kivo::Graphics* g)
    {
        // The ball picture again, large and tinted, inside a ring.
        g->SetAntiAlias(true);
        g->SetTintImages(true);
        g->SetColor(Kivo::Color(255, 170, 60));
        g->DrawImage(&mBall, Kivo::Rect(kWidth / 2 - 48, 90, 96, 96));
        g->SetTintImages(false);
        g->DrawCircle(kWidth / 2, 137, 60, 3);
        g->SetAntiAlias(false);
        CenterText(g, &mBigFont, "BREAKOUT", 260);
        CenterText(g, &mFont, "Mouse or ← → to move  ·  click or Space to launch", 310);
        CenterText(g, &mFont, "Escape quits", 340);
    }

    void CenterText(Kivo::Graphics* g, Kivo::Font* font, const std::string& text, int baseline)
    {
        g->SetFont(font);
        g->SetColor(Kivo::Color::White);
        g->DrawString(text, (kWidth - font->StringWidth(text)) / 2, baseline);
    }

    static Kivo::Rect BrickRect(int i)
    {
        return Kivo::Rect(kWallX + (i % kCols) * kBrickW, kWallY + (i / kCols) * kBrickH, kBrickW - 2, kBrickH - 2);
    }
    static std::string Hearts(int n) { std::string s; while (n-- > 0) s += "♥"; return s; }
    int BricksLeft() const { int n = 0; for (bool b : mBricks) n += b; return n; }

    // One line a test can compare: the same after a replay as when recorded.
    std::string StateLine() const
    {
        char line[200];
        std::snprintf(line, sizeof line, "update %d state %d score %d lives %d bricks %d ball %.3f %.3f paddle %d trail %08x",
                      mUpdates, mState, mScore, mLives, BricksLeft(), mBallX, mBallY, mPaddleX, mTrail);
        return line;
    }

    Kivo::KivoAppBase* mApp;
    Kivo::SysFont mFont, mBigFont;
    Kivo::MemoryImage mBall;
    State mState = TITLE;
    bool mBricks[kCols * kRows] = {};
    bool mLaunched = false;
    int mScore = 0, mLives = 3, mPaddleX = (kWidth - kPaddleW) / 2;
    float mBallX = 0, mBallY = 0, mVX = 0, mVY = 0;
    int mUpdates = 0, mUpdateLimit = 0;
    uint32_t mTrail = 0;
};

// The application: a window, the one widget, keys, and an option for tests.
class BreakoutApp : public Kivo::KivoAppBase {
public:
    BreakoutApp()
    {
        mTitle = "Kivo Breakout";
        mProductName = "Breakout";
        mRegistryKey = "KivoExamples\\Breakout"; // the user's folders: settings, sounds, demos
        mDemoPrefix = "breakout";                 // -record writes breakout.dmo there
        mDemoFileName = "breakout.dmo";
        mWidth = kWidth;
        mHeight = kHeight;
        AddCommandLineOption("-updates", "N", "end the run after N updates and print the final state");
    }

    void HandleCommandLineOption(const std::string& name, const std::string& value) override
    {
        if (name == "-updates") {
            if (!Kivo::ParseInt(value, &mUpdateLimit) || mUpdateLimit < 1)
                RefuseCommandLineOption(name); // the box, then exit code 2
        } else
            KivoAppBase::HandleCommandLineOption(name, value); // the framework's options
    }

    void Initialize() override
    {
        KivoAppBase::Initialize(); // window, display, sound
        mGame = std::make_unique<Breakout>(this);
        mGame->Resize(0, 0, mWidth, mHeight);
        mGame->mUpdateLimit = mUpdateLimit;
        mWidgetManager->AddWidget(mGame.get());
    }

    // Keys come here: no widget has the focus.
    void KeyDown(int key) override
    {
        if (key == Kivo::Key::Space || key == Kivo::Key::Return)
            mGame->Press();
        else if (key == Kivo::Key::Escape)
            Shutdown();
    }

    ~BreakoutApp() override
    {
        if (mGame) {
            std::printf("final: %s\n", mGame->StateLine().c_str());
            mWidgetManager->RemoveWidget(mGame.get()); // widgets are ours to delete
        }
    }

    std::unique_ptr<Breakout> mGame;
    int mUpdateLimit = 0;
};

int main(int argc, char** argv) { return Kivo::RunApp<BreakoutApp>(argc, argv); }
