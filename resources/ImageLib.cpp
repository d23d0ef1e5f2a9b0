#include "resources/ImageLib.h"
#include "resources/LoadReport.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <new>

namespace Kivo::ImageLib {

namespace {

bool SameExtension(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::unique_ptr<Image> NewImage(int64_t width, int64_t height)
{
    if (width < 0 || height < 0 || width * height > kMaxPixels)
        return nullptr;
    try {
        return std::make_unique<Image>(static_cast<int32_t>(width), static_cast<int32_t>(height));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Little-endian reading from a byte array that never passes its end.
class ByteReader {
public:
    explicit ByteReader(const std::vector<uint8_t>& data) : mData(data) {}

    bool AtEnd() const { return mPos >= mData.size(); }
    size_t Remaining() const { return mData.size() - mPos; }
    // -1 at the end.
    int Byte() { return mPos < mData.size() ? mData[mPos++] : -1; }
    int Word()
    {
        if (Remaining() < 2) {
            mPos = mData.size();
            return -1;
        }
        int v = mData[mPos] | (mData[mPos + 1] << 8);
        mPos += 2;
        return v;
    }
    const uint8_t* Take(size_t n)
    {
        if (Remaining() < n) {
            mPos = mData.size();
            return nullptr;
        }
        const uint8_t* p = mData.data() + mPos;
        mPos += n;
        return p;
    }

private:
    const std::vector<uint8_t>& mData;
    size_t mPos = 0;
};

// Reads GIF data sub-blocks (a length byte and that many bytes, ended by a
// zero length). Appends the data to "out" when given. False when the file
// ends first.
bool ReadSubBlocks(ByteReader& in, std::vector<uint8_t>* out)
{
    for (;;) {
        int len = in.Byte();
        if (len < 0)
            return false;
        if (len == 0)
            return true;
        // A block cut short by the end of the file still gives what it has:
        // the decoder draws the pixels that far, as for other truncations.
        const size_t have = std::min<size_t>(static_cast<size_t>(len), in.Remaining());
        const uint8_t* p = in.Take(have);
        if (out && p)
            out->insert(out->end(), p, p + have);
        if (have < static_cast<size_t>(len))
            return false;
    }
}

bool ReadColorTable(ByteReader& in, int packed, std::vector<uint32_t>& table)
{
    int count = 1 << ((packed & 7) + 1);
    const uint8_t* p = in.Take(static_cast<size_t>(count) * 3);
    if (!p)
        return false;
    table.assign(count, 0);
    for (int i = 0; i < count; ++i)
        table[i] = 0xFF000000u | (uint32_t(p[i * 3]) << 16) | (uint32_t(p[i * 3 + 1]) << 8) |
                   p[i * 3 + 2];
    return true;
}

// Row order of the four interlace passes.
std::vector<int> GifRowOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    rows.reserve(height);
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    const int start[4] = {0, 4, 2, 1};
    const int step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass])
            rows.push_back(y);
    return rows;
}

// Decodes a frame of frameWidth x frameHeight into the image, which may be
// smaller (a clipped frame): pixels beyond its right or bottom edge are
// decoded and dropped.
void DecodeGifPixels(const std::vector<uint8_t>& data, int minCodeSize,
                     const std::vector<uint32_t>& table, int transparent, bool interlaced,
                     int frameWidth, int frameHeight, Image& image)
{
    // Wider codes than 12 bits cannot occur in a valid file.
    if (minCodeSize < 0 || minCodeSize > 11)
        return;

    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    const int kMaxCodes = 4096;

    std::vector<uint16_t> prefix(kMaxCodes, 0);
    std::vector<uint8_t> suffix(kMaxCodes, 0);
    std::vector<uint8_t> firstChar(kMaxCodes, 0);
    std::vector<uint8_t> stack(kMaxCodes + 1);
    for (int i = 0; i < clearCode; ++i) {
        suffix[i] = static_cast<uint8_t>(i);
        firstChar[i] = static_cast<uint8_t>(i);
    }

    const std::vector<int> rows = GifRowOrder(frameHeight, interlaced);
    const size_t total = static_cast<size_t>(frameWidth) * frameHeight;
    size_t written = 0;
    auto put = [&](uint8_t index) {
        if (written >= total)
            return;
        size_t row = written / frameWidth;
        size_t col = written % frameWidth;
        if (col >= static_cast<size_t>(image.width) || rows[row] >= image.height) {
            ++written;
            return;
        }
        uint32_t color;
        if (index == transparent)
            color = 0;
        else if (index < table.size())
            color = table[index];
        else
            color = 0xFF000000u; // undefined by the format; opaque black
        image.pixels[static_cast<size_t>(rows[row]) * image.width + col] = color;
        ++written;
    };

    int width = minCodeSize + 1;
    int nextCode = clearCode + 2;
    int previous = -1;
    uint32_t bitBuffer = 0;
    int bitCount = 0;
    size_t pos = 0;

    while (written < total) {
        while (bitCount < width) {
            if (pos >= data.size())
                return; // the data sub-blocks ran out
            bitBuffer |= uint32_t(data[pos++]) << bitCount;
            bitCount += 8;
        }
        int code = static_cast<int>(bitBuffer & ((1u << width) - 1));
        bitBuffer >>= width;
        bitCount -= width;

        if (code == clearCode) {
            width = minCodeSize + 1;
            nextCode = clearCode + 2;
            previous = -1;
            continue;
        }
        if (code == endCode)
            return;
        if (previous < 0) {
            if (code >= clearCode)
                return; // no string to refer to yet
            put(static_cast<uint8_t>(code));
            previous = code;
            continue;
        }
        if (code > nextCode)
            return;
        if (nextCode >= kMaxCodes)
            return; // table full and no clear code
        uint8_t first = code == nextCode ? firstChar[previous] : firstChar[code];
        prefix[nextCode] = static_cast<uint16_t>(previous);
        suffix[nextCode] = first;
        firstChar[nextCode] = firstChar[previous];
        ++nextCode;
        if (nextCode >= (1 << width) && width < 12)
            ++width;

        // Unwind the string of "code" (now always in the table) back to front.
        int depth = 0;
        int c = code;
        while (c >= clearCode + 2) {
            stack[depth++] = suffix[c];
            c = prefix[c];
        }
        stack[depth++] = static_cast<uint8_t>(c);
        while (depth > 0)
            put(stack[--depth]);
        previous = code;
    }
}

// Settles the size a GIF frame is read at, before anything is allocated:
// keepWidth x keepHeight is the frame, or the part of it on its logical
// screen when it reaches far beyond it. False when the frame would need far
// more pixels than its LZW data (dataBytes bytes of minCodeSize) could fill.
bool GifFrameSizeIsSane(int screenWidth, int screenHeight, int frameWidth, int frameHeight,
                        size_t dataBytes, int minCodeSize, int& keepWidth, int& keepHeight)
{
    keepWidth = frameWidth;
    keepHeight = frameHeight;
    // A frame reaching far beyond its screen (more than the screen's own size
    // again) is cut to the screen: what lies outside is never shown. Frames a
    // little larger than the screen, and screens of size 0, are common in
    // files from sloppy writers and are read whole.
    if (screenWidth > 0 && screenHeight > 0 &&
        (frameWidth > 2 * screenWidth || frameHeight > 2 * screenHeight)) {
        keepWidth = std::min(frameWidth, screenWidth);
        keepHeight = std::min(frameHeight, screenHeight);
    }
    // The pixels the data can produce at most: c codes of at least
    // minCodeSize + 1 bits, the k-th after a clear at most k + 1 long and
    // none longer than the 4096-entry table allows.
    uint64_t codes = static_cast<uint64_t>(dataBytes) * 8 / static_cast<uint64_t>(std::max(minCodeSize, 0) + 1) + 1;
    codes = std::min<uint64_t>(codes, uint64_t(1) << 31);
    uint64_t reachable = std::min(codes * (codes + 3) / 2, codes * 4096);
    // A picture far larger than its data could ever fill (a tiny file that
    // claims millions of pixels) is refused: real files truncated in transit
    // keep most of their data.
    uint64_t wanted = static_cast<uint64_t>(keepWidth) * static_cast<uint64_t>(keepHeight);
    if (wanted > (uint64_t(1) << 20) && wanted / 16 > reachable)
        return false;
    return true;
}

} // namespace

std::unique_ptr<Image> ReadImage(const std::string& fileName, bool lookForAlpha)
{
    size_t sep = fileName.find_last_of("/\\");
    size_t dot = fileName.rfind('.');
    std::string base = fileName;
    std::string ext;
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) {
        base = fileName.substr(0, dot);
        ext = fileName.substr(dot);
    }

    struct Reader {
        const char* ext;
        std::unique_ptr<Image> (*read)(const std::string&);
    };
    static const Reader kReaders[] = {
        {".tga", ReadTGA}, {".jpg", ReadJPEG}, {".png", ReadPNG}, {".gif", ReadGIF}};

    std::unique_ptr<Image> image;
    for (const Reader& r : kReaders) {
        if (!ext.empty() && !SameExtension(ext, r.ext))
            continue;
        image = r.read(base + r.ext);
        if (image)
            break;
    }

    if (lookForAlpha) {
        std::string dir = sep == std::string::npos ? "" : fileName.substr(0, sep + 1);
        std::string file = sep == std::string::npos ? fileName : fileName.substr(sep + 1);
        std::unique_ptr<Image> alpha = ReadImage(dir + "_" + file, false);
        if (!alpha)
            alpha = ReadImage(fileName + "_", false);
        if (alpha) {
            if (!image) {
                for (uint32_t& p : alpha->pixels)
                    p = (p << 24) | 0x00FFFFFFu;
                return alpha;
            }
            if (image->width == alpha->width && image->height == alpha->height) {
                for (size_t i = 0; i < image->pixels.size(); ++i)
                    image->pixels[i] = (image->pixels[i] & 0x00FFFFFFu) | (alpha->pixels[i] << 24);
            }
        }
    }
    return image;
}

std::unique_ptr<Image> ReadImageOrSay(const std::string& fileName, bool lookForAlpha)
{
    std::unique_ptr<Image> image = ReadImage(fileName, lookForAlpha);
    if (!image)
        ReportImageNotRead(fileName);
    return image;
}

void ReportImageNotRead(const std::string& fileName)
{
    size_t sep = fileName.find_last_of("/\\");
    size_t dot = fileName.rfind('.');
    std::string base = fileName;
    std::string ext;
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) {
        base = fileName.substr(0, dot);
        ext = fileName.substr(dot);
    }
    static const char* const kExtensions[] = {".tga", ".jpg", ".png", ".gif"};
    std::vector<std::string> tried;
    for (const char* e : kExtensions)
        if (ext.empty() || SameExtension(ext, e))
            tried.push_back(base + e);
    // The first candidate that is there is the one that failed to read.
    for (const std::string& candidate : tried) {
        std::string problem = FileProblem(candidate);
        if (problem == "no such file")
            continue;
        std::string format = candidate.substr(candidate.size() - 3);
        for (char& c : format)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ReportLoadFailure("image", candidate, LoadFailureReason(candidate, format + " image"));
        return;
    }
    std::string reason = "no such file";
    if (tried.size() > 1)
        reason += " (tried .tga, .jpg, .png and .gif)";
    ReportLoadFailure("image", fileName, reason);
}

std::unique_ptr<Image> ReadTGA(const std::string& fileName)
{
    std::vector<uint8_t> data;
    if (!ReadFileBytes(fileName, data))
        return nullptr;
    ByteReader in(data);
    in.Byte(); // ID length
    in.Byte(); // colour-map type
    in.Byte(); // image type
    in.Word(); // colour-map first entry
    in.Word(); // colour-map length
    in.Byte(); // colour-map entry size
    in.Word(); // x origin
    in.Word(); // y origin
    int width = in.Word();
    int height = in.Word();
    int depth = in.Byte();
    int descriptor = in.Byte();
    // Only uncompressed 32-bit top-down images with 8 alpha bits are read.
    if (depth != 32 || descriptor != 0x28 || width < 0 || height < 0)
        return nullptr;
    const uint8_t* p = in.Take(static_cast<size_t>(width) * height * 4);
    if (!p)
        return nullptr;
    std::unique_ptr<Image> image = NewImage(width, height);
    if (!image)
        return nullptr;
    for (uint32_t& px : image->pixels) {
        px = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
             (uint32_t(p[3]) << 24);
        p += 4;
    }
    return image;
}

std::unique_ptr<Image> ReadGIF(const std::string& fileName)
{
    std::vector<uint8_t> data;
    if (!ReadFileBytes(fileName, data))
        return nullptr;
    ByteReader in(data);
    const uint8_t* header = in.Take(6);
    if (!header || header[0] != 'G' || header[1] != 'I' || header[2] != 'F' || header[3] != '8' ||
        (header[4] != '7' && header[4] != '9'))
        return nullptr;

    int screenWidth = in.Word();
    int screenHeight = in.Word();
    int packed = in.Byte();
    in.Byte(); // background index
    if (in.Byte() < 0) // aspect
        return nullptr;
    std::vector<uint32_t> globalTable;
    if ((packed & 0x80) && !ReadColorTable(in, packed, globalTable))
        return nullptr;

    int transparent = -1;
    for (;;) {
        int introducer = in.Byte();
        if (introducer < 0 || introducer == 0x3B)
            return nullptr;
        if (introducer == 0x21) {
            int label = in.Byte();
            if (label < 0)
                return nullptr;
            if (label == 0xF9) {
                std::vector<uint8_t> block;
                if (!ReadSubBlocks(in, &block))
                    return nullptr;
                if (block.size() >= 4 && (block[0] & 1))
                    transparent = block[3];
            } else if (!ReadSubBlocks(in, nullptr)) {
                // Comments, application blocks (NETSCAPE2.0 and others) and
                // unknown extensions are skipped.
                return nullptr;
            }
            continue;
        }
        if (introducer != 0x2C)
            continue;

        in.Word(); // left
        in.Word(); // top
        int width = in.Word();
        int height = in.Word();
        int imagePacked = in.Byte();
        if (imagePacked < 0 || width <= 0 || height <= 0)
            return nullptr;
        std::vector<uint32_t> table = globalTable;
        if ((imagePacked & 0x80) && !ReadColorTable(in, imagePacked, table))
            return nullptr;
        bool interlaced = (imagePacked & 0x40) != 0;

        int minCodeSize = in.Byte();
        std::vector<uint8_t> lzw;
        if (minCodeSize >= 0)
            ReadSubBlocks(in, &lzw); // a truncated file keeps what it has

        // Hostile sizes are settled before any memory is spent on them.
        int keepWidth = width, keepHeight = height;
        if (!GifFrameSizeIsSane(screenWidth, screenHeight, width, height, lzw.size(), minCodeSize,
                                keepWidth, keepHeight))
            return nullptr;
        std::unique_ptr<Image> image = NewImage(keepWidth, keepHeight);
        if (!image)
            return nullptr;
        DecodeGifPixels(lzw, minCodeSize, table, transparent, interlaced, width, height, *image);
        return image;
    }
}

} // namespace Kivo::ImageLib
