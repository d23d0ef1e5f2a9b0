// Built in place of sound/ModuleDecoder.cpp when Kivo is configured with
// -DKIVO_WITH_TRACKER=OFF. Song loaders try a module first and a sampled
// stream after it, so only a file that no stream decoder takes is reported.
#include "sound/ModuleDecoder.h"

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "sound/Mp3Decoder.h"

#include <cstdio>
#include <cstring>

namespace Kivo {

ModuleDecoder::~ModuleDecoder() = default;

std::unique_ptr<ModuleDecoder> ModuleDecoder::Open(const std::string& fileName)
{
    FILE* f = OpenFile(fileName, "rb");
    if (!f)
        return nullptr;
    uint8_t head[12] = {};
    size_t got = std::fread(head, 1, sizeof(head), f);
    std::fclose(f);
    const bool stream = (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) ||
                        (got >= 4 && std::memcmp(head, "OggS", 4) == 0) || Mp3Decoder::LooksLikeMp3(head, got);
    if (got > 0 && !stream)
        DebugOutput("Kivo: cannot play " + fileName +
                    ": tracker modules are not in this build of Kivo (configured with -DKIVO_WITH_TRACKER=OFF)\n");
    return nullptr;
}

int ModuleDecoder::Read(int16_t* out, int frames)
{
    return 0;
}

void ModuleDecoder::SetLooping(bool looping) {}

bool ModuleDecoder::SetOrder(int order, int row)
{
    return false;
}

void ModuleDecoder::SetGain(double gain) {}

} // namespace Kivo
