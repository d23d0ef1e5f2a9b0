#include "graphics/ShapeRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace Kivo {

namespace {

// Collects runs cut to the clip, joining a run to the previous one when it
// continues it with the same coverage.
class SpanSink {
public:
    SpanSink(const Rect& clip, std::vector<CoverageSpan>& out)
        : mClip(clip), mRight(clip.mX + clip.mWidth), mBottom(clip.mY + clip.mHeight), mOut(out)
    {
    }

    // Pixels x0 .. x1 - 1 of row y.
    void Run(int y, int64_t x0, int64_t x1, int coverage)
    {
        if (coverage <= 0 || y < mClip.mY || y >= mBottom)
            return;
        x0 = std::max<int64_t>(x0, mClip.mX);
        x1 = std::min<int64_t>(x1, mRight);
        if (x0 >= x1)
            return;
        if (!mOut.empty()) {
            CoverageSpan& last = mOut.back();
            if (last.mY == y && last.mCoverage == coverage && last.mX + last.mWidth == x0) {
                last.mWidth += static_cast<int>(x1 - x0);
                return;
            }
        }
        mOut.push_back(CoverageSpan{y, static_cast<int>(x0), static_cast<int>(x1 - x0), std::min(coverage, 255)});
    }

    void Pixel(int64_t x, int64_t y, int coverage)
    {
        if (y >= mClip.mY && y < mBottom)
            Run(static_cast<int>(y), x, x + 1, coverage);
    }

    const Rect& Clip() const { return mClip; }

private:
    Rect mClip;
    int mRight, mBottom;
    std::vector<CoverageSpan>& mOut;
};

int64_t CeilDiv(int64_t n, int64_t d) // d > 0
{
    return n >= 0 ? (n + d - 1) / d : -((-n) / d);
}

int64_t ISqrt(int64_t v) // largest r with r * r <= v; -1 for v < 0
{
    if (v < 0)
        return -1;
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (r * r > v)
        --r;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return r;
}

int ToCoverage(double c)
{
    return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
}

} // namespace

void ShapeRaster::Line(int x0, int y0, int x1, int y1, bool antiAlias, const Rect& clip,
                       std::vector<CoverageSpan>& out)
{
    SpanSink sink(clip, out);
    const bool xMajor = std::llabs(static_cast<int64_t>(x1) - x0) > std::llabs(static_cast<int64_t>(y1) - y0);
    int64_t maj0 = xMajor ? x0 : y0, min0 = xMajor ? y0 : x0;
    int64_t maj1 = xMajor ? x1 : y1, min1 = xMajor ? y1 : x1;
    if (maj1 < maj0) {
        std::swap(maj0, maj1);
        std::swap(min0, min1);
    }
    const int64_t a = maj1 - maj0;
    const int64_t b = std::llabs(min1 - min0);
    const int64_t step = min1 >= min0 ? 1 : -1;
    auto plot = [&](int64_t major, int64_t minor, int coverage) {
        if (xMajor)
            sink.Pixel(major, minor, coverage);
        else
            sink.Pixel(minor, major, coverage);
    };
    // Only the part of the major axis inside the clip is walked; the minor
    // position of step k has a closed form.
    const int64_t clipLo = xMajor ? clip.mX : clip.mY;
    const int64_t clipHi = clipLo + (xMajor ? clip.mWidth : clip.mHeight) - 1;
    const int64_t from = std::max(maj0, clipLo), to = std::min(maj1, clipHi);
    for (int64_t m = from; m <= to; ++m) {
        const int64_t k = m - maj0;
        if (a == 0) {
            plot(m, min0, 255);
            continue;
        }
        if (!antiAlias) {
            // The walk's decision value 2B - A, stepping while it is at least
            // 1, puts step k at ceil((2Bk - A) / 2A).
            plot(m, min0 + step * CeilDiv(2 * b * k - a, 2 * a), 255);
            continue;
        }
        const int64_t q = b * k / a, r = b * k % a;
        const int far = static_cast<int>((255 * r * 2 + a) / (2 * a));
        const int64_t near = min0 + step * q;
        if (far == 0) {
            plot(m, near, 255);
            continue;
        }
        // Left to right (or top to bottom), so runs of one row join.
        if (step > 0) {
            plot(m, near, 255 - far);
            plot(m, near + 1, far);
        } else {
            plot(m, near - 1, far);
            plot(m, near, 255 - far);
        }
    }
}

void ShapeRaster::Circle(int cx, int cy, int radius, int thickness, bool antiAlias, const Rect& clip,
                         std::vector<CoverageSpan>& out)
{
    if (radius < 0)
        return;
    SpanSink sink(clip, out);
    const int64_t r = radius;
    // A ring as thick as the radius plus one is the disc.
    const bool ring = thickness > 0 && thickness <= radius;
    const int64_t t = ring ? thickness : 0;
    const int64_t rowFrom = std::max<int64_t>(-r, static_cast<int64_t>(clip.mY) - cy);
    const int64_t rowTo = std::min<int64_t>(r, static_cast<int64_t>(clip.mY) + clip.mHeight - 1 - cy);
    for (int64_t dy = rowFrom; dy <= rowTo; ++dy) {
        const int64_t y = cy + dy;
        const int64_t dy2 = dy * dy;
        if (!antiAlias) {
            // Centre inside radius + 0.5: dx² + dy² <= r² + r.
            const int64_t w = ISqrt(r * r + r - dy2);
            // The hole: centre inside radius + 0.5 - t, 4d² < (2r + 1 - 2t)².
            const int64_t q = 2 * r + 1 - 2 * t;
            const int64_t hole = ring ? q * q - 4 * dy2 : 0;
            if (hole <= 0) {
                sink.Run(static_cast<int>(y), cx - w, cx + w + 1, 255);
                continue;
            }
            const int64_t h = ISqrt((hole - 1) / 4);
            sink.Run(static_cast<int>(y), cx - w, cx - h, 255);
            sink.Run(static_cast<int>(y), cx + h + 1, cx + w + 1, 255);
            continue;
        }
        // Coverage by distance d to the centre: outer min(1, r + 1 - d), less
        // the hole's min(1, r + 1 - t - d).
        auto coverage = [&](int64_t dx) {
            const int64_t d2 = dx * dx + dy2;
            const double d = std::sqrt(static_cast<double>(d2));
            double c = d2 <= r * r ? 1.0 : std::clamp(static_cast<double>(r + 1) - d, 0.0, 1.0);
            if (ring)
                c -= (r - t >= 0 && d2 <= (r - t) * (r - t)) ? 1.0
                                                             : std::clamp(static_cast<double>(r + 1 - t) - d, 0.0, 1.0);
            return ToCoverage(c);
        };
        const int64_t outer = ISqrt((r + 1) * (r + 1) - dy2 - 1); // d < r + 1
        // Pixels with nothing to compute: the full middle of a disc, the empty
        // hole of a ring.
        const int64_t full = ring ? -1 : ISqrt(r * r - dy2);
        const int64_t hole = ring && (r - t) * (r - t) >= dy2 ? ISqrt((r - t) * (r - t) - dy2) : -1;
        const int64_t inner = std::max(full, hole);
        const int64_t left = std::max<int64_t>(-outer, static_cast<int64_t>(clip.mX) - cx);
        const int64_t right = std::min<int64_t>(outer, static_cast<int64_t>(clip.mX) + clip.mWidth - 1 - cx);
        for (int64_t dx = left; dx <= std::min(right, -inner - 1); ++dx)
            sink.Pixel(cx + dx, y, coverage(dx));
        if (full >= 0)
            sink.Run(static_cast<int>(y), cx - full, cx + full + 1, 255);
        for (int64_t dx = std::max(left, inner + 1); dx <= right; ++dx)
            sink.Pixel(cx + dx, y, coverage(dx));
    }
}

namespace {

// Adds one edge's share of a row to the row's coverage accumulator: the
// segment from (xs, ys) to (xe, ye) inside the row, d = its signed height.
// acc[i] holds the change of coverage at column origin + i; columns left of
// the origin fold into acc[0], columns past the end are dropped.
void AccumulateSegment(std::vector<double>& acc, int64_t origin, double xs, double xe, double d)
{
    const int64_t size = static_cast<int64_t>(acc.size());
    auto add = [&](int64_t column, double v) {
        int64_t i = column - origin;
        if (i >= size)
            return;
        acc[static_cast<size_t>(std::max<int64_t>(i, 0))] += v;
    };
    const double x0 = std::min(xs, xe), x1 = std::max(xs, xe);
    const double x0floor = std::floor(x0), x1ceil = std::ceil(x1);
    const int64_t x0i = static_cast<int64_t>(x0floor), x1i = static_cast<int64_t>(x1ceil);
    if (x1i <= x0i + 1) {
        // Within one column: the part right of the segment's mean x.
        const double xmf = 0.5 * (xs + xe) - x0floor;
        add(x0i, d - d * xmf);
        add(x0i + 1, d * xmf);
        return;
    }
    const double s = 1.0 / (x1 - x0);
    const double x0f = x0 - x0floor;
    const double a0 = 0.5 * s * (1 - x0f) * (1 - x0f);
    const double x1f = x1 - x1ceil + 1;
    const double am = 0.5 * s * x1f * x1f;
    add(x0i, d * a0);
    if (x1i == x0i + 2) {
        add(x0i + 1, d * (1 - a0 - am));
    } else {
        const double a1 = s * (1.5 - x0f);
        add(x0i + 1, d * (a1 - a0));
        // Whole columns in between add d * s each; those left of the origin
        // are folded at once, those past the end dropped.
        int64_t first = x0i + 2, last = std::min(x1i - 2, origin + size - 1);
        if (first < origin) {
            const int64_t folded = std::min(last, origin - 1) - first + 1;
            if (folded > 0)
                acc[0] += d * s * static_cast<double>(folded);
            first = origin;
        }
        for (int64_t xi = first; xi <= last; ++xi)
            acc[static_cast<size_t>(xi - origin)] += d * s;
        const double a2 = a1 + static_cast<double>(x1i - x0i - 3) * s;
        add(x1i - 1, d * (1 - a2 - am));
    }
    add(x1i, d * am);
}

} // namespace

void ShapeRaster::Polygon(const Point* vertices, int count, bool antiAlias, const Rect& clip,
                          std::vector<CoverageSpan>& out)
{
    if (!vertices || count < 3 || clip.mWidth <= 0 || clip.mHeight <= 0)
        return;
    SpanSink sink(clip, out);
    int64_t minX = vertices[0].mX, maxX = minX, minY = vertices[0].mY, maxY = minY;
    for (int i = 1; i < count; ++i) {
        minX = std::min<int64_t>(minX, vertices[i].mX);
        maxX = std::max<int64_t>(maxX, vertices[i].mX);
        minY = std::min<int64_t>(minY, vertices[i].mY);
        maxY = std::max<int64_t>(maxY, vertices[i].mY);
    }
    const int64_t rowFrom = std::max<int64_t>(minY, clip.mY);
    const int64_t rowTo = std::min<int64_t>(maxY, static_cast<int64_t>(clip.mY) + clip.mHeight); // exclusive

    if (!antiAlias) {
        struct Crossing {
            int64_t boundary;
            int winding;
        };
        std::vector<Crossing> crossings;
        for (int64_t j = rowFrom; j < rowTo; ++j) {
            crossings.clear();
            for (int i = 0; i < count; ++i) {
                const Point& a = vertices[i];
                const Point& b = vertices[(i + 1) % count];
                const int64_t top = std::min(a.mY, b.mY), bottom = std::max(a.mY, b.mY);
                // The row's centre line j + 0.5 never meets a vertex.
                if (a.mY == b.mY || j < top || j >= bottom)
                    continue;
                // First pixel whose centre is at or right of the crossing:
                // ceil(x - 0.5), worked in whole numbers over 2 * dy.
                int64_t dy = static_cast<int64_t>(b.mY) - a.mY;
                int64_t num = 2 * static_cast<int64_t>(a.mX) * dy +
                              (2 * j + 1 - 2 * static_cast<int64_t>(a.mY)) * (static_cast<int64_t>(b.mX) - a.mX) - dy;
                int64_t den = 2 * dy;
                if (den < 0) {
                    num = -num;
                    den = -den;
                }
                crossings.push_back(Crossing{CeilDiv(num, den), b.mY > a.mY ? 1 : -1});
            }
            std::sort(crossings.begin(), crossings.end(),
                      [](const Crossing& p, const Crossing& q) { return p.boundary < q.boundary; });
            int winding = 0;
            for (size_t k = 0; k + 1 < crossings.size(); ++k) {
                winding += crossings[k].winding;
                if (winding != 0)
                    sink.Run(static_cast<int>(j), crossings[k].boundary, crossings[k + 1].boundary, 255);
            }
        }
        return;
    }

    // Anti-aliased: the exact area of each pixel inside the polygon, from the
    // signed areas its edges sweep row by row (non-zero: |sum| capped at 1).
    const int64_t colFrom = std::max<int64_t>(minX, clip.mX);
    const int64_t colTo = std::min<int64_t>(maxX, static_cast<int64_t>(clip.mX) + clip.mWidth);
    if (colFrom >= colTo)
        return;
    std::vector<double> acc(static_cast<size_t>(colTo - colFrom));
    for (int64_t j = rowFrom; j < rowTo; ++j) {
        std::fill(acc.begin(), acc.end(), 0.0);
        const double rowTop = static_cast<double>(j), rowBottom = rowTop + 1;
        for (int i = 0; i < count; ++i) {
            const Point& a = vertices[i];
            const Point& b = vertices[(i + 1) % count];
            if (a.mY == b.mY)
                continue;
            const double dir = b.mY > a.mY ? 1.0 : -1.0;
            const Point& upper = a.mY < b.mY ? a : b;
            const Point& lower = a.mY < b.mY ? b : a;
            const double top = upper.mY, bottom = lower.mY;
            if (bottom <= rowTop || top >= rowBottom)
                continue;
            const double y0 = std::max(top, rowTop), y1 = std::min(bottom, rowBottom);
            const double dxdy = static_cast<double>(static_cast<int64_t>(lower.mX) - upper.mX) / (bottom - top);
            const double xs = upper.mX + (y0 - top) * dxdy, xe = upper.mX + (y1 - top) * dxdy;
            AccumulateSegment(acc, colFrom, xs, xe, (y1 - y0) * dir);
        }
        double sum = 0;
        for (size_t i = 0; i < acc.size(); ++i) {
            sum += acc[i];
            sink.Pixel(colFrom + static_cast<int64_t>(i), j, ToCoverage(std::fabs(sum)));
        }
    }
}

} // namespace Kivo
