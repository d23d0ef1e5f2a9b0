/*
 * Parses a RIFF WAVE header to find the format and data chunks, then streams the PCM data as
 * 16-bit samples. Load leaves the file at the data start with mPosition 0; SeekFrame and Decode
 * then move mPosition and the file offset together, so both keep counting bytes of the data chunk.
 * A file opened by a failed Load stays open until the destructor closes it.
 */
#include "sound/WavDecoder.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <cstring>

namespace Kivo {

namespace {

bool ReadU32(FILE* f, uint32_t& value)
{
    uint8_t b[4];
    if (std::fread(b, 1, 4, f) != 4)
        return false;
    value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

uint16_t U16(const uint8_t* b)
{
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

} // namespace

WavDecoder::~WavDecoder()
{
    if (mFile)
        std::fclose(mFile);
}

bool WavDecoder::Load(const std::string& fileName)
{
    mFile = OpenFile(fileName, "rb");
    if (!mFile)
        return false;
    if (std::fseek(mFile, 0, SEEK_END) != 0)
        return false;
    long fileSize = std::ftell(mFile);
    std::rewind(mFile);
    char id[4];
    uint32_t size = 0;
    if (std::fread(id, 1, 4, mFile) != 4 || std::memcmp(id, "RIFF", 4) != 0 || !ReadU32(mFile, size) ||
        std::fread(id, 1, 4, mFile) != 4 || std::memcmp(id, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    for (;;) {
        if (std::fread(id, 1, 4, mFile) != 4 || !ReadU32(mFile, size))
            return false;
        long start = std::ftell(mFile);
        if (std::memcmp(id, "fmt ", 4) == 0) {
            uint8_t f[16];
            if (size < 16 || std::fread(f, 1, 16, mFile) != 16)
                return false;
            // Tag 1 is uncompressed PCM; the rate is bytes 4-7 and the bit depth bytes 14-15,
            // while the block align is computed from channels and bits instead of read.
            int tag = U16(f);
            mChannels = U16(f + 2);
            mRate = static_cast<int>(f[4] | (f[5] << 8) | (f[6] << 16) | (static_cast<uint32_t>(f[7]) << 24));
            mBits = U16(f + 14);
            if (tag != 1 || (mChannels != 1 && mChannels != 2) || (mBits != 8 && mBits != 16) ||
                mRate < static_cast<int>(Mixer::MIN_FREQUENCY) || mRate > static_cast<int>(Mixer::MAX_FREQUENCY))
                return false;
            mBlockAlign = mChannels * mBits / 8;
            haveFormat = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            // A data chunk longer than the file is a truncated file.
            if (!haveFormat || static_cast<long long>(size) > fileSize - start)
                return false;
            mDataStart = start;
            // Trailing bytes that do not fill a whole frame are dropped: 7 bytes with a block
            // align of 4 give 4.
            mDataBytes = size - size % mBlockAlign;
            mPosition = 0;
            return mDataBytes > 0;
        }
        long next = start + static_cast<long>(size);
        if (next > fileSize)
            return false;
        // Standard files pad odd chunks with a zero byte, our own caches do not;
        // a chunk id never starts with zero, so a zero there is padding.
        if (size % 2 == 1 && next < fileSize) {
            // Peeks at the byte after an odd-sized chunk; the seek below returns to next either
            // way, which is past that byte only when it was zero.
            std::fseek(mFile, next, SEEK_SET);
            if (std::fgetc(mFile) == 0)
                ++next;
        }
        if (std::fseek(mFile, next, SEEK_SET) != 0)
            return false;
    }
}

bool WavDecoder::SeekFrame(uint64_t frame)
{
    // byte may equal mDataBytes, which places the next read at the end of the data.
    uint64_t byte = frame * mBlockAlign;
    if (!mFile || byte > mDataBytes)
        return false;
    if (std::fseek(mFile, mDataStart + static_cast<long>(byte), SEEK_SET) != 0)
        return false;
    mPosition = static_cast<uint32_t>(byte);
    return true;
}

int WavDecoder::Decode(int16_t* out, int frames)
{
    // The frames left in the data chunk cap the request, so Decode never reads past it into later
    // chunks.
    uint32_t left = (mDataBytes - mPosition) / mBlockAlign;
    uint32_t want = std::min<uint32_t>(static_cast<uint32_t>(frames), left);
    if (want == 0)
        return 0;
    mScratch.resize(static_cast<size_t>(want) * mBlockAlign);
    size_t got = std::fread(mScratch.data(), 1, mScratch.size(), mFile) / mBlockAlign;
    // A read that yields no whole frame before the end of the data marks the decoder failed.
    if (got == 0) {
        mFailed = true;
        return 0;
    }
    mPosition += static_cast<uint32_t>(got * mBlockAlign);
    size_t samples = got * mChannels;
    if (mBits == 8) {
        // 8-bit data is unsigned: 0 becomes -32768, 128 becomes 0, 255 becomes 32512.
        for (size_t i = 0; i < samples; ++i)
            out[i] = static_cast<int16_t>((mScratch[i] - 128) << 8);
    } else {
        // 16-bit data is little-endian and signed, put back together with U16 and cast back.
        for (size_t i = 0; i < samples; ++i)
            out[i] = static_cast<int16_t>(U16(&mScratch[i * 2]));
    }
    return static_cast<int>(got);
}

} // namespace Kivo
