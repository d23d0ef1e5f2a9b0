/*
 * Duplicate makes a new element holding the same word.
 */
#include "fonts/SingleDataElement.h"

namespace Kivo {

std::unique_ptr<DataElement> SingleDataElement::Duplicate() const
{
    return std::make_unique<SingleDataElement>(word);
}

} // namespace Kivo
