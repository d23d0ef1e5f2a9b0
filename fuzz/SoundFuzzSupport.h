#pragma once
// The sound targets load a file the way the game does (through the sound
// manager, on the mixer of the dummy audio device) and stream it the way the
// music players do.
#include "FuzzSupport.h"

#include "sound/AudioDecoder.h"
#include "sound/DSoundManager.h"
#include "sound/SoundFiles.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace KivoFuzz {

inline Kivo::DSoundManager& SoundManager(bool mp3)
{
    static int window = 0; // any non-null window asks for a device
    static Kivo::DSoundManager* plain = [] {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        return new Kivo::DSoundManager(&window, false);
    }();
    static Kivo::DSoundManager* withMp3 = [] {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        return new Kivo::DSoundManager(&window, true);
    }();
    return mp3 ? *withMp3 : *plain;
}

// Loads WorkFolder()/sound.<extension> as sound 0 (the cache it writes is
// removed again), then streams the same file through the decoder.
inline void LoadSound(const uint8_t* data, size_t size, const std::string& extension, bool mp3)
{
    std::string base = WorkFolder() + "/sound";
    std::string path = WriteInput("sound." + extension, data, size);
    Kivo::DSoundManager& manager = SoundManager(mp3);
    manager.LoadSoundFile(0, base);
    manager.UnloadSound(0);
    RemoveInput(Kivo::CachedWavName(base));

    if (std::unique_ptr<Kivo::AudioDecoder> decoder = Kivo::AudioDecoder::Open(path)) {
        std::vector<int16_t> out(8192);
        int channels = std::max(decoder->Channels(), 1);
        int frames = std::min(static_cast<int>(out.size()) / channels, 1024);
        for (int i = 0; i < 4 && frames > 0 && decoder->Read(out.data(), frames) > 0; ++i) {
        }
        decoder->SeekFrame(1);
        decoder->Rewind();
        if (frames > 0)
            decoder->Read(out.data(), 1);
    }
    RemoveInput(path);
}

} // namespace KivoFuzz
