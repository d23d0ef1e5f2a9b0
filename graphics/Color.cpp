#include "graphics/Color.h"

namespace Kivo {

const Color Color::White(255, 255, 255, 255);
const Color Color::Black(0, 0, 0, 255);

} // namespace Kivo
