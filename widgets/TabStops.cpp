/*
 * Joins the given widgets into a cycle through their mNextTabStop and mPrevTabStop pointers.
 */
#include "widgets/TabStops.h"

#include "widgets/Widget.h"

namespace Kivo {

void LinkTabStops(const std::vector<Widget*>& ring)
{
    size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
        ring[i]->mNextTabStop = ring[(i + 1) % n];
        // Adding n before subtracting keeps the unsigned index from wrapping at i = 0: with 3
        // widgets, the first one's previous stop is ring[2]; a single widget links to itself.
        ring[i]->mPrevTabStop = ring[(i + n - 1) % n];
    }
}

} // namespace Kivo
