#pragma once
#include "sound/BassLibrary.h"

namespace Kivo {

// The process-wide entry table of bass.dll, created with the first reference
// and deleted (the library unloaded) with the last. A missing library or entry
// point is fatal: a message box titled "Error" and exit code 0.
struct BASS_INSTANCE {
    static BASS_INSTANCE* AddRef();
    static void Release();

    MusicLibrary* module = nullptr;
    // The library exports BASS_SetConfig and the newer argument lists.
    bool hasSetConfig = false;

    BOOL (*BASS_Init)(int, DWORD, DWORD, void*, const void*) = nullptr; // new-style
    BOOL (*BASS_InitOldStyle)(int, DWORD, DWORD, void*) = nullptr;      // old-style
    BOOL (*BASS_Free)() = nullptr;
    BOOL (*BASS_Stop)() = nullptr;
    BOOL (*BASS_Start)() = nullptr;
    BOOL (*BASS_SetGlobalVolumes)(int, int, int) = nullptr;
    BOOL (*BASS_SetVolume)(DWORD) = nullptr;
    DWORD (*BASS_SetConfig)(DWORD, DWORD) = nullptr;
    BOOL (*BASS_MusicSetAmplify)(HMUSIC, DWORD) = nullptr;
    BOOL (*BASS_ChannelStop)(DWORD) = nullptr;
    BOOL (*BASS_ChannelPause)(DWORD) = nullptr;
    BOOL (*BASS_ChannelResume)(DWORD) = nullptr;
    BOOL (*BASS_ChannelSetAttributes)(DWORD, int, int, int) = nullptr;
    DWORD (*BASS_ChannelIsActive)(DWORD) = nullptr;
    HMUSIC (*BASS_MusicLoad)(BOOL, const void*, DWORD, DWORD, DWORD, DWORD) = nullptr; // new-style
    HMUSIC (*BASS_MusicLoadOldStyle)(BOOL, const void*, DWORD, DWORD, DWORD) = nullptr;  // old-style
    BOOL (*BASS_MusicPlay)(HMUSIC) = nullptr;
    BOOL (*BASS_MusicPlayEx)(HMUSIC, DWORD, int, BOOL) = nullptr;
    BOOL (*BASS_MusicFree)(HMUSIC) = nullptr;
    HSTREAM (*BASS_StreamCreateFile)(BOOL, const void*, DWORD, DWORD, DWORD) = nullptr;
    BOOL (*BASS_StreamFree)(HSTREAM) = nullptr;
    BOOL (*BASS_StreamPlay)(HSTREAM, BOOL, DWORD) = nullptr;
    // Not among the named entries above; sets a stream's byte position.
    BOOL (*BASS_ChannelSetPosition)(DWORD, QWORD) = nullptr;
};

// Null while nobody holds a reference.
extern BASS_INSTANCE* gBassInstance;

} // namespace Kivo
