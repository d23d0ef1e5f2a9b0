#pragma once
#include "platform/Mixer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Kivo {

// A sound file decoded a piece at a time to signed 16-bit interleaved frames,
// so a song is never held in memory whole. It feeds a mixer stream directly;
// looping is done here by rewinding at the end.
class AudioDecoder : public MixerStreamSource {
public:
    // Opens a WAV, Ogg Vorbis or MP3 file, recognised by its contents. Null
    // when the file is missing, of another kind, or its header is unusable.
    static std::unique_ptr<AudioDecoder> Open(const std::string& fileName);

    // Reads the header of an already recognised file.
    virtual bool Load(const std::string& fileName) = 0;

    int Channels() const { return mChannels; }
    int Rate() const { return mRate; }
    // True once the decoder met data it could not decode; it then reports the end.
    bool Failed() const { return mFailed; }

    int Read(int16_t* out, int frames) override;
    void SetLooping(bool looping) override { mLooping = looping; }

    // Back to the first frame.
    virtual bool Rewind() = 0;
    // To a frame from the start; false when the stream cannot go there.
    virtual bool SeekFrame(uint64_t frame) = 0;
    // Total frames when known, else 0.
    virtual uint64_t TotalFrames() { return 0; }

protected:
    // Up to `frames` frames; 0 at the end or on an error (set mFailed then).
    virtual int Decode(int16_t* out, int frames) = 0;

    int mChannels = 0;
    int mRate = 0;
    bool mFailed = false;
    bool mLooping = false;
};

} // namespace Kivo
