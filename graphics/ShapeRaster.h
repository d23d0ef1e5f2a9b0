#pragma once
#include "graphics/Point.h"
#include "graphics/Rect.h"

#include <vector>

namespace Kivo {

// A run of pixels on one row and how much of each pixel the shape covers
// (255 = all of it).
struct CoverageSpan {
    int mY = 0;
    int mX = 0;
    int mWidth = 0;
    int mCoverage = 255;
};

// Turns the shapes Graphics draws into coverage spans, so that every kind of
// destination (memory, 16- and 32-bit surfaces, the 3D screen) fills exactly
// the same pixels with its own rectangle fill. Positions are device pixels;
// only pixels inside the clip are produced, and no pixel is produced twice
// (a translucent shape blends each pixel once).
//
// Pixel (x, y) is the unit square from (x, y) to (x + 1, y + 1). Lines and
// circles are centred on pixel centres; polygon vertices lie on pixel corners,
// so a polygon with whole-number vertices has crisp axis-aligned edges.
// Without anti-aliasing a pixel is in when its centre is (ties: left and top
// edges in, right and bottom out); with it, coverage is the covered area
// (polygons) or the distance to the edge (circles and lines).
namespace ShapeRaster {

// A line one pixel wide from pixel (x0, y0) to pixel (x1, y1), both included:
// the Bresenham walk of the surface line loops (started at the end with the
// smaller major coordinate), or, anti-aliased, two pixels across the ideal line
// per step weighted by their distance to it.
void Line(int x0, int y0, int x1, int y1, bool antiAlias, const Rect& clip, std::vector<CoverageSpan>& out);

// The disc (thickness <= 0) or ring of outer radius radius + 0.5 around the
// centre of pixel (cx, cy); a ring reaches thickness pixels inwards. A disc of
// radius r is 2r + 1 pixels across.
void Circle(int cx, int cy, int radius, int thickness, bool antiAlias, const Rect& clip,
            std::vector<CoverageSpan>& out);

// A polygon by the non-zero winding rule (a self-crossing star is filled
// whole); any vertex count, convex or not.
void Polygon(const Point* vertices, int count, bool antiAlias, const Rect& clip, std::vector<CoverageSpan>& out);

} // namespace ShapeRaster

} // namespace Kivo
