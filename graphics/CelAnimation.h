#pragma once
#include "app/KivoApi.h"
#include <cstdint>
#include <vector>

namespace Kivo {

// How an image with several cels animates. The resource manager fills it;
// images keep their own copy.
class KIVO_API CelAnimation {
public:
    int kind = 0;          // 0 none, 1 once, 2 ping-pong, 3 loop
    int defaultDelay = 1;  // delay of a frame without its own
    int frameCount = 1;    // frames in one pass
    std::vector<int> delays;   // per-frame delays; empty: all use defaultDelay
    std::vector<int> celOrder; // cel shown per frame; empty: frame i shows cel i
    int totalTime = 0;     // sum of the delays of one pass
};

} // namespace Kivo
