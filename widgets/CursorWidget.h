#pragma once
#include "app/KivoApi.h"
#include "graphics/Point.h"
#include "widgets/Widget.h"

namespace Kivo {

class Image;

// A software mouse cursor drawn as an overlay widget; the widget manager
// keeps one and moves it so that its hot spot follows the mouse.
class KIVO_API CursorWidget : public Widget {
public:
    Image* mImage = nullptr; // the cursor picture; not owned, null draws nothing

    // An overlay widget the mouse never finds.
    CursorWidget();

    // Draws mImage at its top-left corner.
    void Draw(Graphics* g) override;

    // The centre of the image; (0, 0) without one.
    Point GetHotSpot() const;
};

} // namespace Kivo
