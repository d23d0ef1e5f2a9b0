#pragma once

namespace Kivo {

// Blend mode of a drawing call. Images that dispatch on it draw nothing for any
// other value.
enum DrawMode {
    DRAWMODE_NORMAL = 0,   // alpha blending
    DRAWMODE_ADDITIVE = 1, // saturating addition
};

} // namespace Kivo
