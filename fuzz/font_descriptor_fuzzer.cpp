// The font descriptor language: the descriptor is read into an image font
// whose every layer image is a small picture made here; a font that reads
// is then measured and drawn with every character.
#include "FuzzSupport.h"

#include "fonts/FontData.h"
#include "fonts/ImageFont.h"
#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"

#include <vector>

namespace {

Kivo::MemoryImage* LoadSmallImage(Kivo::KivoAppBase*, const std::string&)
{
    std::vector<uint32_t> pixels(16 * 8);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010203);
    auto* image = new Kivo::MemoryImage();
    image->SetBits(pixels.data(), 16, 8);
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Kivo::FontData::sImageLoader = &LoadSmallImage;
    std::string path = KivoFuzz::WriteInput("font.txt", data, size);
    Kivo::ImageFont font(static_cast<Kivo::KivoAppBase*>(nullptr), path);
    if (!font.data || !font.data->initialized)
        return 0;
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    for (int pointSize : {0, 12}) {
        font.SetPointSize(pointSize);
        font.StringWidth(all);
        Kivo::MemoryImage canvas;
        canvas.Create(32, 16);
        Kivo::Graphics g(&canvas);
        font.DrawString(&g, 2, 10, all, Kivo::Color(255, 255, 255), Kivo::Rect(0, 0, 32, 16));
    }
    return 0;
}
