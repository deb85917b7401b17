/*
 * Drives the crash notice. OnInitDialog styles the controls, brings the window to the front and
 * starts a one-second timer. OnMessage routes each tick to OnTimer, which shows the seconds left
 * and counts down. OnOK and OnCancel both stop the timer before ending the dialog, so no tick
 * arrives after the end.
 */
#include "shell/crash/ExceptionDlg.h"

#include <cwchar>

#include "window/res/resource.h"

CExceptionDlg::CExceptionDlg(HWND parent) : CSkinnedDialog(IDD_EXCEPTION, parent) {}

BOOL CExceptionDlg::OnInitDialog() {
    StyleTitle();
    StyleLabel(m_body, IDC_TEXT, kLabelColour, true);
    // Sized to the skin around its centre: the template's centred place.
    LoadSkin(IDG_ABOUT_SKIN);
    SkinButton(m_ok, IDOK, IDG_OK_NORMAL, IDG_OK_PRESSED, IDG_OK_PRESSED, IDG_OK_HOVER);
    SkinCloseButton(L"종료");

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

bool CExceptionDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message == WM_TIMER && wParam == kTimerId) {
        OnTimer();
        result = 0;
        return true;
    }
    return CSkinnedDialog::OnMessage(message, wParam, lParam, result);
}

void CExceptionDlg::OnTimer() {
    // m_countdown starts at 10, so the ticks show 10 down to 1 and the eleventh tick ends the
    // dialog with OK, about eleven seconds after it opens.
    if (m_countdown == 0) {
        OnOK();
        return;
    }
    wchar_t title[64];
    swprintf(title, 64, L"업데이터 자동 시작 %d초 남음", m_countdown);
    m_title.SetText(title);
    --m_countdown;
}
