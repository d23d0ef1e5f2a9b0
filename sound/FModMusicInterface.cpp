/*
 * Plays game music through the FMOD wrapper held in mFMod, which the constructor takes a reference
 * on and the destructor releases. Each id in mSongMap owns either a module handle or a sample
 * handle. Sample songs play on the channel numbered like the id, so every FSOUND call passes the
 * id, while module calls pass the handle. Loading fills the map, and the play and fade calls set
 * an entry's volume and fadeStep. UpdateFades, called once per update, moves fading volumes and
 * stops silent songs, and ApplyVolume is the one place that turns an entry's volume into the
 * library's integer volume.
 */
#include "sound/FModMusicInterface.h"

#include "sound/ByteWriter.h"

#include "platform/FileSystem.h"
#include "sound/FModInstance.h"
#include "sound/SoundFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Kivo {

namespace {

// Bytes in one sample frame, from the same mode bits LoadCachedSample reads: each of bits 0x20 and
// 0x08 halves a factor of 2 when set, so neither set gives 2 * 2 = 4 and both set give 1.
int BytesPerSample(unsigned mode)
{
    return ((mode & 0x20) ? 1 : 2) * ((mode & 0x08) ? 1 : 2);
}

} // namespace

// The window argument is ignored; the scales start at 100, so full volume on every factor sends
// 100 to the library.
FModMusicInterface::FModMusicInterface(void* window) : mFMod(FMOD_INSTANCE::AddRef())
{
    musicVolume = 1.0;
    moduleVolumeScale = 100;
    sampleVolumeScale = 100;
}

FModMusicInterface::~FModMusicInterface()
{
    // The library frees the songs when it is closed.
    FMOD_INSTANCE::Release();
    mSongMap.clear();
}

// Pointers returned here stay valid while other ids are added, since std::map never moves its
// nodes; null for an id never loaded.
FModMusicInterface::SongEntry* FModMusicInterface::Find(int id)
{
    auto it = mSongMap.find(id);
    return it == mSongMap.end() ? nullptr : &it->second;
}

void FModMusicInterface::ApplyVolume(int id, const SongEntry& entry)
{
    if (entry.moduleHandle)
        mFMod->FMUSIC_SetMasterVolume(entry.moduleHandle,
                                      static_cast<int>(moduleVolumeScale * musicVolume * entry.volume));
    else
        mFMod->FSOUND_SetVolume(id, static_cast<int>(sampleVolumeScale * musicVolume * entry.volume));
}

FSOUND_SAMPLE* FModMusicInterface::LoadCachedSample(const std::string& name)
{
    // An empty cache name means no cache is read or written, and only the Ogg file is tried.
    std::string cacheName = CachedWavPath(name);
    if (!cacheName.empty())
        if (FSOUND_SAMPLE* cached = mFMod->FSOUND_Sample_Load(-1, cacheName.c_str(), 0, 0))
            return cached;
    FSOUND_SAMPLE* sample = mFMod->FSOUND_Sample_Load(-1, (name + ".ogg").c_str(), 0, 0);
    if (!sample)
        return nullptr;
    unsigned mode = mFMod->FSOUND_Sample_GetMode(sample);
    int rate = 0;
    mFMod->FSOUND_Sample_GetDefaults(sample, &rate, nullptr, nullptr, nullptr);
    // Same mode bits as BytesPerSample, split here into channels and bits for the WAV header.
    uint32_t channels = (mode & 0x20) ? 1 : 2;
    uint32_t bits = (mode & 0x08) ? 8 : 16;
    uint32_t blockAlign = channels * bits / 8;
    // Length is in sample frames, so bytes are frames * blockAlign: 1000 frames of 16-bit stereo
    // (blockAlign 4) give 4000 bytes.
    uint64_t byteCount = static_cast<uint64_t>(mFMod->FSOUND_Sample_GetLength(sample)) * blockAlign;
    void* part1 = nullptr;
    void* part2 = nullptr;
    unsigned length1 = 0, length2 = 0;
    // Lock takes an int byte count, so empty or larger samples skip the cache but are still
    // returned.
    if (!cacheName.empty() && byteCount > 0 && byteCount <= 0x7FFFFFFF &&
        mFMod->FSOUND_Sample_Lock(sample, 0, static_cast<int>(byteCount), &part1, &part2, &length1, &length2)) {
        // A 44-byte PCM WAV header: the RIFF size counts the 36 header bytes after it plus the
        // data, so 4000 data bytes give 4036, and the byte rate at 44100 Hz with blockAlign 4 is
        // 176400.
        std::vector<uint8_t> header;
        PutTag(header, "RIFF");
        PutLE32(header, static_cast<uint32_t>(byteCount) + 36);
        PutTag(header, "WAVE");
        PutTag(header, "fmt ");
        PutLE32(header, 16);
        PutLE16(header, 1);
        PutLE16(header, channels);
        PutLE32(header, static_cast<uint32_t>(rate));
        PutLE32(header, static_cast<uint32_t>(rate) * blockAlign);
        PutLE16(header, blockAlign);
        PutLE16(header, bits);
        PutTag(header, "data");
        PutLE32(header, static_cast<uint32_t>(byteCount));
        // A failed write or close removes the partial file so a later load cannot read a broken
        // cache; if the file cannot be opened, caching is simply skipped.
        if (FILE* f = OpenFile(cacheName, "wb")) {
            bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
                      std::fwrite(part1, 1, length1, f) == length1;
            // fclose runs even after a failed write, and its result counts because buffered data
            // may only reach the disk there.
            ok = std::fclose(f) == 0 && ok;
            if (!ok)
                RemoveFile(cacheName);
        }
        // The sample is unlocked whether or not the file could be written.
        mFMod->FSOUND_Sample_Unlock(sample, part1, part2, length1, length2);
    }
    return sample;
}

bool FModMusicInterface::LoadSong(int id, const std::string& fileName)
{
    FMUSIC_MODULE* module = mFMod->FMUSIC_LoadSong(fileName.c_str());
    // The load is reported before the null check, so both outcomes reach ReportSongLoad.
    ReportSongLoad(fileName, module != nullptr);
    if (!module)
        return false;
    SongEntry entry;
    entry.moduleHandle = module;
    mSongMap.emplace(id, entry); // an id already loaded keeps its first song
    return true;
}

bool FModMusicInterface::LoadSampleSong(int id, const std::string& fileName, bool loop)
{
    // The sample comes from the cache or the Ogg file; loop is kept to set the channel's loop mode
    // at every start.
    FSOUND_SAMPLE* sample = LoadCachedSample(fileName);
    ReportSongLoad(fileName, sample != nullptr);
    if (!sample)
        return false;
    SongEntry entry;
    entry.sampleHandle = sample;
    entry.loopSample = loop;
    mSongMap.emplace(id, entry);
    return true;
}

bool FModMusicInterface::LoadSampleSongWithIntro(int id, const std::string& introFile, const std::string& loopFile,
                                                 bool loop)
{
    // Both parts are loaded before either is checked, so the fail lambda frees whichever one
    // succeeded.
    FSOUND_SAMPLE* intro = LoadCachedSample(introFile);
    FSOUND_SAMPLE* looped = LoadCachedSample(loopFile);
    auto fail = [&] {
        // Samples loaded on the way would otherwise stay in the library unused.
        if (intro)
            mFMod->FSOUND_Sample_Free(intro);
        if (looped)
            mFMod->FSOUND_Sample_Free(looped);
        return false;
    };
    if (!intro || !looped)
        return fail();
    int frequency1 = 0, frequency2 = 0;
    mFMod->FSOUND_Sample_GetDefaults(intro, &frequency1, nullptr, nullptr, nullptr);
    mFMod->FSOUND_Sample_GetDefaults(looped, &frequency2, nullptr, nullptr, nullptr);
    unsigned mode1 = mFMod->FSOUND_Sample_GetMode(intro);
    unsigned mode2 = mFMod->FSOUND_Sample_GetMode(looped);
    unsigned length1 = mFMod->FSOUND_Sample_GetLength(intro);
    unsigned length2 = mFMod->FSOUND_Sample_GetLength(looped);
    // The parts are joined byte for byte, so they must share rate and mode; a mismatch frees both
    // and stores nothing.
    if (frequency1 != frequency2 || mode1 != mode2)
        return fail();
    // total is in frames, and its byte size must fit the int that Alloc and Lock take: 1000 intro
    // frames and 3000 loop frames at 4 bytes each give 16000 bytes.
    uint64_t total = static_cast<uint64_t>(length1) + length2;
    int bytesPerSample = BytesPerSample(mode1);
    if (total * bytesPerSample > 0x7FFFFFFF)
        return fail();
    FSOUND_SAMPLE* joined =
        mFMod->FSOUND_Sample_Alloc(-1, static_cast<int>(total), mode1 | 2, frequency1, 255, 128, 0);
    if (!joined)
        return fail();

    void* target = nullptr;
    void* target2 = nullptr;
    unsigned targetLength = 0, targetLength2 = 0;
    if (mFMod->FSOUND_Sample_Lock(joined, 0, static_cast<int>(total * bytesPerSample), &target, &target2,
                                  &targetLength, &targetLength2)) {
        uint8_t* out = static_cast<uint8_t*>(target);
        size_t written = 0;
        // Each part is copied at the byte offset where the parts before it end, capped by what is
        // left of the locked target.
        for (FSOUND_SAMPLE* part : {intro, looped}) {
            unsigned length = mFMod->FSOUND_Sample_GetLength(part) * bytesPerSample;
            void* source = nullptr;
            void* source2 = nullptr;
            unsigned sourceLength = 0, sourceLength2 = 0;
            if (length > 0 && mFMod->FSOUND_Sample_Lock(part, 0, static_cast<int>(length), &source, &source2,
                                                         &sourceLength, &sourceLength2)) {
                size_t n = std::min<size_t>(sourceLength, targetLength - written);
                std::memcpy(out + written, source, n);
                mFMod->FSOUND_Sample_Unlock(part, source, source2, sourceLength, sourceLength2);
            }
            // written advances by the part's full length even when its lock fails, so the loop
            // part keeps its offset.
            written += length;
        }
        mFMod->FSOUND_Sample_Unlock(joined, target, target2, targetLength, targetLength2);
    }
    // Once copied, the parts are freed; only the joined sample stays loaded.
    mFMod->FSOUND_Sample_Free(intro);
    mFMod->FSOUND_Sample_Free(looped);
    // The loop runs from the first sample of the second part to the last
    // sample of the whole (loop ends are inclusive).
    mFMod->FSOUND_Sample_SetLoopPoints(joined, static_cast<int>(length1), static_cast<int>(total - 1));

    SongEntry entry;
    entry.sampleHandle = joined;
    entry.loopSample = loop;
    mSongMap.emplace(id, entry);
    return true;
}

void FModMusicInterface::PlaySong(int id, int offset, bool noLoop)
{
    // Starts at the entry's cap and cancels any fade, so a fade-out left running cannot pull the
    // restarted song down.
    SongEntry* entry = Find(id);
    if (!entry)
        return;
    entry->volume = entry->volumeCap;
    entry->fadeStep = 0.0;
    if (entry->moduleHandle) {
        ApplyVolume(id, *entry);
        mFMod->FMUSIC_SetLooping(entry->moduleHandle, noLoop ? 1 : 2);
        mFMod->FMUSIC_PlaySong(entry->moduleHandle);
        mFMod->FMUSIC_SetOrder(entry->moduleHandle, offset);
    } else {
        // Later calls address channel id, so the sound is started on it first and then given its
        // loop mode and volume.
        mFMod->FSOUND_PlaySound(id, entry->sampleHandle);
        mFMod->FSOUND_SetLoopMode(id, entry->loopSample ? 2 : 1);
        ApplyVolume(id, *entry);
    }
}

void FModMusicInterface::Stop(int id, SongEntry& entry)
{
    // Volume 0 makes a later FadeInSong rise from silence.
    entry.volume = 0.0;
    if (entry.moduleHandle)
        mFMod->FMUSIC_StopSong(entry.moduleHandle);
    else
        mFMod->FSOUND_StopSound(id);
}

void FModMusicInterface::StopSong(int id)
{
    if (SongEntry* entry = Find(id))
        Stop(id, *entry);
}

void FModMusicInterface::StopAllSongs()
{
    for (auto& song : mSongMap)
        Stop(song.first, song.second);
}

void FModMusicInterface::PauseSong(int id)
{
    SongEntry* entry = Find(id);
    if (!entry)
        return;
    if (entry->moduleHandle)
        mFMod->FMUSIC_SetPaused(entry->moduleHandle, 1);
    else
        mFMod->FSOUND_SetPaused(id, 1);
}

void FModMusicInterface::ResumeSong(int id)
{
    SongEntry* entry = Find(id);
    if (!entry)
        return;
    if (entry->moduleHandle)
        mFMod->FMUSIC_SetPaused(entry->moduleHandle, 0);
    else
        mFMod->FSOUND_SetPaused(id, 0);
}

void FModMusicInterface::FadeInSong(int id, int offset, double speed, bool noLoop)
{
    // Unlike PlaySong, the volume is not reset: the fade rises from the current volume (0 after a
    // stop or for a song never played), and a song already playing is not restarted. Offset -1
    // keeps the module's current position.
    SongEntry* entry = Find(id);
    if (!entry)
        return;
    entry->fadeStep = speed;
    if (entry->moduleHandle) {
        ApplyVolume(id, *entry);
        mFMod->FMUSIC_SetLooping(entry->moduleHandle, noLoop ? 1 : 2);
        if (!mFMod->FMUSIC_IsPlaying(entry->moduleHandle))
            mFMod->FMUSIC_PlaySong(entry->moduleHandle);
        if (offset != -1)
            mFMod->FMUSIC_SetOrder(entry->moduleHandle, offset);
    } else {
        if (!mFMod->FSOUND_IsPlaying(id)) {
            mFMod->FSOUND_PlaySound(id, entry->sampleHandle);
            mFMod->FSOUND_SetLoopMode(id, entry->loopSample ? 2 : 1);
        }
        ApplyVolume(id, *entry);
    }
}

void FModMusicInterface::FadeOutSong(int id, bool stopWhenSilent, double speed)
{
    SongEntry* entry = Find(id);
    // Only marks the entry; UpdateFades lowers the volume. A speed of 0 gives a step equal to 0.0,
    // which UpdateFades and IsFading treat as no fade.
    if (!entry)
        return;
    entry->fadeStep = -speed;
    entry->stopWhenSilent = stopWhenSilent;
}

void FModMusicInterface::FadeOutAllSongs(bool stopWhenSilent, double speed)
{
    // Marks every loaded song, playing or not; a silent one drops below 0 on the next update and,
    // with stopWhenSilent, gets a stop call.
    for (auto& song : mSongMap) {
        song.second.fadeStep = -speed;
        song.second.stopWhenSilent = stopWhenSilent;
    }
}

void FModMusicInterface::SetSongVolume(int id, double volume)
{
    // Applied at once; a running fade carries on from this value at the next UpdateFades.
    SongEntry* entry = Find(id);
    if (!entry)
        return;
    entry->volume = volume;
    ApplyVolume(id, *entry);
}

bool FModMusicInterface::IsSongPlaying(int id)
{
    SongEntry* entry = Find(id);
    if (!entry)
        return false;
    // Modules are asked through their handle, sample songs through channel id.
    if (entry->moduleHandle)
        return mFMod->FMUSIC_IsPlaying(entry->moduleHandle) != 0;
    return mFMod->FSOUND_IsPlaying(id) != 0;
}

void FModMusicInterface::SetMusicVolume(double volume)
{
    musicVolume = volume;
    // Re-applies every entry, stopped ones too, so the new level holds without waiting for a fade.
    for (auto& song : mSongMap)
        ApplyVolume(song.first, song.second);
}

void FModMusicInterface::UpdateFades()
{
    // Each call moves each fading entry by one fadeStep and clamps it to 0..volumeCap, ending the
    // fade at either bound. With volume 0.5 and step -0.25 the updates give 0.25, then exactly 0,
    // which is not below 0, so the fade goes on. The third update gives -0.25, which clamps to 0,
    // ends the fade and stops the song when stopWhenSilent is set.
    for (auto& song : mSongMap) {
        SongEntry& entry = song.second;
        if (entry.fadeStep == 0.0)
            continue;
        entry.volume += entry.fadeStep;
        if (entry.volume > entry.volumeCap) {
            entry.volume = entry.volumeCap;
            entry.fadeStep = 0.0;
        } else if (entry.volume < 0.0) {
            entry.volume = 0.0;
            entry.fadeStep = 0.0;
            if (entry.stopWhenSilent) {
                if (entry.moduleHandle)
                    mFMod->FMUSIC_StopSong(entry.moduleHandle);
                else
                    mFMod->FSOUND_StopSound(song.first);
            }
        }
        // Every entry that was fading is re-applied, including one just clamped or stopped.
        ApplyVolume(song.first, entry);
    }
}

bool FModMusicInterface::IsFading()
{
    // Stays true until every fadeStep is back to 0, which UpdateFades does at a bound and PlaySong
    // does at once.
    for (const auto& song : mSongMap)
        if (song.second.fadeStep != 0.0)
            return true;
    return false;
}

} // namespace Kivo
