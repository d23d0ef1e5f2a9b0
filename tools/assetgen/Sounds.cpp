#include "Sounds.h"

#include <algorithm>
#include <cmath>

namespace assetgen {

namespace {

float Env(float t, float attack, float decay)
{
    if (t < 0)
        return 0;
    if (t < attack)
        return t / attack;
    return std::exp(-(t - attack) / decay);
}

// A struck bar: a few inharmonic modes, the higher ones dying first.
float Bell(float t, float hz, float decay)
{
    static const float ratios[] = {1.0f, 2.756f, 5.404f, 8.933f};
    static const float levels[] = {1.0f, 0.42f, 0.18f, 0.07f};
    float v = 0;
    for (int i = 0; i < 4; ++i)
        v += levels[i] * std::sin(kTau * hz * ratios[i] * t) * Env(t, 0.002f, decay / (1.0f + i * 1.6f));
    return v;
}

} // namespace

Sound MakeChangeSound()
{
    // A short wooden tick: a pitched knock that drops a little as it dies,
    // with a breath of noise on the attack.
    Sound s;
    const float length = 0.11f;
    s.samples.resize(size_t(length * kRate));
    Noise noise(11);
    Biquad click = Biquad::BandPass(3800, 1.2f);
    float phase = 0, phase2 = 0;
    for (size_t i = 0; i < s.samples.size(); ++i) {
        float t = float(i) / kRate;
        float hz = 820.0f + 420.0f * std::exp(-t / 0.012f);
        phase += kTau * hz / kRate;
        phase2 += kTau * hz * 3.93f / kRate;
        float body = std::sin(phase) * Env(t, 0.0015f, 0.028f);
        float overtone = 0.35f * std::sin(phase2) * Env(t, 0.0008f, 0.009f);
        float tick = 0.5f * click.Process(noise.Next()) * Env(t, 0.0003f, 0.004f);
        s.samples[i] = body + overtone + tick;
    }
    FadeEnds(s, 0.0005f, 0.02f);
    Normalise(s, 0.55f);
    return s;
}

Sound MakeButtonSound()
{
    // Buttons and menu moves: a soft, low, rounded tap, quieter and duller
    // than the arrow's tick so a menu never sounds like play.
    Sound s;
    const float length = 0.09f;
    s.samples.resize(size_t(length * kRate));
    Biquad soften = Biquad::LowPass(1800, 0.7f);
    float phase = 0;
    for (size_t i = 0; i < s.samples.size(); ++i) {
        float t = float(i) / kRate;
        float hz = 520.0f + 140.0f * std::exp(-t / 0.01f);
        phase += kTau * hz / kRate;
        float body = (std::sin(phase) + 0.2f * std::sin(2 * phase)) * Env(t, 0.003f, 0.022f);
        s.samples[i] = soften.Process(body);
    }
    FadeEnds(s, 0.001f, 0.02f);
    Normalise(s, 0.3f);
    return s;
}

Sound MakeMenuCommandSound()
{
    // The developer keys' confirmation: two quick soft bell notes, a fifth
    // apart, short enough not to get in the way.
    Sound s;
    const float length = 0.22f;
    s.samples.resize(size_t(length * kRate));
    for (size_t i = 0; i < s.samples.size(); ++i) {
        float t = float(i) / kRate;
        float v = Bell(t, MidiToHz(84), 0.06f);
        if (t >= 0.055f)
            v += 0.8f * Bell(t - 0.055f, MidiToHz(91), 0.07f);
        s.samples[i] = v;
    }
    FadeEnds(s, 0.0005f, 0.03f);
    Normalise(s, 0.5f);
    return s;
}

Sound MakeLevelSound()
{
    // A rising chime on C major, C-E-G-C, over a soft held chord, in a small room.
    Sound s;
    s.channels = 2;
    const float length = 2.4f;
    size_t frames = size_t(length * kRate);
    s.samples.assign(frames * 2, 0.0f);
    const float notes[] = {72, 76, 79, 84};
    const float pans[] = {-0.35f, -0.1f, 0.15f, 0.35f};
    Reverb room(1.4f, 0.35f);
    for (size_t i = 0; i < frames; ++i) {
        float t = float(i) / kRate;
        float l = 0, r = 0;
        for (int n = 0; n < 4; ++n) {
            float start = n * 0.085f;
            if (t < start)
                continue;
            float v = Bell(t - start, MidiToHz(notes[n] + 12), 0.9f) * (n == 3 ? 1.0f : 0.8f);
            l += v * (1 - pans[n]) * 0.5f;
            r += v * (1 + pans[n]) * 0.5f;
        }
        // The chord underneath swells in after the last note.
        float pad = 0;
        for (float note : {60.0f, 64.0f, 67.0f, 72.0f}) {
            float hz = MidiToHz(note);
            pad += std::sin(kTau * hz * t) + 0.2f * std::sin(kTau * hz * 2 * t);
        }
        float swell = std::min(1.0f, std::max(0.0f, (t - 0.2f) / 0.15f)) * std::exp(-std::max(0.0f, t - 0.35f) / 0.7f);
        l += 0.09f * pad * swell;
        r += 0.09f * pad * swell;
        float wl, wr;
        room.Process(l, r, wl, wr);
        s.samples[i * 2] = l + 0.35f * wl;
        s.samples[i * 2 + 1] = r + 0.35f * wr;
    }
    FadeEnds(s, 0.001f, 0.4f);
    Normalise(s, 0.7f);
    return s;
}

Sound MakeOutSound()
{
    // A bright upward "bloop" as the ball drops away, with a little air.
    Sound s;
    const float length = 0.24f;
    s.samples.resize(size_t(length * kRate));
    Noise noise(23);
    float phase = 0;
    Biquad air = Biquad::BandPass(1200, 1.5f);
    for (size_t i = 0; i < s.samples.size(); ++i) {
        float t = float(i) / kRate;
        // Retune the air filter as the sweep goes up.
        if (i % 64 == 0)
            air.Retune(Biquad::BandPass(1200.0f + 5000.0f * std::min(1.0f, t / 0.16f), 1.5f));
        float hz = 380.0f + 820.0f * (1.0f - std::exp(-t / 0.035f));
        phase += kTau * hz / kRate;
        float pop = (std::sin(phase) + 0.25f * std::sin(2 * phase)) * Env(t, 0.004f, 0.05f);
        float whoosh = 0.25f * air.Process(noise.Next()) * std::sin(3.14159f * std::min(1.0f, t / 0.2f));
        s.samples[i] = pop + whoosh;
    }
    FadeEnds(s, 0.001f, 0.05f);
    Normalise(s, 0.5f);
    return s;
}

} // namespace assetgen
