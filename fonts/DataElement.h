#pragma once
#include <memory>

namespace Kivo {

// One node of a parsed descriptor statement: a word or a parenthesised list.
class DataElement {
public:
    explicit DataElement(bool list) : isList(list) {}
    virtual ~DataElement() = default;
    virtual std::unique_ptr<DataElement> Duplicate() const = 0;

    bool isList;
};

} // namespace Kivo
