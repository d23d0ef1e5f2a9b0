#pragma once

namespace Kivo {

// Base of everything on screen. (First form: the widget system replaces it.)
class Widget {
public:
    virtual ~Widget() = default;
};

} // namespace Kivo
