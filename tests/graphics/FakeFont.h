/*
 * Stands in for a font in tests: it has fixed glyph widths and metrics, and DrawString only
 * appends its position, text and colour to calls, so a test can check what layout asked for.
 */
#pragma once
#include "fonts/Font.h"
#include "graphics/Graphics.h"

#include <string>
#include <vector>

// A font where every character is 10 pixels wide ('i' is 4), recording the
// strings it is asked to draw.
class FakeFont : public Kivo::Font {
public:
    struct Call {
        int x, y;
        std::string text;
        Kivo::Color color;
    };
    std::vector<Call> calls;

    FakeFont()
    {
        ascent = 8;
        ascentPadding = 1;
        height = 12;
        lineSpacingOffset = 2;
    }
    int CharWidth(char ch) override { return ch == 'i' ? 4 : 10; }
    // Sums CharWidth over the characters, so "hi" measures 10 + 4 = 14.
    int StringWidth(const std::string& text) override
    {
        int w = 0;
        for (char ch : text)
            w += CharWidth(ch);
        return w;
    }
    void DrawString(Kivo::Graphics* g, int x, int y, const std::string& text, const Kivo::Color& color,
                    const Kivo::Rect& clip) override
    {
        calls.push_back({x, y, text, color});
    }
    // The copy keeps the calls recorded so far.
    Kivo::Font* Duplicate() override { return new FakeFont(*this); }
};
