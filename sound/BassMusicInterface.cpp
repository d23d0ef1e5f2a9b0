/*
 * Plays songs by id through the shared bass.dll table. For each id, mSongMap keeps either a stream
 * handle (wav, ogg, mp3) or a module handle. Song volumes run 0..1 and are sent as channel volumes
 * of 0..100. UpdateFades, not the library, does the fading: it moves each volume by its fadeStep
 * once per call, so fades advance only while it is called. The constructor takes a table reference
 * and initialises the library; the destructor stops and frees it before releasing that reference.
 */
#include "sound/BassMusicInterface.h"

#include "platform/Mixer.h"
#include "resources/Common.h"
#include "sound/BassInstance.h"
#include "sound/SoundFiles.h"

#include <algorithm>

namespace Kivo {

BassMusicInterface::BassMusicInterface(void* window) : mBass(BASS_INSTANCE::AddRef())
{
    // Initialising the library must not change the user's wave-out volume.
    Mixer& waveOut = Mixer::Shared();
    uint32_t savedVolume = waveOut.GetMasterVolume();
    if (mBass->hasSetConfig) {
        // The new style opens device 1 and sets the buffer length; the old style opens the default
        // device -1.
        mBass->BASS_Init(1, 44100, 0, window, nullptr);
        mBass->BASS_SetConfig(BASS_CONFIG_BUFFER, 2000);
    } else {
        mBass->BASS_InitOldStyle(-1, 44100, 0, window);
    }
    waveOut.SetMasterVolume(savedVolume);
    mBass->BASS_Start();
    // SetMusicVolume scales old-style global volumes by this, so full music volume becomes 40.
    globalVolumeScale = 40;
}

BassMusicInterface::~BassMusicInterface()
{
    mBass->BASS_Stop();
    mBass->BASS_Free();
    BASS_INSTANCE::Release();
    mSongMap.clear();
}

BassMusicInterface::SongEntry* BassMusicInterface::Find(int id)
{
    auto it = mSongMap.find(id);
    return it == mSongMap.end() ? nullptr : &it->second;
}

DWORD BassMusicInterface::Handle(const SongEntry& entry)
{
    // Only one of the two handles is set, because LoadSong stores just the one it created.
    return entry.moduleHandle != 0 ? entry.moduleHandle : entry.streamHandle;
}

void BassMusicInterface::ApplyVolume(const SongEntry& entry)
{
    // A volume of 0.35 is sent as 35; frequency -1 and pan -101 leave those settings untouched.
    mBass->BASS_ChannelSetAttributes(Handle(entry), -1, static_cast<int>(entry.volume * 100), -101);
}

bool BassMusicInterface::LoadSong(int id, const std::string& fileName)
{
    size_t dot = fileName.rfind('.');
    // The extension is compared in lower case, so Song.OGG loads as a stream; any other extension,
    // or none, loads as a module.
    std::string extension = dot == std::string::npos ? "" : ToLower(fileName.substr(dot + 1));
    SongEntry entry;
    if (extension == "wav" || extension == "ogg" || extension == "mp3") {
        entry.streamHandle = mBass->BASS_StreamCreateFile(0, fileName.c_str(), 0, 0, 0);
        ReportSongLoad(fileName, entry.streamHandle != 0);
        if (entry.streamHandle == 0)
            return false;
    } else {
        // 0x204 is BASS_MUSIC_RAMP combined with BASS_SAMPLE_LOOP; the old style gets the loop
        // flag alone.
        entry.moduleHandle = mBass->hasSetConfig
                                 ? mBass->BASS_MusicLoad(0, fileName.c_str(), 0, 0, 0x204, 0)
                                 : mBass->BASS_MusicLoadOldStyle(0, fileName.c_str(), 0, 0, 4);
        ReportSongLoad(fileName, entry.moduleHandle != 0);
        if (entry.moduleHandle == 0)
            return false;
    }
    mSongMap.emplace(id, entry); // an id already loaded keeps its first song
    return true;
}

void BassMusicInterface::Start(const SongEntry& entry, int offset, bool noLoop, bool fadingIn)
{
    DWORD handle = Handle(entry);
    if (entry.moduleHandle != 0) {
        int flags = mBass->hasSetConfig ? (noLoop ? 0x200 : 0x204) : (noLoop ? 0 : 4);
        // A fade-in with offset -1 continues a module from where it is. In any other case, -1 cast
        // to DWORD is the library's keep-position value, so MusicPlayEx still keeps the position
        // while applying the loop flags.
        if (fadingIn && offset == -1)
            mBass->BASS_MusicPlay(handle);
        else
            mBass->BASS_MusicPlayEx(handle, static_cast<DWORD>(offset), flags, 1);
    } else {
        // Any offset other than -1 rewinds the stream first. A positive offset then seeks to that
        // byte position, if the library exports BASS_ChannelSetPosition.
        mBass->BASS_StreamPlay(handle, offset != -1, noLoop ? 0 : 4);
        if (offset > 0 && mBass->BASS_ChannelSetPosition)
            mBass->BASS_ChannelSetPosition(handle, static_cast<QWORD>(offset));
    }
}

void BassMusicInterface::PlaySong(int id, int offset, bool noLoop)
{
    SongEntry* entry = Find(id);
    if (!entry)
        return;
    // Playing outright restarts the song at its volume cap and cancels any fade.
    entry->volume = entry->volumeCap;
    entry->fadeStep = 0.0;
    ApplyVolume(*entry);
    mBass->BASS_ChannelStop(Handle(*entry));
    Start(*entry, offset, noLoop, false);
}

void BassMusicInterface::StopSong(int id)
{
    SongEntry* entry = Find(id);
    if (!entry)
        return;
    entry->volume = 0.0;
    mBass->BASS_ChannelStop(Handle(*entry));
}

void BassMusicInterface::PauseSong(int id)
{
    if (SongEntry* entry = Find(id))
        mBass->BASS_ChannelPause(Handle(*entry));
}

void BassMusicInterface::ResumeSong(int id)
{
    if (SongEntry* entry = Find(id))
        mBass->BASS_ChannelResume(Handle(*entry));
}

void BassMusicInterface::StopAllSongs()
{
    for (auto& song : mSongMap)
        StopSong(song.first);
}

void BassMusicInterface::PauseAllSongs()
{
    for (auto& song : mSongMap)
        PauseSong(song.first);
}

void BassMusicInterface::ResumeAllSongs()
{
    for (auto& song : mSongMap)
        ResumeSong(song.first);
}

void BassMusicInterface::UnloadSong(int id)
{
    SongEntry* entry = Find(id);
    if (!entry)
        return;
    // StopSong looks the entry up again by id; entry stays valid until the erase below.
    StopSong(id);
    if (entry->streamHandle != 0)
        mBass->BASS_StreamFree(entry->streamHandle);
    else
        mBass->BASS_MusicFree(entry->moduleHandle);
    mSongMap.erase(id);
}

void BassMusicInterface::UnloadAllSongs()
{
    StopAllSongs();
    for (auto& song : mSongMap) {
        if (song.second.streamHandle != 0)
            mBass->BASS_StreamFree(song.second.streamHandle);
        else
            mBass->BASS_MusicFree(song.second.moduleHandle);
    }
    mSongMap.clear();
}

void BassMusicInterface::FadeInSong(int id, int offset, double speed, bool noLoop)
{
    SongEntry* entry = Find(id);
    if (!entry)
        return;
    entry->fadeStep = speed;
    mBass->BASS_ChannelStop(Handle(*entry));
    ApplyVolume(*entry);
    // The volume is left as it is (0 after StopSong), and UpdateFades raises it by speed on each
    // call, up to the cap.
    Start(*entry, offset, noLoop, true);
}

void BassMusicInterface::FadeOutSong(int id, bool stopWhenSilent, double speed)
{
    SongEntry* entry = Find(id);
    if (!entry)
        return;
    // A silent song gets no fade step, but stopWhenSilent is recorded anyway.
    if (entry->volume != 0.0)
        entry->fadeStep = -speed;
    entry->stopWhenSilent = stopWhenSilent;
}

void BassMusicInterface::FadeOutAllSongs(bool stopWhenSilent, double speed)
{
    for (auto& song : mSongMap) {
        // Unlike FadeOutSong, this sets a step even on silent songs; UpdateFades then holds them
        // at 0 and stops them if asked.
        song.second.fadeStep = -speed;
        song.second.stopWhenSilent = stopWhenSilent;
    }
}

void BassMusicInterface::SetSongVolume(int id, double volume)
{
    SongEntry* entry = Find(id);
    if (!entry)
        return;
    entry->volume = volume;
    ApplyVolume(*entry);
}

void BassMusicInterface::SetSongVolumeCap(int id, double cap)
{
    SongEntry* entry = Find(id);
    if (!entry)
        return;
    entry->volumeCap = cap;
    entry->volume = std::min(cap, entry->volume);
    ApplyVolume(*entry);
}

bool BassMusicInterface::IsSongPlaying(int id)
{
    SongEntry* entry = Find(id);
    // A paused song counts as not playing.
    return entry && mBass->BASS_ChannelIsActive(Handle(*entry)) == BASS_ACTIVE_PLAYING;
}

void BassMusicInterface::SetMusicVolume(double volume)
{
    if (mBass->hasSetConfig) {
        // New style: volume 0.6 sets both the music and the stream global volume to 60. Old style:
        // 0.6 times 40 gives 24 for all three. With neither, nothing changes.
        DWORD level = static_cast<DWORD>(static_cast<int>(volume * 100));
        mBass->BASS_SetConfig(BASS_CONFIG_GVOL_MUSIC, level);
        mBass->BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, level);
    } else if (mBass->BASS_SetGlobalVolumes) {
        int level = static_cast<int>(globalVolumeScale * volume);
        mBass->BASS_SetGlobalVolumes(level, level, level);
    }
}

void BassMusicInterface::SetSongAmplify(int id, double amount)
{
    // An amount of 0.5 becomes 50, which the library plays at the module's own level.
    if (SongEntry* entry = Find(id))
        mBass->BASS_MusicSetAmplify(Handle(*entry), static_cast<DWORD>(static_cast<int>(amount * 100)));
}

void BassMusicInterface::UpdateFades()
{
    for (auto& song : mSongMap) {
        SongEntry& entry = song.second;
        if (entry.fadeStep == 0.0)
            continue;
        entry.volume += entry.fadeStep;
        // With cap 1.0, volume 0.95 and step 0.1, the sum 1.05 is cut to 1.0 and the fade ends.
        if (entry.volume > entry.volumeCap) {
            entry.volume = entry.volumeCap;
            entry.fadeStep = 0.0;
        } else if (entry.volume < 0.0) {
            // Only a volume below zero ends a fade-out; a volume that lands exactly on 0 keeps its
            // step for one more call.
            entry.volume = 0.0;
            entry.fadeStep = 0.0;
            if (entry.stopWhenSilent)
                mBass->BASS_ChannelStop(Handle(entry));
        }
        ApplyVolume(entry);
    }
}

bool BassMusicInterface::IsFading()
{
    for (const auto& song : mSongMap)
        if (song.second.fadeStep != 0.0)
            return true;
    return false;
}

} // namespace Kivo
