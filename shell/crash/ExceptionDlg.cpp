#include "shell/crash/ExceptionDlg.h"

#include <windowsx.h>

#include <cwchar>

#include "window/res/resource.h"

CExceptionDlg::CExceptionDlg(HWND parent) : CDialogBase(IDD_EXCEPTION, parent) {}

BOOL CExceptionDlg::OnInitDialog() {
    const HMODULE resources = GetResourceModule();
    if (m_skin.Load(L"GIF", IDG_ABOUT_SKIN, resources)) {
        const SIZE size = m_skin.GetImageSize();
        ::SetWindowPos(GetHwnd(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SubclassItem(m_title, IDC_TITLE);
    m_title.SetTransparent(true).SetTextColor(RGB(255, 255, 255)).SetFontBold(true);
    SubclassItem(m_body, IDC_TEXT);
    m_body.SetTransparent(true).SetFontBold(true);
    SubclassItem(m_ok, IDOK);
    m_ok.SetSkin(L"GIF", IDG_OK_NORMAL, IDG_OK_PRESSED, IDG_OK_PRESSED, IDG_OK_HOVER, 0, resources);
    m_ok.SetTextColor(RGB(255, 255, 255));
    SubclassItem(m_close, IDC_CLOSE);
    m_close.SetSkin(L"GIF", IDG_CLOSE_NORMAL, IDG_CLOSE_NORMAL, IDG_CLOSE_DISABLED, 0, 0, resources);
    m_close.SetToolTipText(L"종료");

    ::SetForegroundWindow(GetHwnd());
    ::SetTimer(GetHwnd(), kTimerId, 1000, nullptr);
    return TRUE;
}

void CExceptionDlg::OnOK() {
    ::KillTimer(GetHwnd(), kTimerId);
    EndDialog(IDOK);
}

void CExceptionDlg::OnCancel() {
    ::KillTimer(GetHwnd(), kTimerId);
    EndDialog(IDCANCEL);
}

bool CExceptionDlg::OnCommand(WORD id, WORD, HWND) {
    if (id != IDC_CLOSE) return false;
    OnCancel();
    return true;
}

bool CExceptionDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_TIMER:
        if (wParam != kTimerId) return false;
        OnTimer();
        result = 0;
        return true;
    case WM_ERASEBKGND:
        if (!m_skin.IsLoaded()) return false;
        m_skin.Draw(reinterpret_cast<HDC>(wParam), 0, 0);
        result = TRUE;
        return true;
    case WM_NCHITTEST: {
        POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ScreenToClient(GetHwnd(), &at);
        if (at.y < 0 || at.y >= kDragStrip) return false;
        result = HTCAPTION;
        return true;
    }
    default:
        return false;
    }
}

void CExceptionDlg::OnTimer() {
    if (m_countdown == 0) {
        OnOK();
        return;
    }
    wchar_t title[64];
    swprintf(title, 64, L"업데이터 자동 시작 %d초 남음", m_countdown);
    m_title.SetText(title);
    --m_countdown;
}
