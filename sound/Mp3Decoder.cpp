/*
 * Decodes mp3 files through libmpg123, which reads a stdio FILE through the two callbacks. Load
 * checks the first bytes, sets up the handle and fixes the output to signed 16-bit at the file's
 * own rate and channel count. Decode then fills frames, SeekFrame and Rewind reposition and clear
 * mFailed, and the destructor releases the handle and the file.
 */
#include "sound/Mp3Decoder.h"

#include "platform/FileSystem.h"

#include <mpg123.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace Kivo {

namespace {

// Returns -1 only when nothing was read and the stream reports an error; a short read is returned
// as its count, and 0 means end of file.
ssize_t ReadCallback(void* handle, void* buffer, size_t bytes)
{
    FILE* f = static_cast<FILE*>(handle);
    size_t got = std::fread(buffer, 1, bytes, f);
    if (got == 0 && std::ferror(f))
        return -1;
    return static_cast<ssize_t>(got);
}

// Returns the new offset, or -1 when fseek fails.
off_t SeekCallback(void* handle, off_t offset, int whence)
{
    FILE* f = static_cast<FILE*>(handle);
    if (std::fseek(f, static_cast<long>(offset), whence) != 0)
        return -1;
    return static_cast<off_t>(std::ftell(f));
}

mpg123_handle* Handle(void* p)
{
    return static_cast<mpg123_handle*>(p);
}

} // namespace

bool Mp3Decoder::LooksLikeMp3(const uint8_t* head, size_t length)
{
    if (length >= 3 && std::memcmp(head, "ID3", 3) == 0)
        return true;
    // A frame sync is 11 set bits: the whole first byte and the top three bits of the second.
    return length >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
}

Mp3Decoder::~Mp3Decoder()
{
    if (mHandle) {
        mpg123_close(Handle(mHandle));
        mpg123_delete(Handle(mHandle));
    }
    if (mFile)
        std::fclose(static_cast<FILE*>(mFile));
}

bool Mp3Decoder::Load(const std::string& fileName)
{
    // mpg123_init runs once per process, even when several threads load at the same time.
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });

    FILE* f = OpenFile(fileName, "rb");
    if (!f)
        return false;
    // The file and the handle are stored as soon as they exist, so the destructor closes them even
    // when Load fails later.
    mFile = f;
    uint8_t head[4] = {};
    size_t got = std::fread(head, 1, sizeof(head), f);
    // mpg123 reads the peeked bytes again from the start.
    std::rewind(f);
    if (!LooksLikeMp3(head, got))
        return false;

    int error = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &error);
    if (!mh)
        return false;
    mHandle = mh;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Only 16-bit output, at the file's own rate and channel count.
    mpg123_format_none(mh);
    static const long rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (long rate : rates)
        mpg123_format(mh, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_replace_reader_handle(mh, ReadCallback, SeekCallback, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh, f) != MPG123_OK)
        return false;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_SIGNED_16 ||
        (channels != 1 && channels != 2) || rate <= 0)
        return false;
    // The format is fixed from here on; a later frame may not change it.
    mpg123_format_none(mh);
    mpg123_format(mh, rate, channels, encoding);
    mChannels = channels;
    mRate = static_cast<int>(rate);
    return true;
}

bool Mp3Decoder::SeekFrame(uint64_t frame)
{
    if (!mHandle || mpg123_seek(Handle(mHandle), static_cast<off_t>(frame), SEEK_SET) < 0)
        return false;
    mFailed = false;
    return true;
}

uint64_t Mp3Decoder::TotalFrames()
{
    // mpg123_length gives frames per channel, or a negative value when unknown, which becomes 0.
    off_t length = mHandle ? mpg123_length(Handle(mHandle)) : static_cast<off_t>(-1);
    return length > 0 ? static_cast<uint64_t>(length) : 0;
}

int Mp3Decoder::Decode(int16_t* out, int frames)
{
    // Bytes per frame are channels * 2, so 1024 stereo frames ask for 4096 bytes.
    size_t wanted = static_cast<size_t>(frames) * mChannels * 2;
    size_t filled = 0;
    unsigned char* dest = reinterpret_cast<unsigned char*>(out);
    while (filled < wanted) {
        size_t done = 0;
        int result = mpg123_read(Handle(mHandle), dest + filled, wanted - filled, &done);
        filled += done;
        if ((result == MPG123_OK && done > 0) || result == MPG123_NEW_FORMAT)
            continue; // a new format can only be the one fixed at loading
        // An error counts as a failure only when this call produced nothing; partial output is
        // returned first.
        if (result != MPG123_DONE && result != MPG123_OK && filled == 0)
            mFailed = true;
        break;
    }
    // Only whole frames are counted; a trailing partial frame is left out.
    return static_cast<int>(filled / (mChannels * 2));
}

} // namespace Kivo
