#pragma once
#include "platform/Mixer.h"

#include <memory>
#include <string>

namespace Kivo {

// Renders a tracker module (MOD, S3M, XM, IT and the other formats libopenmpt
// reads) to 44100 Hz stereo for a mixer stream.
class ModuleDecoder : public MixerStreamSource {
public:
    static constexpr int RATE = 44100;

    ModuleDecoder() = default;
    ~ModuleDecoder() override;

    // Null when the file is missing or not a module.
    static std::unique_ptr<ModuleDecoder> Open(const std::string& fileName);

    int Read(int16_t* out, int frames) override;
    void SetLooping(bool looping) override;
    // Jumps to a row of an order list entry; false when there is none.
    bool SetOrder(int order, int row = 0);
    // Linear loudness factor; 1 leaves the module as it is.
    void SetGain(double gain);

private:
    void* mModule = nullptr; // openmpt_module
};

} // namespace Kivo
