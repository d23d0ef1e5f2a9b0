#pragma once
#include <cstdint>
#include <string>

namespace Kivo {

// Result codes of the display's surface layer. They carry the values and names
// DirectX gives them, so that error texts and the application's reactions read
// the same on every platform. Negative values are failures.
constexpr int32_t DD_OK = 0;
constexpr int32_t DDERR_GENERIC = static_cast<int32_t>(0x80004005u);
constexpr int32_t DDERR_OUTOFMEMORY = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t DDERR_INVALIDPARAMS = static_cast<int32_t>(0x80070057u);
constexpr int32_t DDERR_NOTINITIALIZED = static_cast<int32_t>(0x800401F0u);
constexpr int32_t DDERR_INVALIDPIXELFORMAT = static_cast<int32_t>(0x88760091u);
constexpr int32_t DDERR_INVALIDRECT = static_cast<int32_t>(0x88760096u);
constexpr int32_t DDERR_SURFACEBUSY = static_cast<int32_t>(0x887601AEu);
constexpr int32_t DDERR_SURFACELOST = static_cast<int32_t>(0x887601C2u);
constexpr int32_t DDERR_NOTLOCKED = static_cast<int32_t>(0x88760248u);

// The symbolic name of a DirectDraw, Direct3D or DirectSound result code; a
// code without one gives its value in lower-case hexadecimal ("%x").
std::string DirectXResultName(int32_t code);
// How many codes have a name.
int DirectXResultNameCount();

} // namespace Kivo
