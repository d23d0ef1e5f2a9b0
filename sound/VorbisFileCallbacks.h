#pragma once
#include <tremor/ivorbisfile.h>

namespace Kivo {

// vorbisfile callbacks over a stdio FILE* that the decoder owns and closes
// when it is cleared.
ov_callbacks VorbisFileCallbacks();

} // namespace Kivo
