/*
 * Helpers for the sound code: they name and place the WAV file that caches a converted sound,
 * split a source's write time into two 32-bit halves, turn mu-law bytes into 16-bit samples, route
 * message boxes and report failed or cut-short song loads. CachedWavPath reads one process-wide
 * mode on each call, so a mode change affects every path built after it.
 */
#include "sound/SoundFiles.h"

#include "app/KivoAppBase.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/UserPaths.h"

#include "resources/LoadReport.h"
#include "sound/OggDecoder.h"

#include <atomic>
#include <cctype>

namespace Kivo {

std::string CachedWavName(const std::string& name)
{
    size_t slash = name.rfind('/');
    size_t backslash = name.rfind('\\');
    // The later of the two separators ends the directory, so mixed names work: "sfx\a/boom"
    // becomes "sfx\a/cached_boom.wav", and "boom" alone becomes "cached_boom.wav".
    size_t separator = std::string::npos;
    if (slash != std::string::npos && backslash != std::string::npos)
        separator = slash > backslash ? slash : backslash;
    else if (slash != std::string::npos)
        separator = slash;
    else
        separator = backslash;
    if (separator == std::string::npos)
        return "cached_" + name + ".wav";
    return name.substr(0, separator + 1) + "cached_" + name.substr(separator + 1) + ".wav";
}

namespace {
// Atomic, so setting and reading the mode need no lock.
std::atomic<SoundCacheMode> gCacheMode{SOUNDCACHE_BESIDE_SOURCE};
} // namespace

void SetSoundCacheMode(SoundCacheMode mode)
{
    gCacheMode = mode;
}

SoundCacheMode GetSoundCacheMode()
{
    return gCacheMode;
}

std::string CachedWavPath(const std::string& name)
{
    switch (gCacheMode.load()) {
    case SOUNDCACHE_BESIDE_SOURCE:
        return CachedWavName(name);
    case SOUNDCACHE_USER_FOLDER:
        // Below the cache folder, the source's own relative path; "." and ".."
        // are dropped there, so a name cannot lead out of it.
        return UserCachePath(CachedWavName(name));
    case SOUNDCACHE_OFF:
        break;
    }
    // SOUNDCACHE_OFF, and any value outside the enum, yield the empty path that means no cache.
    return "";
}

void SourceWriteTime(const std::string& fileName, uint32_t& low, uint32_t& high)
{
    uint64_t time = 0;
    // A failed lookup leaves time 0, so both halves come out 0.
    if (!FileWriteTime(fileName, time))
        time = 0;
    low = static_cast<uint32_t>(time);
    high = static_cast<uint32_t>(time >> 32);
}

int16_t MuLawSample(uint8_t code)
{
    // The top bit gives the sign; OR-ing it in folds both halves of the code range onto 0x80-0xFF,
    // and each lower 16-code segment doubles the step, from 2 up to 256. Traced: 0x80 gives 0x9EE0
    // - 0x8000 = 7904, times 4 is 31616; 0xFF and 0x7F both give 0.
    int sign = code >= 0x80 ? 1 : -1;
    int f = code | 0x80;
    int magnitude;
    if (f >= 0xF0)
        magnitude = (0xFF - f) * 2;
    else if (f >= 0xE0)
        magnitude = (0xF7 - f) * 4;
    else if (f >= 0xD0)
        magnitude = (0xEB - f) * 8;
    else if (f >= 0xC0)
        magnitude = (0xDD - f) * 16;
    else if (f >= 0xB0)
        magnitude = (0xCE - f) * 32;
    else if (f >= 0xA0)
        magnitude = 0x2FA0 - f * 64;
    else if (f >= 0x90)
        magnitude = 0x5760 - f * 128;
    else
        magnitude = 0x9EE0 - f * 256;
    return static_cast<int16_t>(sign * magnitude * 4);
}

int ShowSoundMessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    if (gKivoApp)
        return gKivoApp->ShowMessageBox(text, caption, flags);
    return ShowPlatformMessageBox(text, caption, flags);
}

void ReportSongLoad(const std::string& fileName, bool loaded)
{
    if (!loaded) {
        ReportLoadFailure("music", fileName, LoadFailureReason(fileName, "music file"));
        return;
    }
    // Lower-cased so that .OGG and .Ogg are checked too; the size test keeps a bare ".ogg" name
    // out.
    std::string lower = fileName;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".ogg") == 0 && OggFileCutShort(fileName))
        ReportLoadFailure("music", fileName, "cut short (the stream ends before its last page); only the part there plays");
}

} // namespace Kivo
