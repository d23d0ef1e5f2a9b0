#pragma once
#include "app/KivoApi.h"
#include "widgets/Widget.h"

namespace Kivo {

// A dialog widget as kept in the application's dialog table: it carries a
// result (-1 while open) and tells whether it is modal.
class KIVO_API Dialog : public Widget {
public:
    // Whether widgets below it take no mouse input while it is shown (mIsModal by default).
    virtual bool IsModal() { return mIsModal; }

    int mId = 0;          // its key in the application's dialog table
    int mResult = -1;     // the answer once given (a button id, say); -1 while open
    bool mIsModal = false; // what IsModal reports
};

} // namespace Kivo
