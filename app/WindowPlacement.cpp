/*
 * Window placement arithmetic in the work area, and a strict-fit test against the full-screen
 * size.
 */
#include "app/WindowPlacement.h"

namespace Kivo {

void PlaceWindow(int workX, int workY, int workWidth, int workHeight, int outerWidth, int outerHeight,
                 int preferredX, int preferredY, int& x, int& y)
{
    if (preferredX == -1) {
        // Work area 0,0 1920x1040 with an 816x638 window gives x = 552 and y = int(402 * 0.382) =
        // 153.
        x = workX + (workWidth - outerWidth) / 2;
        int freeHeight = workHeight - outerHeight;
        y = workY + static_cast<int>(freeHeight * 0.382);
        return;
    }
    int right = workX + workWidth;
    int bottom = workY + workHeight;
    x = preferredX;
    y = preferredY;
    if (x < workX + 4)
        x = workX + 4;
    if (y < workY + 4)
        y = workY + 4;
    // The right and bottom clamps come last, so a window wider or taller than the work area ends
    // up left of or above the 4-pixel margin.
    if (x + outerWidth >= right - 4)
        x = right - 4 - outerWidth;
    if (y + outerHeight >= bottom - 4)
        y = bottom - 4 - outerHeight;
}

bool FitsWindowed(int width, int height, int fullScreenWidth, int fullScreenHeight)
{
    // Strict: a size equal to full screen does not fit.
    return width < fullScreenWidth && height < fullScreenHeight;
}

} // namespace Kivo
