// A MP3 sound file, loaded and streamed.
#include "SoundFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KivoFuzz::LoadSound(data, size, "mp3", true);
    return 0;
}
