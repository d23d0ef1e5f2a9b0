/*
 * Lists copy deeply: copying or assigning duplicates each owned item through its own Duplicate,
 * and Duplicate on a list goes through the copy constructor.
 */
#include "fonts/ListDataElement.h"

namespace Kivo {

ListDataElement::ListDataElement(const ListDataElement& other) : DataElement(true)
{
    *this = other;
}

ListDataElement& ListDataElement::operator=(const ListDataElement& other)
{
    if (this == &other)
        return *this;
    // Copies are built before items is replaced, so a Duplicate that throws leaves this list as it
    // was.
    std::vector<std::unique_ptr<DataElement>> copies;
    copies.reserve(other.items.size());
    for (const auto& item : other.items)
        copies.push_back(item->Duplicate());
    items = std::move(copies);
    return *this;
}

std::unique_ptr<DataElement> ListDataElement::Duplicate() const
{
    return std::make_unique<ListDataElement>(*this);
}

} // namespace Kivo
