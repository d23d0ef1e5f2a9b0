#pragma once
#include <cstdint>

namespace Kivo {

// The sound card: one output stream at 44100 Hz, stereo, signed 16-bit. The
// callback runs on the device's own thread and fills interleaved frames.
class AudioDevice {
public:
    using Callback = void (*)(void* user, int16_t* out, int frames);

    static constexpr int RATE = 44100;
    static constexpr int CHANNELS = 2;

    AudioDevice() = default;
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Opens the default output and starts calling `callback`. False when no
    // device can be opened (the caller then runs without sound).
    bool Open(Callback callback, void* user);
    // Stops the callback; when this returns, it is not running and never will again.
    void Close();
    bool IsOpen() const { return mDevice != 0; }

private:
    static void DeviceCallback(void* self, uint8_t* stream, int length);

    uint32_t mDevice = 0;
    Callback mCallback = nullptr;
    void* mUser = nullptr;
};

} // namespace Kivo
