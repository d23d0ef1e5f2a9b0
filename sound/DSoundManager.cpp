/*
 * Loads sounds from files into mixer sample buffers indexed by sound id and hands out instances
 * that play them. LoadSoundFile tries a cached WAV, then .wav, .mp3 (only with FMOD), .ogg, .au
 * and finally the name as given, in that order. Each reader decodes the whole file into PCM bytes,
 * and CreateSoundBuffer gives those bytes to the mixer. A decoded non-WAV source is then written
 * back as a cached WAV that records the source's write time. Instances live in a fixed slot table,
 * and FindFreeSlot sweeps it for discarded ones; without a device, loading only checks that a file
 * exists and every instance is silent.
 */
#include "sound/DSoundManager.h"

#include "sound/ByteWriter.h"

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Mixer.h"
#include "sound/DSoundInstance.h"
#include "sound/FModInstance.h"
#include "sound/SoundFiles.h"
#include "sound/VorbisFileCallbacks.h"
#include "sound/OggDecoder.h"
#include "resources/LoadReport.h"

#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Kivo {

namespace {
std::string ToLowerAscii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool ReadBytes(FILE* f, void* out, size_t count)
{
    return std::fread(out, 1, count, f) == count;
}

bool ReadLE16(FILE* f, uint16_t& value)
{
    uint8_t b[2];
    if (!ReadBytes(f, b, 2))
        return false;
    value = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool ReadLE32(FILE* f, uint32_t& value)
{
    uint8_t b[4];
    if (!ReadBytes(f, b, 4))
        return false;
    // The top byte is widened first, because b[3] << 24 done as int would overflow for bytes of
    // 0x80 and up.
    value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

bool ReadBE32(FILE* f, uint32_t& value)
{
    uint8_t b[4];
    if (!ReadBytes(f, b, 4))
        return false;
    // The top byte b[0] is widened before shifting, for the same reason as in ReadLE32.
    value = (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    return true;
}

// Bytes from `position` to the end of the file (0 when unknown), so that a
// size read from a header is never trusted for an allocation.
uint64_t BytesAfter(FILE* f, uint64_t position)
{
    // Restores the read position before returning, so the caller keeps reading where it was.
    long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return 0;
    long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    // Example: a 1000-byte file and position 44 give 956; a position at or past the end gives 0,
    // which makes any nonzero size fail.
    return end > 0 && static_cast<uint64_t>(end) > position ? static_cast<uint64_t>(end) - position : 0;
}

bool ValidId(int soundId)
{
    return soundId >= 0 && soundId < DSoundManager::MAX_SOUNDS;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction.

DSoundManager::DSoundManager(void* window, bool fmod) : useFmod(fmod)
{
    // Every id starts empty with full base volume and centre pan, so the base setters may be
    // called before or after loading.
    for (int i = 0; i < MAX_SOUNDS; ++i) {
        soundBuffers[i] = NO_BUFFER;
        soundDataBytes[i] = 0;
        baseVolumes[i] = 1.0;
        basePans[i] = 0;
    }
    for (SoundInstance*& instance : instances)
        instance = nullptr;
    if (!window)
        return;
    Mixer& mixer = Mixer::Shared();
    if (!mixer.Open())
        return; // no device: silent instances from here on
    directSound = &mixer;
    // FMOD is set up only after the device opened, and the destructor undoes it under the same
    // condition.
    if (useFmod) {
        FMOD_INSTANCE* fmod = FMOD_INSTANCE::AddRef();
        fmod->FSOUND_SetHWND(window);
        fmod->FSOUND_SetBufferSize(200);
        fmod->FSOUND_Init(44100, 64, 2);
    }
    // The device always runs at 44100 Hz, stereo, 16-bit: there is no
    // cooperation level or primary format to choose.
}

DSoundManager::~DSoundManager()
{
    // Instances go first because their voices play over the sounds' buffers. FMOD is closed before
    // the device and released after it.
    ReleaseAllInstances();
    UnloadAllSounds();
    if (directSound) {
        if (useFmod)
            gFModInstance->FSOUND_Close();
        directSound->Close();
        directSound = nullptr;
        if (useFmod)
            FMOD_INSTANCE::Release();
    }
}

// ---------------------------------------------------------------------------
// Instances.

int DSoundManager::FindFreeSlot()
{
    uint32_t now = TickCount();
    // Unsigned subtraction keeps the interval right when the tick count wraps. A full sweep runs
    // at most once per SWEEP_INTERVAL: with lastSweepTick 3500 and now 5000, the 1500 ms gap
    // triggers one.
    if (now - lastSweepTick > SWEEP_INTERVAL) {
        for (SoundInstance*& instance : instances) {
            if (instance && instance->IsDiscarded()) {
                delete instance;
                instance = nullptr;
            }
        }
        lastSweepTick = now;
    }
    // Takes the first empty slot or the first discarded instance, which it deletes. Returns -1
    // only when every slot holds a live, undiscarded instance.
    for (int i = 0; i < MAX_INSTANCES; ++i) {
        if (!instances[i])
            return i;
        if (instances[i]->IsDiscarded()) {
            delete instances[i];
            instances[i] = nullptr;
            return i;
        }
    }
    return -1;
}

SoundInstance* DSoundManager::CreateInstance(int soundId)
{
    if (!ValidId(soundId))
        return nullptr;
    // The slot is chosen before the id's buffer is checked, so an unloaded id may still free a
    // discarded slot and then return null.
    int slot = FindFreeSlot();
    if (slot < 0)
        return nullptr;
    DSoundInstance* instance;
    if (directSound) {
        if (soundBuffers[soundId] == NO_BUFFER)
            return nullptr;
        instance = new DSoundInstance(this, soundBuffers[soundId]);
    } else {
        // Without a device every valid id gets a silent instance, whether it was loaded or not.
        instance = new DSoundInstance(this, NO_BUFFER);
    }
    instances[slot] = instance;
    // The instance starts with the id's current base pan and volume.
    instance->SetBasePan(basePans[soundId]);
    instance->SetBaseVolume(baseVolumes[soundId]);
    return instance;
}

void DSoundManager::ReleaseAllInstances()
{
    for (SoundInstance*& instance : instances) {
        delete instance;
        instance = nullptr;
    }
}

void DSoundManager::StopAllInstances()
{
    for (SoundInstance* instance : instances) {
        if (!instance)
            continue;
        // Every stored instance comes from CreateInstance, which only makes DSoundInstance
        // objects.
        DSoundInstance* d = static_cast<DSoundInstance*>(instance);
        bool autoDiscard = d->discardWhenDone;
        d->Stop();
        // Stop clears auto-discard; restoring it lets the next IsDiscarded see a played, silent,
        // auto-discard instance and free its slot.
        d->discardWhenDone = autoDiscard;
    }
}

void DSoundManager::SetOverallVolume(double volume)
{
    overallVolume = volume;
    // Every live instance recomputes its voice's attenuation from the new overall volume straight
    // away.
    for (SoundInstance* instance : instances)
        if (instance)
            static_cast<DSoundInstance*>(instance)->RefreshVolume();
}

bool DSoundManager::SetSoundBaseVolume(int soundId, double volume)
{
    if (!ValidId(soundId))
        return false;
    // Only instances created after this see the new value; existing ones keep the base volume they
    // were given.
    baseVolumes[soundId] = volume;
    return true;
}

bool DSoundManager::SetSoundBasePan(int soundId, int pan)
{
    if (!ValidId(soundId))
        return false;
    basePans[soundId] = pan;
    return true;
}

void DSoundManager::UnloadSound(int soundId)
{
    if (!ValidId(soundId))
        return;
    // Only the buffer is released and marked empty; soundDataBytes keeps its old value.
    if (directSound && soundBuffers[soundId] != NO_BUFFER)
        directSound->ReleaseBuffer(soundBuffers[soundId]);
    soundBuffers[soundId] = NO_BUFFER;
}

void DSoundManager::UnloadAllSounds()
{
    for (int i = 0; i < MAX_SOUNDS; ++i)
        UnloadSound(i);
}

double DSoundManager::GetWaveOutVolume()
{
    // Maps the mixer's 0-65535 master level to 0 to 1.
    return Mixer::Shared().GetMasterVolume() / 65535.0;
}

void DSoundManager::SetWaveOutVolume(double volume)
{
    // Out-of-range volumes are clamped; 0.5 becomes 32767.5, which the cast cuts to 32767.
    double value = std::clamp(volume * 65535.0, 0.0, 65535.0);
    Mixer::Shared().SetMasterVolume(static_cast<uint32_t>(value));
}

void DSoundManager::SetOwnerWindow(void* window, bool flag)
{
    // The device belongs to no window, so a new window changes nothing.
}

// ---------------------------------------------------------------------------
// Loading.

bool DSoundManager::CreateSoundBuffer(int soundId, const MixerFormat& format, std::vector<uint8_t> bytes)
{
    // Replacing an id frees its old buffer first, so a failed load leaves the id empty.
    // Dereferences directSound, so it needs a device.
    UnloadSound(soundId);
    int buffer = directSound->CreateBuffer(format, std::move(bytes));
    if (buffer < 0)
        return false;
    soundBuffers[soundId] = buffer;
    return true;
}

bool DSoundManager::LoadSoundFile(int soundId, const std::string& name)
{
    if (!ValidId(soundId))
        return false;
    UnloadSound(soundId);
    // Listed in the order LoadSoundFromSources tries them; here they only serve to report what was
    // there.
    std::vector<std::string> candidates = {name + ".wav"};
    if (useFmod)
        candidates.push_back(name + ".mp3");
    candidates.push_back(name + ".ogg");
    candidates.push_back(name + ".au");
    candidates.push_back(name);
    const char* const noneThere = useFmod ? "no such file (tried .wav, .mp3, .ogg and .au)"
                                          : "no such file (tried .wav, .ogg and .au)";
    if (!directSound) {
        // Without a sound device nothing is decoded (and that is no failure),
        // but a sound that is not there at all is still said.
        bool any = false;
        // Any answer from FileProblem other than "no such file" counts as the file being there,
        // even if it can't be read.
        for (const std::string& candidate : candidates)
            any = any || FileProblem(candidate) != "no such file";
        if (!any)
            ReportLoadFailure("sound", name, noneThere);
        return true;
    }
    // An empty cache name skips both reading and writing the cache.
    std::string cacheName = CachedWavPath(name);
    const bool loaded = LoadSoundFromSources(soundId, name, cacheName);
    if (loaded) {
        // A cut Ogg file decodes up to its cut without an error (and its
        // conversion is cached): only its pages tell, so look every time.
        const std::string ogg = name + ".ogg";
        // The Ogg check runs only when no .wav file exists to win over it. A name given as
        // "x.ogg", in any case, is checked itself.
        if (!FileExists(name + ".wav") && FileExists(ogg) && OggFileCutShort(ogg))
            ReportLoadFailure("sound", ogg, "cut short (the stream ends before its last page); only the part there plays");
        else if (name.size() > 4 && ToLowerAscii(name.substr(name.size() - 4)) == ".ogg" && OggFileCutShort(name))
            ReportLoadFailure("sound", name, "cut short (the stream ends before its last page); only the part there plays");
        return true;
    }
    // Say which file failed: the first of the candidates that is there.
    std::vector<std::string> alsoTried;
    if (!cacheName.empty())
        alsoTried.push_back(cacheName);
    // Example: if pop.wav is missing and pop.ogg is there but broken, pop.ogg is reported with its
    // reason, and the cache path is listed as also tried.
    for (const std::string& candidate : candidates) {
        if (FileProblem(candidate) != "no such file") {
            ReportLoadFailure("sound", candidate, LoadFailureReason(candidate, "sound file"), alsoTried);
            return false;
        }
    }
    ReportLoadFailure("sound", name, noneThere, alsoTried);
    return false;
}

bool DSoundManager::LoadSoundFromSources(int soundId, const std::string& name, const std::string& cacheName)
{
    // A stale, broken or missing cache just fails its LoadWavSound, and the sources are tried
    // next.
    if (!cacheName.empty() && LoadWavSound(soundId, cacheName))
        return true;
    // A .wav source loads directly and is never cached.
    if (LoadWavSound(soundId, name + ".wav"))
        return true;
    if (useFmod && LoadMp3Sound(soundId, name + ".mp3")) {
        WriteWavCache(soundId, cacheName, name + ".mp3");
        return true;
    }
    if (LoadOggSound(soundId, name + ".ogg")) {
        WriteWavCache(soundId, cacheName, name + ".ogg");
        return true;
    }
    if (LoadAuSound(soundId, name + ".au")) {
        WriteWavCache(soundId, cacheName, name + ".au");
        return true;
    }
    // Last resort: the name itself, when it already carries an extension.
    return LoadNamedSoundFile(soundId, name, cacheName);
}

bool DSoundManager::LoadNamedSoundFile(int soundId, const std::string& name, const std::string& cacheName)
{
    // A name given with its extension ("sounds/pop.ogg") is that very file;
    // its conversion is cached under the whole name, apart from the one a
    // name without extension would pick.
    const size_t dot = name.rfind('.');
    const size_t sep = name.find_last_of("/\\");
    // The dot must come after the last slash or backslash, so "dir.v2/pop" has no extension and is
    // refused.
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return false;
    std::string ext = name.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Matching ignores case, so "POP.OGG" counts as .ogg. A .wav is read as it is and not cached.
    if (ext == ".wav")
        return LoadWavSound(soundId, name);
    const bool loaded = (ext == ".mp3" && useFmod && LoadMp3Sound(soundId, name)) ||
                        (ext == ".ogg" && LoadOggSound(soundId, name)) ||
                        (ext == ".au" && LoadAuSound(soundId, name));
    if (loaded)
        WriteWavCache(soundId, cacheName, name);
    return loaded;
}

bool DSoundManager::LoadWavSound(int soundId, const std::string& fileName)
{
    FilePtr file(OpenFile(fileName, "rb"));
    FILE* f = file.get();
    if (!f)
        return false;
    char tag[4];
    uint32_t riffSize = 0;
    // The 12-byte RIFF/WAVE header must come first; after it, chunks are walked until "data".
    if (!ReadBytes(f, tag, 4) || std::memcmp(tag, "RIFF", 4) != 0 || !ReadLE32(f, riffSize) ||
        !ReadBytes(f, tag, 4) || std::memcmp(tag, "WAVE", 4) != 0)
        return false;

    MixerFormat format; // 1 channel, 22050 Hz, 16 bits until a "fmt " chunk says otherwise
    for (;;) {
        uint32_t size = 0;
        if (!ReadBytes(f, tag, 4) || !ReadLE32(f, size))
            return false; // the end of the file before "data"
        // position is where the chunk's body starts. Every chunk ends with a seek to position +
        // size, so a fmt chunk longer than the 16 bytes read here has its extra bytes skipped.
        long position = std::ftell(f);
        if (position < 0)
            return false;
        if (std::memcmp(tag, "fmt ", 4) == 0) {
            uint16_t formatTag, channels, blockAlign, bits;
            uint32_t rate, bytesPerSecond;
            if (!ReadLE16(f, formatTag) || !ReadLE16(f, channels) || !ReadLE32(f, rate) ||
                !ReadLE32(f, bytesPerSecond) || !ReadLE16(f, blockAlign) || !ReadLE16(f, bits))
                return false;
            // Refusing here fails the whole load, so LoadSoundFromSources goes on to the next
            // source.
            if (formatTag != 1)
                return false;
            format.channels = channels;
            // A rate above INT_MAX is capped rather than wrapping to a negative value.
            format.samplesPerSecond = static_cast<int>(std::min<uint32_t>(rate, 0x7FFFFFFF));
            format.bitsPerSample = bits;
        } else if (std::memcmp(tag, "dep ", 4) == 0) {
            uint16_t length = 0;
            if (!ReadLE16(f, length))
                return false;
            length = std::min<uint16_t>(length, 255);
            std::string source(length, '\0');
            uint32_t storedLow = 0, storedHigh = 0;
            if (!ReadBytes(f, source.data(), length) || !ReadLE32(f, storedLow) || !ReadLE32(f, storedHigh))
                return false;
            uint32_t low = 0, high = 0;
            // Reads the source's current write time; a mismatch refuses the cache, so the source
            // is decoded again.
            SourceWriteTime(source, low, high);
            if (low != storedLow || high != storedHigh)
                return false; // the source changed since the cache was written
        } else if (std::memcmp(tag, "data", 4) == 0) {
            // Recorded before the size check, so a refused data chunk still leaves its size here.
            soundDataBytes[soundId] = size;
            // Example: a chunk claiming 0xFFFFFFF0 bytes with 1000 bytes left in the file fails
            // here, before anything is allocated.
            if (size > BytesAfter(f, static_cast<uint64_t>(position)))
                return false; // fewer bytes than the chunk promises
            std::vector<uint8_t> bytes(size);
            if (!ReadBytes(f, bytes.data(), size))
                return false;
            return CreateSoundBuffer(soundId, format, std::move(bytes));
        }
        if (std::fseek(f, position + static_cast<long>(size), SEEK_SET) != 0)
            return false;
        // An odd-sized chunk is followed by a zero pad byte; caches written
        // before the pad was added go straight on with the next chunk's name,
        // which never starts with a zero byte.
        if (size & 1) {
            // A zero byte is the pad and is used up. Any other byte is put back as the start of
            // the next tag. At end of file, the next tag read fails and so does the load.
            int next = std::fgetc(f);
            if (next != 0 && next != EOF && std::ungetc(next, f) == EOF)
                return false;
        }
    }
}

bool DSoundManager::LoadAuSound(int soundId, const std::string& fileName)
{
    FilePtr file(OpenFile(fileName, "rb"));
    FILE* f = file.get();
    if (!f)
        return false;
    char magic[4];
    uint32_t offset, size, encoding, rate, channels;
    if (!ReadBytes(f, magic, 4) || std::memcmp(magic, ".snd", 4) != 0 || !ReadBE32(f, offset) ||
        !ReadBE32(f, size) || !ReadBE32(f, encoding) || !ReadBE32(f, rate) || !ReadBE32(f, channels))
        return false;
    // Moves to wherever the header says the samples start.
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0)
        return false;
    int bits;
    if (encoding == 1)
        bits = 16; // 8-bit mu-law, expanded
    else if (encoding == 2)
        bits = 8; // 8-bit linear
    else
        return false;
    // Mu-law bytes expand to two bytes each, so 1000 file bytes make 2000 buffer bytes; linear
    // bytes stay at 1000.
    uint64_t bufferBytes = static_cast<uint64_t>(bits) * size / 8;
    if (bufferBytes > 0xFFFFFFFFu)
        return false;
    soundDataBytes[soundId] = static_cast<uint32_t>(bufferBytes);
    if (size > BytesAfter(f, offset))
        return false; // fewer bytes than the header promises
    std::vector<uint8_t> raw(size);
    if (!ReadBytes(f, raw.data(), size))
        return false;
    std::vector<uint8_t> bytes;
    if (encoding == 2) {
        // The file's bytes are signed, a buffer's 8-bit samples unsigned.
        bytes = std::move(raw);
        // Flipping the top bit maps signed to unsigned: -128 (0x80) becomes 0x00, 0 becomes 0x80
        // and 127 becomes 0xFF.
        for (uint8_t& b : bytes)
            b ^= 0x80;
    } else {
        bytes.reserve(static_cast<size_t>(bufferBytes));
        for (uint8_t c : raw) {
            // Each expanded sample is stored little-endian, low byte first.
            int16_t s = MuLawSample(c);
            bytes.push_back(static_cast<uint8_t>(s & 0xFF));
            bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
        }
    }
    MixerFormat format;
    // Both header values are capped so they fit in an int.
    format.channels = static_cast<int>(std::min<uint32_t>(channels, 0xFFFF));
    format.samplesPerSecond = static_cast<int>(std::min<uint32_t>(rate, 0x7FFFFFFF));
    format.bitsPerSample = bits;
    return CreateSoundBuffer(soundId, format, std::move(bytes));
}

bool DSoundManager::LoadOggSound(int soundId, const std::string& fileName)
{
    FILE* f = OpenFile(fileName, "rb");
    if (!f)
        return false;
    OggVorbis_File vf;
    // On failure the decoder has not taken the file, so it is closed here.
    if (ov_open_callbacks(f, &vf, nullptr, 0, VorbisFileCallbacks()) != 0) {
        std::fclose(f);
        return false;
    }
    // From here the decoder owns the file and closes it in ov_clear.
    struct Clear {
        OggVorbis_File* vf;
        ~Clear() { ov_clear(vf); }
    } clear{&vf};

    // Passing -1 asks for the current link's info; every decoded piece must match this layout.
    vorbis_info* info = ov_info(&vf, -1);
    if (!info)
        return false;
    MixerFormat format;
    format.channels = info->channels;
    format.samplesPerSecond = static_cast<int>(std::min<long>(info->rate, 0x7FFFFFFF));
    format.bitsPerSample = 16;
    int blockAlign = format.channels * 2;
    // With -1, ov_pcm_total counts frames over the whole stream. At 16 bits a frame is channels x
    // 2 bytes, so 44100 stereo frames make 176400 bytes.
    ogg_int64_t total = ov_pcm_total(&vf, -1);
    if (total < 0 || blockAlign <= 0)
        return false;
    uint64_t byteCount = static_cast<uint64_t>(total) * static_cast<uint64_t>(blockAlign);
    if (byteCount > 0xFFFFFFFFu)
        return false;
    soundDataBytes[soundId] = static_cast<uint32_t>(byteCount);

    // Grown as the data really decodes, so a lying length costs no memory.
    std::vector<uint8_t> bytes;
    // At most 16 MiB is reserved up front; the rest grows only as data really decodes.
    bytes.reserve(static_cast<size_t>(std::min<uint64_t>(byteCount, 16u << 20)));
    std::vector<char> piece(65536);
    while (bytes.size() < byteCount) {
        int wanted = static_cast<int>(std::min<uint64_t>(byteCount - bytes.size(), piece.size()));
        int link = 0;
        // ov_read returns the number of bytes decoded, 0 at the end and a negative code on an
        // error; either of the last two stops the loop. link names the chained section the bytes
        // came from.
        long got = ov_read(&vf, piece.data(), wanted, &link);
        if (got <= 0)
            break;
        vorbis_info* linkInfo = ov_info(&vf, link);
        if (!linkInfo || linkInfo->channels != info->channels || linkInfo->rate != info->rate)
            break; // a chained part with another layout would play as noise
        bytes.insert(bytes.end(), piece.data(), piece.data() + got);
    }
    // A result shorter than the promised total fails the load, whether it came from an early end,
    // an error or a change of layout.
    if (bytes.size() != byteCount)
        return false;
    return CreateSoundBuffer(soundId, format, std::move(bytes));
}

bool DSoundManager::LoadMp3Sound(int soundId, const std::string& fileName)
{
    FMOD_INSTANCE* fmod = gFModInstance;
    if (!fmod)
        return false;
    // Every exit after this point must free the sample, and both exits below do.
    FSOUND_SAMPLE* sample = fmod->FSOUND_Sample_Load(-1, fileName.c_str(), 0, 0);
    if (!sample)
        return false;
    unsigned mode = fmod->FSOUND_Sample_GetMode(sample);
    int frequency = 0;
    fmod->FSOUND_Sample_GetDefaults(sample, &frequency, nullptr, nullptr, nullptr);
    MixerFormat format;
    format.channels = (mode & 0x20) ? 1 : 2;
    format.bitsPerSample = (mode & 0x08) ? 8 : 16;
    format.samplesPerSecond = frequency;
    // The length in frames times the block size. It must stay under 0x7FFFFFFF because the lock
    // takes an int.
    uint64_t byteCount = static_cast<uint64_t>(fmod->FSOUND_Sample_GetLength(sample)) * format.BlockAlign();
    if (byteCount > 0x7FFFFFFFu) {
        fmod->FSOUND_Sample_Free(sample);
        return false;
    }
    soundDataBytes[soundId] = static_cast<uint32_t>(byteCount);
    // Filled with the format's silence, 0x80 for 8-bit and 0 for 16-bit, so a failed or short lock
    // leaves silent samples.
    std::vector<uint8_t> bytes(static_cast<size_t>(byteCount), format.bitsPerSample == 8 ? 0x80 : 0);
    void* part1 = nullptr;
    void* part2 = nullptr;
    unsigned length1 = 0, length2 = 0;
    if (byteCount > 0 && fmod->FSOUND_Sample_Lock(sample, 0, static_cast<int>(byteCount), &part1, &part2,
                                                  &length1, &length2)) {
        // Only the first locked part is copied, and never more than the buffer holds.
        std::memcpy(bytes.data(), part1, std::min<size_t>(length1, bytes.size()));
        fmod->FSOUND_Sample_Unlock(sample, part1, part2, length1, length2);
    }
    bool created = CreateSoundBuffer(soundId, format, std::move(bytes));
    // The sample is freed whether or not the buffer was created; its PCM was already copied into
    // bytes.
    fmod->FSOUND_Sample_Free(sample);
    return created;
}

void DSoundManager::WriteWavCache(int soundId, const std::string& cacheName, const std::string& sourceName)
{
    // Nothing is written without a cache name, a device or a loaded buffer.
    if (cacheName.empty() || !ValidId(soundId) || !directSound || soundBuffers[soundId] == NO_BUFFER)
        return;
    MixerFormat format;
    std::shared_ptr<const std::vector<uint8_t>> samples;
    // The samples are read back from the mixer, because the decoder's bytes were moved into the
    // buffer.
    if (!directSound->GetBuffer(soundBuffers[soundId], format, samples))
        return;
    uint32_t dataBytes = soundDataBytes[soundId];
    // Never writes more bytes than the buffer holds.
    if (samples->size() < dataBytes)
        return;
    // The name is cut to what a 16-bit length can hold; the write time is still taken from the
    // full name.
    std::string source = sourceName.substr(0, 0xFFFF);
    uint32_t low = 0, high = 0;
    SourceWriteTime(sourceName, low, high);

    uint32_t length = static_cast<uint32_t>(source.size());
    uint32_t blockAlign = static_cast<uint32_t>(format.BlockAlign());
    // RIFF keeps chunks at even offsets: an odd-sized chunk is followed by a
    // pad byte that its size does not count.
    uint32_t depPad = (length + 10) & 1;
    // Example: source "sounds/pop.ogg" (14 characters) gives a dep size of 24 and no pad; 1001
    // data bytes give one pad byte.
    uint32_t dataPad = dataBytes & 1;
    std::vector<uint8_t> header;
    PutTag(header, "RIFF");
    // The RIFF size counts everything after its own field: 4 for WAVE, 8 + 16 for fmt, 8 + length
    // + 10 (+ pad) for dep, and 8 + data (+ pad). For the example above that is 54 + 14 + 0 + 1001
    // + 1 = 1070.
    PutLE32(header, 54 + length + depPad + dataBytes + dataPad);
    PutTag(header, "WAVE");
    PutTag(header, "fmt ");
    PutLE32(header, 16);
    PutLE16(header, 1);
    PutLE16(header, static_cast<uint32_t>(format.channels));
    PutLE32(header, static_cast<uint32_t>(format.samplesPerSecond));
    PutLE32(header, static_cast<uint32_t>(format.samplesPerSecond) * blockAlign);
    PutLE16(header, blockAlign);
    PutLE16(header, static_cast<uint32_t>(format.bitsPerSample));
    PutTag(header, "dep ");
    // The body is a 2-byte length, the name, and two 4-byte halves of the write time, which makes
    // length + 10.
    PutLE32(header, length + 10);
    PutLE16(header, length);
    header.insert(header.end(), source.begin(), source.end());
    PutLE32(header, low);
    PutLE32(header, high);
    if (depPad)
        header.push_back(0);
    PutTag(header, "data");
    PutLE32(header, dataBytes);

    FILE* f = OpenFile(cacheName, "wb");
    if (!f)
        return;
    // fputc returns the byte it wrote, so 0 means the pad went out.
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
              std::fwrite(samples->data(), 1, dataBytes, f) == dataBytes &&
              (!dataPad || std::fputc(0, f) == 0);
    // fclose runs before ok is tested, so the file is closed even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        RemoveFile(cacheName); // a half-written cache would only be refused later
}

} // namespace Kivo
