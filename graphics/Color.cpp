#include "graphics/Color.h"

namespace Kivo {


} // namespace Kivo
