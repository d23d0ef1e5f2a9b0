// The game's pictures: board, cells, ball and title screen.
#pragma once

#include "Canvas.h"

#include <string>

namespace assetgen {

class FontFace;

enum CellKind { CELL_EMPTY, CELL_ARROW, CELL_GOAL };

// One cell in cell units (0..32 each way), premultiplied colour with alpha;
// `aa` is the width of an edge's blur in those units. The arrow points right,
// and `turns` quarter turns clockwise rotate it (the board rotates the picture
// itself; the title's floor rotates here).
RGBA CellColour(CellKind kind, int turns, float x, float y, float aa);
// The ball picture's colour at a point of a 16 x 16 square.
RGBA BallColour(float x, float y, float aa);

Canvas RenderCell(CellKind kind);
Canvas RenderBall();
// 64 x 64 program icon (window and desktop menu).
Canvas RenderIcon();
Canvas RenderBoard(FontFace& bold, FontFace& regular);
Canvas RenderTitle(FontFace& bold, FontFace& regular);

} // namespace assetgen
