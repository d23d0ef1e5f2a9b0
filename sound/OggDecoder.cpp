/*
 * Decodes Ogg Vorbis through Tremor's vorbisfile using the project's file callbacks, keeping the
 * OggVorbis_File in the State that mState holds. Load opens the file and accepts mono or stereo
 * within the mixer's rate range. Decode reads interleaved 16-bit output, skipping a few holes and
 * rejecting chained links with another layout. OggFileCutShort stands apart: it walks the page
 * headers to tell whether a file ends partway.
 */
#include "sound/OggDecoder.h"

#include "platform/FileSystem.h"
#include "sound/VorbisFileCallbacks.h"

#include <tremor/ivorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace Kivo {

struct OggDecoder::State {
    OggVorbis_File file;
    bool open = false;
    // The link whose layout was last checked; -1 makes the first read check it.
    int link = -1;
};

// True when the file ends inside a page or after a page without the end-of-stream flag. False when
// it cannot be read or stops being Ogg pages, which leaves those cases to the decoder.
bool OggFileCutShort(const std::string& fileName)
{
    // Only the page headers are read (a song is megabytes, its headers a few
    // kilobytes), each one where the one before says it is.
    FILE* f = OpenFile(fileName, "rb");
    if (!f)
        return false;
    struct Closer {
        FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    if (std::fseek(f, 0, SEEK_END) != 0)
        return false;
    const long end = std::ftell(f);
    if (end < 27 || std::fseek(f, 0, SEEK_SET) != 0)
        return false; // not an Ogg file at all: the decoder says so
    const uint64_t size = static_cast<uint64_t>(end);
    uint64_t pos = 0;
    bool lastClosesStream = false;
    uint8_t header[27];
    uint8_t lacing[255];
    while (pos + 27 <= size) {
        if (std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0 || std::fread(header, 1, 27, f) != 27)
            return false;
        if (header[0] != 'O' || header[1] != 'g' || header[2] != 'g' || header[3] != 'S')
            return false; // something else follows the pages; not ours to judge
        // Byte 26 is the segment count, and the lacing values that follow sum to the body length.
        const size_t segments = header[26];
        if (pos + 27 + segments > size)
            return true;
        if (std::fread(lacing, 1, segments, f) != segments)
            return false;
        uint64_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += lacing[i];
        // Example: a page at 900 with 30 segments summing to 200 ends at 1157, so in a 1000-byte
        // file it is cut short.
        const uint64_t next = pos + 27 + segments + body;
        if (next > size)
            return true;
        // Bit 0x04 of the header type byte marks the last page of a stream in the Ogg format.
        lastClosesStream = (header[5] & 0x04) != 0;
        pos = next;
    }
    // Leftover bytes too few for a header, or a last page without that flag, count as cut short.
    return pos != size || !lastClosesStream;
}

OggDecoder::OggDecoder() : mState(new State) {}

OggDecoder::~OggDecoder()
{
    if (mState->open)
        ov_clear(&mState->file);
}

bool OggDecoder::Load(const std::string& fileName)
{
    FILE* f = OpenFile(fileName, "rb");
    if (!f)
        return false;
    // On failure the file is closed here, since no decoder took it.
    if (ov_open_callbacks(f, &mState->file, nullptr, 0, VorbisFileCallbacks()) != 0) {
        std::fclose(f);
        return false;
    }
    mState->open = true;
    vorbis_info* info = ov_info(&mState->file, -1);
    // A rejected layout returns false with the file still open; the destructor clears it.
    if (!info || info->channels < 1 || info->channels > 2 || info->rate < static_cast<long>(Mixer::MIN_FREQUENCY) ||
        info->rate > static_cast<long>(Mixer::MAX_FREQUENCY))
        return false;
    mChannels = info->channels;
    mRate = static_cast<int>(info->rate);
    return true;
}

bool OggDecoder::SeekFrame(uint64_t frame)
{
    if (!mState->open || ov_pcm_seek(&mState->file, static_cast<ogg_int64_t>(frame)) != 0)
        return false;
    // Seeking clears a decode failure so the stream can play again.
    mFailed = false;
    return true;
}

uint64_t OggDecoder::TotalFrames()
{
    ogg_int64_t total = mState->open ? ov_pcm_total(&mState->file, -1) : 0;
    return total > 0 ? static_cast<uint64_t>(total) : 0;
}

int OggDecoder::Decode(int16_t* out, int frames)
{
    int bytesPerFrame = mChannels * 2;
    int wanted = frames * bytesPerFrame;
    char* dest = reinterpret_cast<char*>(out);
    int filled = 0;
    int holes = 0;
    while (filled < wanted) {
        int link = 0;
        long got = ov_read(&mState->file, dest + filled, wanted - filled, &link);
        if (got == 0)
            break;
        // Up to 15 holes are skipped per call; the 16th falls through to the negative case and
        // fails decoding.
        if (got == OV_HOLE && ++holes < 16)
            continue; // a gap in the data; decoding picks up at the next page
        if (got < 0) {
            mFailed = true;
            break;
        }
        if (link != mState->link) {
            // A chained stream that changes its layout would play as noise.
            vorbis_info* info = ov_info(&mState->file, link);
            if (!info || info->channels != mChannels || info->rate != mRate) {
                mFailed = true;
                break;
            }
            mState->link = link;
        }
        filled += static_cast<int>(got);
    }
    // Only whole frames are returned: 4096 stereo bytes give 1024.
    return filled / bytesPerFrame;
}

} // namespace Kivo
