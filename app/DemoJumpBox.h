#pragma once
#include "app/DemoBox.h"

namespace Kivo {

// "Jump To Time": one edit field holding hours:minutes:seconds counted back
// from the end of the demo, with Ok and Cancel. The text starts selected, so
// typing replaces it.
class DemoJumpBox : public DemoBox {
public:
    enum { DEMOJUMP_EDIT = 100, DEMOJUMP_MAX_TEXT = 500 };

    explicit DemoJumpBox(const std::string& text);

    std::string mText;
    bool mAllSelected = true;
    Rect mEditRect;

protected:
    void Layout() override;
    void DrawClient(Graphics* g) override;
    void ClientMouseDown(int x, int y, int clickCode) override;
    void BoxKeyChar(char ch) override;
};

} // namespace Kivo
