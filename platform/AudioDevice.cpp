#include "platform/AudioDevice.h"

#include <SDL.h>

namespace Kivo {

AudioDevice::~AudioDevice()
{
    Close();
}

bool AudioDevice::Open(Callback callback, void* user)
{
    Close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    mCallback = callback;
    mUser = user;
    SDL_AudioSpec want{};
    want.freq = RATE;
    want.format = AUDIO_S16SYS;
    want.channels = CHANNELS;
    want.samples = 1024;
    want.callback = &AudioDevice::DeviceCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the card really wants, so the
    // mixer always sees the one format.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    mDevice = id;
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void AudioDevice::Close()
{
    if (mDevice == 0)
        return;
    // SDL_CloseAudioDevice waits for a running callback to return.
    SDL_CloseAudioDevice(mDevice);
    mDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::DeviceCallback(void* self, uint8_t* stream, int length)
{
    AudioDevice* device = static_cast<AudioDevice*>(self);
    device->mCallback(device->mUser, reinterpret_cast<int16_t*>(stream),
                      length / static_cast<int>(CHANNELS * sizeof(int16_t)));
}

} // namespace Kivo
