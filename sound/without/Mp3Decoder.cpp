// Built in place of sound/Mp3Decoder.cpp when Kivo is configured with
// -DKIVO_WITH_MP3=OFF: an MP3 file is still recognised, so that it fails to
// load with the reason instead of being taken for some other format.
#include "sound/Mp3Decoder.h"

#include "platform/FileSystem.h"
#include "platform/Process.h"

#include <cstdio>
#include <cstring>

namespace Kivo {

bool Mp3Decoder::LooksLikeMp3(const uint8_t* head, size_t length)
{
    if (length >= 3 && std::memcmp(head, "ID3", 3) == 0)
        return true;
    return length >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
}

Mp3Decoder::~Mp3Decoder() = default;

bool Mp3Decoder::Load(const std::string& fileName)
{
    FILE* f = OpenFile(fileName, "rb");
    if (!f)
        return false;
    std::fclose(f);
    DebugOutput("Kivo: cannot play " + fileName +
                ": MP3 support is not in this build of Kivo (configured with -DKIVO_WITH_MP3=OFF)\n");
    return false;
}

bool Mp3Decoder::SeekFrame(uint64_t frame)
{
    return false;
}

uint64_t Mp3Decoder::TotalFrames()
{
    return 0;
}

int Mp3Decoder::Decode(int16_t* out, int frames)
{
    return 0;
}

} // namespace Kivo
