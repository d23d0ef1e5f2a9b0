// The cost of the mixer's limiter: one 1024-frame pass of five voices whose
// sum stays quiet (the limiter only looks) beside the same five voices loud
// enough that it rides the gain on every frame.
#include "platform/Mixer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Kivo;

namespace {

void MixFiveVoices(benchmark::State& state, double amplitude)
{
    Mixer mixer;
    if (!mixer.OpenOffline()) {
        state.SkipWithError("no offline mixer");
        return;
    }
    MixerFormat format;
    format.channels = 1;
    format.samplesPerSecond = 44100;
    format.bitsPerSample = 16;
    for (int v = 0; v < 5; ++v) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 44100; ++i) {
            auto s = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * (110 + 73 * v) * i / 44100.0)));
            bytes.push_back(static_cast<uint8_t>(s & 0xFF));
            bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
        }
        int voice = mixer.CreateVoice(mixer.CreateBuffer(format, std::move(bytes)));
        mixer.PlayVoice(voice, true); // looping: the pass never runs dry
    }
    std::vector<int16_t> out(1024 * 2);
    for (auto _ : state) {
        mixer.Render(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    mixer.Close();
}

void BM_FiveVoicesQuiet(benchmark::State& state)
{
    MixFiveVoices(state, 4000); // the sum stays below -1 dB
}
void BM_FiveVoicesLimited(benchmark::State& state)
{
    MixFiveVoices(state, 30000); // the sum is held at -1 dB
}

BENCHMARK(BM_FiveVoicesQuiet);
BENCHMARK(BM_FiveVoicesLimited);

} // namespace

BENCHMARK_MAIN();
