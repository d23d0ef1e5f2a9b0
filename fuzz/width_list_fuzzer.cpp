// The plain width list of a one-picture font: measured and drawn with every
// character.
#include "FuzzSupport.h"

#include "fonts/ImageFont.h"
#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"

#include <vector>

// A white 24 x 6 picture: every pixel is 0xFFFFFFFF, so drawing has real pixels to read whatever
// widths the list gives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = KivoFuzz::WriteInput("widths.txt", data, size);
    std::vector<uint32_t> pixels(24 * 6, 0xFFFFFFFFu);
    auto* image = new Kivo::MemoryImage();
    image->SetBits(pixels.data(), 24, 6);
    {
        // The font sits in its own scope so it is destroyed before the picture it was handed is
        // deleted below.
        Kivo::ImageFont font(image, path);
        std::string all;
        for (int c = 1; c < 256; ++c)
            all += static_cast<char>(c);
        font.StringWidth(all);
        Kivo::MemoryImage canvas;
        canvas.Create(32, 16);
        Kivo::Graphics g(&canvas);
        font.DrawString(&g, 2, 10, all, Kivo::Color(255, 255, 255), Kivo::Rect(0, 0, 32, 16));
    }
    delete image;
    return 0;
}
