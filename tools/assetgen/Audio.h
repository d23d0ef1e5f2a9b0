// Sample buffers, the few synthesis building blocks the sounds and the tune
// need, and Ogg Vorbis encoding through libvorbisenc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

constexpr int kRate = 44100;
constexpr float kTau = 6.28318530717958647692f;

struct Sound {
    int channels = 1;
    int rate = kRate;
    std::vector<float> samples; // interleaved, nominally -1..1

    size_t Frames() const { return samples.size() / size_t(channels); }
};

// Scales so the loudest sample reaches `peak`.
void Normalise(Sound& s, float peak);
// Short fades at both ends so a one-shot never starts or stops with a click.
void FadeEnds(Sound& s, float inSeconds, float outSeconds);
float Peak(const Sound& s);

// Encodes at a VBR quality (-0.1 .. 1.0). The stream serial is fixed so the
// output is the same at every run.
bool WriteOgg(const std::string& path, const Sound& s, float quality, int serial, std::string& error);
// Decodes the whole file back and reports its shape.
bool ReadOggInfo(const std::string& path, int& channels, int& rate, long long& frames, float& peak,
                 std::string& error);

float MidiToHz(float note);

// RBJ biquad filters.
class Biquad {
public:
    static Biquad LowPass(float hz, float q, int rate = kRate);
    static Biquad HighPass(float hz, float q, int rate = kRate);
    static Biquad BandPass(float hz, float q, int rate = kRate);
    float Process(float x);
    // Takes another filter's coefficients and keeps this one's state, so a
    // sweep does not click.
    void Retune(const Biquad& other);

private:
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1 = 0, z2 = 0;
};

// White noise from a fixed seed.
class Noise {
public:
    explicit Noise(uint64_t seed) : mState(seed | 1) {}
    float Next();

private:
    uint64_t mState;
};

// A small feedback-delay-network reverb: stereo in, stereo out, wet only.
class Reverb {
public:
    Reverb(float seconds, float damping, int rate = kRate);
    void Process(float inL, float inR, float& outL, float& outR);

private:
    std::vector<float> mLines[8];
    size_t mPos[8] = {};
    float mLow[8] = {};
    float mFeedback[8] = {};
    float mDamping;
};

} // namespace assetgen
