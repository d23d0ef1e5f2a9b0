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



struct Chord {
    float root;               // bass note
    std::vector<float> notes; // piano voicing
};

// ---- the three pieces: a small composer ----
//
// A piece is a form of four-bar phrases over a chord cycle. Each phrase
// letter has a melody of its own, made from the chords' tones by a seeded
// generator; a letter that comes back is varied a little every time, and
// lower-case letters play the same tune softly (bells for the lead, no
// drums), so two minutes never sound like one short loop going round.

struct MotifNote {
    float at, length; // eighths from the phrase's bar start
    int tone;         // index into the chord's voicing, +4 per octave up
    int step;         // scale steps away from that tone (passing notes)
};
using Motif = std::vector<std::vector<MotifNote>>; // four bars

const int kMajorScale[] = {0, 2, 4, 5, 7, 9, 11};

// The nearest pitch of C major `steps` scale steps from `note`.
float ScaleStep(float note, int steps)
{
    int n = int(std::lround(note));
    auto inScale = [](int m) {
        int pc = ((m % 12) + 12) % 12;
        for (int s : kMajorScale)
            if (s == pc)
                return true;
        return false;
    };
    while (!inScale(n))
        --n;
    int dir = steps < 0 ? -1 : 1;
    for (int k = 0; k < std::abs(steps); ++k) {
        n += dir;
        while (!inScale(n))
            n += dir;
    }
    return float(n);
}

Motif MakeMotif(uint64_t seed)
{
    Rng rng(seed);
    // Rhythms in eighths, each filling a bar of eight.
    static const std::vector<std::vector<float>> rhythms = {
        {2, 2, 2, 2}, {3, 1, 2, 2}, {1, 1, 2, 4}, {2, 1, 1, 4}, {4, 2, 2}, {3, 3, 2}, {1, 1, 1, 1, 2, 2}, {6, 2},
    };
    Motif motif(4);
    int tone = 2 + rng.Below(3);
    for (int bar = 0; bar < 4; ++bar) {
        // The last bar of a phrase comes to rest.
        const std::vector<float>& r = bar == 3 ? rhythms[4 + rng.Below(4)] : rhythms[rng.Below(8)];
        float pos = bar == 0 && rng.Below(2) ? 1.0f : 0.0f;
        for (float len : r) {
            if (pos + len > 8.0f)
                len = 8.0f - pos;
            if (len <= 0)
                break;
            tone = std::clamp(tone + rng.Below(5) - 2, 0, 7);
            int step = (len <= 1.0f && rng.Below(3) == 0) ? (rng.Below(2) ? 1 : -1) : 0;
            motif[bar].push_back({pos, len, tone, step});
            pos += len;
        }
    }
    return motif;
}

// A repeat of a phrase: a note or two moved, now and then a rhythm joined.
Motif Vary(const Motif& motif, uint64_t seed)
{
    Rng rng(seed);
    Motif out = motif;
    for (int k = 0; k < 2; ++k) {
        std::vector<MotifNote>& bar = out[rng.Below(3)];
        if (bar.empty())
            continue;
        MotifNote& n = bar[rng.Below(int(bar.size()))];
        n.tone = std::clamp(n.tone + (rng.Below(2) ? 1 : -1) * (1 + rng.Below(2)), 0, 7);
    }
    if (rng.Below(3) == 0 && out[1].size() >= 2) {
        out[1][0].length += out[1][1].length;
        out[1].erase(out[1].begin() + 1);
    }
    return out;
}

} // namespace

Sound MakePiece(const PieceSpec& spec)
{
    const float eighth = 60.0f / spec.bpm / 2.0f;
    const float barLength = eighth * 8;
    const int bars = int(spec.form.size()) * 4;
    const size_t frames = size_t(std::lround(bars * barLength * kRate));
    Loop bassStem(frames), keys(frames), lift(frames), lead(frames), drums(frames);
    Loop reverbSend(frames), echoSend(frames);
    Rng human(spec.seed);
    auto jitter = [&](float seconds) { return human.Signed() * seconds; };
    auto vary = [&](float v) { return v * (1.0f + 0.08f * human.Signed()); };

    std::vector<Chord> cycle;
    for (const std::string& name : spec.chords) {
        // "F" "G7" "Em" "Am" "Dm" "C" "C7": diatonic voicings round middle C.
        static const std::vector<std::pair<std::string, Chord>> table = {
            {"C", {36, {52, 55, 59, 60}}},  {"C7", {36, {52, 55, 58, 60}}}, {"Dm", {38, {53, 57, 60, 62}}},
            {"Em", {40, {52, 55, 59, 62}}}, {"F", {41, {53, 57, 60, 64}}},  {"G", {43, {55, 59, 62, 67}}},
            {"G7", {43, {53, 55, 59, 62}}}, {"Am", {45, {55, 57, 60, 64}}}, {"Fmaj7", {41, {52, 57, 60, 64}}},
        };
        for (const auto& [n, c] : table)
            if (n == name)
                cycle.push_back(c);
    }

    std::vector<Motif> motifs(26);
    std::vector<int> repeats(26, 0);
    for (int letter = 0; letter < 26; ++letter)
        motifs[letter] = MakeMotif(spec.seed * 131 + uint64_t(letter) * 7919 + 1);

    for (size_t phrase = 0; phrase < spec.form.size(); ++phrase) {
        const char code = spec.form[phrase];
        const bool intro = code == '-';
        const bool soft = code >= 'a' && code <= 'z';
        const int letter = intro ? -1 : (soft ? code - 'a' : code - 'A');
        Motif tune;
        if (letter >= 0) {
            tune = repeats[letter] == 0 ? motifs[letter]
                                        : Vary(motifs[letter], spec.seed * 977 + uint64_t(letter) * 31 +
                                                                   uint64_t(repeats[letter]));
            ++repeats[letter];
        }
        for (int b = 0; b < 4; ++b) {
            const int bar = int(phrase) * 4 + b;
            const Chord& chord = cycle[size_t(bar) % cycle.size()];
            const Chord& next = cycle[size_t(bar + 1) % cycle.size()];
            const float t0 = bar * barLength;
            struct Step {
                float at, length, offset, velocity;
            };

            if (!intro || b >= 2) {
                float approach = next.root != chord.root ? next.root - 1 - chord.root : 7;
                const Step busy[] = {{0, 2.6f, 0, 1.0f}, {3, 0.8f, 0, 0.7f}, {4, 1.6f, 7, 0.85f},
                                     {6, 0.8f, 12, 0.7f}, {7, 0.8f, approach, 0.75f}};
                const Step calm[] = {{0, 3.6f, 0, 0.9f}, {4, 3.6f, 7, 0.75f}};
                const bool walk = spec.drums && !soft;
                for (const Step& s : walk ? std::vector<Step>(busy, busy + 5) : std::vector<Step>(calm, calm + 2)) {
                    float len = s.length * eighth;
                    BassVoice v{MidiToHz(chord.root + s.offset), len, vary(s.velocity)};
                    bassStem.Add(t0 + s.at * eighth, len + 0.3f, 0.0f, 1.0f, v);
                }
            }

            // Piano: full comping, or broken chords in the soft phrases.
            if (soft || intro) {
                for (int e = 0; e < 8; ++e) {
                    float note = chord.notes[size_t(e < 4 ? e : 7 - e) % chord.notes.size()];
                    float at = t0 + e * eighth + jitter(0.004f);
                    PianoVoice v{MidiToHz(note), eighth * 1.6f, vary(e % 2 == 0 ? 0.7f : 0.5f)};
                    keys.Add(at, eighth * 1.6f + 0.8f, -0.3f + 0.1f * (e % 4), 0.22f, v);
                    reverbSend.Add(at, eighth * 1.6f + 0.8f, 0.0f, 0.06f, v);
                }
            } else {
                const Step comp[] = {{0, 2.8f, 0, 0.9f}, {3, 1.8f, 0, 0.6f}, {6, 1.8f, 0, 0.7f}};
                for (const Step& s : comp) {
                    float len = s.length * eighth;
                    for (size_t k = 0; k < chord.notes.size(); ++k) {
                        float pan = -0.45f + 0.3f * float(k);
                        float at = t0 + s.at * eighth + 0.006f * k + jitter(0.004f);
                        PianoVoice v{MidiToHz(chord.notes[k]), len, vary(s.velocity)};
                        keys.Add(at, len + 0.8f, pan, 0.25f, v);
                        reverbSend.Add(at, len + 0.8f, pan, 0.05f, v);
                    }
                }
            }

            // A pad under everything but the intro's first half.
            if (!intro || b >= 2) {
                for (size_t k = 0; k < chord.notes.size(); ++k)
                    for (float detune : {-0.07f, 0.07f}) {
                        PadVoice v{MidiToHz(chord.notes[k] + 12 + detune), barLength};
                        float pan = detune < 0 ? -0.6f : 0.6f;
                        lift.Add(t0, barLength + 1.5f, pan, soft ? 0.05f : 0.03f, v);
                        reverbSend.Add(t0, barLength + 1.5f, pan, 0.012f, v);
                    }
            }

            // The tune: the flute, or bells in the soft phrases.
            if (letter >= 0) {
                for (const MotifNote& n : tune[size_t(b)]) {
                    int octave = n.tone / 4;
                    float base = chord.notes[size_t(n.tone % 4)] + 12.0f * (octave + 1) + spec.leadShift;
                    float pitch = n.step ? ScaleStep(base, n.step) : base;
                    float len = n.length * eighth * 0.92f;
                    float at = t0 + n.at * eighth;
                    if (soft) {
                        BellVoice v{MidiToHz(pitch + 12), vary(0.8f)};
                        lift.Add(at, 1.4f, 0.2f, 0.12f, v);
                        reverbSend.Add(at, 1.4f, 0.2f, 0.05f, v);
                        echoSend.Add(at, 1.4f, 0.0f, 0.05f, v);
                    } else {
                        LeadVoice v{MidiToHz(pitch), len, vary(0.8f)};
                        lead.Add(at, len + 0.3f, 0.05f, 1.0f, v);
                        reverbSend.Add(at, len + 0.3f, 0.05f, 0.12f, v);
                        echoSend.Add(at, len + 0.3f, 0.0f, 0.1f, v);
                    }
                }
            }

            // Drums in the loud phrases, with a fill closing each phrase.
            if (spec.drums && !soft && !intro) {
                bool fill = b == 3;
                for (int step = 0; step < 16; ++step) {
                    float at = t0 + step * eighth * 0.5f;
                    bool kick = step == 0 || step == 8 || (!fill && step == 10 && b % 2 == 1);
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
        }
    }

    const size_t echoDelay = size_t(std::lround(eighth * 1.5f * kRate));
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
    Reverb hall(2.4f, 0.45f);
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
    Normalise(s, 0.75f);
    return s;
}

std::vector<PieceSpec> GamePieces()
{
    return {
        // The title: unhurried, the tune mostly on bells.
        {"main", 76.0f, 1101, {"F", "G7", "Em", "Am", "Dm", "G7", "C", "C7"}, "-AaBAbBaAa", false, 0.0f},
        // Play: the band, with quiet phrases between the loud ones.
        {"play", 100.0f, 2202, {"Am", "F", "C", "G", "Dm", "Am", "F", "G7"}, "-AABaABbCAbBCA", true, 0.0f},
        // The end screen: slow and warm.
        {"end", 66.0f, 3303, {"C", "Am", "Fmaj7", "G", "Em", "Am", "Dm", "G7"}, "-aAbBaAb-", false, -12.0f},
    };
}

} // namespace assetgen
