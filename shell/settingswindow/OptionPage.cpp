/*
 * Paints each settings page: a white background, a one-pen frame whose top edge is only the given
 * stretches, and white or page-chosen brushes for child controls, with PaintExtra and ControlBrush
 * as the subclass hooks.
 */
#include "shell/settingswindow/OptionPage.h"

#include "window/res/resource.h"

COptionPage::COptionPage(UINT templateId, HWND parent, std::vector<std::pair<int, int>> topEdges)
    : CDialogBase(templateId, parent), m_topEdges(std::move(topEdges)) {}

COptionPage::~COptionPage() = default;

BOOL COptionPage::OnInitDialog() {
    if (SubclassItem(m_heading, IDC_PAGE_HEADING)) m_heading.SetTransparent(true).SetFontBold(true);
    return FALSE;
}

void COptionPage::Paint() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(GetHwnd(), &paint);
    HPEN pen = ::CreatePen(PS_SOLID, 1, kFrameColour);
    // The old object is kept and selected back before DeleteObject, so the pen is never deleted
    // while still selected into the DC.
    HGDIOBJ old = ::SelectObject(dc, pen);
    const int right = kWidth - 1, bottom = kHeight - 1;
    for (const auto& edge : m_topEdges) {
        ::MoveToEx(dc, edge.first, 0, nullptr);
        ::LineTo(dc, edge.second, 0);
    }
    ::MoveToEx(dc, 0, 0, nullptr);
    ::LineTo(dc, 0, bottom);
    ::LineTo(dc, right, bottom);
    ::LineTo(dc, right, 0);
    ::LineTo(dc, right, -1);
    PaintExtra(dc);
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
    ::EndPaint(GetHwnd(), &paint);
}

bool COptionPage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_ERASEBKGND: {
        RECT rect;
        ::GetClientRect(GetHwnd(), &rect);
        ::FillRect(reinterpret_cast<HDC>(wParam), &rect, WhiteBrush());
        // A non-zero result tells Windows the background is already erased, so the default handler
        // does not paint over the white.
        result = TRUE;
        return true;
    }
    case WM_PAINT:
        Paint();
        result = 0;
        return true;
    case WM_CTLCOLORDLG:
        result = reinterpret_cast<LRESULT>(WhiteBrush());
        return true;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        HBRUSH brush = ControlBrush(reinterpret_cast<HWND>(lParam), dc);
        // A null from ControlBrush means white; the text background is set to match so that labels
        // show no grey box.
        if (!brush) {
            ::SetBkColor(dc, RGB(255, 255, 255));
            brush = WhiteBrush();
        }
        result = reinterpret_cast<LRESULT>(brush);
        return true;
    }
    default:
        return false;
    }
}
