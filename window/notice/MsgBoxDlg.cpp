/*
 * Fills the notice-box skin with its text, an image OK button and the base's close button, and
 * starts a one-shot time-out in OnInitDialog that ends the dialog as if the close button had been
 * pressed.
 */
#include "window/notice/MsgBoxDlg.h"

#include "window/res/resource.h"

CMsgBoxDlg::CMsgBoxDlg(const std::wstring& text, HWND parent, UINT timeoutMs)
    : CSkinnedDialog(IDD_MSGBOX, parent), m_text(text), m_timeout(timeoutMs) {}

BOOL CMsgBoxDlg::OnInitDialog() {
    StyleTitle();
    StyleLabel(m_body, IDC_TEXT);
    m_body.SetText(m_text);
    LoadSkin(IDG_MSGBOX_SKIN);
    SkinButton(m_ok, IDOK, IDG_MSGBOX_BTN_NORMAL, IDG_MSGBOX_BTN_PRESSED, IDG_MSGBOX_BTN_DISABLED, IDG_MSGBOX_BTN_HOVER);
    SkinCloseButton(L"취소");
    ::SetTimer(GetHwnd(), kTimerId, m_timeout, nullptr);
    return TRUE;
}

bool CMsgBoxDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // The timer is killed before posting so the time-out fires once, and the posted WM_COMMAND is
    // the same one a click of the close button sends.
    if (message == WM_TIMER) {
        ::KillTimer(GetHwnd(), kTimerId);
        ::PostMessageW(GetHwnd(), WM_COMMAND, MAKEWPARAM(IDC_CLOSE, BN_CLICKED),
                       reinterpret_cast<LPARAM>(GetItem(IDC_CLOSE)));
        result = 0;
        return true;
    }
    return CSkinnedDialog::OnMessage(message, wParam, lParam, result);
}
