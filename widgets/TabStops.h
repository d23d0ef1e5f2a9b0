#pragma once
#include "app/KivoApi.h"
#include <vector>

namespace Kivo {

class Widget;

// Links the widgets into one ring for Tab (next) and Shift+Tab (previous),
// in the order given; the last one leads back to the first.
KIVO_API void LinkTabStops(const std::vector<Widget*>& ring);

} // namespace Kivo
