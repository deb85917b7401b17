/*
 * Builds the disk-space question: it styles the title and two labels in fixed colours, loads the
 * message-box skin and skins both buttons, which keep their IDOK and IDCANCEL ids.
 */
#include "shell/run/DBMsgBoxDlg.h"

#include "window/res/resource.h"

CDBMsgBoxDlg::CDBMsgBoxDlg(HWND parent) : CSkinnedDialog(IDD_DB_MSGBOX, parent) {}

BOOL CDBMsgBoxDlg::OnInitDialog() {
    StyleTitle();
    StyleLabel(m_text, IDC_TEXT, 0x000078);
    StyleLabel(m_note, IDC_DB_MSG_NOTE, 0x694C2A);
    LoadSkin(IDG_MSGBOX_SKIN);
    SkinButton(m_continue, IDOK, IDG_MSGBOX_BTN_NORMAL, IDG_MSGBOX_BTN_PRESSED, IDG_MSGBOX_BTN_DISABLED,
               IDG_MSGBOX_BTN_HOVER);
    SkinButton(m_cancel, IDCANCEL, IDG_MSGBOX_BTN_NORMAL, IDG_MSGBOX_BTN_PRESSED, IDG_MSGBOX_BTN_DISABLED,
               IDG_MSGBOX_BTN_HOVER);
    SkinCloseButton(L"취소");
    return TRUE;
}
