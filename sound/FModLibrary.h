#pragma once
#include "sound/MusicLibrary.h"

#include <cstdint>
#include <vector>

namespace Kivo {

// Our fmod.dll: FMOD-style entry points on the shared mixer.
//
// Samples are whole sounds in memory (loaded from WAV, Ogg Vorbis or MP3 files
// and always 16-bit, or allocated empty and filled through Lock/Unlock); 8-bit
// samples hold unsigned bytes as WAV files do. A sample plays on one of the
// channels given to FSOUND_Init; channel volumes run 0..255.
//
// Songs (FMUSIC) are tracker modules rendered by libopenmpt; a WAV, Ogg or MP3
// file loads as a song too and is streamed. FMUSIC_SetLooping takes a loop
// mode like a channel's: FSOUND_LOOP_OFF (1) plays once, FSOUND_LOOP_NORMAL
// (2) repeats. Master volumes run 0..256.

struct FSOUND_SAMPLE;
struct FSOUND_STREAM;
struct FMUSIC_MODULE;

enum {
    FSOUND_FREE = -1,
};
// Sample modes.
enum : unsigned {
    FSOUND_LOOP_OFF = 0x01,
    FSOUND_LOOP_NORMAL = 0x02,
    FSOUND_LOOP_BIDI = 0x04,
    FSOUND_8BITS = 0x08,
    FSOUND_16BITS = 0x10,
    FSOUND_MONO = 0x20,
    FSOUND_STEREO = 0x40,
};

int FSOUND_SetBufferSize(int milliseconds);
int FSOUND_SetHWND(void* window);
int FSOUND_Init(int mixRate, int maxChannels, unsigned flags);
void FSOUND_Close();

// index: a sample slot or FSOUND_FREE. Only files are read (memoryLength 0).
FSOUND_SAMPLE* FSOUND_Sample_Load(int index, const char* name, unsigned mode, int memoryLength);
// length in samples; the sample holds silence until it is written.
FSOUND_SAMPLE* FSOUND_Sample_Alloc(int index, int length, unsigned mode, int frequency, int volume, int pan,
                                   int priority);
void FSOUND_Sample_Free(FSOUND_SAMPLE* sample);
// Byte offset and length; the whole range comes back as the first part.
int FSOUND_Sample_Lock(FSOUND_SAMPLE* sample, int offset, int length, void** part1, void** part2,
                       unsigned* length1, unsigned* length2);
int FSOUND_Sample_Unlock(FSOUND_SAMPLE* sample, void* part1, void* part2, unsigned length1, unsigned length2);
// In samples, both ends included.
int FSOUND_Sample_SetLoopPoints(FSOUND_SAMPLE* sample, int loopStart, int loopEnd);
unsigned FSOUND_Sample_GetLength(FSOUND_SAMPLE* sample);
int FSOUND_Sample_GetDefaults(FSOUND_SAMPLE* sample, int* frequency, int* volume, int* pan, int* priority);
unsigned FSOUND_Sample_GetMode(FSOUND_SAMPLE* sample);

// channel: a channel number or FSOUND_FREE; returns the channel used or -1.
int FSOUND_PlaySound(int channel, FSOUND_SAMPLE* sample);
int FSOUND_StopSound(int channel);
int FSOUND_SetVolume(int channel, int volume);
int FSOUND_GetVolume(int channel);
int FSOUND_SetPaused(int channel, int paused);
int FSOUND_SetLoopMode(int channel, unsigned loopMode);
int FSOUND_IsPlaying(int channel);

FSOUND_STREAM* FSOUND_Stream_OpenFile(const char* name, unsigned mode, int memoryLength);
int FSOUND_Stream_Close(FSOUND_STREAM* stream);
int FSOUND_Stream_Play(int channel, FSOUND_STREAM* stream);

FMUSIC_MODULE* FMUSIC_LoadSong(const char* name);
int FMUSIC_PlaySong(FMUSIC_MODULE* module);
int FMUSIC_StopSong(FMUSIC_MODULE* module);
int FMUSIC_SetLooping(FMUSIC_MODULE* module, int loopMode);
int FMUSIC_SetOrder(FMUSIC_MODULE* module, int order);
int FMUSIC_SetPaused(FMUSIC_MODULE* module, int paused);
int FMUSIC_SetMasterVolume(FMUSIC_MODULE* module, int volume);
int FMUSIC_GetMasterVolume(FMUSIC_MODULE* module);
int FMUSIC_IsPlaying(FMUSIC_MODULE* module);

// The entry table of the library (decorated names) as MusicLibrary hands it out.
std::vector<MusicLibrary::Export> FModLibraryExports();
// The library is unloaded: everything it held is let go.
void FModLibraryUnload();

} // namespace Kivo
