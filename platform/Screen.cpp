#include "platform/Screen.h"

#include <SDL.h>

#include <cstdio>
#include <string>

namespace Kivo {

bool QueryScreenSaver(int& timeoutSeconds)
{
    timeoutSeconds = 0;
    return false;
}

bool ScreenSaverRunning()
{
    return false;
}

bool QueryLastInputTick(uint32_t& tick)
{
    return false;
}

bool GetDesktopCursorPosition(int& x, int& y)
{
    x = y = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    SDL_GetGlobalMouseState(&x, &y);
    return true;
}

void AllowDesktopScreenSaver(bool allow)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    if (allow)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

namespace {

bool ReadNumber(const std::string& path, uint64_t& value)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    unsigned long long v = 0;
    bool ok = std::fscanf(f, "%llu", &v) == 1;
    std::fclose(f);
    value = v;
    return ok;
}

} // namespace

bool QueryVideoMemory(uint64_t& totalBytes, uint64_t& usedBytes)
{
    // Drivers that report their memory (amdgpu, for one) do so in sysfs.
    for (int card = 0; card < 8; ++card) {
        std::string dir = "/sys/class/drm/card" + std::to_string(card) + "/device/";
        uint64_t total = 0, used = 0;
        if (ReadNumber(dir + "mem_info_vram_total", total) && total > 0 &&
            ReadNumber(dir + "mem_info_vram_used", used)) {
            totalBytes = total;
            usedBytes = used <= total ? used : total;
            return true;
        }
    }
    totalBytes = usedBytes = 0;
    return false;
}

} // namespace Kivo
