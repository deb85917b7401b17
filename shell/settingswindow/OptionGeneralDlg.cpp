/*
 * Copies the General page's five check boxes and the update server text between COptionValues and
 * the controls, one field per control in each direction.
 */
#include "shell/settingswindow/OptionGeneralDlg.h"

#include "window/res/resource.h"

// The top edge is drawn only from x 73 to the right side, leaving 0 to 72 open under the General
// tab.
COptionGeneralDlg::COptionGeneralDlg(HWND parent)
    : COptionPage(IDD_OPTION_GENERAL, parent, {{73, kWidth - 1}}) {}

void COptionGeneralDlg::ShowValues(const COptionValues& v) {
    SetChecked(IDC_RUN_AT_LOGON, v.runAtLogOn);
    SetChecked(IDC_SEARCH_AT_START, v.searchAtStart);
    SetChecked(IDC_USE_ALARM, v.alarm);
    SetChecked(IDC_EXECUTE_TARVEX, v.startProduct);
    SetChecked(IDC_SHOW_FILE_LIST, v.fileList);
    SetItemText(IDC_UPDATE_SERVER, v.server);
}

void COptionGeneralDlg::ReadControls(COptionValues& v) const {
    v.runAtLogOn = IsChecked(IDC_RUN_AT_LOGON);
    v.searchAtStart = IsChecked(IDC_SEARCH_AT_START);
    v.alarm = IsChecked(IDC_USE_ALARM);
    v.startProduct = IsChecked(IDC_EXECUTE_TARVEX);
    v.fileList = IsChecked(IDC_SHOW_FILE_LIST);
    v.server = GetItemText(IDC_UPDATE_SERVER);
}
