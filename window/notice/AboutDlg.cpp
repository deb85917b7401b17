#include "window/notice/AboutDlg.h"

#include "base/RegistryFunctions.h"
#include "window/res/resource.h"

CAboutDlg::CAboutDlg(HWND parent, IConnectionFileOpener* opener) : CSkinnedDialog(IDD_ABOUT, parent), m_opener(opener) {}

std::wstring CAboutDlg::TitleText(const std::wstring& conType, const std::wstring& executeDir,
                                  const std::wstring& custUrl, IConnectionFileOpener* opener) {
    if (conType == L"Web") return L"프로그램 정보(Web버전) - " + custUrl;
    if (!executeDir.empty() && opener) {
        std::unique_ptr<IDBConnectionInfo> file = opener->Open(executeDir);
        if (file) return L"프로그램 정보(CS버전) - " + file->GetServer() + L"," + std::to_wstring(file->GetPort());
    }
    return L"프로그램 정보(CS버전)";
}

BOOL CAboutDlg::OnInitDialog() {
    StyleLabel(m_body, IDC_TEXT, ::GetSysColor(COLOR_WINDOWTEXT), true);
    StyleTitle();
    m_title.SetText(TitleText(GetLastConType(), GetExecuteDir(), GetCustUrl(), m_opener));
    LoadSkin(IDG_ABOUT_SKIN);
    SkinButton(m_ok, IDOK, IDG_OK_NORMAL, IDG_OK_PRESSED, IDG_OK_PRESSED, IDG_OK_HOVER);
    SkinCloseButton(L"종료");
    return TRUE;
}
