/*
 * Checks Color's constructors, its packed ARGB conversion both ways and its named constants, then
 * checks Rect::Intersection for overlapping, disjoint and edge-touching rectangles.
 */
#include "graphics/Color.h"
#include "graphics/Rect.h"

#include <gtest/gtest.h>

using namespace Kivo;

TEST(ColorTest, ConstructorsAndPacking)
{
    EXPECT_EQ(Color(), Color(0, 0, 0, 255));
    EXPECT_EQ(Color(1, 2, 3).alpha, 255);
    EXPECT_EQ(Color(0x123456u), Color(0x12, 0x34, 0x56, 255)); // no alpha bits: opaque
    EXPECT_EQ(Color(0x00FFFFFFu).alpha, 255);
    // A packed value with any nonzero top byte keeps it as alpha, so 0x01000000 gives alpha 1 and
    // is not made opaque the way 0x00FFFFFF is.
    EXPECT_EQ(Color(0x01000000u), Color(0, 0, 0, 1));
    EXPECT_EQ(Color(0x80FF0000u), Color(255, 0, 0, 128));
    EXPECT_EQ(Color(255, 0, 0, 128).ToARGB(), 0x80FF0000u);
    EXPECT_EQ(Color::White, Color(255, 255, 255, 255));
    EXPECT_EQ(Color::Black, Color(0, 0, 0, 255));
    EXPECT_NE(Color(1, 2, 3, 4), Color(1, 2, 3, 5));
}

TEST(RectTest, Intersection)
{
    // The overlap runs from (5, 5) to (10, 10), giving a 5 x 5 rectangle at (5, 5).
    EXPECT_EQ(Rect(0, 0, 10, 10).Intersection(Rect(5, 5, 10, 10)), Rect(5, 5, 5, 5));
    // Disjoint: all zero.
    EXPECT_EQ(Rect(0, 0, 10, 10).Intersection(Rect(20, 20, 5, 5)), Rect(0, 0, 0, 0));
    // Touching edges: width 0 keeps its position.
    EXPECT_EQ(Rect(0, 0, 10, 10).Intersection(Rect(10, 3, 5, 5)), Rect(10, 3, 0, 5));
}
