#pragma once
#include "fonts/DataElement.h"

#include <string>

namespace Kivo {

// A word as written in the descriptor, quotes included.
class SingleDataElement : public DataElement {
public:
    SingleDataElement() : DataElement(false) {}
    explicit SingleDataElement(std::string text) : DataElement(false), word(std::move(text)) {}

    std::unique_ptr<DataElement> Duplicate() const override;

    std::string word;
};

} // namespace Kivo
