#pragma once
#include "sound/AudioDecoder.h"

#include <cstdio>
#include <vector>

namespace Kivo {

// Streams the PCM data of a RIFF WAVE file (8 or 16 bits, 1 or 2 channels).
class WavDecoder : public AudioDecoder {
public:
    WavDecoder() = default;
    ~WavDecoder() override;

    bool Load(const std::string& fileName) override;
    bool Rewind() override { return SeekFrame(0); }
    bool SeekFrame(uint64_t frame) override;
    uint64_t TotalFrames() override { return mDataBytes / mBlockAlign; }
    int BitsPerSample() const { return mBits; }

protected:
    int Decode(int16_t* out, int frames) override;

private:
    FILE* mFile = nullptr;
    long mDataStart = 0;
    uint32_t mDataBytes = 0;
    uint32_t mPosition = 0; // bytes of data read so far
    int mBits = 16;
    int mBlockAlign = 2;
    std::vector<uint8_t> mScratch;
};

} // namespace Kivo
