/*
 * Fills the update-failure box and switches it between its full and folded heights. The full size
 * is measured once after the skin loads. Fold shows or hides the cause edit and swaps the fold and
 * unfold buttons; the folded state is read back from the unfold button's visibility. PaintOver
 * draws the bottom-edge picture only while folded.
 */
#include "window/notice/MessageDlg.h"

#include "window/res/resource.h"

CMessageDlg::CMessageDlg(const std::wstring& cause, HWND parent)
    : CSkinnedDialog(IDD_MESSAGE, parent), m_cause(L"☞ 원인 : " + cause), m_white(::CreateSolidBrush(RGB(255, 255, 255))) {}

BOOL CMessageDlg::OnInitDialog() {
    LoadSkin(IDG_MESSAGE_SKIN);
    ::GetClientRect(GetHwnd(), &m_measured);
    StyleTitle();
    StyleLabel(m_heading, IDC_MESSAGE_LABEL, kLabelColour, true);
    SetItemText(IDC_MESSAGE_CAUSE, m_cause);
    SkinButton(m_ok, IDOK, IDG_OK_NORMAL, IDG_OK_PRESSED, IDG_OK_PRESSED, IDG_OK_HOVER);
    SkinCloseButton(L"취소");
    SkinButton(m_unfold, IDC_UNFOLD, IDG_UNFOLD_NORMAL, IDG_UNFOLD_PRESSED, IDG_UNFOLD_DISABLED, IDG_UNFOLD_HOVER, false);
    SkinButton(m_fold, IDC_FOLD, IDG_FOLD_NORMAL, IDG_FOLD_PRESSED, IDG_FOLD_DISABLED, IDG_FOLD_HOVER, false);
    m_bottomEdge.Load(L"GIF", IDG_MESSAGE_BOTTOM, GetResourceModule());
    // The box opens unfolded, with the cause visible.
    Fold(false);
    return TRUE;
}

bool CMessageDlg::IsFolded() const {
    return (::GetWindowLongPtrW(GetItem(IDC_UNFOLD), GWL_STYLE) & WS_VISIBLE) != 0;
}

void CMessageDlg::Fold(bool folded) {
    ::ShowWindow(GetItem(IDC_UNFOLD), folded ? SW_SHOW : SW_HIDE);
    ::ShowWindow(GetItem(IDC_FOLD), folded ? SW_HIDE : SW_SHOW);
    // the cause box lies below the folded edge
    ::ShowWindow(GetItem(IDC_MESSAGE_CAUSE), folded ? SW_HIDE : SW_SHOW);
    const int width = m_measured.right - m_measured.left;
    // Example: a measured height of 400 folds to 400 - 225 = 175 pixels, with the width unchanged.
    const int height = (m_measured.bottom - m_measured.top) - (folded ? kFoldedLess : 0);
    ::SetWindowPos(GetHwnd(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(GetHwnd(), nullptr, TRUE);
}

bool CMessageDlg::OnCommand(WORD id, WORD code, HWND control) {
    if (id == IDC_FOLD) {
        Fold(true);
        return true;
    }
    if (id == IDC_UNFOLD) {
        Fold(false);
        return true;
    }
    return CSkinnedDialog::OnCommand(id, code, control);
}

bool CMessageDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // Only the cause edit gets the white background, through the brush owned by m_white. All other
    // messages go to the base dialog.
    if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == GetItem(IDC_MESSAGE_CAUSE)) {
        ::SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        result = reinterpret_cast<LRESULT>(m_white.Get());
        return true;
    }
    return CSkinnedDialog::OnMessage(message, wParam, lParam, result);
}

void CMessageDlg::PaintOver(HDC dc) {
    if (IsFolded() && m_bottomEdge.IsLoaded()) m_bottomEdge.Draw(dc, 0, 143);
}
