#pragma once
#include "sound/AudioDecoder.h"

#include <memory>

namespace Kivo {

// Whether an Ogg file stops before its stream's last page: its final page is
// cut off, or the last whole page does not close the stream. A file cut
// short still decodes (up to the cut), so only this tells it apart.
bool OggFileCutShort(const std::string& fileName);

// Streams an Ogg Vorbis file through the integer decoder.
class OggDecoder : public AudioDecoder {
public:
    OggDecoder();
    ~OggDecoder() override;

    bool Load(const std::string& fileName) override;
    bool Rewind() override { return SeekFrame(0); }
    bool SeekFrame(uint64_t frame) override;
    uint64_t TotalFrames() override;

protected:
    int Decode(int16_t* out, int frames) override;

private:
    struct State;
    std::unique_ptr<State> mState;
};

} // namespace Kivo
