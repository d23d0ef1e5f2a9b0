#include "game/GameApp.h"

#include "app/DataFolder.h"
#include "game/Board.h"
#include "game/TitleScreen.h"
#include "graphics/MemoryImage.h"
#include "platform/NativeWindow.h"
#include "platform/Process.h"
#include "resources/ImageLib.h"
#include "resources/ResourceManager.h"
#include "sound/MusicInterface.h"
#include "widgets/WidgetManager.h"

namespace Quolt {

using namespace Kivo;

Image* imageTitle = nullptr;

GameApp::GameApp()
{
    mProductName = "Quolt Game";
    mProductVersion = "1.0";
    mTitle = mProductName + " v" + mProductVersion;
    mRegistryKey = "Quolt\\Game";
    mWidth = 800;
    mHeight = 600;
    mAuto3D = true;
    mDemoPrefix = "quolt";
    mDemoFileName = mDemoPrefix + ".dmo";
}

bool GameApp::ChooseWorkingDirectory(const std::string& dir)
{
    // The data sits beside the program in the build tree and in
    // <prefix>/share/quolt when installed.
    std::vector<std::string> lookedIn;
    std::string data = FindProgramDataFolder("properties/resources.xml", lookedIn);
    if (data.empty() || !ChangeWorkingDirectory(data)) {
        std::string text = "The game's data folder was not found. Looked in:";
        for (const std::string& folder : lookedIn)
            text += "\n" + folder;
        ShowFatalError(text);
        ExitProcessWithCode(0);
    }
    if (std::unique_ptr<ImageLib::Image> icon = ImageLib::ReadPNG("images/icon.png"))
        SetWindowIcon(icon->width, icon->height, icon->pixels);
    return true;
}

GameApp::~GameApp()
{
    if (mBoard) {
        if (mWidgetManager)
            mWidgetManager->RemoveWidget(mBoard);
        delete mBoard;
        mBoard = nullptr;
    }
    if (mTitleScreen) {
        if (mWidgetManager)
            mWidgetManager->RemoveWidget(mTitleScreen);
        delete mTitleScreen;
        mTitleScreen = nullptr;
    }
    // The loading thread may still be loading "Game": let it end first.
    WaitForLoadingThread();
    DeletePendingWidgets();
    if (mResourceManager) {
        mResourceManager->UnloadGroup("Init");
        mResourceManager->UnloadGroup("TitleScreen");
        mResourceManager->UnloadGroup("Game");
    }
    imageTitle = imageBoard = imageBall = imageCellD = imageCellH = imageCellN = nullptr;
    font1 = nullptr;
    soundChange = soundLevel = soundOut = -1;
}

bool GameApp::BindInit()
{
    try {
        font1 = mResourceManager->FontById("font1");
        return true;
    } catch (const ResourceManagerException&) {
        return false;
    }
}

bool GameApp::BindTitleScreen()
{
    try {
        imageTitle = mResourceManager->ImageById("imageTitle");
        return true;
    } catch (const ResourceManagerException&) {
        return false;
    }
}

bool GameApp::BindGame()
{
    try {
        imageBall = mResourceManager->ImageById("imageBall");
        imageBoard = mResourceManager->ImageById("imageBoard");
        imageCellD = mResourceManager->ImageById("imageCellD");
        imageCellH = mResourceManager->ImageById("imageCellH");
        imageCellN = mResourceManager->ImageById("imageCellN");
        soundChange = mResourceManager->SoundById("soundChange");
        soundLevel = mResourceManager->SoundById("soundLevel");
        soundOut = mResourceManager->SoundById("soundOut");
        return true;
    } catch (const ResourceManagerException&) {
        return false;
    }
}

void GameApp::Initialize()
{
    KivoAppBase::Initialize();
    if (mShutdown)
        return;

    if (!mResourceManager->ReadManifest("properties\\resources.xml")) {
        ShowFatalError(mResourceManager->ErrorMessage());
        ExitProcessWithCode(0);
    }

    bool ok = mResourceManager->LoadWholeGroup("Init") && BindInit();
    if (ok)
        ok = mResourceManager->LoadWholeGroup("TitleScreen") && BindTitleScreen();
    if (!ok) {
        mQuitAtNextStep = true;
        ShowFatalError(mResourceManager->ErrorMessage());
        ExitProcessWithCode(0);
    }

    ShowTitleScreen();

    if (mMusicPlayer) {
        mMusicPlayer->LoadSong(0, "music/main.ogg");
        mMusicPlayer->FadeInSong(0, 0, 0.005, false);
    }

    mLoadingTotal = mResourceManager->CountGroup("Game");
}

void GameApp::LoadInBackground()
{
    mResourceManager->StartGroup("Game");
    while (mResourceManager->LoadNext()) {
        ++mLoadingCount;
        if (mShutdown)
            return;
        // The title screen watches the count itself; widgets are only touched
        // on the main thread.
    }
    if (!mResourceManager->HasError() && BindGame())
        return;
    ShowFatalError(mResourceManager->ErrorMessage());
    // The main loop shuts down at its next step; shutting down from this
    // thread would race the main thread's own work.
    mQuitAtNextStep = true;
}

void GameApp::OnLoadingComplete()
{
    if (!mQuitAtNextStep && mTitleScreen)
        mTitleScreen->MarkDirty();
}

void GameApp::ShowTitleScreen()
{
    mBoard = nullptr;
    mTitleScreen = new TitleScreen(this);
    mTitleScreen->Resize(0, 0, mWidth, mHeight);
    mTitleScreen->MarkDirty();
    mWidgetManager->AddWidget(mTitleScreen);
    mWidgetManager->SetFocus(mTitleScreen);
}

void GameApp::StartGame()
{
    mTitleScreen = nullptr;
    mBoard = new Board(this);
    mBoard->mShowTitleScreen = [this] { ShowTitleScreen(); };
    mBoard->Resize(0, 0, mWidth, mHeight);
    mWidgetManager->AddWidget(mBoard);
    mWidgetManager->SetFocus(mBoard);
}

} // namespace Quolt
