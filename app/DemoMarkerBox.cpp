/*
 * Implements the marker list dialog: a framed, clipped list of entry texts with a highlighted
 * selection, scrolled by rows vertically and by mBaseUnitX pixels horizontally. Layout sizes the
 * list and measures the widest line into mExtent, which bounds horizontal scrolling. Select keeps
 * the selected row within the visible rows. Choose stores the entry's update number in
 * mChosenUpdate and ends the box with DEMOBOX_OK. Nothing is selected until a click or an arrow
 * key, so Return while mSelected is -1 goes on to DemoBox.
 */
#include "app/DemoMarkerBox.h"

#include "fonts/Font.h"
#include "graphics/Graphics.h"

#include <algorithm>

namespace Kivo {

DemoMarkerBox::DemoMarkerBox(std::vector<Entry> entries)
    : DemoBox("Marker List", 200, 200), mEntries(std::move(entries))
{
}

int DemoMarkerBox::RowHeight() const
{
    // This is never below 1, since VisibleRows and the click handler divide by it.
    return std::max(mFont ? mFont->GetHeight() : mBaseUnitY, 1);
}

int DemoMarkerBox::VisibleRows() const
{
    // Rows are counted inside the 2-pixel inner border, and there is always at least 1. For
    // example, a 100-pixel list with 12-pixel rows gives 96 / 12 = 8.
    return std::max((mListRect.mHeight - 4) / RowHeight(), 1);
}

void DemoMarkerBox::Layout()
{
    // The list fills the client area but for 10 pixels on each side.
    mListRect = Rect(mClient.mX + 10, mClient.mY + 10, mClient.mWidth - 20, mClient.mHeight - 20);
    int widest = 0;
    if (mFont) {
        for (const Entry& e : mEntries)
            widest = std::max(widest, mFont->StringWidth(e.mText));
    }
    // The extra mBaseUnitX leaves room past the widest line when scrolled fully right; with no
    // font, mExtent is just that margin.
    mExtent = widest + mBaseUnitX;
}

void DemoMarkerBox::DrawClient(Graphics* g)
{
    g->SetColor(Color(255, 255, 255));
    g->FillRect(mListRect);
    DrawFrame(g, mListRect, true);
    Graphics list(*g);
    list.ClipRect(mListRect.mX + 2, mListRect.mY + 2, mListRect.mWidth - 4, mListRect.mHeight - 4);
    int rows = VisibleRows();
    for (int i = 0; i < rows && mTopIndex + i < static_cast<int>(mEntries.size()); ++i) {
        int index = mTopIndex + i;
        int y = mListRect.mY + 2 + i * RowHeight();
        bool selected = index == mSelected;
        if (selected) {
            list.SetColor(Color(10, 36, 106));
            list.FillRect(mListRect.mX + 2, y, mListRect.mWidth - 4, RowHeight());
        }
        // Text is shifted left by mScrollX; the clip keeps it inside the frame.
        DrawText(&list, mEntries[static_cast<size_t>(index)].mText, mListRect.mX + 3 - mScrollX, y,
                 selected ? Color(255, 255, 255) : Color(0, 0, 0));
    }
}

void DemoMarkerBox::Select(int index)
{
    if (mEntries.empty())
        return;
    // Out-of-range indexes clamp to the ends, so Up from no selection (-1 - 1) lands on the first
    // row. Then mTopIndex moves just enough to bring that row into view.
    mSelected = std::clamp(index, 0, static_cast<int>(mEntries.size()) - 1);
    if (mSelected < mTopIndex)
        mTopIndex = mSelected;
    else if (mSelected >= mTopIndex + VisibleRows())
        mTopIndex = mSelected - VisibleRows() + 1;
    MarkDirty();
}

void DemoMarkerBox::Choose(int index)
{
    if (index < 0 || index >= static_cast<int>(mEntries.size()))
        return;
    mChosenUpdate = mEntries[static_cast<size_t>(index)].mUpdate;
    End(DEMOBOX_OK);
}

void DemoMarkerBox::ClientMouseDown(int x, int y, int clickCode)
{
    if (!mListRect.Contains(x, y))
        return;
    // This is the row under the click, measured from the inner border. A click below the last
    // entry is ignored.
    int index = mTopIndex + (y - mListRect.mY - 2) / RowHeight();
    if (index < 0 || index >= static_cast<int>(mEntries.size()))
        return;
    Select(index);
    if (clickCode == 2)
        Choose(index);
}

void DemoMarkerBox::MouseWheel(int delta)
{
    // Scrolling never goes past showing the last entry on the bottom row. For example, 20 entries
    // with 8 visible rows allow mTopIndex 0..12. A positive delta scrolls up.
    int most = std::max(static_cast<int>(mEntries.size()) - VisibleRows(), 0);
    mTopIndex = std::clamp(mTopIndex - delta, 0, most);
    MarkDirty();
}

void DemoMarkerBox::BoxKeyDown(int key)
{
    // This is the greatest horizontal offset: how far the widest line overhangs the inner width,
    // or 0 when everything fits.
    int widest = std::max(mExtent - (mListRect.mWidth - 4), 0);
    switch (key) {
    case VK_UP: Select(mSelected - 1); break;
    case VK_DOWN: Select(mSelected + 1); break;
    case VK_LEFT: mScrollX = std::max(mScrollX - mBaseUnitX, 0); MarkDirty(); break;
    case VK_RIGHT: mScrollX = std::min(mScrollX + mBaseUnitX, widest); MarkDirty(); break;
    default: break;
    }
}

void DemoMarkerBox::BoxKeyChar(char ch)
{
    if (ch == '\r' && mSelected >= 0)
        Choose(mSelected);
    else
        DemoBox::BoxKeyChar(ch);
}

} // namespace Kivo
