// The game's sound effects and its tune, synthesised.
#pragma once

#include "Audio.h"

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

Sound MakeChangeSound(); // an arrow turns
Sound MakeLevelSound();  // a level is complete
Sound MakeOutSound();    // a ball leaves the board
Sound MakeMenuCommandSound(); // the developer keys switch on or off
Sound MakeButtonSound();      // a button is pressed, a menu moves

// A piece of music: its tempo, the seed its tunes grow from, a chord cycle
// (one chord a bar), and its form, one character per four-bar phrase: '-'
// an intro without tune, capitals a tune with the band, lower case the same
// tune softly on bells; a letter that comes back is varied.
struct PieceSpec {
    std::string name; // music/<name>.ogg
    float bpm;
    uint64_t seed;
    std::vector<std::string> chords;
    std::string form;
    bool drums;
    float leadShift; // semitones
};
Sound MakePiece(const PieceSpec& spec);
// The title piece (music/main.ogg), the play piece and the end screen's piece.
std::vector<PieceSpec> GamePieces();

} // namespace assetgen
