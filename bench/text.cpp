// What reading text as UTF-8 costs an image font. Run: build/bin/bench_text
// (see docs/performance.md). The peer in the same run is the byte-per-glyph
// measuring loop every string went through before: the sum of CharWidthKern
// over the bytes.
#include "fonts/FontData.h"
#include "fonts/ImageFont.h"
#include "graphics/Graphics.h"
#include "graphics/MemoryImage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace Kivo;

namespace {

// 96 cels of 6 x 10: printable ASCII, then é Ω ✓ 𝐀 in the last four.
MemoryImage* LoadStrip(KivoAppBase*, const std::string& path)
{
    // Any other path yields no image.
    if (path != "bench_strip.png")
        return nullptr;
    // 600 by 10 pixels, each opaque white or transparent by a fixed index pattern, so every run
    // builds the same strip.
    std::vector<uint32_t> pixels(100 * 6 * 10);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i * 2654435761u) % 3 == 0 ? 0xFFFFFFFFu : 0x00000000u;
    auto* image = new MemoryImage();
    image->SetBits(pixels.data(), 600, 10);
    return image;
}

ImageFont* MakeFont()
{
    // Built once and shared by every benchmark in the process.
    static ImageFont* font = nullptr;
    if (font)
        return font;
    // Set before the font is constructed, so the font's image load comes from LoadStrip, not from
    // disk.
    FontData::sImageLoader = &LoadStrip;
    std::string chars;
    std::string widths;
    // Codes 33 to 126, each quoted. The apostrophe is wrapped in double quotes and the backslash
    // doubled, and every glyph is 6 wide.
    for (int c = 33; c < 127; ++c) {
        if (c == '\'')
            chars += "\"'\" ";
        else if (c == '\\')
            chars += "'\\\\' ";
        else
            chars += std::string("'") + char(c) + "' ";
        widths += "6 ";
    }
    // Four UTF-8 characters of 2, 2, 3 and 4 bytes.
    chars += "'\xC3\xA9' '\xCE\xA9' '\xE2\x9C\x93' '\xF0\x9D\x90\x80'";
    widths += "6 6 6 6";
    // Written to the current folder. The cels split the 600-pixel strip by the widths, the space
    // is 4 wide, and AV and To are kerned by -1.
    std::ofstream("bench_font.txt")
        << "Define Chars (" << chars << ");\n"
        << "CreateHorzSpanRectList Cels (0 0 600 10) (" << widths << ");\n"
        << "CreateLayer Main;\nLayerSetImage Main 'bench_strip.png';\n"
        << "LayerSetImageMap Main Chars Cels;\nLayerSetCharWidths Main Chars (" << widths << ");\n"
        << "LayerSetCharWidths Main (' ') (4);\nLayerSetAscent Main 8;\n"
        << "LayerSetKerningPairs Main ('AV' 'To') (-1 -1);\n";
    font = new ImageFont(static_cast<KivoAppBase*>(nullptr), "bench_font.txt");
    // A font that did not load ends the run with its error context.
    if (!font->data->initialized) {
        std::fprintf(stderr, "bench_text: the font bench_font.txt did not load: %s\n",
                     font->data->errorContext.c_str());
        std::exit(1);
    }
    return font;
}

// 64 characters each.
const std::string kAscii = "The quick brown fox jumps over the lazy dog; AV To 0123456789 !?";
// The same 64 characters with four letters swapped for multi-byte ones: 64 + 1 + 1 + 2 + 3 = 71
// bytes.
const std::string kMixed =
    "The qu\xC3\xA9" "ck br\xCE\xA9wn f\xE2\x9C\x93x jumps \xF0\x9D\x90\x80ver the lazy dog; AV To 0123456789 !?";

void BM_StringWidth(benchmark::State& state, const std::string* text)
{
    ImageFont* font = MakeFont();
    for (auto _ : state)
        benchmark::DoNotOptimize(font->StringWidth(*text));
    // 64 per iteration, so both strings report characters per second.
    state.SetItemsProcessed(state.iterations() * 64);
}

// The byte loop the font measured with before.
void BM_ByteLoopPeer(benchmark::State& state)
{
    ImageFont* font = MakeFont();
    for (auto _ : state) {
        int width = 0;
        // Kerning takes the previous byte, 0 for the first one.
        char previous = 0;
        for (char ch : kAscii) {
            width += font->CharWidthKern(ch, previous);
            previous = ch;
        }
        benchmark::DoNotOptimize(width);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

void BM_DrawString(benchmark::State& state, const std::string* text)
{
    ImageFont* font = MakeFont();
    MemoryImage image;
    // 420 wide holds the 64 six-pixel glyphs (384 pixels), drawn at y 12.
    image.Create(420, 20);
    Graphics g(&image);
    for (auto _ : state)
        font->DrawString(&g, 0, 12, *text, Color::White, g.GetClipRect());
    state.SetItemsProcessed(state.iterations() * 64);
}

void BM_Wrapped(benchmark::State& state, const std::string* text)
{
    ImageFont* font = MakeFont();
    MemoryImage image;
    // 120 wide forces the 64-character line to wrap within 80 rows.
    image.Create(120, 80);
    Graphics g(&image);
    g.SetFont(font);
    for (auto _ : state)
        benchmark::DoNotOptimize(g.DrawTextWrapped(Rect(0, 0, 120, 80), *text));
    state.SetItemsProcessed(state.iterations() * 64);
}

BENCHMARK(BM_ByteLoopPeer);
// Each capture passes a pointer to the string, not a copy.
BENCHMARK_CAPTURE(BM_StringWidth, ascii, &kAscii);
BENCHMARK_CAPTURE(BM_StringWidth, mixed, &kMixed);
BENCHMARK_CAPTURE(BM_DrawString, ascii, &kAscii);
BENCHMARK_CAPTURE(BM_DrawString, mixed, &kMixed);
BENCHMARK_CAPTURE(BM_Wrapped, ascii, &kAscii);
BENCHMARK_CAPTURE(BM_Wrapped, mixed, &kMixed);

} // namespace

BENCHMARK_MAIN();
