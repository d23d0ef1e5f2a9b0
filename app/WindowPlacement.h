#pragma once

namespace Kivo {

// Where a window of the given outer size goes in the work area (the desktop
// without panels). With no preferred position (-1) it is centred horizontally
// and its top sits at 38.2 % of the free height; a remembered position is kept
// at least 4 pixels inside the work area.
void PlaceWindow(int workX, int workY, int workWidth, int workHeight, int outerWidth, int outerHeight,
                 int preferredX, int preferredY, int& x, int& y);

// Whether a window of the given size fits the desktop in windowed mode.
bool FitsWindowed(int width, int height, int fullScreenWidth, int fullScreenHeight);

} // namespace Kivo
