// The converted-sound cache: a WAV file with a "dep" chunk naming its source,
// read before any other form of the sound.
#include "SoundFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string base = KivoFuzz::WorkFolder() + "/sound";
    std::string cache = KivoFuzz::WriteInput("cached_sound.wav", data, size);
    Kivo::DSoundManager& manager = KivoFuzz::SoundManager(false);
    manager.LoadSoundFile(0, base);
    manager.UnloadSound(0);
    KivoFuzz::RemoveInput(cache);
    return 0;
}
