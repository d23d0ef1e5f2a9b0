#pragma once
#include "fonts/DataElement.h"

#include <vector>

namespace Kivo {

// A parenthesised list; owns its items, which stay in source order.
class ListDataElement : public DataElement {
public:
    ListDataElement() : DataElement(true) {}
    ListDataElement(const ListDataElement& other);
    ListDataElement& operator=(const ListDataElement& other);

    std::unique_ptr<DataElement> Duplicate() const override;

    std::vector<std::unique_ptr<DataElement>> items;
};

} // namespace Kivo
