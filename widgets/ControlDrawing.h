#pragma once
#include "graphics/Color.h"
#include "graphics/Rect.h"

namespace Kivo {

class Font;
class Graphics;

// Drawing shared by the button, checkbox and slider.

// An outline of the given thickness just inside the rectangle.
void DrawFrame(Graphics* g, const Rect& rect, const Color& color, int thickness);

// The baseline that centres one line of the font in a box of this height.
int TextBaseline(Font* font, int boxHeight);

} // namespace Kivo
