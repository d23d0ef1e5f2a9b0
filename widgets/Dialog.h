#pragma once
#include "app/KivoApi.h"
#include "widgets/Widget.h"

namespace Kivo {

// A dialog widget as kept in the application's dialog table: it carries a
// result (-1 while open) and tells whether it is modal.
class KIVO_API Dialog : public Widget {
public:
    virtual bool IsModal() { return mIsModal; }

    int mId = 0;
    int mResult = -1;
    bool mIsModal = false;
};

} // namespace Kivo
