#pragma once
#include "sound/MusicLibrary.h"

#include <cstdint>
#include <vector>

namespace Kivo {

// Our bass.dll: BASS-style entry points on the shared mixer. Channels are
// streams (WAV, Ogg Vorbis, MP3, decoded a piece at a time) and musics
// (tracker modules). Volumes run 0..100, pans -100..100; -1 (-101 for a pan)
// leaves a value as it is. A channel's loudness is its volume times the global
// volume of its kind (musics, streams).
//
// The library comes in two styles: the current one exports BASS_SetConfig and
// the longer BASS_Init and BASS_MusicLoad; the older one exports neither
// BASS_SetConfig nor those argument lists (BassLibraryOldStyle).

using BOOL = int;
using DWORD = uint32_t;
using QWORD = uint64_t;
using HMUSIC = DWORD;
using HSTREAM = DWORD;

enum {
    BASS_SAMPLE_LOOP = 4,
    BASS_MUSIC_RAMP = 0x200,
};
enum {
    BASS_ACTIVE_STOPPED = 0,
    BASS_ACTIVE_PLAYING = 1,
    BASS_ACTIVE_STALLED = 2,
    BASS_ACTIVE_PAUSED = 3,
};
enum {
    BASS_CONFIG_BUFFER = 0,
    BASS_CONFIG_GVOL_SAMPLE = 4,
    BASS_CONFIG_GVOL_STREAM = 5,
    BASS_CONFIG_GVOL_MUSIC = 6,
};
enum {
    BASS_CTYPE_STREAM_OGG = 0x10002,
    BASS_CTYPE_STREAM_MP3 = 0x10005,
    BASS_CTYPE_STREAM_WAV = 0x40001,
    BASS_CTYPE_MUSIC_MOD = 0x20000,
};

// Device -1 is the default output, 1 the first (only) device. False when no
// output device can be opened.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
BOOL BASS_Free();
BOOL BASS_Stop();
BOOL BASS_Start();
BOOL BASS_SetGlobalVolumes(int musicVolume, int sampleVolume, int streamVolume);
BOOL BASS_GetGlobalVolumes(DWORD* musicVolume, DWORD* sampleVolume, DWORD* streamVolume);
// The output's (wave-out) volume.
BOOL BASS_SetVolume(DWORD volume);
DWORD BASS_SetConfig(DWORD option, DWORD value);
DWORD BASS_GetConfig(DWORD option);
// 50 plays a module as it is; 0 silences it, 100 doubles it.
BOOL BASS_MusicSetAmplify(HMUSIC handle, DWORD amplify);
BOOL BASS_ChannelStop(DWORD handle);
BOOL BASS_ChannelPause(DWORD handle);
BOOL BASS_ChannelResume(DWORD handle);
BOOL BASS_ChannelSetAttributes(DWORD handle, int freq, int volume, int pan);
BOOL BASS_ChannelGetAttributes(DWORD handle, DWORD* freq, DWORD* volume, int* pan);
DWORD BASS_ChannelIsActive(DWORD handle);
// Streams: a byte position in the decoded 16-bit data. Musics: order in the
// low word, row in the high word.
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD position);
// The channel's kind (a BASS_CTYPE_ value), 0 for no channel.
DWORD BASS_ChannelGetType(DWORD handle);
HMUSIC BASS_MusicLoad(BOOL memory, const void* file, DWORD offset, DWORD length, DWORD flags, DWORD freq);
// Continues from the current position.
BOOL BASS_MusicPlay(HMUSIC handle);
// position: as BASS_ChannelSetPosition, or -1 for the current one; flags
// -1 keeps the loading flags.
BOOL BASS_MusicPlayEx(HMUSIC handle, DWORD position, int flags, BOOL reset);
BOOL BASS_MusicFree(HMUSIC handle);
HSTREAM BASS_StreamCreateFile(BOOL memory, const void* file, DWORD offset, DWORD length, DWORD flags);
BOOL BASS_StreamFree(HSTREAM handle);
// flush: start from the beginning instead of the current position.
BOOL BASS_StreamPlay(HSTREAM handle, BOOL flush, DWORD flags);

// The older style's argument lists.
BOOL BASS_InitOldStyle(int device, DWORD freq, DWORD flags, void* win);
HMUSIC BASS_MusicLoadOldStyle(BOOL memory, const void* file, DWORD offset, DWORD length, DWORD flags);

// The entry table of the library as MusicLibrary hands it out.
std::vector<MusicLibrary::Export> BassLibraryExports();
// The library is unloaded: everything it held is let go.
void BassLibraryUnload();
// Tests: which style the library has from its next load on.
void SetBassLibraryOldStyle(bool oldStyle);

} // namespace Kivo
