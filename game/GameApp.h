#pragma once
#include "app/KivoAppBase.h"
#include "game/HighScores.h"

#include <functional>
#include <string>
#include <vector>

namespace Kivo {
class ButtonWidget;
class Image;
} // namespace Kivo

namespace Quolt {

class Board;
class EndScreen;
class GameDialog;
class OptionsDialog;
class PauseVeil;
class TitleScreen;

// The title picture, bound from the "TitleScreen" group.
extern Kivo::Image* imageTitle;

// The game's application object: names the product, loads the resource
// groups, plays the music and switches between the title screen and the board.
class GameApp : public Kivo::KivoAppBase {
public:
    GameApp();
    ~GameApp() override;

    void Initialize() override;
    void LoadInBackground() override;
    void OnLoadingComplete() override;
    // Moves into the game's data folder; a missing one is fatal.
    bool ChooseWorkingDirectory(const std::string& dir) override;

    void ShowTitleScreen();
    void StartGame();

    // Binds the process-wide references of a group from the resource manager;
    // false when a name is missing.
    bool BindInit();
    bool BindTitleScreen();
    bool BindGame();

    Board* mBoard = nullptr;
    TitleScreen* mTitleScreen = nullptr;

    // Framework state the game's own screens read (the board's clock, the
    // options dialog's volumes and mute, the title screen's wait for loading).
    using Kivo::KivoAppBase::ApplyCursor;
    using Kivo::KivoAppBase::mAutoMuteCount;
    using Kivo::KivoAppBase::mCustomCursors;
    using Kivo::KivoAppBase::mMusicVolume;
    using Kivo::KivoAppBase::mMuteCount;
    using Kivo::KivoAppBase::mQuitAtNextStep;
    using Kivo::KivoAppBase::mSfxVolume;
    using Kivo::KivoAppBase::mUpdateCount;

    // ---- around the play ----
    enum {
        BUTTON_TITLE_OPTIONS = 200,
        BUTTON_TITLE_NEW_GAME = 202,
        BUTTON_TITLE_HELP = 203,
        BUTTON_TITLE_ABOUT = 204,
    };

    // Options over whatever is shown (title screen or paused board).
    void ShowOptions();
    // "How to play": the rules and every key; "About": the version and the
    // notices of the libraries the game ships with.
    void ShowHelp();
    void ShowAbout();
    // The screen after a game: its levels, total and place in the table.
    void ShowEndScreen(bool won, int level, int score);
    // The game on the board ends (its score goes into the table) and a new
    // one starts at once.
    void NewGameFromBoard();
    // The next level could not be placed: the game is won and ends.
    void WinGame();
    // Losing the focus in the middle of a game pauses it.
    void OnLostFocus() override;
    // The soft sound of a button press or a move in a menu.
    void PlayMenuSound();

    // The three pieces: the title's, the play's, and the end screen's.
    enum { SONG_TITLE = 0, SONG_PLAY = 1, SONG_END = 2 };
    // Fades the playing piece out and `song` in (nothing when it plays).
    void PlayPiece(int song);
    int mSong = -1;
    // Escape on the board: "Leave this game?"; Escape again or Yes leaves.
    void AskLeave();
    // Ends the game: its score goes into the table, the end screen shows it.
    void LeaveGame();
    // Puts the board's score and level into the table (and the settings).
    void EnterScore(const Board& board);
    // The run ends with a game on the board: the game ends there.
    void OnMainLoopEnd() override;
    void OnPauseChanged(bool paused);
    void ButtonPress(int id) override;
    // "-seed=N" (not while playing a demo, which brings its own): the first
    // board is the same on every run, for trying a level again and for tests.
    void HandleCommandLineOption(const std::string& name, const std::string& value) override;
    // The date a new high score carries, "YYYY-MM-DD".
    virtual std::string TodayText();
    // What a replay must reproduce: the board's cells, balls, score, level
    // and moves (nothing while the title screen shows).
    void AddReplayState(Kivo::Buffer& state) override;

    HighScores mHighScores;
    int mNewScoreRank = -1;            // the entry the title screen highlights
    int64_t mSeedOption = -1;
    Kivo::ButtonWidget* mTitleOptions = nullptr;
    std::vector<Kivo::ButtonWidget*> mTitleButtons; // New game, How to play, About, Options
    EndScreen* mEndScreen = nullptr;
    GameDialog* mInfoDialog = nullptr; // How to play or About
    PauseVeil* mPauseVeil = nullptr;
    GameDialog* mLeaveDialog = nullptr;
    OptionsDialog* mOptionsDialog = nullptr;

private:
    void RemoveTitleOptions();
    void RemoveEndScreen();
    // Ends the game on the board: into the table, then `next` once it is gone.
    void EndBoardGame(std::function<void()> next);
    bool DialogOpen() const { return mOptionsDialog || mLeaveDialog || mInfoDialog; }
    void ShowInfo(const std::string& title, int width, const std::vector<std::string>& lines);
};

} // namespace Quolt
