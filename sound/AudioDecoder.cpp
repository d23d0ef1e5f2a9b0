/*
 * Chooses a decoder for a sound file from its first bytes, then pulls frames from the subclass's
 * Decode for the mixer, rewinding at the end when looping is on.
 */
#include "sound/AudioDecoder.h"

#include "platform/FileSystem.h"
#include "sound/Mp3Decoder.h"
#include "sound/OggDecoder.h"
#include "sound/WavDecoder.h"

#include <cstdio>
#include <cstring>

namespace Kivo {

std::unique_ptr<AudioDecoder> AudioDecoder::Open(const std::string& fileName)
{
    uint8_t head[12] = {};
    FILE* file = OpenFile(fileName, "rb");
    if (!file)
        return nullptr;
    size_t got = std::fread(head, 1, sizeof(head), file);
    std::fclose(file);
    std::unique_ptr<AudioDecoder> decoder;
    // The header is only sniffed: the file is already closed, and the chosen decoder's Load
    // reopens it by name. A file shorter than 4 bytes can match only the MP3 test.
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
        decoder = std::make_unique<WavDecoder>();
    else if (got >= 4 && std::memcmp(head, "OggS", 4) == 0)
        decoder = std::make_unique<OggDecoder>();
    else if (Mp3Decoder::LooksLikeMp3(head, got))
        decoder = std::make_unique<Mp3Decoder>();
    else
        return nullptr;
    if (!decoder->Load(fileName))
        return nullptr;
    return decoder;
}

int AudioDecoder::Read(int16_t* out, int frames)
{
    int total = 0;
    bool rewound = false;
    while (total < frames && !mFailed) {
        // out is interleaved, so frame `total` starts at total*mChannels samples. The result can
        // be less than frames once the stream ends without looping, or fails.
        int n = Decode(out + static_cast<size_t>(total) * mChannels, frames - total);
        if (n > 0) {
            total += n;
            rewound = false;
            continue;
        }
        // A stream that yields nothing right after a rewind would spin forever.
        if (!mLooping || rewound || mFailed || !Rewind())
            break;
        rewound = true;
    }
    return total;
}

} // namespace Kivo
