#pragma once
#include "app/KivoApi.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Kivo::ImageLib {

// Plain 32-bit pixels as read from or written to an image file.
class KIVO_API Image {
public:
    Image() = default; // 0 x 0, no pixels
    // w x h pixels, all 0 (transparent black).
    Image(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {}
    virtual ~Image() = default; // frees the pixels

    int32_t width = 0;  // in pixels
    int32_t height = 0; // in pixels
    // Row by row from the top, 0xAARRGGBB (not premultiplied).
    std::vector<uint32_t> pixels;
};

// Reads "name" trying .tga, .jpg, .png and .gif in that order (only the
// matching reader when the name has one of those extensions). With
// lookForAlpha, a "_name" or "name_" companion supplies the alpha channel from
// its blue channel. Null when nothing could be read.
KIVO_API std::unique_ptr<Image> ReadImage(const std::string& fileName, bool lookForAlpha = true);
// ReadImage for a file the caller needs: when nothing could be read, says so
// on standard error (once per file) with the folder and the reason.
KIVO_API std::unique_ptr<Image> ReadImageOrSay(const std::string& fileName, bool lookForAlpha = true);
// Says why "fileName" (as ReadImage takes it) could not be read.
KIVO_API void ReportImageNotRead(const std::string& fileName);

// The readers take the exact file name. Null when the file does not open or
// its content is not accepted; library error texts go to standard error.
KIVO_API std::unique_ptr<Image> ReadTGA(const std::string& fileName);
KIVO_API std::unique_ptr<Image> ReadJPEG(const std::string& fileName); // as ReadTGA, for JPEG
KIVO_API std::unique_ptr<Image> ReadPNG(const std::string& fileName);  // as ReadTGA, for PNG
KIVO_API std::unique_ptr<Image> ReadGIF(const std::string& fileName);  // as ReadTGA, for GIF (the first frame)

// 8-bit RGBA PNG, and JPEG at quality 80 (alpha dropped). True when written.
KIVO_API bool WritePNG(const std::string& fileName, const Image& image);
KIVO_API bool WriteJPEG(const std::string& fileName, const Image& image); // as WritePNG, as JPEG

// Images larger than this are refused: a few header bytes must not be able
// to claim gigabytes of memory.
constexpr int64_t kMaxPixels = int64_t(1) << 26;

} // namespace Kivo::ImageLib
