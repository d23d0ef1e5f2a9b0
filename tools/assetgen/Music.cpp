#include "Sounds.h"

#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace assetgen {

namespace {

// 96 beats a minute, 4/4, sixteen bars: 40 seconds.
constexpr float kEighth = 60.0f / 96.0f / 2.0f;
constexpr float kBar = kEighth * 8;
constexpr int kBars = 16;

// A stereo buffer exactly one loop long. Everything written past its end
// wraps to the start, so note tails and echoes carry across the loop point.
class Loop {
public:
    explicit Loop(size_t frames) : mFrames(frames), mL(frames, 0.0f), mR(frames, 0.0f) {}
    size_t Frames() const { return mFrames; }

    // Renders a mono voice from `start` for `seconds`, panned -1..1.
    void Add(float start, float seconds, float pan, float gain, const std::function<float(float)>& voice)
    {
        size_t first = size_t(std::lround(start * kRate));
        size_t count = size_t(seconds * kRate);
        float angle = (pan + 1) * 0.25f * 3.14159265f;
        float gl = std::cos(angle) * gain * 1.41421356f, gr = std::sin(angle) * gain * 1.41421356f;
        for (size_t k = 0; k < count; ++k) {
            float v = voice(float(k) / kRate);
            size_t i = (first + k) % mFrames;
            mL[i] += v * gl;
            mR[i] += v * gr;
        }
    }
    void Mix(const Loop& other, float gain)
    {
        for (size_t i = 0; i < mFrames; ++i) {
            mL[i] += other.mL[i] * gain;
            mR[i] += other.mR[i] * gain;
        }
    }
    // Runs a stateful stereo effect over the loop twice and keeps the second
    // pass, so its state at the start is what the end of the loop leaves.
    Loop Effect(const std::function<void(float, float, float&, float&)>& fx) const
    {
        Loop out(mFrames);
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < mFrames; ++i) {
                float l, r;
                fx(mL[i], mR[i], l, r);
                if (pass == 1) {
                    out.mL[i] = l;
                    out.mR[i] = r;
                }
            }
        return out;
    }
    float& L(size_t i) { return mL[i]; }
    float& R(size_t i) { return mR[i]; }

private:
    size_t mFrames;
    std::vector<float> mL, mR;
};

float Release(float t, float length, float time)
{
    return t < length ? 1.0f : std::exp(-(t - length) / time);
}

// ---- instruments ----

struct BassVoice {
    float hz, length, velocity;
    float operator()(float t) const
    {
        float env = std::min(1.0f, t / 0.006f) * (0.55f + 0.45f * std::exp(-t / 0.25f)) * Release(t, length, 0.05f);
        float ph = kTau * hz * t;
        float v = std::sin(ph) + 0.28f * std::sin(2 * ph) + 0.1f * std::sin(3 * ph);
        return std::tanh(1.3f * v) * env * velocity;
    }
};

// A soft electric piano: two FM pairs, a round body and a short metallic tine.
struct PianoVoice {
    float hz, length, velocity;
    float operator()(float t) const
    {
        float index = (1.4f * velocity + 0.3f) * std::exp(-t / 0.35f) + 0.2f;
        float body = std::sin(kTau * hz * t + index * std::sin(kTau * hz * t));
        float tine = 0.25f * velocity * std::exp(-t / 0.025f) * std::sin(kTau * hz * t + 0.8f * std::sin(kTau * hz * 14 * t));
        float env = std::min(1.0f, t / 0.002f) * std::exp(-t / 1.6f) * Release(t, length, 0.15f);
        float tremolo = 1.0f + 0.08f * std::sin(kTau * 4.2f * t);
        return (body + tine) * env * tremolo * velocity;
    }
};

// A warm pad: band-limited sawtooth partials, gently rolled off.
struct PadVoice {
    float hz, length;
    float operator()(float t) const
    {
        float v = 0;
        for (int n = 1; n <= 10; ++n) {
            float partial = hz * n;
            if (partial > 2600)
                break;
            v += std::sin(kTau * partial * t) / n * std::exp(-partial / 1400.0f);
        }
        float env = std::min(1.0f, t / 0.45f) * Release(t, length, 0.7f);
        return v * env;
    }
};

// A breathy flute-like lead with delayed vibrato.
struct LeadVoice {
    float hz, length, velocity;
    float phase = 0;
    Noise noise{77};
    Biquad breath = Biquad::BandPass(1800, 2.0f);
    float operator()(float t)
    {
        float depth = 0.006f * std::min(1.0f, std::max(0.0f, (t - 0.18f) / 0.25f));
        phase += kTau * hz * (1.0f + depth * std::sin(kTau * 5.2f * t)) / kRate;
        float tone = std::sin(phase) + 0.2f * std::sin(2 * phase) + 0.07f * std::sin(3 * phase);
        float air = 0.12f * breath.Process(noise.Next());
        float env = std::min(1.0f, t / 0.03f) * (0.85f + 0.15f * std::exp(-t / 0.3f)) * Release(t, length, 0.09f);
        return (tone + air) * env * velocity;
    }
};

struct BellVoice {
    float hz, velocity;
    float operator()(float t) const
    {
        float env = std::min(1.0f, t / 0.002f);
        return env * velocity *
               (std::sin(kTau * hz * t) * std::exp(-t / 0.5f) + 0.3f * std::sin(kTau * hz * 2.756f * t) * std::exp(-t / 0.15f));
    }
};

struct KickVoice {
    float velocity;
    float phase = 0;
    float operator()(float t)
    {
        phase += kTau * (46.0f + 74.0f * std::exp(-t / 0.03f)) / kRate;
        return std::sin(phase) * std::exp(-t / 0.16f) * std::min(1.0f, t / 0.001f) * velocity;
    }
};

struct SnareVoice {
    float velocity;
    Noise noise{5};
    Biquad band = Biquad::BandPass(1900, 0.8f);
    float operator()(float t)
    {
        float hiss = band.Process(noise.Next()) * std::exp(-t / 0.085f);
        float body = 0.35f * std::sin(kTau * 188 * t) * std::exp(-t / 0.045f);
        return (hiss * 1.6f + body) * std::min(1.0f, t / 0.002f) * velocity;
    }
};

struct HatVoice {
    float velocity;
    Noise noise{9};
    Biquad high = Biquad::HighPass(7200, 0.7f);
    float operator()(float t) { return high.Process(noise.Next()) * std::exp(-t / 0.026f) * velocity; }
};

// ---- the score ----

float NoteNumber(const std::string& name)
{
    static const int steps[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    int n = steps[name[0] - 'A'];
    size_t i = 1;
    if (name[i] == 'b') {
        --n;
        ++i;
    } else if (name[i] == '#') {
        ++n;
        ++i;
    }
    int octave = name[i] - '0';
    return float(12 * (octave + 1) + n);
}

struct Chord {
    float root;               // bass note
    std::vector<float> notes; // piano voicing
};

// IV - V - iii - vi, then ii - V - I; the second half turns back to IV.
std::vector<Chord> Progression()
{
    const Chord F = {41, {53, 57, 60, 64}};
    const Chord G7 = {43, {53, 55, 59, 62}};
    const Chord Em = {40, {52, 55, 59, 62}};
    const Chord Am = {45, {55, 57, 60, 64}};
    const Chord Dm = {38, {53, 57, 60, 62}};
    const Chord C = {36, {52, 55, 59, 60}};
    const Chord C7 = {36, {52, 55, 58, 60}};
    return {F, G7, Em, Am, Dm, G7, C, C7, F, G7, Em, Am, Dm, Em, F, G7};
}

// The tune, bar by bar, as note:eighths ("r" rests).
const char* const kMelody[kBars] = {
    "r:1 A4:1 C5:1 E5:3 D5:1 C5:1", "D5:3 B4:1 G4:2 r:2",           "r:1 G4:1 B4:1 D5:3 E5:1 D5:1",
    "C5:3 A4:1 E5:4",               "r:1 F5:1 E5:1 D5:2 C5:1 A4:2", "B4:3 D5:1 G5:2 F5:1 D5:1",
    "E5:6 G5:1 E5:1",               "D5:2 C5:2 Bb4:2 G4:2",         "A4:1 C5:1 F5:1 A5:3 G5:1 F5:1",
    "G5:3 D5:1 B4:2 D5:2",          "E5:1 G5:1 B5:3 A5:1 G5:1 E5:1", "G5:2 E5:2 C5:4",
    "F5:3 E5:1 D5:2 A4:2",          "G5:3 F5:1 E5:2 B4:2",          "A5:2 G5:1 F5:1 E5:2 C5:2",
    "D5:4 C5:1 B4:1 r:2",
};

} // namespace

Sound MakeMusic()
{
    const size_t frames = size_t(std::lround(kBars * kBar * kRate));
    // Stems, mixed at the end with one gain each.
    Loop bassStem(frames), keys(frames), lift(frames), lead(frames), drums(frames);
    Loop reverbSend(frames), echoSend(frames);
    Rng human(1996);
    auto jitter = [&](float seconds) { return human.Signed() * seconds; };
    auto vary = [&](float v) { return v * (1.0f + 0.08f * human.Signed()); };

    const std::vector<Chord> chords = Progression();
    for (int bar = 0; bar < kBars; ++bar) {
        const Chord& chord = chords[bar];
        const Chord& next = chords[(bar + 1) % kBars];
        float t0 = bar * kBar;
        bool secondHalf = bar >= 8;

        // Bass: root, push, fifth, octave, and a step into the next chord.
        struct Step {
            float at, length, offset, velocity;
        };
        float approach = next.root != chord.root ? next.root - 1 - chord.root : 7;
        const Step bass[] = {{0, 2.6f, 0, 1.0f}, {3, 0.8f, 0, 0.7f}, {4, 1.6f, 7, 0.85f}, {6, 0.8f, 12, 0.7f},
                             {7, 0.8f, approach, 0.75f}};
        for (const Step& s : bass) {
            float len = s.length * kEighth;
            BassVoice v{MidiToHz(chord.root + s.offset), len, vary(s.velocity)};
            bassStem.Add(t0 + s.at * kEighth, len + 0.3f, 0.0f, 1.0f, v);
        }

        // Piano: on the one, pushed before three, and on four.
        const Step comp[] = {{0, 2.8f, 0, 0.9f}, {3, 1.8f, 0, 0.6f}, {6, 1.8f, 0, 0.7f}};
        for (const Step& s : comp) {
            float len = s.length * kEighth;
            for (size_t k = 0; k < chord.notes.size(); ++k) {
                float pan = -0.45f + 0.3f * float(k);
                float at = t0 + s.at * kEighth + 0.006f * k + jitter(0.004f);
                PianoVoice v{MidiToHz(chord.notes[k]), len, vary(s.velocity)};
                keys.Add(at, len + 0.8f, pan, 0.25f, v);
                reverbSend.Add(at, len + 0.8f, pan, 0.05f, v);
            }
        }

        // Pad and a bell arpeggio lift the second half.
        if (secondHalf) {
            for (size_t k = 0; k < chord.notes.size(); ++k) {
                for (float detune : {-0.07f, 0.07f}) {
                    PadVoice v{MidiToHz(chord.notes[k] + 12 + detune), kBar};
                    float pan = detune < 0 ? -0.6f : 0.6f;
                    lift.Add(t0, kBar + 1.5f, pan, 0.04f, v);
                    reverbSend.Add(t0, kBar + 1.5f, pan, 0.012f, v);
                }
            }
            for (int e = 0; e < 8; ++e) {
                float note = chord.notes[(e < 4 ? e : 7 - e) % chord.notes.size()] + 24;
                BellVoice v{MidiToHz(note), vary(e % 2 == 0 ? 0.9f : 0.6f)};
                float pan = (e % 2 == 0) ? -0.5f : 0.5f;
                float at = t0 + e * kEighth + jitter(0.003f);
                lift.Add(at, 1.2f, pan, 0.1f, v);
                reverbSend.Add(at, 1.2f, pan, 0.04f, v);
            }
        }

        // Melody.
        std::istringstream line(kMelody[bar]);
        std::string token;
        float pos = 0;
        while (line >> token) {
            size_t colon = token.find(':');
            float eighths = std::stof(token.substr(colon + 1));
            std::string name = token.substr(0, colon);
            if (name != "r") {
                float len = eighths * kEighth * 0.92f;
                // Each Add renders its own copy of the voice, state and all.
                LeadVoice v{MidiToHz(NoteNumber(name)), len, vary(0.8f)};
                float at = t0 + pos * kEighth;
                lead.Add(at, len + 0.3f, 0.05f, 1.0f, v);
                reverbSend.Add(at, len + 0.3f, 0.05f, 0.12f, v);
                echoSend.Add(at, len + 0.3f, 0.0f, 0.1f, v);
            }
            pos += eighths;
        }

        // Drums, on a sixteenth grid.
        bool fill = bar == 7 || bar == 15;
        for (int step = 0; step < 16; ++step) {
            float at = t0 + step * kEighth * 0.5f;
            bool kick = step == 0 || step == 8 || (!fill && step == 10 && bar % 2 == 1);
            if (kick)
                drums.Add(at, 0.6f, 0.0f, step == 0 ? 1.0f : 0.8f, KickVoice{vary(1.0f)});
            bool snare = step == 4 || step == 12 || (fill && step >= 13);
            if (snare) {
                float v = fill && step >= 13 ? 0.45f + 0.15f * (step - 13) : 0.8f;
                SnareVoice s{vary(v)};
                drums.Add(at, 0.35f, 0.1f, 0.5f, s);
                reverbSend.Add(at, 0.35f, 0.1f, 0.1f, s);
            }
            if (step % 2 == 0 || step == 7 || step == 15) {
                float v = step % 4 == 0 ? 0.9f : (step % 2 == 0 ? 0.6f : 0.35f);
                drums.Add(at + jitter(0.004f), 0.15f, -0.3f, 0.13f, HatVoice{vary(v)});
            }
        }
    }

    // Ping-pong echo on the melody, a dotted eighth apart.
    const size_t echoDelay = size_t(std::lround(kEighth * 1.5f * kRate));
    std::vector<float> bufL(echoDelay, 0.0f), bufR(echoDelay, 0.0f);
    size_t echoPos = 0;
    Biquad toneL = Biquad::LowPass(3500, 0.7f), toneR = Biquad::LowPass(3500, 0.7f);
    Loop echoes = echoSend.Effect([&](float inL, float inR, float& outL, float& outR) {
        outL = bufL[echoPos];
        outR = bufR[echoPos];
        bufL[echoPos] = toneL.Process((inL + inR) * 0.5f + outR * 0.38f);
        bufR[echoPos] = toneR.Process(outL * 0.38f);
        echoPos = (echoPos + 1) % echoDelay;
    });

    Reverb hall(2.2f, 0.45f);
    Loop wet = reverbSend.Effect([&](float inL, float inR, float& outL, float& outR) { hall.Process(inL, inR, outL, outR); });

    Loop dry(frames);
    dry.Mix(bassStem, 0.22f);
    dry.Mix(keys, 0.4f);
    dry.Mix(lift, 0.45f);
    dry.Mix(lead, 0.2f);
    dry.Mix(drums, 0.4f);
    dry.Mix(echoes, 0.6f);
    dry.Mix(wet, 0.7f);

    Sound s;
    s.channels = 2;
    s.samples.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        s.samples[i * 2] = dry.L(i);
        s.samples[i * 2 + 1] = dry.R(i);
    }
    // Background music: leave headroom under the sound effects.
    Normalise(s, 0.75f);
    return s;
}

} // namespace assetgen
