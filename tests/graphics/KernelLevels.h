#pragma once
#include "graphics/BlendKernels.h"

#include <gtest/gtest.h>

namespace KivoTest {

// Runs body once with the row kernels of every level this processor has, so
// the drawing loops (their clipping, spans and tails) are held against their
// formulas at each level, not only at the one chosen at run time.
template <typename Body>
void AtEveryLevel(Body body)
{
    using namespace Kivo;
    for (int level = BlendKernels::LEVEL_PORTABLE; level <= BlendKernels::BestLevel(); ++level) {
        const auto l = static_cast<BlendKernels::Level>(level);
        const BlendKernels::ScopedLevel scoped(l);
        SCOPED_TRACE(std::string("kernels: ") + BlendKernels::LevelName(l));
        body();
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace KivoTest
