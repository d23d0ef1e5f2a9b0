// Writes small, valid seed inputs for the fuzz targets whose formats we can
// produce ourselves:   fuzzseeds OUTDIR
// Each goes to OUTDIR/<target>/<name>. The seeds are kept small on purpose:
// the fuzzer mutates them, and small inputs run fast.

#include "app/DemoFile.h"
#include "resources/Buffer.h"
#include "resources/ImageLib.h"

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// Set once in main before any Save call. Every seed path is built under it.
std::string gOut;

// Creates the target's folder on demand. Any file that cannot be opened ends the whole program
// with exit code 1.
void Save(const std::string& target, const std::string& name, const Bytes& bytes)
{
    fs::create_directories(gOut + "/" + target);
    std::string path = gOut + "/" + target + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void Save(const std::string& target, const std::string& name, const std::string& text)
{
    Save(target, name, Bytes(text.begin(), text.end()));
}

// Little-endian, low byte first. Only the low 16 bits of v are written.
void Le16(Bytes& b, uint32_t v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); }
void Le32(Bytes& b, uint32_t v) { Le16(b, v & 0xFFFF); Le16(b, v >> 16); }
// Big-endian, most significant byte first, as the AU header needs.
void Be32(Bytes& b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back((v >> shift) & 0xFF);
}
// Exactly four characters, with no terminator, as RIFF and AU tags need.
void Tag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// An opaque pixel whose red grows with x × 40 and green with y × 60, so neighbouring pixels
// differ.
uint32_t Pixel(int x, int y) { return 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 60) << 8 | 0x30; }

// ---- pictures ----

// GIF LZW with literal codes only: valid for every decoder, and it keeps the
// code width in step with the decoder's table exactly as the format says.
Bytes GifLzw(const std::vector<uint8_t>& indices, int minCodeSize)
{
    // With a minimum code size of 2, clear is code 4, end is 5 and the first free table slot is 6.
    const int clear = 1 << minCodeSize;
    Bytes out;
    uint32_t bits = 0;
    int count = 0;
    int width = minCodeSize + 1;
    int next = clear + 2;
    bool first = true;
    // Codes are packed least significant bit first at the current width, and whole bytes are
    // flushed as they fill.
    auto emit = [&](int code) {
        bits |= uint32_t(code) << count;
        count += width;
        while (count >= 8) {
            out.push_back(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    emit(clear);
    for (uint8_t index : indices) {
        // Clearing before the decoder's table reaches its 4096-code limit keeps the code width at
        // 12 bits or less.
        if (next >= 4094) {
            emit(clear);
            width = minCodeSize + 1;
            next = clear + 2;
            first = true;
        }
        emit(index);
        // A decoder adds no table entry for the first code after a clear, so next only moves from
        // the second literal on. With width 3 and next 6, the third literal makes next 8, and the
        // width grows to 4.
        if (!first) {
            ++next;
            if (next >= (1 << width) && width < 12)
                ++width;
        }
        first = false;
    }
    emit(clear + 1);
    // The last partial byte is flushed with its unused high bits left as zero.
    if (count > 0)
        out.push_back(bits & 0xFF);
    return out;
}

Bytes Gif(int width, int height, bool interlaced, bool localTable, int transparent)
{
    Bytes b;
    const char* header = "GIF89a";
    b.insert(b.end(), header, header + 6);
    Le16(b, width);
    Le16(b, height);
    // 0x81 marks a global table of 2^(1+1) = 4 colours. With a local table this stays 0, and the
    // table goes after the image descriptor instead.
    b.push_back(localTable ? 0x00 : 0x81); // global table of 4 colours
    b.push_back(0);
    b.push_back(0);
    const uint8_t colours[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255};
    if (!localTable)
        b.insert(b.end(), colours, colours + 12);
    if (transparent >= 0) {
        // A graphic control extension whose flag byte 1 turns on transparency for the given colour
        // index.
        b.insert(b.end(), {0x21, 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(transparent), 0});
    }
    const char* comment = "made by fuzzseeds";
    // A comment extension of one sub-block. It is followed by the zero-length block that ends it.
    b.insert(b.end(), {0x21, 0xFE, static_cast<uint8_t>(std::strlen(comment))});
    b.insert(b.end(), comment, comment + std::strlen(comment));
    b.push_back(0);
    b.push_back(0x2C);
    Le16(b, 0);
    Le16(b, 0);
    Le16(b, width);
    Le16(b, height);
    b.push_back(static_cast<uint8_t>((localTable ? 0x81 : 0) | (interlaced ? 0x40 : 0)));
    if (localTable)
        b.insert(b.end(), colours, colours + 12);
    std::vector<uint8_t> indices;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indices.push_back(static_cast<uint8_t>((x + 2 * y) % 4));
    b.push_back(2);
    Bytes lzw = GifLzw(indices, 2);
    // Image data is cut into sub-blocks of at most 255 bytes, each with its length first. A zero
    // block and the trailer 0x3B end the file.
    for (size_t i = 0; i < lzw.size(); i += 255) {
        size_t n = std::min<size_t>(255, lzw.size() - i);
        b.push_back(static_cast<uint8_t>(n));
        b.insert(b.end(), lzw.begin() + i, lzw.begin() + i + n);
    }
    b.push_back(0);
    b.push_back(0x3B);
    return b;
}

Bytes Tga(int width, int height)
{
    // Type 2 is uncompressed true colour. The following zeros cover the ID length, colour map and
    // origin fields of the 18-byte header.
    Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Le16(b, width);
    Le16(b, height);
    b.push_back(32);
    // 0x28 declares 8 alpha bits and a top-left origin, so rows are stored top down.
    b.push_back(0x28);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            Le32(b, Pixel(x, y));
    return b;
}

// Reads the temporary file and then deletes it. If it cannot be opened, the result is empty and
// nothing is removed.
Bytes ReadBack(const std::string& path)
{
    Bytes bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    std::remove(path.c_str());
    return bytes;
}

void WrittenPictures()
{
    Kivo::ImageLib::Image image(8, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            image.pixels[y * 8 + x] = Pixel(x, y) & (x == 0 ? 0x7FFFFFFFu : 0xFFFFFFFFu);
    std::string temp = gOut + "/picture.tmp";
    // If either writer fails, that seed is simply not made.
    if (Kivo::ImageLib::WritePNG(temp, image))
        Save("image_png", "rgba_8x6.png", ReadBack(temp));
    if (Kivo::ImageLib::WriteJPEG(temp, image))
        Save("image_jpeg", "rgb_8x6.jpg", ReadBack(temp));
}

// ---- sounds ----

Bytes Wav(int channels, int rate, int bits, int frames, bool withDep)
{
    Bytes data;
    for (int i = 0; i < frames * channels; ++i) {
        // A sawtooth from −8000 to 7000. For 8-bit samples it becomes 128 + v/256, which is 97 to
        // 155.
        int v = (i % 16 - 8) * 1000;
        if (bits == 8)
            data.push_back(static_cast<uint8_t>(128 + v / 256));
        else
            Le16(data, static_cast<uint16_t>(v));
    }
    Bytes b;
    Tag(b, "RIFF");
    Le32(b, 0); // patched below
    Tag(b, "WAVE");
    Tag(b, "fmt ");
    Le32(b, 16);
    Le16(b, 1);
    Le16(b, channels);
    Le32(b, rate);
    // The byte rate and the block align come from the same channel and bit counts, so they always
    // agree.
    Le32(b, rate * channels * bits / 8);
    Le16(b, channels * bits / 8);
    Le16(b, bits);
    if (withDep) {
        // The cache's source note: a name that does not exist has the write
        // time 0, so the cache counts as current.
        const std::string source = "no_such_source.ogg";
        Tag(b, "dep ");
        // The chunk holds the 2-byte name length, the name and two 4-byte zeros, hence name length
        // + 10.
        Le32(b, static_cast<uint32_t>(source.size() + 10));
        Le16(b, static_cast<uint32_t>(source.size()));
        b.insert(b.end(), source.begin(), source.end());
        Le32(b, 0);
        Le32(b, 0);
    }
    Tag(b, "data");
    Le32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    // The RIFF size counts everything after its own 8-byte header, so it can only be known once
    // all chunks are written.
    uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i)
        b[4 + i] = (riff >> (8 * i)) & 0xFF;
    return b;
}

Bytes Au(uint32_t encoding, int channels, int samples)
{
    Bytes b;
    Tag(b, ".snd");
    // The data starts right after the 24-byte header. The data size field is given in bytes, so
    // stereo 40 bytes means 20 frames.
    Be32(b, 24);
    Be32(b, samples);
    Be32(b, encoding);
    Be32(b, 8000);
    Be32(b, channels);
    for (int i = 0; i < samples; ++i)
        b.push_back(static_cast<uint8_t>(i * 37));
    return b;
}

// MPEG-1 layer III frames at 128 kbit/s, 44100 Hz, no padding: 417 bytes each.
// All-zero side information and data decode as silence.
Bytes Mp3(int frames, bool mono)
{
    Bytes b;
    for (int i = 0; i < frames; ++i) {
        // The frame length is 144 × 128000 / 44100 = 417.96, which rounds down to 417 bytes
        // without padding. Only the fourth header byte differs between mono and stereo.
        b.insert(b.end(), {0xFF, 0xFB, 0x90, static_cast<uint8_t>(mono ? 0xC4 : 0x44)});
        b.insert(b.end(), 417 - 4, 0);
    }
    return b;
}

// ---- demo ----

Bytes Demo()
{
    Kivo::DemoFile file;
    file.mSeed = 12345;
    file.mProductVersion = "1.0";
    file.mMarkers = {{"Start", 0}, {"Level 2", 40}};
    Kivo::Buffer records;
    // Every record starts with a 4-bit update delta, then a 1-bit short flag, then the command in
    // 1 bit for short records or 5 bits for long ones.
    auto header = [&](int delta, bool isShort, int command) {
        records.PutBits(delta, 4);
        records.PutBits(isShort ? 1 : 0, 1);
        records.PutBits(command, isShort ? 1 : 5);
    };
    header(0, false, Kivo::DemoFile::DEMO_LONG_DISPLAY);
    records.PutInt32(60);
    header(1, false, Kivo::DemoFile::DEMO_LONG_MOUSE_MOVE);
    // A long mouse move carries x and y at 12 bits each, here 300 and 200.
    records.PutBits(300, 12);
    records.PutBits(200, 12);
    header(1, true, Kivo::DemoFile::DEMO_SHORT_MOUSE_MOVE);
    // A short mouse move carries two 6-bit fields, so it can only hold small values.
    records.PutBits(3, 6);
    records.PutBits(60, 6);
    header(0, true, Kivo::DemoFile::DEMO_SHORT_MOUSE_BUTTON);
    records.PutBits(1, 1);
    records.PutBits(1, 3);
    header(2, false, Kivo::DemoFile::DEMO_LONG_KEY_DOWN);
    records.PutBits(0x41, 8);
    header(0, false, Kivo::DemoFile::DEMO_LONG_CHAR);
    records.PutBits('a', 8);
    header(3, false, Kivo::DemoFile::DEMO_LONG_SYNC);
    records.PutInt32(3);
    // The sync record's length comes first, then its three bytes.
    records.PutBytes("abc", 3);
    // 15 is the largest delta a 4-bit field can hold.
    header(15, false, Kivo::DemoFile::DEMO_LONG_FILLER);
    header(1, false, Kivo::DemoFile::DEMO_LONG_CLOSE);
    // Only the bytes the bit writer actually used are copied, not the whole backing buffer.
    file.mRecords.assign(records.bytes.begin(), records.bytes.begin() + records.ByteLength());
    file.mLength = 24;
    return file.Build();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzzseeds OUTDIR\n");
        return 2;
    }
    gOut = argv[1];
    // The root is made even when every seed later fails, and each target folder is created inside
    // it on demand.
    fs::create_directories(gOut);

    Save("image_gif", "plain_4x4.gif", Gif(4, 4, false, false, -1));
    Save("image_gif", "interlaced_3x9_transparent.gif", Gif(3, 9, true, false, 2));
    Save("image_gif", "local_table_40x30.gif", Gif(40, 30, false, true, -1));
    Save("image_tga", "top_down_3x2.tga", Tga(3, 2));
    WrittenPictures();

    Save("sound_wav", "mono_8bit.wav", Wav(1, 8000, 8, 40, false));
    Save("sound_wav", "stereo_16bit.wav", Wav(2, 22050, 16, 30, false));
    Save("sound_cached_wav", "cached.wav", Wav(2, 44100, 16, 20, true));
    Save("sound_au", "mulaw.au", Au(1, 1, 60));
    Save("sound_au", "linear8_stereo.au", Au(2, 2, 40));
    Save("sound_mp3", "silence_stereo.mp3", Mp3(3, false));
    Save("sound_mp3", "silence_mono.mp3", Mp3(2, true));

    Save("demo", "short.dmo", Demo());
    return 0;
}
