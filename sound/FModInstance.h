#pragma once
#include "sound/FModLibrary.h"

namespace Kivo {

// The process-wide entry table of fmod.dll, created with the first reference
// and deleted (the library unloaded) with the last. Entries are found by their
// decorated export names. A missing library or entry point is fatal: a message
// box titled "Error" and exit code 0.
struct FMOD_INSTANCE {
    static FMOD_INSTANCE* AddRef();
    static void Release();

    MusicLibrary* module = nullptr;

    int (*FSOUND_SetBufferSize)(int) = nullptr;
    int (*FSOUND_SetHWND)(void*) = nullptr;
    int (*FSOUND_Init)(int, int, unsigned) = nullptr;
    void (*FSOUND_Close)() = nullptr;
    FSOUND_SAMPLE* (*FSOUND_Sample_Load)(int, const char*, unsigned, int) = nullptr;
    FSOUND_SAMPLE* (*FSOUND_Sample_Alloc)(int, int, unsigned, int, int, int, int) = nullptr;
    void (*FSOUND_Sample_Free)(FSOUND_SAMPLE*) = nullptr;
    int (*FSOUND_Sample_Lock)(FSOUND_SAMPLE*, int, int, void**, void**, unsigned*, unsigned*) = nullptr;
    int (*FSOUND_Sample_Unlock)(FSOUND_SAMPLE*, void*, void*, unsigned, unsigned) = nullptr;
    int (*FSOUND_Sample_SetLoopPoints)(FSOUND_SAMPLE*, int, int) = nullptr;
    unsigned (*FSOUND_Sample_GetLength)(FSOUND_SAMPLE*) = nullptr;
    int (*FSOUND_Sample_GetDefaults)(FSOUND_SAMPLE*, int*, int*, int*, int*) = nullptr;
    unsigned (*FSOUND_Sample_GetMode)(FSOUND_SAMPLE*) = nullptr;
    int (*FSOUND_PlaySound)(int, FSOUND_SAMPLE*) = nullptr;
    int (*FSOUND_StopSound)(int) = nullptr;
    int (*FSOUND_SetVolume)(int, int) = nullptr;
    int (*FSOUND_SetPaused)(int, int) = nullptr;
    int (*FSOUND_SetLoopMode)(int, unsigned) = nullptr;
    int (*FSOUND_IsPlaying)(int) = nullptr;
    FSOUND_STREAM* (*FSOUND_Stream_OpenFile)(const char*, unsigned, int) = nullptr;
    int (*FSOUND_Stream_Close)(FSOUND_STREAM*) = nullptr;
    int (*FSOUND_Stream_Play)(int, FSOUND_STREAM*) = nullptr;
    FMUSIC_MODULE* (*FMUSIC_LoadSong)(const char*) = nullptr;
    int (*FMUSIC_PlaySong)(FMUSIC_MODULE*) = nullptr;
    int (*FMUSIC_StopSong)(FMUSIC_MODULE*) = nullptr;
    int (*FMUSIC_SetLooping)(FMUSIC_MODULE*, int) = nullptr;
    int (*FMUSIC_SetOrder)(FMUSIC_MODULE*, int) = nullptr;
    int (*FMUSIC_SetPaused)(FMUSIC_MODULE*, int) = nullptr;
    int (*FMUSIC_SetMasterVolume)(FMUSIC_MODULE*, int) = nullptr;
    int (*FMUSIC_IsPlaying)(FMUSIC_MODULE*) = nullptr;
};

// Null while nobody holds a reference.
extern FMOD_INSTANCE* gFModInstance;

} // namespace Kivo
