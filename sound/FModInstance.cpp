/*
 * Loads fmod.dll through MusicLibrary and fills one FMOD_INSTANCE with its entry points, looked up
 * by their decorated export names. The table is shared process-wide under a reference count: the
 * AddRef that takes the count from 0 to 1 builds it, and the Release that takes it from 1 to 0
 * frees the library and deletes it. Both calls hold gLock, so no caller sees a half-built or
 * half-freed table. A missing library or entry point ends the process through Fatal, so Create
 * never returns an incomplete table.
 */
#include "sound/FModInstance.h"

#include "app/KivoAppBase.h"
#include "platform/MessageBox.h"
#include "sound/SoundFiles.h"

#include <atomic>
#include <mutex>

namespace Kivo {

FMOD_INSTANCE* gFModInstance = nullptr;

namespace {

// Guards the count and gFModInstance together, so creating or deleting the table and changing the
// count happen as one step.
std::mutex gLock;
std::atomic<int> gReferences{0};

[[noreturn]] void Fatal(const std::string& text)
{
    // The text is formatted into a 1024-byte area.
    ShowSoundMessageBox(text.substr(0, 1023), "Error", MB_OK | MB_ICONERROR);
    // Never returns, which is why Resolve and Create need no failure path after calling Fatal.
    ExitProcessWithCode(EXIT_CODE_FATAL);
}

template <class T>
void Resolve(FMOD_INSTANCE& table, T& entry, const char* name)
{
    // The found address is cast to the field's own pointer type, so each field's declared
    // signature must match the export it names.
    entry = reinterpret_cast<T>(table.module->Find(name));
    if (!entry)
        Fatal("\"" + std::string(name) + "\" function not found in fmod.dll");
}

FMOD_INSTANCE* Create()
{
    // Not freed on the fatal paths below, because the process exits there.
    auto table = new FMOD_INSTANCE;
    table->module = MusicLibrary::Load("fmod.dll");
    if (!table->module)
        Fatal("Can't find fmod.dll.");
    Resolve(*table, table->FSOUND_SetBufferSize, "_FSOUND_SetBufferSize@4");
    Resolve(*table, table->FSOUND_SetHWND, "_FSOUND_SetHWND@4");
    Resolve(*table, table->FSOUND_Init, "_FSOUND_Init@12");
    Resolve(*table, table->FSOUND_Close, "_FSOUND_Close@0");
    Resolve(*table, table->FSOUND_Sample_Load, "_FSOUND_Sample_Load@16");
    Resolve(*table, table->FSOUND_Sample_Alloc, "_FSOUND_Sample_Alloc@28");
    Resolve(*table, table->FSOUND_Sample_Free, "_FSOUND_Sample_Free@4");
    Resolve(*table, table->FSOUND_Sample_Lock, "_FSOUND_Sample_Lock@28");
    Resolve(*table, table->FSOUND_Sample_Unlock, "_FSOUND_Sample_Unlock@20");
    Resolve(*table, table->FSOUND_Sample_SetLoopPoints, "_FSOUND_Sample_SetLoopPoints@12");
    Resolve(*table, table->FSOUND_Sample_GetLength, "_FSOUND_Sample_GetLength@4");
    Resolve(*table, table->FSOUND_Sample_GetDefaults, "_FSOUND_Sample_GetDefaults@20");
    Resolve(*table, table->FSOUND_Sample_GetMode, "_FSOUND_Sample_GetMode@4");
    Resolve(*table, table->FSOUND_PlaySound, "_FSOUND_PlaySound@8");
    Resolve(*table, table->FSOUND_StopSound, "_FSOUND_StopSound@4");
    Resolve(*table, table->FSOUND_SetVolume, "_FSOUND_SetVolume@8");
    Resolve(*table, table->FSOUND_SetPaused, "_FSOUND_SetPaused@8");
    Resolve(*table, table->FSOUND_SetLoopMode, "_FSOUND_SetLoopMode@8");
    Resolve(*table, table->FSOUND_IsPlaying, "_FSOUND_IsPlaying@4");
    Resolve(*table, table->FSOUND_Stream_OpenFile, "_FSOUND_Stream_OpenFile@12");
    Resolve(*table, table->FSOUND_Stream_Close, "_FSOUND_Stream_Close@4");
    Resolve(*table, table->FSOUND_Stream_Play, "_FSOUND_Stream_Play@8");
    Resolve(*table, table->FMUSIC_LoadSong, "_FMUSIC_LoadSong@4");
    Resolve(*table, table->FMUSIC_PlaySong, "_FMUSIC_PlaySong@4");
    Resolve(*table, table->FMUSIC_StopSong, "_FMUSIC_StopSong@4");
    Resolve(*table, table->FMUSIC_SetLooping, "_FMUSIC_SetLooping@8");
    Resolve(*table, table->FMUSIC_SetOrder, "_FMUSIC_SetOrder@8");
    Resolve(*table, table->FMUSIC_SetPaused, "_FMUSIC_SetPaused@8");
    Resolve(*table, table->FMUSIC_SetMasterVolume, "_FMUSIC_SetMasterVolume@8");
    Resolve(*table, table->FMUSIC_IsPlaying, "_FMUSIC_IsPlaying@4");
    return table;
}

} // namespace

FMOD_INSTANCE* FMOD_INSTANCE::AddRef()
{
    std::lock_guard<std::mutex> guard(gLock);
    // fetch_add returns the old count, so only the caller that moves it from 0 to 1 builds the
    // table; later callers get the existing one.
    if (gReferences.fetch_add(1) == 0)
        gFModInstance = Create();
    return gFModInstance;
}

void FMOD_INSTANCE::Release()
{
    std::lock_guard<std::mutex> guard(gLock);
    // A Release with no references held does nothing, so the count never goes below zero.
    if (gReferences.load() == 0)
        return;
    // fetch_sub returns the old count; 1 means this was the last reference, so the library is
    // freed before the table that points to it is deleted.
    if (gReferences.fetch_sub(1) == 1) {
        MusicLibrary::Free(gFModInstance->module);
        delete gFModInstance;
        gFModInstance = nullptr;
    }
}

} // namespace Kivo
