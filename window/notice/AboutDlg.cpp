/*
 * Fills the about box and builds its title. "Web" shows the customer URL; any other mode asks the
 * reader for the server and port, and falls back to the mode text alone.
 */
#include "window/notice/AboutDlg.h"

#include "base/core/RegistryFunctions.h"
#include "window/res/resource.h"

CAboutDlg::CAboutDlg(HWND parent, DatabaseAddressReader reader)
    : CSkinnedDialog(IDD_ABOUT, parent), m_reader(std::move(reader)) {}

std::wstring CAboutDlg::TitleText(const std::wstring& conType, const std::wstring& executeDir,
                                  const std::wstring& custUrl, const DatabaseAddressReader& reader) {
    if (conType == L"Web") return L"프로그램 정보(Web버전) - " + custUrl;
    std::wstring server;
    int port = 0;
    // An empty folder, an empty reader or a false result gives the bare title. Server "db" with
    // port 5000 gives "프로그램 정보(CS버전) - db,5000".
    if (!executeDir.empty() && reader && reader(executeDir, server, port))
        return L"프로그램 정보(CS버전) - " + server + L"," + std::to_wstring(port);
    return L"프로그램 정보(CS버전)";
}

BOOL CAboutDlg::OnInitDialog() {
    StyleLabel(m_body, IDC_TEXT, ::GetSysColor(COLOR_WINDOWTEXT), true);
    StyleTitle();
    m_title.SetText(TitleText(GetLastConType(), GetExecuteDir(), GetCustUrl(), m_reader));
    LoadSkin(IDG_ABOUT_SKIN);
    SkinButton(m_ok, IDOK, IDG_OK_NORMAL, IDG_OK_PRESSED, IDG_OK_PRESSED, IDG_OK_HOVER);
    SkinCloseButton(L"종료");
    return TRUE;
}
