// JPEG reading and writing through libjpeg (the version 62 interface). A
// fatal library error prints the library's message and jumps back; the
// functions holding the setjmp keep no automatic objects with destructors.
#include "resources/ImageLib.h"

#include "platform/FileSystem.h"

#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>

namespace Kivo::ImageLib {

namespace {

// libjpeg is given a pointer to "base", the first member, so JpegErrorExit can cast cinfo->err
// back to the whole struct and reach the jump buffer.
struct JpegErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// Replaces libjpeg's default exit. It prints the message, then jumps to the setjmp in DecodeJPEG
// or EncodeJPEG, which destroy the codec object and return false; it never returns to the library.
void JpegErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo); // to standard error
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

bool DecodeJPEG(FILE* file, Image* image)
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = JpegErrorExit;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }

    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    // Grey files are widened to RGB by the library so that every row holds
    // three bytes per pixel; CMYK files fail the conversion and are refused.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);

    const JDIMENSION width = cinfo.output_width;
    const JDIMENSION height = cinfo.output_height;
    bool allocated = false;
    // The size check comes before any allocation. A 10000 x 10000 header claims 100,000,000
    // pixels, which is above kMaxPixels (67,108,864), so it is refused; a failed allocation is
    // refused the same way.
    if (cinfo.output_components == 3 && static_cast<int64_t>(width) * height <= kMaxPixels) {
        try {
            image->width = static_cast<int32_t>(width);
            image->height = static_cast<int32_t>(height);
            image->pixels.assign(static_cast<size_t>(width) * height, 0);
            allocated = true;
        } catch (const std::bad_alloc&) {
        }
    }
    if (!allocated) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }

    // One row of width * 3 samples, taken from the image pool that jpeg_destroy_decompress
    // releases.
    JSAMPARRAY buffer = (*cinfo.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, width * cinfo.output_components, 1);
    while (cinfo.output_scanline < height) {
        // Read before the call, because the call advances output_scanline.
        JDIMENSION y = cinfo.output_scanline;
        // A short read ends the loop; rows never reached stay 0 (transparent black) and the image
        // still counts as read.
        if (jpeg_read_scanlines(&cinfo, buffer, 1) != 1)
            break;
        const JSAMPLE* s = buffer[0];
        uint32_t* dst = image->pixels.data() + static_cast<size_t>(y) * width;
        for (JDIMENSION x = 0; x < width; ++x, s += 3)
            dst[x] = 0xFF000000u | (uint32_t(s[0]) << 16) | (uint32_t(s[1]) << 8) | s[2];
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// "row" is the caller's buffer of at least width * 3 samples; its vector lives in WriteJPEG so
// that this function, which holds the setjmp, owns nothing with a destructor.
bool EncodeJPEG(FILE* file, const Image* image, JSAMPLE* row)
{
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = JpegErrorExit;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }

    jpeg_create_compress(&cinfo);
    cinfo.image_width = static_cast<JDIMENSION>(image->width);
    cinfo.image_height = static_cast<JDIMENSION>(image->height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE limits the tables to baseline values; optimize_coding makes libjpeg compute Huffman
    // tables for this image.
    jpeg_set_quality(&cinfo, 80, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_stdio_dest(&cinfo, file);
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW rows[1] = {row};
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint32_t* src =
            image->pixels.data() + static_cast<size_t>(cinfo.next_scanline) * image->width;
        for (int32_t x = 0; x < image->width; ++x) {
            row[x * 3 + 0] = static_cast<JSAMPLE>(src[x] >> 16);
            row[x * 3 + 1] = static_cast<JSAMPLE>(src[x] >> 8);
            row[x * 3 + 2] = static_cast<JSAMPLE>(src[x]);
        }
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

std::unique_ptr<Image> ReadJPEG(const std::string& fileName)
{
    FILE* file = OpenFile(fileName, "rb");
    if (!file)
        return nullptr;
    auto image = std::make_unique<Image>();
    bool ok = DecodeJPEG(file, image.get());
    std::fclose(file);
    if (!ok)
        return nullptr;
    return image;
}

bool WriteJPEG(const std::string& fileName, const Image& image)
{
    // A negative size or a pixel vector shorter than width * height is refused before the file is
    // opened, so no file is created for it.
    if (image.width < 0 || image.height < 0 ||
        image.pixels.size() < static_cast<size_t>(image.width) * image.height)
        return false;
    std::vector<JSAMPLE> row(static_cast<size_t>(image.width) * 3 + 1);
    FILE* file = OpenFile(fileName, "wb");
    if (!file)
        return false;
    bool ok = EncodeJPEG(file, &image, row.data());
    // A failing fclose, which can be the final write of buffered data, makes the whole write fail.
    if (std::fclose(file) != 0)
        ok = false;
    return ok;
}

} // namespace Kivo::ImageLib
