// Speed of the software rasterizer against SDL's own software blitter on the
// same pixels. Run: build/bin/bench_graphics (see docs/performance.md); with
// --benchmark_repetitions the table at the end gives medians.
#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"
#include "graphics/SurfaceLoops.h"

#include "graphics/BlendKernels.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#if defined(KIVO_BENCH_PIXMAN)
#include <pixman.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Kivo;

namespace {

// Every destination is 512x512, and Walker places the 32- or 256-pixel sources inside it.
const int kDestSize = 512;

enum SourceKind { SOURCE_OPAQUE, SOURCE_ALPHA, SOURCE_GREY };

// The generator is seeded, so every run and both libraries see identical pixels: seed 1 for
// destinations, 2 for sources and 3 for the board background.
std::vector<uint32_t> MakePixels(int w, int h, SourceKind kind, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (auto& p : px) {
        uint32_t rgb = rng() & 0xFFFFFF;
        uint32_t a = 255;
        if (kind == SOURCE_ALPHA)
            a = 1 + rng() % 254; // every pixel blends
        // Grey pixels have three equal channels below 128; a byte of 0x55 becomes 0x555555.
        if (kind == SOURCE_GREY)
            rgb = (rng() & 0x7F) * 0x010101;
        // Packed as ARGB, with alpha in the top byte.
        p = (a << 24) | rgb;
    }
    return px;
}

// The engine's images: an opaque 512x512 destination and an n x n source of the given kind.
struct KivoPair {
    MemoryImage dest;
    MemoryImage src;
    KivoPair(int n, SourceKind kind)
    {
        std::vector<uint32_t> d = MakePixels(kDestSize, kDestSize, SOURCE_OPAQUE, 1);
        dest.SetBits(d.data(), kDestSize, kDestSize);
        dest.ForceAlphaFlags(false, false); // like the screen image
        std::vector<uint32_t> s = MakePixels(n, n, kind, 2);
        src.SetBits(s.data(), n, n);
        // Called in setup, so whatever it prepares is not counted in the timed loop.
        src.GetRLAlphaData();
    }
};

// The same pixels as KivoPair, in SDL's ARGB8888 surfaces.
struct SdlPair {
    SDL_Surface* dest;
    SDL_Surface* src;
    SdlPair(int n, SourceKind kind)
    {
        dest = SDL_CreateRGBSurfaceWithFormat(0, kDestSize, kDestSize, 32, SDL_PIXELFORMAT_ARGB8888);
        src = SDL_CreateRGBSurfaceWithFormat(0, n, n, 32, SDL_PIXELFORMAT_ARGB8888);
        std::vector<uint32_t> d = MakePixels(kDestSize, kDestSize, SOURCE_OPAQUE, 1);
        std::vector<uint32_t> s = MakePixels(n, n, kind, 2);
        // Copied row by row because a surface's pitch may exceed its width times 4.
        for (int y = 0; y < kDestSize; ++y)
            memcpy(static_cast<uint8_t*>(dest->pixels) + y * dest->pitch, d.data() + y * kDestSize, kDestSize * 4);
        for (int y = 0; y < n; ++y)
            memcpy(static_cast<uint8_t*>(src->pixels) + y * src->pitch, s.data() + y * n, n * 4);
        // Blending is on by default; SdlBlit may set another mode.
        SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
    }
    ~SdlPair()
    {
        SDL_FreeSurface(dest);
        SDL_FreeSurface(src);
    }
};

// Positions walk over the destination so the cache sees a real screen.
struct Walker {
    int n, i = 0;
    explicit Walker(int size) : n(size) {}
    // Positions stay inside the destination, with span + 1 choices per axis. For n = 256, i = 1
    // gives (37,53) and i = 7 gives (259 % 257, 371 % 257) = (2,114); the two steps keep x and y
    // from moving together.
    void Next(int& x, int& y)
    {
        int span = kDestSize - n;
        x = (i * 37) % (span + 1);
        y = (i * 53) % (span + 1);
        ++i;
    }
};

void SetPixels(benchmark::State& state, int n)
{
    // Items are the n x n pixels of each iteration, so the reported rate is pixels per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n) * n);
}

// ---- Kivo ----

void KivoBlit(benchmark::State& state, int n, SourceKind kind, Color tint, int mode)
{
    KivoPair p(n, kind);
    Graphics g(&p.dest);
    // Tinting is switched on only for a tint other than white, so the plain cases take the
    // untinted path.
    g.SetTintImages(tint != Color::White);
    g.SetColor(tint);
    // The cases below use 0 for the normal blend and 1 for the additive one.
    g.SetDrawMode(mode);
    Walker w(n);
    for (auto _ : state) {
        int x, y;
        w.Next(x, y);
        g.DrawImage(&p.src, x, y);
    }
    SetPixels(state, n);
}

void KivoFill(benchmark::State& state, int n, int alpha)
{
    KivoPair p(n, SOURCE_OPAQUE);
    Graphics g(&p.dest);
    // The alpha is 255 for the opaque fill and 128 for the blended one.
    g.SetColor(Color(200, 100, 50, alpha));
    Walker w(n);
    for (auto _ : state) {
        int x, y;
        w.Next(x, y);
        g.FillRect(x, y, n, n);
    }
    SetPixels(state, n);
}

enum ShapeKind { SHAPE_DISC, SHAPE_RING, SHAPE_STAR, SHAPE_LINE };

// A shape n pixels across through Graphics, in an opaque colour.
void KivoShape(benchmark::State& state, int n, ShapeKind kind, bool antiAlias)
{
    KivoPair p(n, SOURCE_OPAQUE);
    Graphics g(&p.dest);
    g.SetColor(Color(200, 100, 50));
    g.SetAntiAlias(antiAlias);
    Walker w(n);
    for (auto _ : state) {
        int x, y;
        w.Next(x, y);
        // A radius of n/2 - 1 keeps the shape inside its box: for n = 32, the centre is x + 16 and
        // the radius 15.
        const int r = n / 2 - 1;
        switch (kind) {
        case SHAPE_DISC: g.FillCircle(x + n / 2, y + n / 2, r); break;
        case SHAPE_RING: g.DrawCircle(x + n / 2, y + n / 2, r, 3); break;
        case SHAPE_STAR: {
            // Top, bottom right, left, right, bottom left: taken in this order, the edges cross
            // and form a five-pointed star in the n x n box.
            const Point star[5] = {Point(x + n / 2, y), Point(x + n * 4 / 5, y + n - 1), Point(x, y + n * 2 / 5),
                                   Point(x + n - 1, y + n * 2 / 5), Point(x + n / 5, y + n - 1)};
            g.FillPolygon(star, 5);
            break;
        }
        // Runs from the box's bottom-left corner to a point a third of the way down its right
        // edge.
        case SHAPE_LINE: g.DrawLine(x, y + n - 1, x + n - 1, y + n / 3); break;
        }
    }
    SetPixels(state, n);
}

void KivoStretch(benchmark::State& state, int n, bool fast)
{
    // The source is n/2 square and drawn doubled to n x n, so n = 256 reads 128x128 pixels and
    // writes 65536.
    KivoPair p(n / 2, SOURCE_ALPHA);
    Walker w(n);
    const Rect clip(0, 0, kDestSize, kDestSize);
    for (auto _ : state) {
        int x, y;
        w.Next(x, y);
        // The same call with fast set or clear compares the two stretch paths on equal input.
        p.dest.StretchBlt(&p.src, Rect(x, y, n, n), Rect(0, 0, n / 2, n / 2), clip, Color::White, 0, fast);
    }
    SetPixels(state, n);
}

void KivoRotated(benchmark::State& state, int n, SourceKind kind, double angle = M_PI / 2, int mode = 0)
{
    KivoPair p(n, kind);
    Graphics g(&p.dest);
    g.SetDrawMode(mode);
    Walker w(n);
    for (auto _ : state) {
        int x, y;
        w.Next(x, y);
        g.DrawImageRotated(&p.src, x, y, angle, nullptr);
    }
    SetPixels(state, n);
}

// A turn by another angle through the surface loops onto a 32-bit screen.
void KivoRotatedSurface(benchmark::State& state, int n, double angle, Color tint = Color::White, int mode = 0)
{
    KivoPair p(n, SOURCE_ALPHA);
    std::vector<uint32_t> screen = MakePixels(kDestSize, kDestSize, SOURCE_OPAQUE, 1);
    // The screen is a plain vector viewed as a locked 32-bit surface, with pitch = width times 4.
    LockedSurface lock(screen.data(), kDestSize * 4, kDestSize, kDestSize);
    const NativeDisplay& d = NativeDisplay::Default();
    const Rect clip(0, 0, kDestSize, kDestSize);
    Walker w(n);
    for (auto _ : state) {
        int x, y;
        w.Next(x, y);
        // The source turns about its own centre, n/2, n/2.
        SurfaceLoops::BltRotated(lock, d, &p.src, static_cast<float>(x), static_cast<float>(y), Rect(0, 0, n, n), clip,
                                 tint, mode, angle, n / 2, n / 2);
    }
    // Keeps the compiler from dropping writes to a buffer that is never read.
    benchmark::DoNotOptimize(screen.data());
    SetPixels(state, n);
}

// The same blit through the surface loops onto a 32-bit native screen, as
// the game draws.
void KivoBlitSurface(benchmark::State& state, int n, SourceKind kind, Color tint = Color::White,
                     bool additive = false)
{
    KivoPair p(n, kind);
    std::vector<uint32_t> screen = MakePixels(kDestSize, kDestSize, SOURCE_OPAQUE, 1);
    LockedSurface lock(screen.data(), kDestSize * 4, kDestSize, kDestSize);
    const NativeDisplay& d = NativeDisplay::Default();
    Walker w(n);
    for (auto _ : state) {
        int x, y;
        w.Next(x, y);
        if (additive)
            SurfaceLoops::AdditiveBlt(lock, d, &p.src, x, y, Rect(0, 0, n, n), tint);
        else
            SurfaceLoops::NormalBlt(lock, d, &p.src, x, y, Rect(0, 0, n, n), tint);
    }
    benchmark::DoNotOptimize(screen.data());
    SetPixels(state, n);
}

NativeDisplay Display565()
{
    // 16-bit 5-6-5: red in the top 5 bits, green in the middle 6 and blue in the low 5.
    NativeDisplay d;
    d.SetPixelFormat(16, 0xF800, 0x07E0, 0x001F);
    return d;
}

// The fast (nearest) stretch through the surface loops onto a 32-bit or a
// 16-bit (5-6-5) native screen: n/2 x n/2 doubled to n x n.
void KivoStretchSurface(benchmark::State& state, int n, int bits)
{
    KivoPair p(n / 2, SOURCE_ALPHA);
    std::vector<uint32_t> screen32 = MakePixels(kDestSize, kDestSize, SOURCE_OPAQUE, 1);
    std::vector<uint16_t> screen16(screen32.size());
    // The 16-bit screen takes the low 16 bits of the same random pixels.
    for (size_t i = 0; i < screen32.size(); ++i)
        screen16[i] = static_cast<uint16_t>(screen32[i]);
    // One benchmark body serves both depths; only the surface and pixel format differ.
    LockedSurface lock = bits == 32 ? LockedSurface(screen32.data(), kDestSize * 4, kDestSize, kDestSize)
                                    : LockedSurface(screen16.data(), kDestSize * 2, kDestSize, kDestSize);
    const NativeDisplay d = bits == 32 ? NativeDisplay::Default() : Display565();
    const Rect clip(0, 0, kDestSize, kDestSize);
    Walker w(n);
    for (auto _ : state) {
        int x, y;
        w.Next(x, y);
        SurfaceLoops::StretchBlt(lock, d, &p.src, Rect(x, y, n, n), Rect(0, 0, n / 2, n / 2), clip, Color::White, 0,
                                 false);
    }
    benchmark::DoNotOptimize(screen32.data());
    // Both buffers are kept alive, since either may be the target.
    benchmark::DoNotOptimize(screen16.data());
    SetPixels(state, n);
}

#if defined(KIVO_BENCH_PIXMAN)
// pixman's OVER of the same pixels (premultiplied, as pixman takes them) onto
// an opaque x8r8g8b8 destination.
void PixmanBlit(benchmark::State& state, int n, SourceKind kind)
{
    std::vector<uint32_t> d = MakePixels(kDestSize, kDestSize, SOURCE_OPAQUE, 1);
    std::vector<uint32_t> s = MakePixels(n, n, kind, 2);
    // Premultiplied by integer division: a = 128 and r = 200 give 200 * 128 / 255 = 100.
    for (uint32_t& p : s) {
        const uint32_t a = p >> 24;
        const uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255, b = (p & 0xFF) * a / 255;
        p = (a << 24) | (r << 16) | (g << 8) | b;
    }
    // x8r8g8b8 ignores the destination's top byte, so it acts as opaque.
    pixman_image_t* dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, kDestSize, kDestSize, d.data(), kDestSize * 4);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, n, n, s.data(), n * 4);
    Walker w(n);
    for (auto _ : state) {
        int x, y;
        w.Next(x, y);
        // The whole n x n source goes to (x, y) with no mask.
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dest, 0, 0, 0, 0, x, y, n, n);
    }
    // The images are released after the loop; the pixel vectors outlive them.
    pixman_image_unref(src);
    pixman_image_unref(dest);
    SetPixels(state, n);
}
#endif

// One kernel level on its own: 256 rows of 256 translucent pixels over an
// opaque destination, as in the 256 x 256 alpha blit.
void KernelRows(benchmark::State& state, BlendKernels::Level level, bool surface)
{
    std::vector<uint32_t> d = MakePixels(kDestSize, kDestSize, SOURCE_OPAQUE, 1);
    std::vector<uint32_t> s = MakePixels(256, 256, SOURCE_ALPHA, 2);
    if (surface)
        for (uint32_t& p : s) // native pixels are premultiplied
            p = (p & 0xFF000000) | (((p >> 16) & 0xFF) * (p >> 24) / 255 << 16) |
                (((p >> 8) & 0xFF) * (p >> 24) / 255 << 8) | ((p & 0xFF) * (p >> 24) / 255);
    // The kernel table chosen for the level, so each level is timed alone.
    const BlendKernels::Table& k = BlendKernels::ForLevel(level);
    Walker w(256);
    for (auto _ : state) {
        int x, y;
        w.Next(x, y);
        for (int row = 0; row < 256; ++row) {
            // Walker(256) keeps x and y at most 256, so y + 255 stays within the 512 rows.
            uint32_t* dr = d.data() + static_cast<size_t>(y + row) * kDestSize + x;
            if (surface)
                k.nativeOver888(dr, s.data() + row * 256, 256);
            else
                k.overOpaque(dr, s.data() + row * 256, 256);
        }
    }
    benchmark::DoNotOptimize(d.data());
    // Each iteration is 256 rows of 256 pixels, so this gives 65536 items.
    SetPixels(state, 256);
}

// The row kernels of the surface loops' tinted and additive blits, the 5-6-5
// blend, the turned rows and the slow stretch on their own, one level at a
// time: 256 rows of 256 pixels.
enum KernelCase { KERNEL_TINTED888, KERNEL_ADDITIVE888, KERNEL_OVER565, KERNEL_BILINEAR888, KERNEL_RESAMPLE };

void MoreKernelRows(benchmark::State& state, BlendKernels::Level level, KernelCase which)
{
    std::vector<uint32_t> d = MakePixels(kDestSize, kDestSize, SOURCE_OPAQUE, 1);
    std::vector<uint16_t> d16(d.size());
    for (size_t i = 0; i < d.size(); ++i)
        d16[i] = static_cast<uint16_t>(d[i]);
    std::vector<uint32_t> s = MakePixels(256, 256, SOURCE_ALPHA, 2);
    // Two rows of sums sit in one buffer; the resample case passes its halves, 1024 entries each.
    std::vector<uint16_t> sums(256 * 4 * 2);
    std::mt19937 rng(5);
    for (uint16_t& v : sums)
        v = static_cast<uint16_t>((rng() % (255 * 257)) ^ 0x8000);
    const BlendKernels::Table& k = BlendKernels::ForLevel(level);
    Walker w(256);
    for (auto _ : state) {
        int x, y;
        w.Next(x, y);
        for (int row = 0; row < 256; ++row) {
            const size_t at = static_cast<size_t>(y + row) * kDestSize + x;
            const uint32_t* sr = s.data() + row * 256;
            switch (which) {
            case KERNEL_TINTED888: k.tinted888(d.data() + at, sr, 256, 160, 160, 125, 62); break;
            case KERNEL_ADDITIVE888: k.additive888(d.data() + at, sr, 256, 256, 256, 256); break;
            // This destination is the 16-bit copy, unlike the other cases.
            case KERNEL_OVER565: k.nativeOver565(d16.data() + at, sr, 256); break;
            case KERNEL_BILINEAR888: {
                // One radian: each pixel weighs four samples.
                const BlendKernels::RotatedSpan span{s.data(), 256, 40 << 16, 1 << 16, 35410, 55146};
                k.rotatedBilinear888(d.data() + at, 180, span);
                break;
            }
            // The two sum rows are the halves of sums.
            case KERNEL_RESAMPLE: k.resamplePair(d.data() + at, sums.data(), sums.data() + 1024, 100, 156, 256); break;
            }
        }
    }
    benchmark::DoNotOptimize(d.data());
    benchmark::DoNotOptimize(d16.data());
    SetPixels(state, 256);
}

// ---- SDL ----

void SdlBlit(benchmark::State& state, int n, SourceKind kind, Color tint, SDL_BlendMode mode)
{
    SdlPair p(n, kind);
    // The mode passed in replaces the blend that SdlPair set.
    SDL_SetSurfaceBlendMode(p.src, mode);
    // SDL tints through colour and alpha modulation of the source surface.
    if (tint != Color::White) {
        SDL_SetSurfaceColorMod(p.src, tint.red, tint.green, tint.blue);
        SDL_SetSurfaceAlphaMod(p.src, tint.alpha);
    }
    Walker w(n);
    for (auto _ : state) {
        int x, y;
        w.Next(x, y);
        SDL_Rect r{x, y, n, n};
        SDL_BlitSurface(p.src, nullptr, p.dest, &r);
    }
    SetPixels(state, n);
}

void SdlFill(benchmark::State& state, int n, int alpha)
{
    SdlPair p(n, SOURCE_OPAQUE);
    Walker w(n);
    // An opaque fill needs no blend, so SDL's plain fill is its peer.
    if (alpha == 255) {
        for (auto _ : state) {
            int x, y;
            w.Next(x, y);
            SDL_Rect r{x, y, n, n};
            // A fixed ARGB colour with full alpha.
            SDL_FillRect(p.dest, &r, 0xFFC86432);
        }
    } else {
        // SDL fills without blending; a blended fill is a blit of a solid surface.
        SDL_FillRect(p.src, nullptr, (static_cast<uint32_t>(alpha) << 24) | 0xC86432);
        for (auto _ : state) {
            int x, y;
            w.Next(x, y);
            SDL_Rect r{x, y, n, n};
            SDL_BlitSurface(p.src, nullptr, p.dest, &r);
        }
    }
    SetPixels(state, n);
}

void SdlStretch(benchmark::State& state, int n, int bits = 32)
{
    // As in KivoStretch, an n/2 source is scaled to n x n.
    SdlPair p(n / 2, SOURCE_ALPHA);
    SDL_Surface* dest = p.dest;
    // The 16-bit case blits into a 5-6-5 copy of the destination.
    if (bits == 16)
        dest = SDL_ConvertSurfaceFormat(p.dest, SDL_PIXELFORMAT_RGB565, 0);
    Walker w(n);
    for (auto _ : state) {
        int x, y;
        w.Next(x, y);
        SDL_Rect r{x, y, n, n};
        SDL_BlitScaled(p.src, nullptr, dest, &r);
    }
    // Only the converted copy is freed here; SdlPair frees its own surfaces.
    if (dest != p.dest)
        SDL_FreeSurface(dest);
    SetPixels(state, n);
}

// ---- the board frame ----

struct Board {
    // An 800x600 screen holding an 18x18 grid of 32-pixel tiles (576 pixels square) and ten balls.
    MemoryImage screen;
    MemoryImage background;
    MemoryImage cells[4];
    MemoryImage ball;
    Board()
    {
        std::vector<uint32_t> bg = MakePixels(800, 600, SOURCE_OPAQUE, 3);
        background.SetBits(bg.data(), 800, 600);
        screen.SetBits(bg.data(), 800, 600);
        // Like the screen, this image is forced opaque.
        screen.ForceAlphaFlags(false, false);
        // Arrow tiles: an opaque body with a soft edge, few colours, palettised
        // as the resource loader does.
        for (int k = 0; k < 4; ++k) {
            std::vector<uint32_t> px(32 * 32);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    bool edge = x == 0 || y == 0 || x == 31 || y == 31;
                    uint32_t a = edge ? 96 : 255;
                    // Edge pixels have alpha 96 and inner pixels 255, with eight grey levels in
                    // diagonal stripes shifted by k per tile.
                    px[y * 32 + x] = (a << 24) | ((x + y + k) % 8) * 0x101010;
                }
            cells[k].SetBits(px.data(), 32, 32);
            cells[k].Palletize();
        }
        std::vector<uint32_t> b(16 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // The ball is opaque within 6.5 of the centre and fades linearly to 0 at 8: d =
                // 7.25 gives (0.75 / 1.5) * 255 = 127.
                double d = std::hypot(x - 7.5, y - 7.5);
                uint32_t a = d < 6.5 ? 255 : (d < 8 ? static_cast<uint32_t>((8 - d) / 1.5 * 255) : 0);
                b[y * 16 + x] = (a << 24) | 0xE0E0FF;
            }
        ball.SetBits(b.data(), 16, 16);
        ball.Palletize();
    }
    void Draw(Graphics& g)
    {
        g.DrawImage(&background, 0, 0);
        for (int row = 0; row < 18; ++row)
            for (int col = 0; col < 18; ++col) {
                int i = row * 18 + col;
                int turn = i % 4; // three quarters of the cells are turned
                // i % 4 picks both the tile and the turn, so each tile always appears at the same
                // angle.
                if (turn == 0)
                    g.DrawImage(&cells[i % 4], col * 32, row * 32);
                else
                    g.DrawImageRotated(&cells[i % 4], col * 32, row * 32, turn * M_PI / 2, nullptr);
            }
        for (int k = 0; k < 10; ++k)
            g.DrawImage(&ball, k * 53 + 20, k * 41 + 20);
    }
};

void BoardFrame(benchmark::State& state)
{
    Board board;
    Graphics g(&board.screen);
    for (auto _ : state)
        board.Draw(g);
    // One item per frame, so the rate is frames per second.
    state.SetItemsProcessed(state.iterations());
}

// The same frame drawn with the surface loops on a 32-bit native screen.
void BoardFrameSurface(benchmark::State& state)
{
    Board board;
    std::vector<uint32_t> screen(800 * 600);
    LockedSurface lock(screen.data(), 800 * 4, 800, 600);
    const NativeDisplay& d = NativeDisplay::Default();
    const Rect clip(0, 0, 800, 600);
    for (auto _ : state) {
        // This draws the same frame as Board::Draw, but the background is blitted opaque through
        // the surface loops.
        SurfaceLoops::NormalBlt(lock, d, &board.background, 0, 0, Rect(0, 0, 800, 600), Color::White);
        for (int row = 0; row < 18; ++row)
            for (int col = 0; col < 18; ++col) {
                int i = row * 18 + col;
                int turn = i % 4;
                if (turn == 0)
                    SurfaceLoops::NormalBlt(lock, d, &board.cells[i % 4], col * 32, row * 32, Rect(0, 0, 32, 32),
                                            Color::White);
                else
                    SurfaceLoops::BltRotated(lock, d, &board.cells[i % 4], col * 32.0f, row * 32.0f,
                                             Rect(0, 0, 32, 32), clip, Color::White, 0, turn * M_PI / 2, 16, 16);
            }
        for (int k = 0; k < 10; ++k)
            SurfaceLoops::NormalBlt(lock, d, &board.ball, k * 53 + 20, k * 41 + 20, Rect(0, 0, 16, 16),
                                    Color::White);
    }
    state.SetItemsProcessed(state.iterations());
}

// Collects the timings of every repetition so the medians and their ratios
// can be printed after the run (the machine is shared: single runs vary).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Samples {
        // Each repetition adds one entry to each vector.
        std::vector<double> real, cpu; // ns per iteration
    };
    // Keyed by the registered name, for example "Kivo/BlitAlpha/32", so repetitions of a benchmark
    // collect together.
    std::map<std::string, Samples> samples; // by benchmark name
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
                Samples& s = samples[r.run_name.function_name];
                s.real.push_back(r.GetAdjustedRealTime() * Factor(r));
                s.cpu.push_back(r.GetAdjustedCPUTime() * Factor(r));
            }
        // The normal console output is still printed.
        ConsoleReporter::ReportRuns(runs);
    }
    static double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        // Sorting a copy: {3,1,2} gives 2 and {4,1,3,2} gives (2 + 3) / 2 = 2.5.
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

private:
    // Times are reported in the benchmark's unit; the table is in ns.
    static double Factor(const Run& r)
    {
        // 12.5 in microseconds becomes 12500 ns.
        switch (r.time_unit) {
        case benchmark::kMicrosecond: return 1e3;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kSecond: return 1e9;
        default: return 1;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    SDL_SetMainReady();
    // Partly transparent (alpha 160), so the tinted cases both tint and blend.
    const Color tint(255, 200, 100, 160);
    struct Case {
        std::string name;
        std::function<void(benchmark::State&, int)> kivo, sdl;
    };
    // Each case pairs an engine body with its SDL peer; a null peer means no SDL benchmark and
    // dashes in the table.
    std::vector<Case> cases = {
        {"BlitOpaque", [](benchmark::State& s, int n) { KivoBlit(s, n, SOURCE_OPAQUE, Color::White, 0); },
         [](benchmark::State& s, int n) { SdlBlit(s, n, SOURCE_OPAQUE, Color::White, SDL_BLENDMODE_BLEND); }},
        {"BlitAlpha", [](benchmark::State& s, int n) { KivoBlit(s, n, SOURCE_ALPHA, Color::White, 0); },
         [](benchmark::State& s, int n) { SdlBlit(s, n, SOURCE_ALPHA, Color::White, SDL_BLENDMODE_BLEND); }},
        {"BlitTinted", [=](benchmark::State& s, int n) { KivoBlit(s, n, SOURCE_ALPHA, tint, 0); },
         [=](benchmark::State& s, int n) { SdlBlit(s, n, SOURCE_ALPHA, tint, SDL_BLENDMODE_BLEND); }},
        {"BlitAdditive", [](benchmark::State& s, int n) { KivoBlit(s, n, SOURCE_GREY, Color::White, 1); },
         [](benchmark::State& s, int n) { SdlBlit(s, n, SOURCE_GREY, Color::White, SDL_BLENDMODE_ADD); }},
        {"FillOpaque", [](benchmark::State& s, int n) { KivoFill(s, n, 255); }, [](benchmark::State& s, int n) { SdlFill(s, n, 255); }},
        {"FillAlpha", [](benchmark::State& s, int n) { KivoFill(s, n, 128); }, [](benchmark::State& s, int n) { SdlFill(s, n, 128); }},
        // Shapes n pixels across; the peer fills their n x n box.
        {"Disc", [](benchmark::State& s, int n) { KivoShape(s, n, SHAPE_DISC, false); },
         [](benchmark::State& s, int n) { SdlFill(s, n, 255); }},
        {"DiscAntiAliased", [](benchmark::State& s, int n) { KivoShape(s, n, SHAPE_DISC, true); },
         [](benchmark::State& s, int n) { SdlFill(s, n, 255); }},
        {"RingAntiAliased", [](benchmark::State& s, int n) { KivoShape(s, n, SHAPE_RING, true); }, nullptr},
        {"Star", [](benchmark::State& s, int n) { KivoShape(s, n, SHAPE_STAR, false); },
         [](benchmark::State& s, int n) { SdlFill(s, n, 255); }},
        {"StarAntiAliased", [](benchmark::State& s, int n) { KivoShape(s, n, SHAPE_STAR, true); }, nullptr},
        {"LineAntiAliased", [](benchmark::State& s, int n) { KivoShape(s, n, SHAPE_LINE, true); }, nullptr},
        {"StretchFast", [](benchmark::State& s, int n) { KivoStretch(s, n, true); }, [](benchmark::State& s, int n) { SdlStretch(s, n); }},
        {"StretchSlow", [](benchmark::State& s, int n) { KivoStretch(s, n, false); }, [](benchmark::State& s, int n) { SdlStretch(s, n); }},
        // SDL has no software rotation; its peer is the unrotated blend of the same pixels.
        {"RotatedHalfPi", [](benchmark::State& s, int n) { KivoRotated(s, n, SOURCE_ALPHA); },
         [](benchmark::State& s, int n) { SdlBlit(s, n, SOURCE_ALPHA, Color::White, SDL_BLENDMODE_BLEND); }},
        // Other angles: every pixel weighs four samples. No peer: SDL's
        // surfaces do not rotate, and its plain blend (the quarter turn's
        // peer, one sample a pixel) is no measure of a bilinear one.
        {"RotatedOneRad", [](benchmark::State& s, int n) { KivoRotated(s, n, SOURCE_ALPHA, 1.0); }, nullptr},
        {"RotatedOneRadSurface32", [](benchmark::State& s, int n) { KivoRotatedSurface(s, n, 1.0); }, nullptr},
        {"RotatedOneRadAdditive", [](benchmark::State& s, int n) { KivoRotated(s, n, SOURCE_ALPHA, 1.0, 1); }, nullptr},
        {"RotatedOneRadTintedSurface32", [=](benchmark::State& s, int n) { KivoRotatedSurface(s, n, 1.0, tint); },
         nullptr},
        {"RotatedOneRadAdditiveSurface32",
         [](benchmark::State& s, int n) { KivoRotatedSurface(s, n, 1.0, Color::White, 1); }, nullptr},
        // The surface loops onto a 32-bit (and 16-bit) screen, as the game draws.
        {"BlitTintedSurface32", [=](benchmark::State& s, int n) { KivoBlitSurface(s, n, SOURCE_ALPHA, tint); },
         [=](benchmark::State& s, int n) { SdlBlit(s, n, SOURCE_ALPHA, tint, SDL_BLENDMODE_BLEND); }},
        {"BlitAdditiveSurface32",
         [](benchmark::State& s, int n) { KivoBlitSurface(s, n, SOURCE_GREY, Color::White, true); },
         [](benchmark::State& s, int n) { SdlBlit(s, n, SOURCE_GREY, Color::White, SDL_BLENDMODE_ADD); }},
        {"StretchFastSurface32", [](benchmark::State& s, int n) { KivoStretchSurface(s, n, 32); },
         [](benchmark::State& s, int n) { SdlStretch(s, n, 32); }},
        {"StretchFastSurface16", [](benchmark::State& s, int n) { KivoStretchSurface(s, n, 16); },
         [](benchmark::State& s, int n) { SdlStretch(s, n, 16); }},
    };
    for (const Case& c : cases) {
        // Every case runs at 32 and at 256 pixels across.
        for (int n : {32, 256}) {
            // Copied so each registered lambda holds its own function objects after the loop moves
            // on.
            auto kivo = c.kivo;
            auto sdl = c.sdl;
            benchmark::RegisterBenchmark(("Kivo/" + c.name + "/" + std::to_string(n)).c_str(),
                                         [kivo, n](benchmark::State& s) { kivo(s, n); });
            if (sdl)
                benchmark::RegisterBenchmark(("SDL/" + c.name + "/" + std::to_string(n)).c_str(),
                                             [sdl, n](benchmark::State& s) { sdl(s, n); });
        }
    }
    // These are registered outside the case table so the pixman table below can find them by name.
    for (int n : {32, 256}) {
        const std::string size = "/" + std::to_string(n);
        benchmark::RegisterBenchmark(("Kivo/BlitAlphaSurface32" + size).c_str(),
                                     [n](benchmark::State& s) { KivoBlitSurface(s, n, SOURCE_ALPHA); });
        benchmark::RegisterBenchmark(("SDL/BlitAlphaSurface32" + size).c_str(), [n](benchmark::State& s) {
            SdlBlit(s, n, SOURCE_ALPHA, Color::White, SDL_BLENDMODE_BLEND);
        });
#if defined(KIVO_BENCH_PIXMAN)
        benchmark::RegisterBenchmark(("Pixman/BlitAlpha" + size).c_str(),
                                     [n](benchmark::State& s) { PixmanBlit(s, n, SOURCE_ALPHA); });
#endif
    }
    // Every kernel level from the portable one up to the best this machine supports.
    for (int level = BlendKernels::LEVEL_PORTABLE; level <= BlendKernels::BestLevel(); ++level) {
        const auto l = static_cast<BlendKernels::Level>(level);
        const std::string name = BlendKernels::LevelName(l);
        benchmark::RegisterBenchmark(("Kernel/memory/" + name).c_str(),
                                     [l](benchmark::State& s) { KernelRows(s, l, false); });
        benchmark::RegisterBenchmark(("Kernel/surface32/" + name).c_str(),
                                     [l](benchmark::State& s) { KernelRows(s, l, true); });
        const std::pair<const char*, KernelCase> more[] = {{"tinted888", KERNEL_TINTED888},
                                                           {"additive888", KERNEL_ADDITIVE888},
                                                           {"over565", KERNEL_OVER565},
                                                           {"bilinear888", KERNEL_BILINEAR888},
                                                           {"resample", KERNEL_RESAMPLE}};
        for (const auto& [kernel, which] : more)
            benchmark::RegisterBenchmark((std::string("Kernel/") + kernel + "/" + name).c_str(),
                                         [l, which = which](benchmark::State& s) { MoreKernelRows(s, l, which); });
    }
    // The board frames take far longer than a blit, so they report in microseconds.
    benchmark::RegisterBenchmark("Kivo/BoardFrame", BoardFrame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Kivo/BoardFrameSurface32", BoardFrameSurface)->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Medians over the repetitions (--benchmark_repetitions), real and CPU time.
    std::printf("\nblend kernels: %s\n",
                BlendKernels::LevelName(BlendKernels::BestLevel()));
    std::printf("\n%-22s %4s %11s %11s %8s %11s %11s %8s\n", "case", "runs", "Kivo ns", "SDL ns", "SDL/Kivo",
                "Kivo cpu", "SDL cpu", "SDL/Kivo");
    for (const auto& [name, k] : reporter.samples) {
        // Rows come only from engine names, and each peer is found by swapping the prefix for
        // "SDL/".
        if (name.rfind("Kivo/", 0) != 0)
            continue;
        // Drops the 5-character "Kivo/" prefix.
        const std::string rest = name.substr(5);
        const double kr = RatioReporter::Median(k.real), kc = RatioReporter::Median(k.cpu);
        auto peer = reporter.samples.find("SDL/" + rest);
        // With no peer, only the engine's times are shown.
        if (peer == reporter.samples.end()) {
            std::printf("%-22s %4zu %11.0f %11s %8s %11.0f %11s %8s\n", rest.c_str(), k.real.size(), kr, "-", "-", kc,
                        "-", "-");
            continue;
        }
        const double sr = RatioReporter::Median(peer->second.real), sc = RatioReporter::Median(peer->second.cpu);
        // Above 1 the engine is faster: SDL at 300 ns and the engine at 200 ns give 1.50.
        std::printf("%-22s %4zu %11.0f %11.0f %8.2f %11.0f %11.0f %8.2f\n", rest.c_str(), k.real.size(), kr, sr,
                    sr / kr, kc, sc, sc / kc);
    }

    // The alpha blits against pixman's OVER, per pixel: median real and CPU
    // time (on a shared machine the CPU time is the steadier of the two).
    std::printf("\n%-24s %10s %10s %8s %10s %10s %8s\n", "case", "Kivo ns/px", "pixman", "ratio", "Kivo cpu",
                "pixman cpu", "ratio");
    for (int n : {32, 256}) {
        const std::string size = "/" + std::to_string(n);
        // The table is empty unless the pixman benchmarks were built and run.
        auto peer = reporter.samples.find("Pixman/BlitAlpha" + size);
        if (peer == reporter.samples.end())
            continue;
        // Per-pixel times: n = 256 divides by 65536.
        const double px = static_cast<double>(n) * n;
        const double pr = RatioReporter::Median(peer->second.real) / px;
        const double pc = RatioReporter::Median(peer->second.cpu) / px;
        for (const char* kind : {"BlitAlpha", "BlitAlphaSurface32"}) {
            auto k = reporter.samples.find(std::string("Kivo/") + kind + size);
            if (k == reporter.samples.end())
                continue;
            const double kr = RatioReporter::Median(k->second.real) / px;
            const double kc = RatioReporter::Median(k->second.cpu) / px;
            // Below 1 the engine is faster per pixel than pixman.
            std::printf("%-24s %10.3f %10.3f %8.2f %10.3f %10.3f %8.2f\n", (kind + size).c_str(), kr, pr, kr / pr, kc,
                        pc, kc / pc);
        }
    }
    return 0;
}
