/*
 * Exercises the image readers and writers on files made here. PNG files come from the library's
 * own writer, or from libpng for forms that writer cannot produce; TGA and GIF files are built
 * byte by byte by helpers; JPEG files come from the writer. Pixels are compared as 0xAARRGGBB
 * words. ReadImage is tested for extension probing, names in another case, '\' separators and the
 * '_' alpha companion. Each format reader is fed truncated, damaged and oversized input, where it
 * must return null or a partial image of the declared size.
 */
#include "resources/ImageLib.h"

#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace Kivo;
using ImageLib::Image;

namespace {

// A fresh, empty folder per test under the working directory.
std::string TestDir()
{
    // The folder is named after the running test, so tests do not share files. Only files at its
    // top level are removed, not subfolders.
    std::string dir = std::string("imagelib_") +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::vector<DirEntry> entries;
    if (ListDirectory(dir, entries))
        for (const DirEntry& e : entries)
            RemoveFile(dir + "/" + e.name);
    MakeDirectory(dir);
    // The trailing '/' lets callers append a bare file name.
    return dir + "/";
}

Image Filled(int w, int h, uint32_t (*fn)(int x, int y))
{
    // Pixels are stored row by row: pixel (x, y) sits at index y * w + x.
    Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.pixels[y * w + x] = fn(x, y);
    return image;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // If the file cannot be opened, ASSERT_NE returns from this helper only, not from the test
    // that called it.
    FILE* f = OpenFile(path, "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    ReadFileBytes(path, bytes);
    return bytes;
}

void Put16(std::vector<uint8_t>& b, int v)
{
    // Writes 16 bits little-endian, as TGA and GIF headers store them.
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

std::vector<uint8_t> TgaBytes(const Image& image, uint8_t descriptor, uint8_t depth = 32)
{
    // Image type 2 (uncompressed true colour), with no ID field, no colour map and zero origin
    // fields, making an 18-byte header.
    std::vector<uint8_t> b = {0, 0, 2};
    Put16(b, 0);
    Put16(b, 0);
    b.push_back(0);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, image.width);
    Put16(b, image.height);
    b.push_back(depth);
    // Descriptor 0x28 means top-left origin with 8 alpha bits; 0x08 keeps the bottom-left origin.
    b.push_back(descriptor);
    // Each pixel is written low byte first, as B G R A. The depth byte does not change this, so a
    // header that says 24 bits still carries 4 bytes per pixel.
    for (uint32_t p : image.pixels)
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(p >> (8 * i)));
    return b;
}

// GIF LZW encoder with the same code-width schedule as the decoder.
std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& indices, int minCodeSize)
{
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int bitCount = 0;
    // Codes start one bit wider than the minimum code size, which leaves room for the clear and
    // end codes.
    int width = minCodeSize + 1;
    auto emit = [&](int code) {
        // Codes are packed least significant bit first and flushed one byte at a time.
        bits |= uint32_t(code) << bitCount;
        bitCount += width;
        while (bitCount >= 8) {
            out.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    const int clear = 1 << minCodeSize;
    // clear + 1 is the end code, so new entries start at clear + 2.
    int next = clear + 2;
    // Maps a pair (prefix code, next index) to the code for that longer string.
    std::map<std::pair<int, int>, int> dict;
    emit(clear);
    // indices must not be empty, because the first one is read without a check.
    int prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        auto key = std::make_pair(prefix, int(indices[i]));
        auto it = dict.find(key);
        // The longer string is already known, so the prefix grows and reading goes on.
        if (it != dict.end()) {
            prefix = it->second;
            continue;
        }
        emit(prefix);
        dict[key] = next++;
        // The decoder adds this entry only after reading the next code, so
        // the encoder widens one entry later than its own table would say.
        if (next > (1 << width) && width < 12)
            ++width;
        prefix = indices[i];
    }
    emit(prefix);
    // The end code finishes the stream, and any leftover bits go out in a last partial byte.
    emit(clear + 1);
    if (bitCount > 0)
        out.push_back(static_cast<uint8_t>(bits));
    return out;
}

// Describes one single-frame GIF for GifBytes: a global palette, the frame's indices in stream
// order, an optional transparent index, an interlace flag, optional extension blocks and the
// logical screen size.
struct GifSpec {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> palette; // 0xRRGGBB, power of two entries
    std::vector<uint8_t> indices;  // in stream order
    int transparent = -1;
    bool interlaced = false;
    bool extras = false; // comment and NETSCAPE blocks before the image
    int screenWidth = -1;  // the logical screen; -1: a little larger than the frame
    int screenHeight = -1;
};

std::vector<uint8_t> GifBytes(const GifSpec& s)
{
    // Finds the smallest power of two that covers the palette. No padding entries are written, so
    // the palette must already be that size.
    int bitsPerEntry = 1;
    while ((1 << bitsPerEntry) < int(s.palette.size()))
        ++bitsPerEntry;
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
    // A screen size of -1 is worked out from the frame: 7 wider and 3 taller.
    Put16(b, s.screenWidth >= 0 ? s.screenWidth : s.width + 7);
    Put16(b, s.screenHeight >= 0 ? s.screenHeight : s.height + 3);
    // The 0x80 flag marks a global colour table of 2^bitsPerEntry entries; the next two bytes are
    // the background index and the aspect ratio.
    b.push_back(static_cast<uint8_t>(0x80 | (bitsPerEntry - 1)));
    b.push_back(0);
    b.push_back(0);
    for (uint32_t c : s.palette) {
        b.push_back(static_cast<uint8_t>(c >> 16));
        b.push_back(static_cast<uint8_t>(c >> 8));
        b.push_back(static_cast<uint8_t>(c));
    }
    if (s.extras) {
        // A comment extension and an application extension with one sub-block, each ending with a
        // zero-length block.
        b.insert(b.end(), {0x21, 0xFE, 3, 'h', 'e', 'y', 0});
        b.insert(b.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                           3, 1, 0, 0, 0});
        b.push_back(0x00); // a stray byte between blocks is skipped
    }
    if (s.transparent >= 0)
        b.insert(b.end(), {0x21, 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(s.transparent), 0});
    b.push_back(0x2C);
    // The image descriptor places the frame at left 2, top 1.
    Put16(b, 2);
    Put16(b, 1);
    Put16(b, s.width);
    Put16(b, s.height);
    b.push_back(s.interlaced ? 0x40 : 0x00);
    // GIF needs a minimum code size of at least 2, even for a two-colour palette.
    int minCodeSize = std::max(2, bitsPerEntry);
    b.push_back(static_cast<uint8_t>(minCodeSize));
    std::vector<uint8_t> data = LzwEncode(s.indices, minCodeSize);
    // Data goes in sub-blocks of at most 255 bytes, each behind a length byte; a zero-length block
    // and the trailer 0x3B end the file.
    for (size_t pos = 0; pos < data.size(); pos += 255) {
        size_t n = std::min<size_t>(255, data.size() - pos);
        b.push_back(static_cast<uint8_t>(n));
        b.insert(b.end(), data.begin() + pos, data.begin() + pos + n);
    }
    b.push_back(0);
    b.push_back(0x3B);
    return b;
}

// PNG fixtures the writer of the library under test cannot produce.
void WritePngWithLibpng(const std::string& path, int w, int h, int colorType, int bitDepth,
                        const std::vector<uint8_t>& rows, const std::vector<png_color>& palette = {},
                        const std::vector<uint8_t>& trns = {}, bool interlaced = false)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!trns.empty())
        png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    png_write_info(png, info);
    // rows must hold h rows of equal length, already packed for the bit depth and colour type.
    size_t rowBytes = rows.size() / h;
    std::vector<png_bytep> rowPointers;
    for (int y = 0; y < h; ++y)
        rowPointers.push_back(const_cast<png_bytep>(rows.data() + y * rowBytes));
    // Rows are handed over whole; when interlaced is true, libpng writes them in Adam7 pass order
    // itself.
    png_write_image(png, rowPointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

uint32_t Gradient(int x, int y)
{
    // Alpha is a fixed 0x80, and each colour channel varies with position, so any lossless round
    // trip can be checked exactly.
    return 0x80000000u | uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | uint32_t((x + y) * 10);
}

} // namespace

TEST(ImageLib, PngRoundTripKeepsEveryChannel)
{
    std::string dir = TestDir();
    // Alpha, red and green vary while blue stays fixed, so a swap of channels in the writer or
    // reader would show.
    Image image = Filled(5, 3, [](int x, int y) {
        return uint32_t(x * 50) << 24 | uint32_t(y * 100) << 16 | uint32_t(x * 7) << 8 | 0x5Au;
    });
    ASSERT_TRUE(ImageLib::WritePNG(dir + "rt.png", image));
    auto back = ImageLib::ReadPNG(dir + "rt.png");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 5);
    EXPECT_EQ(back->height, 3);
    EXPECT_EQ(back->pixels, image.pixels);
}

TEST(ImageLib, ExtensionProbingOrder)
{
    std::string dir = TestDir();
    Image pngImage = Filled(2, 2, [](int, int) { return 0xFF112233u; });
    Image tgaImage = Filled(2, 2, [](int, int) { return 0xFF445566u; });
    Image jpgImage = Filled(8, 8, [](int, int) { return 0xFF808080u; });
    ASSERT_TRUE(ImageLib::WritePNG(dir + "pic.png", pngImage));

    // With no extension, several formats are tried, and the PNG is found as the only file.
    auto read = ImageLib::ReadImage(dir + "pic", false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixels, pngImage.pixels);

    WriteBytes(dir + "pic.tga", TgaBytes(tgaImage, 0x28));
    read = ImageLib::ReadImage(dir + "pic", false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixels, tgaImage.pixels) << "the TGA reader is tried first";

    // A known extension tries only its own reader, with its lower-case name.
    read = ImageLib::ReadImage(dir + "pic.PNG", false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixels, pngImage.pixels);
    ASSERT_TRUE(ImageLib::WriteJPEG(dir + "pic.jpg", jpgImage));
    // The upper-case ".JPG" finds pic.jpg.
    read = ImageLib::ReadImage(dir + "pic.JPG", false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 8);

    // A known extension with no file behind it gives null, even though pic.png exists.
    EXPECT_FALSE(ImageLib::ReadImage(dir + "pic.bmp", false));
    EXPECT_FALSE(ImageLib::ReadImage(dir + "pic.gif", false));
    EXPECT_FALSE(ImageLib::ReadImage(dir + "nothing", false));

    // Names with '\' separators work.
    std::string backslashed = dir.substr(0, dir.size() - 1) + "\\pic.png";
    read = ImageLib::ReadImage(backslashed, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixels, pngImage.pixels);
}

TEST(ImageLib, AlphaCompanionSuppliesAlphaFromBlue)
{
    std::string dir = TestDir();
    Image color = Filled(3, 2, [](int x, int y) { return 0xFF000000u | uint32_t(x * 10 + y); });
    // Red and green differ from blue, so only the blue channel can be the source.
    Image alpha = Filled(3, 2, [](int x, int y) { return 0xFFAA5500u | uint32_t(x * 60 + y * 7); });
    ASSERT_TRUE(ImageLib::WritePNG(dir + "pic.png", color));
    ASSERT_TRUE(ImageLib::WritePNG(dir + "_pic.png", alpha));

    // Colour comes from the named file, and alpha from the blue byte of the file with the '_'
    // prefix.
    auto read = ImageLib::ReadImage(dir + "pic.png", true);
    ASSERT_TRUE(read);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(read->pixels[i], (color.pixels[i] & 0xFFFFFF) | (alpha.pixels[i] & 0xFF) << 24);

    // With the flag off, the companion is not read.
    auto plain = ImageLib::ReadImage(dir + "pic.png", false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pixels, color.pixels);

    // Without the colour file the companion alone gives white with that alpha.
    RemoveFile(dir + "pic.png");
    read = ImageLib::ReadImage(dir + "pic.png", true);
    ASSERT_TRUE(read);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(read->pixels[i], 0x00FFFFFFu | (alpha.pixels[i] & 0xFF) << 24);

    // A companion of another size is ignored.
    ASSERT_TRUE(ImageLib::WritePNG(dir + "pic.png", color));
    // A 2x2 companion for a 3x2 image.
    ASSERT_TRUE(ImageLib::WritePNG(dir + "_pic.png", Filled(2, 2, [](int, int) { return 7u; })));
    read = ImageLib::ReadImage(dir + "pic.png", true);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixels, color.pixels);
}

TEST(ImageLib, TrailingUnderscoreCompanionForNamesWithoutExtension)
{
    std::string dir = TestDir();
    Image color = Filled(2, 1, [](int, int) { return 0xFF102030u; });
    ASSERT_TRUE(ImageLib::WritePNG(dir + "ball.png", color));
    // For a name without an extension, the companion is the name plus '_'. Here it is a TGA while
    // the colour file is a PNG; its blue values 0x7F and 0x80 become the alpha.
    WriteBytes(dir + "ball_.tga", TgaBytes(Filled(2, 1, [](int x, int) { return 0xFF00007Fu + x; }),
                                           0x28));
    auto read = ImageLib::ReadImage(dir + "ball", true);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixels, (std::vector<uint32_t>{0x7F102030u, 0x80102030u}));
    // With an extension the "name_" form cannot match.
    read = ImageLib::ReadImage(dir + "ball.png", true);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixels, color.pixels);
}

TEST(ImageLib, TgaOnlyTopDown32Bit)
{
    std::string dir = TestDir();
    // Gradient fills every byte, so the reader's channel order must match the B G R A order that
    // TgaBytes writes.
    Image image = Filled(3, 2, Gradient);
    WriteBytes(dir + "ok.tga", TgaBytes(image, 0x28));
    auto read = ImageLib::ReadTGA(dir + "ok.tga");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 3);
    EXPECT_EQ(read->height, 2);
    EXPECT_EQ(read->pixels, image.pixels);

    // Descriptor 0x08 has the top-origin bit clear and is refused, and so is a depth of 24.
    WriteBytes(dir + "bottomup.tga", TgaBytes(image, 0x08));
    EXPECT_FALSE(ImageLib::ReadTGA(dir + "bottomup.tga"));
    WriteBytes(dir + "24.tga", TgaBytes(image, 0x28, 24));
    EXPECT_FALSE(ImageLib::ReadTGA(dir + "24.tga"));

    // Every truncation is refused, the header included.
    std::vector<uint8_t> bytes = TgaBytes(image, 0x28);
    // Lengths run from 0 to one byte short of the full file.
    for (size_t n = 0; n < bytes.size(); ++n) {
        WriteBytes(dir + "cut.tga", std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
        EXPECT_FALSE(ImageLib::ReadTGA(dir + "cut.tga")) << n;
    }
    // A header claiming a huge image in a tiny file.
    std::vector<uint8_t> huge(bytes.begin(), bytes.begin() + 18);
    // Width and height both become 65535, far more pixels than the file holds.
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
    WriteBytes(dir + "huge.tga", huge);
    EXPECT_FALSE(ImageLib::ReadTGA(dir + "huge.tga"));
}

TEST(ImageLib, GifTransparencyAndCompression)
{
    std::string dir = TestDir();
    GifSpec s;
    s.width = 20;
    s.height = 12;
    // Eight colours give 3-bit indices and a minimum code size of 3.
    for (int i = 0; i < 8; ++i)
        s.palette.push_back(0x102030u * (i + 1));
    // Long runs make the encoder emit codes that refer to the entry being
    // defined (the KwKwK case) and push the code width past 4 bits.
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            s.indices.push_back(static_cast<uint8_t>(y < 6 ? (x / 7 + y) % 8 : 5));
    // Pixels with index 5 must read as 0, not as their palette colour.
    s.transparent = 5;
    // Extras put extension blocks and a stray byte before the image.
    s.extras = true;
    WriteBytes(dir + "t.gif", GifBytes(s));

    auto read = ImageLib::ReadGIF(dir + "t.gif");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->width, 20);
    ASSERT_EQ(read->height, 12);
    for (size_t i = 0; i < s.indices.size(); ++i) {
        uint32_t want = s.indices[i] == 5 ? 0u : 0xFF000000u | s.palette[s.indices[i]];
        ASSERT_EQ(read->pixels[i], want) << i;
    }
}

// Declared sizes are settled before memory is spent on them: a frame reaching
// far beyond its screen is cut to the screen, and one that claims millions of
// pixels its data could never fill is refused. Ordinary frames, a little
// larger than their screen or on a screen of size 0, are read whole.
TEST(ImageLib, GifFrameSizesAreSettledBeforeDecoding)
{
    std::string dir = TestDir();
    struct Case {
        const char* what;
        int screenWidth, screenHeight, width, height;
        int pixelsInData; // how many pixels the LZW data holds
        int wantWidth, wantHeight; // 0: refused
    };
    // For example, a 5120x3072 frame on a 27x15 screen comes back as 27x15, while an 8x25 frame on
    // a 10x10 screen keeps its width of 8 and is cut to 10 rows.
    const Case cases[] = {
        {"huge frame on a tiny screen", 27, 15, 5120, 3072, 40, 27, 15},
        {"huge frame, screen of size 0, almost no data", 0, 0, 5000, 4000, 100, 0, 0},
        {"huge frame filling its huge screen, almost no data", 8192, 8192, 8192, 8192, 300, 0, 0},
        {"a little larger than the screen", 40, 30, 60, 50, 60 * 50, 60, 50},
        {"twice as tall as the screen, cut", 10, 10, 8, 25, 8 * 25, 8, 10},
        {"screen of size 0", 0, 0, 30, 20, 30 * 20, 30, 20},
        {"large and truncated, most data there", 0, 0, 1200, 1000, 1200 * 900, 1200, 1000},
    };
    for (const Case& c : cases) {
        GifSpec s;
        s.width = c.width;
        s.height = c.height;
        s.screenWidth = c.screenWidth;
        s.screenHeight = c.screenHeight;
        s.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
        for (int i = 0; i < c.pixelsInData; ++i)
            s.indices.push_back(static_cast<uint8_t>((i % c.width + i / c.width) % 4));
        WriteBytes(dir + "size.gif", GifBytes(s));
        auto read = ImageLib::ReadGIF(dir + "size.gif");
        if (c.wantWidth == 0) {
            EXPECT_FALSE(read) << c.what;
            continue;
        }
        ASSERT_TRUE(read) << c.what;
        EXPECT_EQ(read->width, c.wantWidth) << c.what;
        EXPECT_EQ(read->height, c.wantHeight) << c.what;
        // What is kept is the frame's own top-left part, pixel for pixel.
        for (int y = 0; y < std::min(read->height, 12); ++y)
            for (int x = 0; x < std::min(read->width, 12); ++x) {
                int i = y * c.width + x;
                // Pixels beyond the end of the data are not checked.
                if (i >= c.pixelsInData)
                    continue;
                ASSERT_EQ(read->pixels[y * read->width + x], 0xFF000000u | s.palette[s.indices[i]])
                    << c.what << " at " << x << "," << y;
            }
    }
}

TEST(ImageLib, GifInterlacedRowsComeBackInOrder)
{
    std::string dir = TestDir();
    GifSpec s;
    s.width = 3;
    s.height = 11;
    s.palette = {0x000000, 0x110000, 0x220000, 0x330000};
    s.interlaced = true;
    // Row y holds index y % 4 in every pixel; the stream carries the rows in
    // interlace order 0 8 | 4 | 2 6 10 | 1 3 5 7 9.
    const int order[] = {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9};
    for (int row : order)
        for (int x = 0; x < s.width; ++x)
            s.indices.push_back(static_cast<uint8_t>(row % 4));
    WriteBytes(dir + "i.gif", GifBytes(s));
    // The ".gif" extension sends ReadImage to the GIF reader.
    auto read = ImageLib::ReadImage(dir + "i.gif", false);
    ASSERT_TRUE(read);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            EXPECT_EQ(read->pixels[y * 3 + x], 0xFF000000u | s.palette[y % 4]) << y;
}

TEST(ImageLib, GifCutInsideADataBlockKeepsThePixelsBeforeTheCut)
{
    std::string dir = TestDir();
    GifSpec s;
    s.width = 40;
    s.height = 40;
    for (int i = 0; i < 16; ++i)
        s.palette.push_back(0x0F0F0Fu * i + 0x010203u);
    // Varied enough that the code stream spans several 255-byte blocks.
    uint32_t seed = 7;
    // A linear congruential sequence gives indices that compress poorly, so the stream grows past
    // 600 bytes.
    for (int i = 0; i < s.width * s.height; ++i) {
        seed = seed * 1103515245u + 12345u;
        s.indices.push_back(static_cast<uint8_t>((seed >> 16) % 16));
    }
    const std::vector<uint8_t> bytes = GifBytes(s);
    // 6 + 7 + 48 + 10 + 1 = 72 bytes. There are no extension blocks, since extras is off and
    // transparent stays -1.
    const size_t dataStart = 6 + 7 + 16 * 3 + 10 + 1; // header, screen, palette, descriptor, code size
    const size_t streamBytes = LzwEncode(s.indices, 4).size();
    ASSERT_GT(streamBytes, 600u);
    // A position in the code stream, as an offset into the file (each block
    // of 255 bytes follows its length byte).
    auto filePos = [&](size_t streamPos) { return dataStart + streamPos / 255 * 256 + 1 + streamPos % 255; };
    // The first block is full, so its length byte is 255.
    ASSERT_EQ(bytes[dataStart], 255);

    int lastDecoded = 0;
    for (size_t cut : {size_t(20), size_t(130), size_t(254), size_t(400), size_t(600)}) {
        SCOPED_TRACE(cut);
        WriteBytes(dir + "cut.gif", std::vector<uint8_t>(bytes.begin(), bytes.begin() + filePos(cut)));
        auto read = ImageLib::ReadGIF(dir + "cut.gif");
        ASSERT_TRUE(read);
        ASSERT_EQ(read->pixels.size(), s.indices.size());
        // Every code read before the cut gives its pixels (codes are at most
        // 12 bits); after them the image stays clear.
        int decoded = 0;
        // Every decoded pixel has alpha 0xFF, so the first 0 marks where decoding stopped.
        while (decoded < static_cast<int>(s.indices.size()) && read->pixels[decoded] != 0)
            ++decoded;
        for (int i = 0; i < decoded; ++i)
            ASSERT_EQ(read->pixels[i], 0xFF000000u | s.palette[s.indices[i]]) << i;
        for (size_t i = decoded; i < read->pixels.size(); ++i)
            ASSERT_EQ(read->pixels[i], 0u) << i;
        // Each byte carries at least 8/12 of a code, and each code gives at least one pixel, so a
        // cut at 600 bytes must leave at least 399 pixels.
        EXPECT_GE(decoded, static_cast<int>(cut * 8 / 12) - 1);
        // Each later cut must keep more pixels than the one before.
        EXPECT_GT(decoded, lastDecoded);
        lastDecoded = decoded;
    }
}

TEST(ImageLib, NamesWrittenInAnotherCaseFindTheirFiles)
{
    // Data made on a case-insensitive system: "Images/Ball" for images/ball.png.
    std::string dir = TestDir();
    MakeDirectory(dir + "/images");
    ImageLib::Image image(2, 1);
    image.pixels = {0xFF102030, 0xFF405060};
    ASSERT_TRUE(ImageLib::WritePNG(dir + "/images/ball.png", image));
    // The folder and file name appear in other cases, with either separator, with and without the
    // extension.
    for (const char* name : {"/Images/Ball", "\\IMAGES\\ball", "/images/BALL.PNG"}) {
        SCOPED_TRACE(name);
        auto read = ImageLib::ReadImage(dir + name, false);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->pixels, image.pixels);
    }
    // TestDir clears only files, so the subfolder is removed here.
    RemoveFile(dir + "/images/ball.png");
    RemoveEmptyDirectory(dir + "/images");
}

TEST(ImageLib, DamagedGifNeverReadsPastItsData)
{
    std::string dir = TestDir();
    GifSpec s;
    s.width = 16;
    s.height = 16;
    s.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    for (int i = 0; i < 256; ++i)
        s.indices.push_back(static_cast<uint8_t>((i * 7 / 5) % 4));
    std::vector<uint8_t> bytes = GifBytes(s);

    // Every truncation gives null or a partial image of the declared size.
    for (size_t n = 0; n < bytes.size(); ++n) {
        WriteBytes(dir + "cut.gif", std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
        auto read = ImageLib::ReadGIF(dir + "cut.gif");
        if (read) {
            EXPECT_EQ(read->width, 16);
            EXPECT_EQ(read->pixels.size(), 256u);
        }
    }
    // The header must name GIF87 or GIF89.
    std::vector<uint8_t> bad = bytes;
    // This turns the version "89a" into "88a".
    bad[4] = '8';
    WriteBytes(dir + "bad.gif", bad);
    EXPECT_FALSE(ImageLib::ReadGIF(dir + "bad.gif"));

    // Garbage in the code stream and an impossible code size end decoding early.
    size_t codeSizePos = bytes.size() - 4 - LzwEncode(s.indices, 2).size();
    ASSERT_EQ(bytes[codeSizePos], 2);
    // For each bad code size, the reader still returns a 16x16 image, whatever decoding managed to
    // fill.
    for (uint8_t codeSize : {uint8_t(0), uint8_t(12), uint8_t(200)}) {
        bad = bytes;
        bad[codeSizePos] = codeSize;
        WriteBytes(dir + "bad.gif", bad);
        auto read = ImageLib::ReadGIF(dir + "bad.gif");
        ASSERT_TRUE(read);
        EXPECT_EQ(read->pixels.size(), 256u);
    }
    // The fixed seed makes any failure repeat. The results are not checked; only that each read
    // returns.
    srand(1);
    for (int round = 0; round < 50; ++round) {
        bad = bytes;
        // The overwrite starts after the code size and first length byte and stops before the
        // zero-length block and the trailer.
        for (size_t i = codeSizePos + 2; i + 2 < bad.size(); ++i)
            bad[i] = static_cast<uint8_t>(rand());
        WriteBytes(dir + "bad.gif", bad);
        ImageLib::ReadGIF(dir + "bad.gif");
    }

    // A zero-sized image is refused; a file with only a trailer has no image.
    bad = bytes;
    // 6-byte header + 7-byte screen descriptor + 12-byte palette for four colours = 25.
    size_t descriptor = 6 + 7 + 12;
    ASSERT_EQ(bad[descriptor], 0x2C);
    // Descriptor bytes 5 and 6 are the low and high bytes of the width, so this sets the width to
    // 0.
    bad[descriptor + 5] = bad[descriptor + 6] = 0;
    WriteBytes(dir + "bad.gif", bad);
    EXPECT_FALSE(ImageLib::ReadGIF(dir + "bad.gif"));
    // Everything up to the descriptor, then the trailer, leaves no image block at all.
    bad.assign(bytes.begin(), bytes.begin() + descriptor);
    bad.push_back(0x3B);
    WriteBytes(dir + "bad.gif", bad);
    EXPECT_FALSE(ImageLib::ReadGIF(dir + "bad.gif"));
}

TEST(ImageLib, PalettePngWithTransparencyAndGreyPng)
{
    std::string dir = TestDir();
    std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // There are only two alpha entries: index 0 is clear, index 1 is half, and index 2 has no
    // entry and stays opaque.
    std::vector<uint8_t> trns = {0, 128};
    WritePngWithLibpng(dir + "pal.png", 3, 2, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2, 2, 1, 0},
                       palette, trns);
    auto read = ImageLib::ReadPNG(dir + "pal.png");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixels, (std::vector<uint32_t>{0x00FF0000u, 0x8000FF00u, 0xFF0000FFu,
                                                   0xFF0000FFu, 0x8000FF00u, 0x00FF0000u}));

    WritePngWithLibpng(dir + "grey.png", 2, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 0x40, 0x80, 0xFF});
    read = ImageLib::ReadPNG(dir + "grey.png");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixels,
              (std::vector<uint32_t>{0xFF000000u, 0xFF404040u, 0xFF808080u, 0xFFFFFFFFu}));

    // Low bit depths are widened.
    WritePngWithLibpng(dir + "grey1.png", 8, 1, PNG_COLOR_TYPE_GRAY, 1, {0xA0});
    read = ImageLib::ReadPNG(dir + "grey1.png");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(read->pixels[1], 0xFF000000u);
}

TEST(ImageLib, SixteenBitAndInterlacedPngFitThePixelRows)
{
    std::string dir = TestDir();
    // 16-bit RGBA: each sample big-endian; the high byte is kept.
    std::vector<uint8_t> rows = {0x12, 0x00, 0x34, 0x00, 0x56, 0x00, 0x78, 0x00,
                                 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 0xFF, 0xFF};
    WritePngWithLibpng(dir + "deep.png", 2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, rows);
    auto read = ImageLib::ReadPNG(dir + "deep.png");
    ASSERT_TRUE(read);
    // Pixel 0 has R 0x12, G 0x34, B 0x56 and A 0x78, which gives 0x78123456.
    EXPECT_EQ(read->pixels, (std::vector<uint32_t>{0x78123456u, 0xFFFF0080u}));

    Image image = Filled(9, 7, Gradient);
    std::vector<uint8_t> rgba;
    for (uint32_t p : image.pixels)
        rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    WritePngWithLibpng(dir + "adam7.png", 9, 7, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba, {}, {}, true);
    read = ImageLib::ReadPNG(dir + "adam7.png");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixels, image.pixels);
}

TEST(ImageLib, DamagedPngAndJpegGiveNull)
{
    std::string dir = TestDir();
    Image image = Filled(16, 16, Gradient);
    ASSERT_TRUE(ImageLib::WritePNG(dir + "ok.png", image));
    ASSERT_TRUE(ImageLib::WriteJPEG(dir + "ok.jpg", image));

    std::vector<uint8_t> png = ReadBytes(dir + "ok.png");
    // The cuts: 0 is empty, 8 is the signature alone, 20 and 40 fall inside the first chunks, and
    // the last cuts into the final chunks.
    for (size_t n : {size_t(0), size_t(8), size_t(20), size_t(40), png.size() - 20}) {
        WriteBytes(dir + "cut.png", std::vector<uint8_t>(png.begin(), png.begin() + n));
        EXPECT_FALSE(ImageLib::ReadPNG(dir + "cut.png")) << n;
    }
    std::vector<uint8_t> badCrc = png;
    // Byte 20 is the high byte of the height, so the chunk's CRC no longer matches.
    badCrc[20] ^= 0xFF; // inside the IHDR chunk
    WriteBytes(dir + "crc.png", badCrc);
    EXPECT_FALSE(ImageLib::ReadPNG(dir + "crc.png"));

    std::vector<uint8_t> jpg = ReadBytes(dir + "ok.jpg");
    for (size_t n : {size_t(0), size_t(2), size_t(30)}) {
        WriteBytes(dir + "cut.jpg", std::vector<uint8_t>(jpg.begin(), jpg.begin() + n));
        EXPECT_FALSE(ImageLib::ReadJPEG(dir + "cut.jpg")) << n;
    }
    WriteBytes(dir + "text.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
    EXPECT_FALSE(ImageLib::ReadJPEG(dir + "text.jpg"));
    // A JPEG cut inside its scan data still decodes (the library pads it).
    WriteBytes(dir + "short.jpg", std::vector<uint8_t>(jpg.begin(), jpg.end() - 40));
    auto partial = ImageLib::ReadJPEG(dir + "short.jpg");
    ASSERT_TRUE(partial);
    // 16 x 16 pixels.
    EXPECT_EQ(partial->pixels.size(), 256u);

    EXPECT_FALSE(ImageLib::ReadPNG(dir + "missing.png"));
    EXPECT_FALSE(ImageLib::ReadJPEG(dir + "missing.jpg"));
    EXPECT_FALSE(ImageLib::ReadGIF(dir + "missing.gif"));
    EXPECT_FALSE(ImageLib::ReadTGA(dir + "missing.tga"));
}

TEST(ImageLib, JpegRoundTripIsOpaqueAndClose)
{
    std::string dir = TestDir();
    Image image = Filled(24, 16, [](int x, int y) {
        return uint32_t(x * 3) << 24 | uint32_t(40 + x * 8) << 16 | uint32_t(200 - y * 8) << 8 | 90u;
    });
    ASSERT_TRUE(ImageLib::WriteJPEG(dir + "rt.jpg", image));
    std::vector<uint8_t> bytes = ReadBytes(dir + "rt.jpg");
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);

    auto read = ImageLib::ReadJPEG(dir + "rt.jpg");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->width, 24);
    ASSERT_EQ(read->height, 16);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        uint32_t got = read->pixels[i];
        uint32_t want = image.pixels[i];
        // JPEG keeps no alpha, so the source alpha of 0 to 69 comes back as 0xFF. Colour is lossy,
        // so each channel only has to be within 12.
        ASSERT_EQ(got >> 24, 0xFFu) << i;
        for (int shift : {0, 8, 16})
            ASSERT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 12) << i;
    }
}

TEST(ImageLib, WritersReportFailure)
{
    Image image = Filled(2, 2, Gradient);
    // Writers return false when the file cannot be opened or the image is empty.
    EXPECT_FALSE(ImageLib::WritePNG("no_such_folder/x.png", image));
    EXPECT_FALSE(ImageLib::WriteJPEG("no_such_folder/x.jpg", image));
    std::string dir = TestDir();
    EXPECT_FALSE(ImageLib::WritePNG(dir + "empty.png", Image(0, 0)));
    EXPECT_FALSE(ImageLib::WriteJPEG(dir + "empty.jpg", Image(0, 0)));
}
