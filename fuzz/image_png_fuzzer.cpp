// The PNG reader, straight and through ReadImage (which also looks for an
// alpha companion).
#include "FuzzSupport.h"

#include "resources/ImageLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = KivoFuzz::WriteInput("picture.png", data, size);
    Kivo::ImageLib::ReadPNG(path);
    Kivo::ImageLib::ReadImage(path, true);
    return 0;
}
