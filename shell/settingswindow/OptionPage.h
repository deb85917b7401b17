#pragma once
// Base of the four settings pages: a child dialog of the settings window,
// painted white with a one-pixel frame whose top edge stays open under the
// page's own tab, and a bold transparent heading.
#include <windows.h>

#include <utility>
#include <vector>

#include "window/controls/StyledLabel.h"
#include "window/dialog/DialogBase.h"

class COptionPage : public CDialogBase {
public:
    // The page's client size.
    static constexpr int kWidth = 356;
    static constexpr int kHeight = 290;
    static constexpr COLORREF kFrameColour = 0xBBB4B5;

    // topEdges: the stretches of the top edge that are drawn (x from, x to).
    COptionPage(UINT templateId, HWND parent, std::vector<std::pair<int, int>> topEdges);
    ~COptionPage() override;

    bool IsChecked(int id) const { return ::IsDlgButtonChecked(GetHwnd(), id) == BST_CHECKED; }
    void SetChecked(int id, bool on) const { ::CheckDlgButton(GetHwnd(), id, on ? BST_CHECKED : BST_UNCHECKED); }
    void EnableItem(int id, bool on) const { ::EnableWindow(GetItem(id), on ? TRUE : FALSE); }
    bool IsItemEnabled(int id) const { return ::IsWindowEnabled(GetItem(id)) != FALSE; }

protected:
    BOOL OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    // Extra lines of a page, drawn after the frame.
    virtual void PaintExtra(HDC) {}
    // The brush of a child's colour request; null: white.
    virtual HBRUSH ControlBrush(HWND, HDC) { return nullptr; }

    HBRUSH WhiteBrush() const { return static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)); }

private:
    void Paint();

    std::vector<std::pair<int, int>> m_topEdges;
    CStyledLabel m_heading;
};
