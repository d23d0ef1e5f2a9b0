/*
 * A cursor drawn as a widget: it stays out of mouse hit testing, sits in the overlay and paints
 * its image from the top-left corner, with the hot spot at the image's centre.
 */
#include "widgets/CursorWidget.h"

#include "graphics/Graphics.h"
#include "graphics/Image.h"

namespace Kivo {

CursorWidget::CursorWidget()
{
    mMouseVisible = false;
    SetOverlay(true);
}

void CursorWidget::Draw(Graphics* g)
{
    if (mImage)
        g->DrawImage(mImage, 0, 0);
}

Point CursorWidget::GetHotSpot() const
{
    if (!mImage)
        return Point(0, 0);
    // A 32 by 32 image gives the hot spot (16, 16); integer division rounds odd sizes down.
    return Point(mImage->GetWidth() / 2, mImage->GetHeight() / 2);
}

} // namespace Kivo
