#pragma once
#include "sound/AudioDecoder.h"

#include <cstddef>

namespace Kivo {

// Streams an MPEG audio (mp3) file through libmpg123.
class Mp3Decoder : public AudioDecoder {
public:
    Mp3Decoder() = default;
    ~Mp3Decoder() override;

    // An ID3v2 tag or a frame sync right at the start; anything else is not
    // taken for mp3, so that stray bytes are never decoded as sound.
    static bool LooksLikeMp3(const uint8_t* head, size_t length);

    bool Load(const std::string& fileName) override;
    bool Rewind() override { return SeekFrame(0); }
    bool SeekFrame(uint64_t frame) override;
    uint64_t TotalFrames() override;

protected:
    int Decode(int16_t* out, int frames) override;

private:
    void* mHandle = nullptr; // mpg123_handle
    void* mFile = nullptr;   // FILE*, read through the handle
};

} // namespace Kivo
