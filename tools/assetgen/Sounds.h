// The game's sound effects and its tune, synthesised.
#pragma once

#include "Audio.h"

namespace assetgen {

Sound MakeChangeSound(); // an arrow turns
Sound MakeLevelSound();  // a level is complete
Sound MakeOutSound();    // a ball leaves the board
Sound MakeMenuCommandSound(); // the developer keys switch on or off

// The title and game tune: a whole number of bars that loops without a seam.
Sound MakeMusic();

} // namespace assetgen
