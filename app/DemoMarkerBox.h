#pragma once
#include "app/DemoBox.h"

namespace Kivo {

// "Marker List": the markers still ahead, each with the time from it to the
// end of the demo. A double click (or Return on the selected line) picks one.
class DemoMarkerBox : public DemoBox {
public:
    enum { DEMOMARKER_LIST = 100 };

    struct Entry {
        std::string mText;
        int mUpdate;
    };

    explicit DemoMarkerBox(std::vector<Entry> entries);

    std::vector<Entry> mEntries;
    int mSelected = -1;
    int mTopIndex = 0;
    int mScrollX = 0;
    int mExtent = 0;      // horizontal extent of the list's lines in pixels
    int mChosenUpdate = -1;
    Rect mListRect;

    int RowHeight() const;
    int VisibleRows() const;

    void MouseWheel(int delta) override;

protected:
    void Layout() override;
    void DrawClient(Graphics* g) override;
    void ClientMouseDown(int x, int y, int clickCode) override;
    void BoxKeyDown(int key) override;
    void BoxKeyChar(char ch) override;

private:
    void Select(int index);
    void Choose(int index);
};

} // namespace Kivo
