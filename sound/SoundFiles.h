#pragma once
#include <cstdint>
#include <string>

namespace Kivo {

// Helpers shared by the sound loaders and the FMOD player's sample cache.

// "dir/" + "cached_" + base + ".wav" for a name without extension; the
// directory ends at whichever of '/' and '\' comes last.
std::string CachedWavName(const std::string& name);

// Where converted sounds are kept. Beside their sources by default (a sound
// manager on its own, the tests); the application moves them below the user's
// cache folder, or turns the cache off when that folder cannot be made, so
// that sounds are decoded at every start instead.
enum SoundCacheMode { SOUNDCACHE_BESIDE_SOURCE, SOUNDCACHE_USER_FOLDER, SOUNDCACHE_OFF };
void SetSoundCacheMode(SoundCacheMode mode);
SoundCacheMode GetSoundCacheMode();

// The file that caches the conversion of `name`: CachedWavName(name) beside
// the source, or the same relative path below the user's cache folder (whose
// folders are made here). Empty when there is no cache to read or write.
std::string CachedWavPath(const std::string& name);

// The file's last-write time as a Windows file time split into halves; both 0
// when the file cannot be read.
void SourceWriteTime(const std::string& fileName, uint32_t& low, uint32_t& high);

// After a music player tried to load a song: a failure, or an Ogg file cut
// short, is said on standard error (once per file).
void ReportSongLoad(const std::string& fileName, bool loaded);

// One 8-bit mu-law byte as a 16-bit linear sample.
int16_t MuLawSample(uint8_t code);

// Message boxes of the sound code: through the application when there is one.
int ShowSoundMessageBox(const std::string& text, const std::string& caption, unsigned flags);

} // namespace Kivo
