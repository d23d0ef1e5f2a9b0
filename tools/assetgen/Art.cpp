#include "Art.h"

#include "Text.h"

#include <algorithm>
#include <cmath>

namespace assetgen {

namespace {

// One palette for everything: deep blue-violet ground, slate tiles, mint
// arrows, coral balls and warm gold for goals and lettering.
const RGBA kSkyTop = Hex(0x18214a);
const RGBA kSkyBottom = Hex(0x090d22);
const RGBA kWell = Hex(0x0a0e25);
const RGBA kSlot = Hex(0x121939);
const RGBA kTileCentre = Hex(0x34457f);
const RGBA kTileEdge = Hex(0x243163);
const RGBA kTileRim = Hex(0x5a70b8);
const RGBA kEmptyCentre = Hex(0x1e2850);
const RGBA kEmptyEdge = Hex(0x18204a);
const RGBA kArrowTail = Hex(0x2fb5a8);
const RGBA kArrowTip = Hex(0x9ff7e9);
const RGBA kArrowEdge = Hex(0x0f5e5c);
const RGBA kGold = Hex(0xffc45a);
const RGBA kGoldDeep = Hex(0xff8a3c);
const RGBA kBall = Hex(0xff6a4d);
const RGBA kInk = Hex(0x9aa8dc);
const RGBA kInkBright = Hex(0xd5ddff);

// The cell pictures are centred on the middle of pixel 16, not on the corner
// between pixels 15 and 16: the board's rotated blit turns a picture about
// pixel index 16, so only a design centred there lands on the same pixels in
// all four directions. The tile then covers pixels 2 to 30 of every cell.
const float kMid = 16.5f;

// Premultiplied accumulator for building one sample out of layers.
struct Acc {
    float r = 0, g = 0, b = 0, a = 0;
    void Over(const RGBA& c, float coverage)
    {
        float k = Clamp01(c.a * coverage);
        r = c.r * k + r * (1 - k);
        g = c.g * k + g * (1 - k);
        b = c.b * k + b * (1 - k);
        a = k + a * (1 - k);
    }
    RGBA Straight() const
    {
        if (a <= 0)
            return {0, 0, 0, 0};
        return {r / a, g / a, b / a, a};
    }
};

// Rotates a point of the cell about its centre by quarter turns clockwise
// (screen y grows downwards), mapping the picture back to the right-pointing one.
void Unrotate(int turns, float& x, float& y)
{
    float dx = x - kMid, dy = y - kMid;
    for (int i = 0; i < ((turns % 4) + 4) % 4; ++i) {
        float t = dx;
        dx = dy;
        dy = -t;
    }
    x = dx + kMid;
    y = dy + kMid;
}

// Tile body shared by all kinds: a rounded square with a soft dome of light in
// the middle and an even rim, so that turning the picture leaves it unchanged.
void Tile(Acc& acc, float x, float y, float aa, const RGBA& centre, const RGBA& edge, float rimStrength)
{
    float d = SdRoundRect(x, y, kMid, kMid, 14.5f, 14.5f, 5);
    float r = std::hypot(x - kMid, y - kMid) / 21.0f;
    RGBA body = Mix(centre, edge, Clamp01(r * r));
    acc.Over(body, Coverage(d, aa));
    // Inner shade towards the edge, then a thin lit rim.
    acc.Over(Hex(0x000000, 0.22f), Coverage(d, aa) * Smoothstep(-5.0f, 0.0f, d));
    float rim = Clamp01(1.0f - std::fabs(d + 1.1f) / 0.8f);
    acc.Over(WithAlpha(kTileRim, rimStrength), rim * Coverage(d, aa));
}

float ArrowDistance(float x, float y)
{
    static const std::vector<Pt> arrow = {{8.0f, 13.9f}, {17.1f, 13.9f}, {17.1f, 9.1f}, {25.5f, 16.5f},
                                          {17.1f, 23.9f}, {17.1f, 19.1f}, {8.0f, 19.1f}};
    // Rounded corners: the outline pushed out by a small radius.
    return SdPolygon(x, y, arrow) - 0.9f;
}

} // namespace

RGBA CellColour(CellKind kind, int turns, float x, float y, float aa)
{
    Acc acc;
    switch (kind) {
    case CELL_EMPTY: {
        Tile(acc, x, y, aa, kEmptyCentre, kEmptyEdge, 0.25f);
        // A faint dimple marks the centre where balls are re-aimed.
        float d = SdCircle(x, y, kMid, kMid, 2.2f);
        acc.Over(Hex(0x0c1230, 0.7f), Coverage(d, aa));
        acc.Over(Hex(0x3a4a85, 0.35f), Clamp01(1.0f - std::fabs(d - 0.6f) / 0.6f));
        break;
    }
    case CELL_ARROW: {
        Tile(acc, x, y, aa, kTileCentre, kTileEdge, 0.55f);
        Unrotate(turns, x, y);
        float d = ArrowDistance(x, y);
        // Soft dark halo lifts the arrow off the tile.
        if (d > 0)
            acc.Over(Hex(0x060a1c, 0.45f), 1.0f - Smoothstep(0.0f, 3.2f, d));
        float along = Clamp01((x - 8.0f) / 17.5f);
        RGBA fill = Mix(kArrowTail, kArrowTip, along);
        // Rounded-tube shading about the arrow's own axis.
        float across = std::fabs(y - kMid) / 7.5f;
        fill = Lighten(fill, 0.25f * Clamp01(1.0f - across * 2.2f));
        fill = Darken(fill, 0.18f * Clamp01(across));
        acc.Over(kArrowEdge, Coverage(d, aa));
        acc.Over(fill, Coverage(d + 0.85f, aa));
        break;
    }
    case CELL_GOAL: {
        Tile(acc, x, y, aa, kTileCentre, kTileEdge, 0.55f);
        float d = SdCircle(x, y, kMid, kMid, 10.5f);
        // Warm glow spilling onto the tile.
        if (d > 0)
            acc.Over(WithAlpha(kGold, 0.35f), 1.0f - Smoothstep(0.0f, 4.0f, d));
        // The ring: gold, brighter on its crest.
        float ring = std::fabs(d + 1.2f) - 1.3f;
        float crest = Clamp01(1.0f - std::fabs(d + 1.2f) / 1.3f);
        acc.Over(Mix(kGoldDeep, Lighten(kGold, 0.35f), crest), Coverage(ring, aa));
        // The pocket: deep, lit faintly from the ring.
        float hole = d + 2.5f;
        float depth = Clamp01(std::hypot(x - kMid, y - kMid) / 8.0f);
        RGBA pocket = Mix(Hex(0x02030b), Hex(0x2a1a2e), depth * depth);
        acc.Over(pocket, Coverage(hole, aa));
        break;
    }
    }
    return acc.Straight();
}

RGBA BallColour(float x, float y, float aa)
{
    // Centred on pixel 8 like the cells on pixel 16, lifted a little for its shadow.
    const float cx = 8.5f, cy = 8.2f, r = 6.6f;
    Acc acc;
    // Contact shadow, down and to the right, inside the 16 x 16 square.
    float sd = SdCircle(x, y, cx + 0.8f, cy + 1.3f, r - 0.2f);
    acc.Over(Hex(0x000000, 0.55f), 1.0f - Smoothstep(-1.0f, 1.6f, sd));

    float d = SdCircle(x, y, cx, cy, r);
    float cov = Coverage(d, aa);
    if (cov > 0) {
        float nx = Clamp01(0.5f + (x - cx) / r * 0.5f) * 2 - 1;
        float ny = Clamp01(0.5f + (y - cy) / r * 0.5f) * 2 - 1;
        float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
        const float lx = -0.45f, ly = -0.62f, lz = 0.64f;
        float diffuse = std::max(0.0f, nx * lx + ny * ly + nz * lz);
        // Reflection of the light about the normal, seen from straight above.
        float rz = 2 * (nx * lx + ny * ly + nz * lz) * nz - lz;
        float specular = std::pow(std::max(0.0f, rz), 28.0f);
        RGBA c = Mix(Darken(kBall, 0.55f), kBall, Clamp01(0.25f + diffuse));
        // Cool bounce light from the tiles along the lower rim.
        float rim = std::pow(1.0f - nz, 2.0f) * Clamp01(ny + 0.3f);
        c = Mix(c, Hex(0x7fd8e8), 0.35f * rim);
        c = Mix(c, Hex(0xffffff), Clamp01(specular * 1.1f));
        // A dark edge keeps the ball readable on the bright arrows.
        c = Mix(c, Hex(0x5a1420), 0.6f * Smoothstep(-1.2f, 0.0f, d));
        acc.Over(c, cov);
    }
    return acc.Straight();
}

namespace {

// Every pixel averaged over an n x n grid of samples.
Canvas Supersample(int w, int h, int n, const std::function<RGBA(float, float, float)>& colour)
{
    Canvas out(w, h);
    float aa = 1.0f / n;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) {
                    RGBA c = colour(x + (sx + 0.5f) / n, y + (sy + 0.5f) / n, aa);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            if (a > 0)
                out.Set(x, y, {r / a, g / a, b / a, a / (n * n)});
        }
    return out;
}

Paint VerticalGradient(const RGBA& top, const RGBA& bottom, float y0, float y1)
{
    return [=](float, float y) { return Mix(top, bottom, Clamp01((y - y0) / (y1 - y0))); };
}

void Background(Canvas& c, float glowX, float glowY, float glowRadius)
{
    int w = c.Width(), h = c.Height();
    c.Fill([=](float x, float y) {
        RGBA base = Mix(kSkyTop, kSkyBottom, Clamp01(y / h));
        float g = std::hypot((x - glowX) / glowRadius, (y - glowY) / glowRadius);
        base = Mix(base, Hex(0x2a3878), 0.45f * std::exp(-g * g * 2.0f));
        // Vignette: the corners sink away.
        float vx = (x / w - 0.5f) * 2, vy = (y / h - 0.5f) * 2;
        float v = Clamp01((vx * vx + vy * vy) * 0.5f - 0.15f);
        return Darken(base, 0.55f * v);
    });
}

// A soft drop shadow of a mask, blurred and moved.
void Shadow(Canvas& c, const Mask& shape, int dx, int dy, float blur, float alpha)
{
    Mask s = shape.Shifted(dx, dy);
    s.Blur(blur);
    c.Fill(s, Hex(0x000000), alpha);
}

// Lettering with a gradient face, a dark outline and a shadow.
void Lettering(Canvas& c, const Mask& glyphs, float top, float bottom, int outline, const RGBA& faceTop,
               const RGBA& faceBottom, float shadowAlpha)
{
    Mask edge = glyphs;
    edge.Dilate(outline);
    Shadow(c, edge, 0, outline + 2, outline + 2.5f, shadowAlpha);
    c.Fill(edge, Hex(0x150c26));
    c.Fill(glyphs, VerticalGradient(faceTop, faceBottom, top, bottom));
    // Gloss on the upper half of the letters.
    Mask gloss = glyphs;
    for (int y = 0; y < gloss.Height(); ++y)
        for (int x = 0; x < gloss.Width(); ++x)
            gloss.At(x, y) *= 1.0f - Smoothstep(top + (bottom - top) * 0.30f, top + (bottom - top) * 0.50f, float(y));
    c.Fill(gloss, Hex(0xffffff), 0.28f);
}

// Small pictures (cells, ball) shrunk into the legend of the board.
void Icon(Canvas& c, int x, int y, int size, const std::function<RGBA(float, float, float)>& colour, float unit)
{
    float scale = unit / size;
    Canvas icon = Supersample(size, size, 4, [&](float px, float py, float aa) {
        return colour(px * scale, py * scale, aa * scale);
    });
    c.Draw(icon, x, y);
}


// The game's name with its "o" played by a ball, centred on x.
void Logo(Canvas& c, FontFace& bold, int pixels, int centreX, int baseline, int outline)
{
    const int W = c.Width(), H = c.Height();
    bold.SetPixelSize(pixels);
    const std::string title = "Quolt";
    int left = centreX - bold.MeasureText(title, false) / 2;
    Mask name(W, H);
    bold.DrawText(name, title, left, baseline, false);
    int oPen = left + bold.MeasureText("Qu", false) + bold.Kerning('u', 'o', false);
    Mask letterO(W, H);
    bold.DrawText(letterO, "o", oPen, baseline, false);
    name.Subtract(letterO);
    GlyphBitmap o;
    bold.Render('o', false, o);
    float ballR = std::max(o.width, o.rows) * 0.5f + pixels / 150.0f;
    float ballX = oPen + o.left + o.width * 0.5f, ballY = baseline - o.top + o.rows * 0.5f;
    Mask ballMask = Mask::FromDistance(W, H, [=](float x, float y) { return SdCircle(x, y, ballX, ballY, ballR); });

    // A halo of warm light behind the letters.
    Mask halo = name;
    halo.Union(ballMask);
    halo.Blur(pixels * 0.15f);
    c.Add(halo, kGoldDeep, 0.55f);
    float capTop = baseline - pixels * 0.73f;
    Lettering(c, name, capTop, float(baseline), outline, Lighten(kGold, 0.45f), kGoldDeep, 0.75f);
    Mask ballEdge = Mask::FromDistance(W, H, [=](float x, float y) { return SdCircle(x, y, ballX, ballY, ballR + outline); });
    Shadow(c, ballEdge, 0, outline + 2, outline + 2.5f, 0.75f);
    c.Fill(ballEdge, Hex(0x150c26));
    c.Fill(ballMask, [=](float x, float y) {
        // The ball picture's own frame: centre (8.5, 8.2), radius 6.6.
        float bx = 8.5f + (x - ballX) / ballR * 6.6f, by = 8.2f + (y - ballY) / ballR * 6.6f;
        return WithAlpha(BallColour(bx, by, 0.05f), 1);
    });
}

} // namespace

Canvas RenderCell(CellKind kind)
{
    return Supersample(32, 32, 6, [kind](float x, float y, float aa) { return CellColour(kind, 0, x, y, aa); });
}

Canvas RenderIcon()
{
    // The program's icon: an arrow tile with a ball rolling onto it, drawn at
    // twice the cell's size so it stays sharp in menus and title bars.
    return Supersample(64, 64, 4, [](float x, float y, float aa) {
        RGBA tile = CellColour(CELL_ARROW, 3, x * 0.5f, y * 0.5f, aa * 0.5f);
        // The ball picture's frame: centre (8.5, 8.2), radius 6.6; here it sits
        // low on the tile, about 22 pixels across.
        float bx = 8.5f + (x - 32.0f) / 11.0f * 6.6f, by = 8.2f + (y - 42.0f) / 11.0f * 6.6f;
        RGBA ball = BallColour(bx, by, aa * 0.6f);
        RGBA out = Mix(WithAlpha(tile, 1), WithAlpha(ball, 1), ball.a);
        return WithAlpha(out, Clamp01(tile.a + ball.a * (1 - tile.a)));
    });
}

Canvas RenderBall()
{
    return Supersample(16, 16, 6, [](float x, float y, float aa) { return BallColour(x, y, aa); });
}

Canvas RenderBoard(FontFace& bold, FontFace& regular)
{
    const int W = 800, H = 600;
    Canvas c(W, H);
    Background(c, 300, 300, 420);

    // The tray around the grid: a shadow, a bezel and the dark well.
    Mask bezel = Mask::FromDistance(W, H, [](float x, float y) { return SdRoundRect(x, y, 300, 300, 294, 294, 9); });
    Shadow(c, bezel, 0, 5, 8, 0.6f);
    c.Fill(bezel, VerticalGradient(Hex(0x3a4b8c), Hex(0x1c2552), 6, 594));
    Mask bezelInner = Mask::FromDistance(W, H, [](float x, float y) { return SdRoundRect(x, y, 300, 300, 291, 291, 7); });
    c.Fill(bezelInner, VerticalGradient(Hex(0x1d2755), Hex(0x2c3a74), 9, 591));
    Mask well = Mask::FromDistance(W, H, [](float x, float y) { return SdRoundRect(x, y, 300, 300, 288, 288, 4); });
    c.Fill(well, kWell);
    // Empty slots show where the cells sit when the board is bare.
    Mask slots = Mask::FromDistance(W, H, [](float x, float y) {
        if (x < 12 || y < 12 || x >= 588 || y >= 588)
            return 10.0f;
        float lx = std::fmod(x - 12, 32.0f), ly = std::fmod(y - 12, 32.0f);
        return SdRoundRect(lx, ly, kMid, kMid, 14.5f, 14.5f, 5);
    });
    c.Fill(slots, kSlot);
    // Light falls into the well from above.
    Mask inner = well;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            inner.At(x, y) *= 1.0f - Smoothstep(12, 40, float(y));
    c.Fill(inner, Hex(0x000000), 0.35f);

    // Right-hand column: the game writes its counters at x 600 from y 20 to 68.
    Mask rule = Mask::FromDistance(W, H, [](float x, float y) { return SdRoundRect(x, y, 694, 79, 94, 1, 1); });
    c.Fill(rule, [](float x, float) {
        float t = Clamp01((x - 600) / 188);
        return WithAlpha(Mix(kArrowTip, kTileRim, t), 0.85f * (1.0f - t * 0.8f));
    });

    Logo(c, bold, 46, 694, 150, 2);

    // A small legend: how to play.
    Mask panel = Mask::FromDistance(W, H, [](float x, float y) { return SdRoundRect(x, y, 694, 330, 94, 140, 10); });
    Shadow(c, panel, 0, 3, 6, 0.45f);
    c.Fill(panel, VerticalGradient(Hex(0x1a2352, 0.92f), Hex(0x121938, 0.92f), 190, 470));
    Mask panelRim = panel;
    panelRim.Subtract(Mask::FromDistance(W, H, [](float x, float y) { return SdRoundRect(x, y, 694, 330, 93, 139, 9); }));
    c.Fill(panelRim, Hex(0x3d4f92), 0.8f);

    Mask heading(W, H);
    bold.SetPixelSize(13);
    int headingWidth = bold.MeasureText("HOW TO PLAY", true);
    bold.DrawText(heading, "HOW TO PLAY", 694 - headingWidth / 2, 214, true);
    c.Fill(heading, kInkBright);

    regular.SetPixelSize(12);
    struct Row {
        int icon; // 0 arrow, 1 goal, 2 ball, -1 none
        const char* lines[2];
    };
    const Row rows[] = {
        {0, {"Left click turns an", "arrow one step left"}},
        {0, {"Right click turns it", "one step right"}},
        {1, {"A ball in a goal", "scores 100"}},
        {2, {"So does a ball that", "rolls off the board"}},
        {-1, {"The score drains away:", "be quick!"}},
    };
    int y = 236;
    int rowIndex = 0;
    for (const Row& row : rows) {
        int textX = 636;
        if (row.icon == 0) {
            int turns = rowIndex == 0 ? 2 : 0; // left, then right
            Icon(c, 606, y, 22, [turns](float x, float yy, float aa) { return CellColour(CELL_ARROW, turns, x, yy, aa); }, 32);
        } else if (row.icon == 1) {
            Icon(c, 606, y, 22, [](float x, float yy, float aa) { return CellColour(CELL_GOAL, 0, x, yy, aa); }, 32);
        } else if (row.icon == 2) {
            Icon(c, 609, y + 3, 16, [](float x, float yy, float aa) { return BallColour(x, yy, aa); }, 16);
        } else {
            textX = 610;
        }
        Mask text(W, H);
        regular.DrawText(text, row.lines[0], textX, y + 9, true);
        regular.DrawText(text, row.lines[1], textX, y + 23, true);
        c.Fill(text, kInk);
        y += 44;
        ++rowIndex;
    }

    Mask hint(W, H);
    regular.SetPixelSize(11);
    const char* esc = "Esc returns to the title";
    regular.DrawText(hint, esc, 694 - regular.MeasureText(esc, true) / 2, 580, true);
    c.Fill(hint, Hex(0x6c7ab4));
    return c;
}

namespace {

// The title's floor of tiles, seen in perspective and fading into the haze.
struct Floor {
    float horizon = 352;
    float centreX = 400;
    float near = 5.0f;        // depth, in tiles, at the bottom row
    float tilePixels = 92.0f; // width of a tile at the bottom row
    float drift = 0.37f;      // sideways offset so no seam sits in the middle

    float Depth(float y) const { return near * (600 - horizon) / (y - horizon); }
    float WorldX(float x, float y) const { return (x - centreX) / tilePixels * (600 - horizon) / (y - horizon) + drift; }
    float ScreenY(float depth) const { return horizon + near * (600 - horizon) / depth; }
    float ScreenX(float worldX, float depth) const
    {
        return centreX + (worldX - drift) * tilePixels * (ScreenY(depth) - horizon) / (600 - horizon);
    }
    float Scale(float depth) const { return tilePixels * (ScreenY(depth) - horizon) / (600 - horizon); }
};

uint32_t Hash(int i, int j)
{
    uint32_t h = uint32_t(i) * 0x8da6b343u ^ uint32_t(j) * 0xd8163841u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// The cell of a tile of the floor, drawn the way the game deals them.
void FloorCell(int i, int j, CellKind& kind, int& turns)
{
    uint32_t h = Hash(i, j);
    int a = int(h % 12);
    kind = a == 0 ? CELL_GOAL : (a <= 2 ? CELL_EMPTY : CELL_ARROW);
    turns = int((h >> 8) % 4);
}

// Distant tiles dissolve into the sky's own colour, a little brighter near
// the horizon, so that the floor meets the sky without a seam.
RGBA Haze(const Canvas& sky, float x, float y)
{
    RGBA base = sky.Get(std::clamp(int(x), 0, sky.Width() - 1), std::clamp(int(y), 0, sky.Height() - 1));
    float glow = std::exp(-std::fabs(y - Floor().horizon) / 30.0f);
    return Mix(WithAlpha(base, 1), Hex(0x3a4f9a), 0.35f * glow);
}

} // namespace

Canvas RenderTitle(FontFace& bold, FontFace& regular)
{
    const int W = 800, H = 600;
    Canvas c(W, H);
    Background(c, 400, 230, 520);
    Floor floor;

    // Far lights drifting in the sky.
    Rng rng(20240917);
    for (int i = 0; i < 26; ++i) {
        float x = rng.Uniform() * W, y = 20 + rng.Uniform() * 300, r = 2 + rng.Uniform() * 10;
        RGBA tint = rng.Uniform() < 0.5f ? kArrowTip : kGold;
        float alpha = 0.05f + 0.12f * rng.Uniform();
        Mask dot = Mask::FromDistance(W, H, [=](float px, float py) { return SdCircle(px, py, x, y, r); });
        dot.Blur(r * 0.6f + 1);
        c.Fill(dot, tint, alpha);
    }

    // The floor.
    const Canvas sky = c;
    Canvas ground(W, H);
    const int n = 4;
    for (int y = int(floor.horizon) + 1; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float r = 0, g = 0, b = 0;
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) {
                    float px = x + (sx + 0.5f) / n, py = y + (sy + 0.5f) / n;
                    float depth = floor.Depth(py);
                    float wx = floor.WorldX(px, py);
                    int i = int(std::floor(wx)), j = int(std::floor(depth));
                    float cx = (wx - i) * 32, cy = (1.0f - (depth - j)) * 32;
                    // Edge softness grows with distance as a tile shrinks on screen.
                    float aa = std::max(0.35f, 32.0f / floor.Scale(depth) / n * 1.5f);
                    CellKind kind;
                    int turns;
                    FloorCell(i, j, kind, turns);
                    RGBA cell = CellColour(kind, turns, cx, cy, aa);
                    RGBA under = kWell;
                    RGBA col = Mix(under, WithAlpha(cell, 1), cell.a);
                    float fog = 1.0f - std::exp(-(depth - floor.near) / 7.5f);
                    col = Mix(col, Haze(sky, px, py), Clamp01(fog));
                    r += col.r;
                    g += col.g;
                    b += col.b;
                }
            float k = 1.0f / (n * n);
            // Fade in just below the horizon line.
            ground.Set(x, y, {r * k, g * k, b * k, 1});
        }
    c.Draw(ground, 0, 0);

    // Balls resting on the floor, each with its contact shadow.
    struct Spot {
        float wx, depth;
    };
    const Spot spots[] = {{-2.5f, 5.5f}, {1.5f, 6.5f}, {3.5f, 8.5f}, {-3.5f, 10.5f}, {0.5f, 12.5f}, {-0.5f, 7.5f}};
    for (const Spot& s : spots) {
        float sy = floor.ScreenY(s.depth), sx = floor.ScreenX(s.wx, s.depth);
        float scale = floor.Scale(s.depth);
        float radius = scale * 6.6f / 32.0f;
        float fog = Clamp01(1.0f - std::exp(-(s.depth - floor.near) / 7.5f));
        Mask shadow = Mask::FromDistance(W, H, [=](float x, float y) {
            float dx = (x - sx - radius * 0.2f) / (radius * 1.15f), dy = (y - sy) / (radius * 0.45f);
            return (std::hypot(dx, dy) - 1.0f) * radius * 0.5f;
        });
        shadow.Blur(std::max(1.0f, radius * 0.25f));
        c.Fill(shadow, Hex(0x000000), 0.6f * (1 - fog));
        float top = sy - radius * 2.0f;
        Mask ball = Mask::FromDistance(W, H, [=](float x, float y) { return SdCircle(x, y, sx, top + radius, radius); });
        c.Fill(ball, [=](float x, float y) {
            // Map onto the ball picture's own 16-pixel frame (its centre is 8.5, 8.2).
            float bx = 8.5f + (x - sx) / radius * 6.6f, by = 8.2f + (y - top - radius) / radius * 6.6f;
            RGBA col = BallColour(bx, by, 0.3f);
            return Mix(WithAlpha(col, 1), Haze(sky, x, y), fog);
        });
    }

    // A glow along the horizon.
    Mask horizon = Mask::FromDistance(W, H, [&](float, float y) { return std::fabs(y - floor.horizon) - 1.0f; });
    horizon.Blur(6);
    c.Add(horizon, Hex(0x8fb0ff), 0.6f);

    // A dark band calms the area where the game writes "Click to start".
    Mask band = Mask::FromDistance(W, H, [](float x, float y) { return SdRoundRect(x, y, 400, 293, 130, 17, 17); });
    band.Blur(3);
    c.Fill(band, Hex(0x060918), 0.55f);
    Mask bandRim = Mask::FromDistance(W, H, [](float x, float y) {
        return std::fabs(SdRoundRect(x, y, 400, 293, 130, 17, 17)) - 0.5f;
    });
    c.Fill(bandRim, Hex(0x4a5ca8), 0.3f);

    Logo(c, bold, 150, 400, 205, 5);

    // Tagline.
    regular.SetPixelSize(19);
    const std::string tagline = "turn the arrows  -  steer the balls";
    int tagWidth = regular.MeasureText(tagline, false);
    Mask tagMask(W, H);
    regular.DrawText(tagMask, tagline, 400 - tagWidth / 2, 246, false);
    Shadow(c, tagMask, 0, 2, 2, 0.8f);
    c.Fill(tagMask, kInkBright);

    return c;
}

} // namespace assetgen
