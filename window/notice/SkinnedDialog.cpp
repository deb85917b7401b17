/*
 * Gives captionless dialogs a shared skin. LoadSkin loads a "GIF" resource and fits the window to
 * it. WM_PAINT draws the skin at the origin, then PaintOver, then has transparent child labels
 * repaint on top. The Skin and Style helpers subclass a template control by id and give it images,
 * the hand cursor, colours and the dialog's one bold button font, doing nothing if subclassing
 * fails. The close button's command calls OnCloseButton, and a left press in the top strip drags
 * the window.
 */
#include "window/notice/SkinnedDialog.h"

#include "window/controls/HandCursor.h"
#include "window/res/resource.h"

// A positive height of 12 asks for a cell height in logical units, not a size in points.
HFONT CreateSkinButtonFont() {
    return ::CreateFontW(12, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, HANGUL_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"돋움");
}

// One font per dialog, shared by each skinned button through WM_SETFONT.
CSkinnedDialog::CSkinnedDialog(UINT templateId, HWND parent)
    : CDialogBase(templateId, parent), m_buttonFont(CreateSkinButtonFont()) {}

CSkinnedDialog::~CSkinnedDialog() = default;

bool CSkinnedDialog::LoadSkin(UINT gifId) {
    // On a failed load the window keeps its template size, and painting and erasing go on without
    // a skin.
    if (!m_skin.Load(L"GIF", gifId, GetResourceModule())) return false;
    HDC dc = ::GetDC(GetHwnd());
    m_skinSize = m_skin.GetImageSize(dc);
    ::ReleaseDC(GetHwnd(), dc);
    RECT r;
    ::GetWindowRect(GetHwnd(), &r);
    // Keeps the centre: a window from left 100 to right 300 (centre 200) with a 300-wide skin gets
    // x = (100 + 300 - 300) / 2 = 50, and 50 + 150 = 200.
    const int x = (r.left + r.right - m_skinSize.cx) / 2;
    const int y = (r.top + r.bottom - m_skinSize.cy) / 2;
    ::SetWindowPos(GetHwnd(), nullptr, x, y, m_skinSize.cx, m_skinSize.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(GetHwnd(), nullptr, TRUE);
    return true;
}

void CSkinnedDialog::SkinCloseButton(const std::wstring& toolTip) {
    if (!SubclassItem(m_close, IDC_CLOSE)) return;
    // The normal image also serves as pressed, and the hover slot that SkinButton fills is given
    // 0.
    m_close.SetSkin(L"GIF", IDG_CLOSE_NORMAL, IDG_CLOSE_NORMAL, IDG_CLOSE_DISABLED, 0, 0, GetResourceModule());
    m_close.SetHandCursor(true);
    m_close.SetToolTipText(toolTip);
    ::SendMessageW(m_close.GetHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(m_buttonFont.Get()), TRUE);
}

void CSkinnedDialog::SkinButton(CImageButton& button, int id, UINT normal, UINT pressed, UINT disabled, UINT hover,
                                bool whiteText) {
    if (!SubclassItem(button, id)) return;
    button.SetSkin(L"GIF", normal, pressed, disabled, hover, 0, GetResourceModule());
    if (whiteText) button.SetTextColor(RGB(255, 255, 255));
    button.SetHandCursor(true);
    ::SendMessageW(button.GetHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(m_buttonFont.Get()), TRUE);
}

void CSkinnedDialog::StyleTitle() {
    if (!SubclassItem(m_title, IDC_TITLE)) return;
    m_title.SetTransparent(true).SetTextColor(RGB(255, 255, 255)).SetFontBold(true);
}

void CSkinnedDialog::StyleLabel(CStyledLabel& label, int id, COLORREF colour, bool bold) {
    if (!SubclassItem(label, id)) return;
    label.SetTransparent(true).SetTextColor(colour).SetFontBold(bold);
}

bool CSkinnedDialog::OnCommand(WORD id, WORD, HWND) {
    if (id == IDC_CLOSE) {
        OnCloseButton();
        return true;
    }
    return false;
}

bool CSkinnedDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(GetHwnd(), &paint);
        if (m_skin.IsLoaded()) m_skin.Draw(dc, 0, 0);
        // PaintOver draws on the same paint DC, after the skin and before EndPaint.
        PaintOver(dc);
        ::EndPaint(GetHwnd(), &paint);
        // Transparent labels draw over the skin: after it, whatever order
        // the system painted them in.
        for (HWND child = ::GetWindow(GetHwnd(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            if ((::GetWindowLongPtrW(child, GWL_EXSTYLE) & WS_EX_TRANSPARENT) && ::IsWindowVisible(child)) {
                RECT box;
                ::GetWindowRect(child, &box);
                ::MapWindowPoints(nullptr, GetHwnd(), reinterpret_cast<POINT*>(&box), 2);
                RECT overlap;
                // Only labels overlapping the updated area are invalidated, and without erase, so
                // the freshly drawn skin under them stays.
                if (::IntersectRect(&overlap, &box, &paint.rcPaint)) ::InvalidateRect(child, nullptr, FALSE);
            }
        }
        result = 0;
        return true;
    }
    case WM_ERASEBKGND:
        if (!m_skin.IsLoaded()) return false;
        // Skipping the erase avoids a flash of the class background before WM_PAINT draws the
        // skin.
        result = TRUE;  // the skin covers the whole window
        return true;
    case WM_LBUTTONDOWN: {
        // The short cast keeps a negative y. With the default height 25, a press at y 10 drags and
        // one at y 30 does not; kDragAnywhere drags from any point.
        const int y = static_cast<short>(HIWORD(lParam));
        if (m_dragHeight == kDragAnywhere || y < m_dragHeight) {
            ::PostMessageW(GetHwnd(), WM_NCLBUTTONDOWN, HTCAPTION, lParam);
        }
        return false;  // the default handling runs as well
    }
    default:
        return false;
    }
    (void)wParam;
}
