/*
 * Drawing helpers used by the controls: a frame built from four filled strips, and a baseline that
 * centres one line of text in a box.
 */
#include "widgets/ControlDrawing.h"

#include "fonts/Font.h"
#include "graphics/Graphics.h"

namespace Kivo {

void DrawFrame(Graphics* g, const Rect& rect, const Color& color, int thickness)
{
    g->SetColor(color);
    // The top and bottom strips span the full width, and the sides fill only the gap between them,
    // so no corner is painted twice; a translucent colour would look darker where strips overlap.
    g->FillRect(rect.mX, rect.mY, rect.mWidth, thickness);
    g->FillRect(rect.mX, rect.mY + rect.mHeight - thickness, rect.mWidth, thickness);
    g->FillRect(rect.mX, rect.mY + thickness, thickness, rect.mHeight - 2 * thickness);
    g->FillRect(rect.mX + rect.mWidth - thickness, rect.mY + thickness, thickness, rect.mHeight - 2 * thickness);
}

int TextBaseline(Font* font, int boxHeight)
{
    if (!font)
        return boxHeight / 2;
    // A box 30 high with a font 16 high and an ascent of 12 gives (30 - 16) / 2 + 12 = 19; without
    // a font the baseline is simply half the height.
    return (boxHeight - font->GetHeight()) / 2 + font->GetAscent();
}

} // namespace Kivo
