// PNG reading and writing through libpng. libpng reports errors by longjmp,
// so the functions that call it keep no automatic objects with destructors
// between setjmp and the library calls; C++ containers live in the callers.
#include "resources/ImageLib.h"

#include "platform/FileSystem.h"

#include <png.h>

#include <csetjmp>
#include <new>

namespace Kivo::ImageLib {

namespace {

// Fills "image" from an open PNG file; false on any library error or on a
// layout this reader does not take.
bool DecodePNG(FILE* file, Image* image)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        // The default error handler has already printed the library's message.
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    png_init_io(png, file);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);

    png_set_expand(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // 16-bit samples and interlaced files would otherwise arrive in a layout
    // that does not fit the 4-byte pixel rows.
    png_set_strip_16(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    bool fits = static_cast<int64_t>(width) * height <= kMaxPixels &&
                png_get_rowbytes(png, info) == static_cast<size_t>(width) * 4;
    bool allocated = false;
    if (fits) {
        try {
            image->width = static_cast<int32_t>(width);
            image->height = static_cast<int32_t>(height);
            image->pixels.assign(static_cast<size_t>(width) * height, 0);
            allocated = true;
        } catch (const std::bad_alloc&) {
        }
    }
    if (!allocated) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, reinterpret_cast<png_bytep>(image->pixels.data() + y * width),
                         nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool EncodePNG(FILE* file, const Image* image, uint8_t* row)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }

    png_init_io(png, file);
    png_color_8 sigBits = {};
    sigBits.red = sigBits.green = sigBits.blue = sigBits.alpha = 8;
    png_set_sBIT(png, info, &sigBits);
    png_set_bgr(png);
    png_set_IHDR(png, info, image->width, image->height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < image->height; ++y) {
        const uint32_t* src = image->pixels.data() + static_cast<size_t>(y) * image->width;
        for (int32_t x = 0; x < image->width; ++x) {
            uint32_t p = src[x];
            row[x * 4 + 0] = static_cast<uint8_t>(p);
            row[x * 4 + 1] = static_cast<uint8_t>(p >> 8);
            row[x * 4 + 2] = static_cast<uint8_t>(p >> 16);
            row[x * 4 + 3] = static_cast<uint8_t>(p >> 24);
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::unique_ptr<Image> ReadPNG(const std::string& fileName)
{
    FILE* file = OpenFile(fileName, "rb");
    if (!file)
        return nullptr;
    auto image = std::make_unique<Image>();
    bool ok = DecodePNG(file, image.get());
    std::fclose(file);
    if (!ok)
        return nullptr;
    // Rows arrived as bytes B, G, R, A; make them 0xAARRGGBB whatever the
    // host byte order.
    for (uint32_t& p : image->pixels) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&p);
        p = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
            (uint32_t(b[3]) << 24);
    }
    return image;
}

bool WritePNG(const std::string& fileName, const Image& image)
{
    if (image.width < 0 || image.height < 0 ||
        image.pixels.size() < static_cast<size_t>(image.width) * image.height)
        return false;
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4 + 1);
    FILE* file = OpenFile(fileName, "wb");
    if (!file)
        return false;
    bool ok = EncodePNG(file, &image, row.data());
    if (std::fclose(file) != 0)
        ok = false;
    return ok;
}

} // namespace Kivo::ImageLib
