/*
 * Gives a font layer value semantics over its glyph image: a copy duplicates an image the layer
 * owns as a new memory image and shares one it does not, and destruction or reassignment deletes
 * only an owned image.
 */
#include "fonts/ActiveFontLayer.h"

#include "graphics/MemoryImage.h"

namespace Kivo {

namespace {

// Owned images are always the memory images built for scaled layers.
Image* CopyOwnedImage(Image* image)
{
    return new MemoryImage(*static_cast<MemoryImage*>(image));
}

} // namespace

ActiveFontLayer::ActiveFontLayer(const ActiveFontLayer& other)
{
    *this = other;
}

ActiveFontLayer& ActiveFontLayer::operator=(const ActiveFontLayer& other)
{
    if (this == &other)
        return *this;
    // The copy is made before the old image is released, so the source is read while still intact.
    Image* copy = other.ownsImage && other.image != nullptr ? CopyOwnedImage(other.image) : other.image;
    ReleaseImage();
    layer = other.layer;
    image = copy;
    ownsImage = other.ownsImage;
    for (int i = 0; i < 256; ++i)
        glyphRects[i] = other.glyphRects[i];
    extraRects = other.extraRects;
    return *this;
}

ActiveFontLayer::~ActiveFontLayer()
{
    ReleaseImage();
}

void ActiveFontLayer::ReleaseImage()
{
    if (ownsImage)
        delete image;
    image = nullptr;
    ownsImage = false;
}

} // namespace Kivo
