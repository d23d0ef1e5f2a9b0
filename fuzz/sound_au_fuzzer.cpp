// A AU sound file, loaded and streamed.
#include "SoundFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KivoFuzz::LoadSound(data, size, "au", false);
    return 0;
}
