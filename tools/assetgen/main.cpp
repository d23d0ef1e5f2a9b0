// assetgen: makes Quolt's data files from nothing but code and the DejaVu
// fonts. Usage: assetgen [--preview DIR] DATA_DIR
//
// Writes the pictures, the bitmap font, the sound effects, the tune and the
// resource manifest below DATA_DIR, then reads every file back to check it.
// With --examples DIR it writes the data of the framework's examples
// (examples/<name>/data) instead.
// With --preview it also writes mock-ups of the screens and pictures of the
// sounds to DIR, for looking at the results without building the game.

#include "Art.h"
#include "Audio.h"
#include "Canvas.h"
#include "FontStrip.h"
#include "Manifest.h"
#include "Sounds.h"
#include "Text.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace assetgen;

namespace {

// The size cap for each music file, checked on the written file after encoding.
const long long kMusicLimit = 1024 * 1024;

// One line of the final report: the written file's path and a short description.
struct Written {
    std::string path;
    std::string note;
};

// Always returns false, so bool functions can report and bail out in one statement with return
// Fail(...).
bool Fail(const std::string& message)
{
    std::fprintf(stderr, "assetgen: %s\n", message.c_str());
    return false;
}

// A picture counts as written only when the PNG decodes back to the same size and exactly the same
// RGBA bytes. Only then is it logged.
bool SavePicture(const Canvas& c, const std::string& path, std::vector<Written>& log)
{
    std::vector<uint8_t> bytes = c.ToBytes();
    if (!WritePng(path, c.Width(), c.Height(), bytes))
        return Fail("cannot write " + path);
    int w = 0, h = 0;
    std::vector<uint8_t> back;
    if (!ReadPng(path, w, h, back) || w != c.Width() || h != c.Height() || back != bytes)
        return Fail(path + " does not read back as written");
    log.push_back({path, std::to_string(w) + "x" + std::to_string(h) + " RGBA"});
    return true;
}

// The encoded Ogg is decoded again and must keep its channel count, rate and exact frame count. It
// must also peak at 0.05 or above, so a broken encode cannot pass as silence.
bool SaveSound(const Sound& s, const std::string& path, float quality, int serial, std::vector<Written>& log)
{
    std::string error;
    if (!WriteOgg(path, s, quality, serial, error))
        return Fail(error);
    int channels = 0, rate = 0;
    long long frames = 0;
    float peak = 0;
    if (!ReadOggInfo(path, channels, rate, frames, peak, error))
        return Fail(error);
    if (channels != s.channels || rate != s.rate || frames != (long long)s.Frames())
        return Fail(path + " decodes to another shape than was encoded");
    if (peak < 0.05f)
        return Fail(path + " decodes to near silence");
    char note[128];
    std::snprintf(note, sizeof note, "%s, %.2f s, peak %.2f", channels == 1 ? "mono" : "stereo",
                  double(frames) / rate, double(peak));
    log.push_back({path, note});
    return true;
}

// ---- previews ----

// Draws text the way the game's image font does: shadow layer first, then the
// letters, each glyph cell placed at pen + offset with kerning to the next.
void PreviewText(Canvas& c, const FontMetrics& f, const std::string& text, int x, int baseline, const RGBA& colour,
                 bool centred = false)
{
    // Glyphs cover the 95 printable ASCII codes 32 to 126. Each character is indexed as its code
    // minus 32, and kerning is a 95×95 table with the left character as the row. The text is taken
    // to hold only those characters.
    const int count = 95;
    // Sums advances plus kerning to the next character, the same walk the drawing loop below
    // makes. For "Hi" this is advance(H) + kerning(H,i) + advance(i).
    auto width = [&]() {
        int w = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            int k = (unsigned char)text[i] - 32;
            w += f.advance[k];
            if (i + 1 < text.size())
                w += f.kerning[size_t(k) * count + ((unsigned char)text[i + 1] - 32)];
        }
        return w;
    };
    // Centring assumes an 800-pixel-wide screen. A text 200 pixels wide starts at x = 300.
    if (centred)
        x = (800 - width()) / 2;
    // Layer 0 is the shadow: black at 60% alpha, one pixel right and down. Layer 1 is the real
    // colour drawn over it.
    for (int layer = 0; layer < 2; ++layer) {
        RGBA tint = layer == 0 ? RGBA{0, 0, 0, 0.6f} : colour;
        int pen = x + (layer == 0 ? 1 : 0), top = baseline - f.ascent + (layer == 0 ? 1 : 0);
        for (size_t i = 0; i < text.size(); ++i) {
            int k = (unsigned char)text[i] - 32;
            for (int gy = 0; gy < f.cellHeight; ++gy)
                for (int gx = 0; gx < f.cellWidth[k]; ++gx) {
                    int px = pen + f.offsetX[k] + gx, py = top + gy;
                    if (px < 0 || py < 0 || px >= c.Width() || py >= c.Height())
                        continue;
                    // Coverage is the alpha byte of the strip's RGBA pixel at the glyph cell's
                    // column cellX + gx. It is then scaled by the tint's alpha.
                    float a = f.pixels[(size_t(gy) * f.stripWidth + f.cellX[k] + gx) * 4 + 3] / 255.0f * tint.a;
                    RGBA d = c.Get(px, py);
                    // Both colours are made opaque and then mixed by the coverage, so the canvas
                    // stays opaque wherever text lands.
                    c.Set(px, py, Mix(WithAlpha(d, 1), WithAlpha(tint, 1), a));
                }
            pen += f.advance[k];
            if (i + 1 < text.size())
                pen += f.kerning[size_t(k) * count + ((unsigned char)text[i + 1] - 32)];
        }
    }
}

// Quarter turns the way the game's rotated blit makes them: about pixel index
// n / 2, so whatever lands outside the picture is lost.
Canvas Rotated(const Canvas& src, int turns)
{
    // The width is used for both axes, so the source is taken to be square.
    Canvas out(src.Width(), src.Height());
    int n = src.Width();
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int u = x, v = y;
            for (int i = 0; i < turns; ++i) {
                int t = u;
                // One quarter turn maps (x, y) to (n − y, x). With n = 32, the pixel (5, 0) goes
                // to (32, 5), which lies outside and is dropped, and (0, 31) goes to (1, 0).
                u = n - v;
                v = t;
            }
            if (u >= 0 && v >= 0 && u < n && v < n)
                out.Set(u, v, src.Get(x, y));
        }
    return out;
}

// Waveform above, spectrogram below, for one sound.
Canvas SoundPicture(const Sound& s)
{
    // The top 100 rows show the waveform, and the 200 rows below are spectrogram bins, one per
    // frequency band.
    const int W = 800, H = 300, waveH = 100;
    Canvas c(W, H);
    c.Fill([](float, float) { return Hex(0x101428); });
    size_t frames = s.Frames();
    for (int x = 0; x < W; ++x) {
        // Each column covers frames [a, b). b is at least a + 1, so short sounds still sample one
        // frame per column. With 400 frames, column 3 covers frames 1 to 2.
        size_t a = frames * x / W, b = std::max(a + 1, frames * (x + 1) / W);
        float lo = 0, hi = 0;
        for (size_t i = a; i < b && i < frames; ++i) {
            // Samples are interleaved, so this reads only the first channel.
            float v = s.samples[i * s.channels];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // Amplitude 1 maps to row 0 and −1 to row 100. lo and hi start at 0, so each bar reaches
        // the centre line at row 50.
        for (int y = int((0.5f - hi * 0.5f) * waveH); y <= int((0.5f - lo * 0.5f) * waveH); ++y)
            if (y >= 0 && y < waveH)
                c.Set(x, y, Hex(0x6fe0d2));
    }
    // Spectrogram: a Hann-windowed DFT of 1024 samples per column, 0 to 6 kHz.
    const int N = 1024, bins = H - waveH;
    for (int x = 0; x < W; ++x) {
        size_t centre = frames * x / W;
        for (int b = 0; b < bins; ++b) {
            // Bins are 30 Hz wide with frequencies at their centres: bin 0 is 15 Hz and bin 199 is
            // 5985 Hz.
            float hz = 6000.0f * (b + 0.5f) / bins;
            float re = 0, im = 0;
            for (int k = 0; k < N; ++k) {
                // The window runs from centre − 512 to centre + 511. Samples outside the sound are
                // skipped, which acts like zero padding at both ends.
                long idx = long(centre) + k - N / 2;
                if (idx < 0 || idx >= long(frames))
                    continue;
                float w = 0.5f - 0.5f * std::cos(kTau * k / N);
                float v = s.samples[size_t(idx) * s.channels] * w;
                // A direct DFT at one chosen frequency rather than an FFT. That is 800 × 200 ×
                // 1024 terms per sound.
                re += v * std::cos(kTau * hz * k / s.rate);
                im -= v * std::sin(kTau * hz * k / s.rate);
            }
            // A Hann-windowed sine of amplitude A gives a magnitude near A × N/4, so a full-scale
            // tone shows about 0 dB. The 1e-6 keeps silence at −120 dB instead of taking the log
            // of 0.
            float db = 20.0f * std::log10(std::hypot(re, im) / (N / 4) + 1e-6f);
            // −70 dB and below is black, and 0 dB is the brightest colour.
            float t = Clamp01((db + 70.0f) / 70.0f);
            // Bin 0 goes on the bottom row, so frequency rises upwards.
            c.Set(x, H - 1 - b, Mix(Hex(0x101428), Mix(Hex(0xff6a4d), Hex(0xffe08a), t), t));
        }
    }
    return c;
}

bool WritePreviews(const std::string& dir, const FontMetrics& font,
                   const std::vector<std::pair<std::string, Sound>>& sounds, FontFace& bold, FontFace& regular)
{
    fs::create_directories(dir);
    std::vector<Written> log;

    Canvas title = RenderTitle(bold, regular);
    PreviewText(title, font, "Click to start", 0, 300, Hex(0xffffff), true);
    if (!SavePicture(title, dir + "/title_screen.png", log))
        return false;

    Canvas arrow = RenderCell(CELL_ARROW), goal = RenderCell(CELL_GOAL), empty = RenderCell(CELL_EMPTY);
    Canvas ball = RenderBall();
    Canvas board = RenderBoard(bold, regular);
    // The copy is taken before any cells are drawn, so the completion mock-up shows the bare
    // board.
    Canvas done = board;
    // A fixed seed makes the previews the same on every run.
    Rng rng(7);
    for (int r = 0; r < 18; ++r)
        for (int col = 0; col < 18; ++col) {
            // The value a runs from 0 to 11: 0 is a goal (1 in 12), 1 and 2 are empty (2 in 12),
            // and the rest are arrows. Only arrows are rotated, by a random 0 to 3 quarter turns.
            int a = rng.Below(12);
            const Canvas& cell = a == 0 ? goal : (a <= 2 ? empty : arrow);
            // An 18 × 18 grid of 32-pixel cells from x = 12 ends at 588, which leaves room for the
            // score text at x = 600.
            board.Draw(a <= 2 ? cell : Rotated(cell, rng.Below(4)), 12 + 32 * col, 12 + 32 * r);
        }
    for (int i = 0; i < 10; ++i)
        board.Draw(ball, rng.Below(18) * 32 + 20 + rng.Below(17) - 8, rng.Below(18) * 32 + 20);
    PreviewText(board, font, "Score: 1200", 600, 32, Hex(0xffffff));
    PreviewText(board, font, "Moves: 7", 600, 48, Hex(0xffffff));
    PreviewText(board, font, "Balls left: 10", 600, 64, Hex(0xffffff));
    if (!SavePicture(board, dir + "/board_screen.png", log))
        return false;
    PreviewText(done, font, "Level 1 Completed", 0, 290, Hex(0xffffff), true);
    if (!SavePicture(done, dir + "/level_complete.png", log))
        return false;

    // The small pictures eight times enlarged.
    Canvas sheet(4 * 272, 256);
    sheet.Fill([](float, float) { return Hex(0x0a0e25); });
    const Canvas* parts[4] = {&arrow, &goal, &empty, &ball};
    for (int k = 0; k < 4; ++k)
        for (int y = 0; y < parts[k]->Height() * 8; ++y)
            for (int x = 0; x < parts[k]->Width() * 8; ++x) {
                RGBA c = parts[k]->Get(x / 8, y / 8);
                RGBA d = sheet.Get(k * 272 + x, y);
                // The enlarged picture is blended over the dark background by its own alpha.
                sheet.Set(k * 272 + x, y, Mix(d, WithAlpha(c, 1), c.a));
            }
    if (!SavePicture(sheet, dir + "/cells_zoomed.png", log))
        return false;

    for (const auto& [name, sound] : sounds)
        if (!SavePicture(SoundPicture(sound), dir + "/sound_" + name + ".png", log))
            return false;
    for (const Written& w : log)
        std::printf("preview  %s\n", w.path.c_str());
    return true;
}

// The examples' pictures, font and sounds, below examplesDir/<example>/data.
bool WriteExampleData(const std::string& examplesDir, FontFace& bold, std::vector<Written>& log)
{
    const std::string hello = examplesDir + "/hello/data/", loader = examplesDir + "/loader/data/";
    for (const std::string& dir : {hello, loader + "images", loader + "fonts", loader + "sounds"})
        fs::create_directories(dir);
    // Each Ogg gets its own stream serial. The start is fixed, so the files come out the same on
    // every run.
    int serial = 0x4b69766f;
    std::string error;
    // The chain stops at the first failure, and Fail has already printed the reason.
    if (!SavePicture(RenderIcon(), hello + "ball.png", log) ||
        !SaveSound(MakeChangeSound(), hello + "click.ogg", 0.4f, serial++, log) ||
        !SavePicture(RenderCell(CELL_ARROW), loader + "images/arrow.png", log) ||
        !SavePicture(RenderCell(CELL_GOAL), loader + "images/goal.png", log) ||
        !SavePicture(RenderBall(), loader + "images/ball.png", log) ||
        !SaveSound(MakeOutSound(), loader + "sounds/pop.ogg", 0.4f, serial++, log))
        return false;
    // No metrics pointer is passed, so this strip is not read back the way the game's font1 is.
    if (!MakeFont(loader + "fonts", "font1", bold, 14, error))
        return Fail(error);
    log.push_back({loader + "fonts/font1.txt", "descriptor font"});
    log.push_back({loader + "fonts/font1.png", "glyph strip"});
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string previewDir, dataDir, examplesDir;
    // An option needs its following argument. There is one positional DATA_DIR, and anything else,
    // including a second positional, ends with the usage message and exit code 2.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--preview" && i + 1 < argc)
            previewDir = argv[++i];
        else if (arg == "--examples" && i + 1 < argc)
            examplesDir = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && dataDir.empty())
            dataDir = arg;
        else {
            std::fprintf(stderr, "usage: assetgen [--preview DIR] DATA_DIR | assetgen --examples DIR\n");
            return 2;
        }
    }
    if (dataDir.empty() && examplesDir.empty()) {
        std::fprintf(stderr, "usage: assetgen [--preview DIR] DATA_DIR | assetgen --examples DIR\n");
        return 2;
    }

    // Both modes need the bold face, so the fonts are found and opened before the mode is chosen.
    FontFace bold, regular;
    std::string boldPath = FontFace::Locate(true), regularPath = FontFace::Locate(false);
    if (boldPath.empty() || regularPath.empty() || !bold.Open(boldPath) || !regular.Open(regularPath)) {
        Fail("DejaVu Sans is needed (Debian package fonts-dejavu-core)");
        return 1;
    }

    // Examples mode returns here, so a DATA_DIR or --preview given alongside it is ignored.
    if (!examplesDir.empty()) {
        std::vector<Written> log;
        if (!WriteExampleData(examplesDir, bold, log))
            return 1;
        for (const Written& w : log)
            std::printf("%8ju  %-40s %s\n", uintmax_t(fs::file_size(w.path)), w.path.c_str(), w.note.c_str());
        return 0;
    }

    for (const char* sub : {"images", "fonts", "sounds", "music", "properties"})
        fs::create_directories(fs::path(dataDir) / sub);
    const std::string d = dataDir + "/";
    std::vector<Written> log;
    std::string error;

    bool ok = SavePicture(RenderBoard(bold, regular), d + "images/board.png", log) &&
              SavePicture(RenderBall(), d + "images/ball.png", log) &&
              SavePicture(RenderCell(CELL_ARROW), d + "images/cell_arrow.png", log) &&
              SavePicture(RenderCell(CELL_GOAL), d + "images/cell_goal.png", log) &&
              SavePicture(RenderCell(CELL_EMPTY), d + "images/cell_empty.png", log) &&
              SavePicture(RenderTitle(bold, regular), d + "images/title.png", log) &&
              SavePicture(RenderIcon(), d + "images/icon.png", log);
    if (!ok)
        return 1;

    FontMetrics font;
    // The metrics filled in here are reused below for the read-back check and later for drawing
    // preview text.
    if (!MakeFont(d + "fonts", "font1", bold, 14, error, &font)) {
        Fail(error);
        return 1;
    }
    {
        int w = 0, h = 0;
        std::vector<uint8_t> back;
        // Only the pixel bytes are compared. The read dimensions are just reported.
        if (!ReadPng(d + "fonts/font1.png", w, h, back) || back != font.pixels) {
            Fail("fonts/font1.png does not read back as written");
            return 1;
        }
        log.push_back({d + "fonts/font1.png", std::to_string(w) + "x" + std::to_string(h) + " glyph strip"});
        log.push_back({d + "fonts/font1.txt", "ascent " + std::to_string(font.ascent) + ", " +
                                                   std::to_string(font.kerningPairs) + " kerning pairs"});
    }

    {
        // The display lettering for the title prompt, headings and the summary.
        FontFace serif;
        std::string serifPath = FontFace::LocateFile("DejaVuSerif-Bold.ttf");
        if (serifPath.empty() || !serif.Open(serifPath)) {
            Fail("DejaVu Serif Bold is needed (Debian package fonts-dejavu-core)");
            return 1;
        }
        FontStyle display;
        display.faceName = "DejaVu Serif Bold";
        display.shaded = true;
        display.shadowOffset = 2;
        display.shadowAlpha = 0.75f;
        FontMetrics big;
        if (!MakeFont(d + "fonts", "display", serif, 26, error, &big, display)) {
            Fail(error);
            return 1;
        }
        log.push_back({d + "fonts/display.png", "glyph strip, ascent " + std::to_string(big.ascent)});
        log.push_back({d + "fonts/display.txt", std::to_string(big.kerningPairs) + " kerning pairs"});
    }

    std::vector<std::pair<std::string, Sound>> sounds = {
        {"change", MakeChangeSound()}, {"level", MakeLevelSound()}, {"out", MakeOutSound()},
        {"button", MakeButtonSound()}};
    int serial = 0x51756f6c; // fixed, so the files are the same at every run
    // Serials keep counting through sounds and music, so no two files share a stream serial.
    for (const auto& [name, sound] : sounds)
        if (!SaveSound(sound, d + "sounds/" + name + ".ogg", 0.4f, serial++, log))
            return 1;
    // Three pieces of about two minutes: the title's (music/main.ogg), the
    // play's and the end screen's.
    Sound music;
    for (const PieceSpec& piece : GamePieces()) {
        Sound s = MakePiece(piece);
        const std::string path = d + "music/" + piece.name + ".ogg";
        // Quality 0.0 is used for the long pieces, which keeps them under kMusicLimit.
        if (!SaveSound(s, path, 0.0f, serial++, log))
            return 1;
        // 115 seconds is the floor, a little under the two minutes each piece should last.
        if (double(s.Frames()) / s.rate < 115.0) {
            Fail(path + " is shorter than two minutes");
            return 1;
        }
        if ((long long)fs::file_size(path) >= kMusicLimit) {
            Fail(path + " came out at 1 MB or more; lower its quality");
            return 1;
        }
        // Only the title piece is kept, for the preview's spectrogram.
        if (piece.name == "main")
            music = std::move(s);
    }
    // Not a game resource: the developer keys play it by file name.
    if (!SaveSound(MakeMenuCommandSound(), d + "sounds/menucommand.ogg", 0.4f, serial++, log))
        return 1;

    if (!WriteManifest(d + "properties/resources.xml", error)) {
        Fail(error);
        return 1;
    }
    log.push_back({d + "properties/resources.xml", "groups Init, TitleScreen, Game"});

    uintmax_t total = 0;
    // Sizes are read from the files on disk, so the total is what was actually written.
    for (const Written& w : log) {
        uintmax_t size = fs::file_size(w.path);
        total += size;
        std::printf("%8ju  %-40s %s\n", size, w.path.c_str(), w.note.c_str());
    }
    std::printf("%8ju  total\n", total);

    if (!previewDir.empty()) {
        // The music is added to the list only now, after the game sounds were saved, so it appears
        // in the previews alone.
        sounds.push_back({"music", music});
        if (!WritePreviews(previewDir, font, sounds, bold, regular))
            return 1;
    }
    return 0;
}
