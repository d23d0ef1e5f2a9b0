/*
 * Shares one table of bass.dll entry points across the process through a reference count guarded
 * by a mutex. The first AddRef loads the library and resolves each entry by name, and the last
 * Release unloads it and deletes the table. Whether BASS_SetConfig is exported decides which
 * argument list is resolved for BASS_Init and BASS_MusicLoad, both looked up under the same name.
 * A missing required entry ends the process, so callers never get a partly filled table.
 */
#include "sound/BassInstance.h"

#include "app/KivoAppBase.h"
#include "platform/MessageBox.h"
#include "sound/SoundFiles.h"

#include <atomic>
#include <mutex>

namespace Kivo {

BASS_INSTANCE* gBassInstance = nullptr;

namespace {

std::mutex gLock;
std::atomic<int> gReferences{0};

// Cuts the text to 1023 characters so that it fits the 1024-byte area with its terminator, then
// shows it and exits without returning.
[[noreturn]] void Fatal(const std::string& text)
{
    // The text is formatted into a 1024-byte area.
    ShowSoundMessageBox(text.substr(0, 1023), "Error", MB_OK | MB_ICONERROR);
    ExitProcessWithCode(EXIT_CODE_FATAL);
}

template <class T>
void Resolve(BASS_INSTANCE& table, T& entry, const char* name, bool required)
{
    // T is the field's function-pointer type, so the untyped symbol is cast straight to it; a
    // missing optional entry stays null.
    entry = reinterpret_cast<T>(table.module->Find(name));
    if (!entry && required)
        Fatal(std::string(name) + " function not found in bass.dll");
}

BASS_INSTANCE* Create()
{
    auto table = new BASS_INSTANCE;
    table->module = MusicLibrary::Load("bass.dll");
    if (!table->module)
        Fatal("Can't find bass.dll.");
    // The style is judged only by whether this one export is present.
    table->hasSetConfig = table->module->Find("BASS_SetConfig") != nullptr;
    if (table->hasSetConfig)
        Resolve(*table, table->BASS_Init, "BASS_Init", true);
    else
        Resolve(*table, table->BASS_InitOldStyle, "BASS_Init", true);
    Resolve(*table, table->BASS_Free, "BASS_Free", true);
    Resolve(*table, table->BASS_Stop, "BASS_Stop", true);
    Resolve(*table, table->BASS_Start, "BASS_Start", true);
    Resolve(*table, table->BASS_SetGlobalVolumes, "BASS_SetGlobalVolumes", false);
    Resolve(*table, table->BASS_SetVolume, "BASS_SetVolume", false);
    // Either volume entry will do, but at least one of them must be present.
    if (!table->BASS_SetGlobalVolumes && !table->BASS_SetVolume)
        Fatal("Neither BASS_SetGlobalVolumes or BASS_SetVolume found in bass.dll");
    Resolve(*table, table->BASS_SetConfig, "BASS_SetConfig", false);
    Resolve(*table, table->BASS_MusicSetAmplify, "BASS_MusicSetAmplify", true);
    Resolve(*table, table->BASS_ChannelStop, "BASS_ChannelStop", true);
    Resolve(*table, table->BASS_ChannelPause, "BASS_ChannelPause", true);
    Resolve(*table, table->BASS_ChannelResume, "BASS_ChannelResume", true);
    Resolve(*table, table->BASS_ChannelSetAttributes, "BASS_ChannelSetAttributes", true);
    Resolve(*table, table->BASS_ChannelIsActive, "BASS_ChannelIsActive", true);
    if (table->hasSetConfig)
        Resolve(*table, table->BASS_MusicLoad, "BASS_MusicLoad", true);
    else
        Resolve(*table, table->BASS_MusicLoadOldStyle, "BASS_MusicLoad", true);
    Resolve(*table, table->BASS_MusicPlay, "BASS_MusicPlay", true);
    Resolve(*table, table->BASS_MusicPlayEx, "BASS_MusicPlayEx", true);
    Resolve(*table, table->BASS_MusicFree, "BASS_MusicFree", true);
    Resolve(*table, table->BASS_StreamCreateFile, "BASS_StreamCreateFile", true);
    Resolve(*table, table->BASS_StreamFree, "BASS_StreamFree", true);
    Resolve(*table, table->BASS_StreamPlay, "BASS_StreamPlay", true);
    // Optional: without it a stream simply starts from its beginning.
    Resolve(*table, table->BASS_ChannelSetPosition, "BASS_ChannelSetPosition", false);
    return table;
}

} // namespace

BASS_INSTANCE* BASS_INSTANCE::AddRef()
{
    std::lock_guard<std::mutex> guard(gLock);
    // fetch_add returns the count before the increment, so only the call that finds 0 builds the
    // table.
    if (gReferences.fetch_add(1) == 0)
        gBassInstance = Create();
    return gBassInstance;
}

void BASS_INSTANCE::Release()
{
    std::lock_guard<std::mutex> guard(gLock);
    // A Release with no reference held does nothing, so the count cannot drop below zero.
    if (gReferences.load() == 0)
        return;
    // Only the call that takes the count from 1 to 0 frees the library, and it does so before
    // deleting the table that points to it.
    if (gReferences.fetch_sub(1) == 1) {
        MusicLibrary::Free(gBassInstance->module);
        delete gBassInstance;
        gBassInstance = nullptr;
    }
}

} // namespace Kivo
