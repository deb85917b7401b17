/*
 * Runs the Connection page: auto or manual connection, client-server or web mode, the database and
 * web server edits, the install folder and proxy use. The mode buttons update the check states,
 * enable only the controls that apply and repaint, so that ControlBrush greys the edits that do
 * not apply with the brush made in the constructor. In auto mode the client-server or web choice
 * comes from GetLastConType, not from the stored value. The proxy button opens a separate dialog
 * that is given the ini file.
 */
#include "shell/settingswindow/OptionServerDlg.h"

#include <cwchar>

#include "base/core/RegistryFunctions.h"
#include "shell/settingswindow/IOptionPrompts.h"
#include "shell/settingswindow/ProxyServerDlg.h"
#include "window/res/resource.h"

namespace {
// These four edits apply only in client-server mode; the web server edit is the web mode's
// counterpart.
const int kDatabaseEdits[] = {IDC_DB_SERVER_EDIT, IDC_DB_PORT_EDIT, IDC_DB_USER_EDIT, IDC_DB_PASSWORD_EDIT};
const wchar_t kBrowseTitle[] = L"Tarvex 클라이언트 설치 폴더선택";
}  // namespace

COptionServerDlg::COptionServerDlg(HWND parent, IOptionPrompts& prompts, CIniFile& ini)
    : COptionPage(IDD_OPTION_SERVER, parent, {{0, 258}, {330, kWidth - 1}}),
      m_prompts(prompts),
      m_ini(ini),
      m_greyBrush(::CreateSolidBrush(kGrey)) {}

COptionServerDlg::~COptionServerDlg() {
    // The brush is owned here and deleted once, together with the page object.
    if (m_greyBrush) ::DeleteObject(m_greyBrush);
}

BOOL COptionServerDlg::OnInitDialog() {
    COptionPage::OnInitDialog();
    if (SubclassItem(m_proxyButton, IDC_PROXY_SETTINGS)) {
        m_proxyButton.SetSkin(L"GIF", 157, 155, 158, 156);
        m_proxyButton.SetHandCursor(true);
    }
    return FALSE;
}

void COptionServerDlg::ShowValues(const COptionValues& v) {
    SetItemText(IDC_DB_SERVER_EDIT, v.dbServer);
    ::SetDlgItemInt(GetHwnd(), IDC_DB_PORT_EDIT, static_cast<UINT>(v.port), TRUE);
    SetItemText(IDC_DB_USER_EDIT, v.userId);
    SetItemText(IDC_DB_PASSWORD_EDIT, v.password);
    SetItemText(IDC_WEB_SERVER_EDIT, v.webServer);
    SetItemText(IDC_INSTALL_DIR_EDIT, v.installFolder);
    SetChecked(IDC_USE_PROXY, v.useProxy);
    EnableItem(IDC_PROXY_SETTINGS, v.useProxy);
    SetChecked(IDC_CONNECT_AUTO, v.autoConnect);
    SetChecked(IDC_CONNECT_MANUAL, !v.autoConnect);
    SetChecked(IDC_CONNECT_CS, v.clientServer);
    SetChecked(IDC_CONNECT_WEB, !v.clientServer);
    // The handler runs after the checks are set so that enabling follows the shown values; in auto
    // mode it then replaces the mode checks with the registry's choice.
    if (v.autoConnect) {
        OnAutoConnect();
    } else {
        OnManualConnect();
    }
}

void COptionServerDlg::ReadControls(COptionValues& v) const {
    v.autoConnect = IsChecked(IDC_CONNECT_AUTO);
    v.clientServer = IsChecked(IDC_CONNECT_CS);
    v.dbServer = GetItemText(IDC_DB_SERVER_EDIT);
    BOOL read = FALSE;
    v.port = static_cast<int>(::GetDlgItemInt(GetHwnd(), IDC_DB_PORT_EDIT, &read, TRUE));
    v.userId = GetItemText(IDC_DB_USER_EDIT);
    v.password = GetItemText(IDC_DB_PASSWORD_EDIT);
    v.webServer = GetItemText(IDC_WEB_SERVER_EDIT);
    v.installFolder = GetItemText(IDC_INSTALL_DIR_EDIT);
    v.useProxy = IsChecked(IDC_USE_PROXY);
}

void COptionServerDlg::SetModeFromRegistry() {
    // Any last connection type other than "CS", including an empty one, selects web mode.
    const bool clientServer = GetLastConType() == L"CS";
    SetChecked(IDC_CONNECT_CS, clientServer);
    SetChecked(IDC_CONNECT_WEB, !clientServer);
}

void COptionServerDlg::EnableModeEdits(bool clientServer) {
    for (int id : kDatabaseEdits) EnableItem(id, clientServer);
    EnableItem(IDC_WEB_SERVER_EDIT, !clientServer);
}

void COptionServerDlg::OnAutoConnect() {
    SetChecked(IDC_CONNECT_AUTO, true);
    SetChecked(IDC_CONNECT_MANUAL, false);
    EnableItem(IDC_CONNECT_CS, false);
    EnableItem(IDC_CONNECT_WEB, false);
    for (int id : kDatabaseEdits) EnableItem(id, false);
    EnableItem(IDC_WEB_SERVER_EDIT, false);
    EnableItem(IDC_BROWSE_FOLDER, false);
    SetModeFromRegistry();
    ::InvalidateRect(GetHwnd(), nullptr, TRUE);
}

void COptionServerDlg::OnManualConnect() {
    SetChecked(IDC_CONNECT_AUTO, false);
    SetChecked(IDC_CONNECT_MANUAL, true);
    EnableItem(IDC_CONNECT_CS, true);
    EnableItem(IDC_CONNECT_WEB, true);
    EnableItem(IDC_BROWSE_FOLDER, true);
    // Manual mode enables edits according to the current client-server check, which in auto mode
    // was last set from the registry.
    EnableModeEdits(IsChecked(IDC_CONNECT_CS));
    ::InvalidateRect(GetHwnd(), nullptr, TRUE);
}

void COptionServerDlg::OnClientServer() {
    SetChecked(IDC_CONNECT_CS, true);
    SetChecked(IDC_CONNECT_WEB, false);
    EnableModeEdits(true);
    ::InvalidateRect(GetHwnd(), nullptr, TRUE);
}

void COptionServerDlg::OnWebServer() {
    SetChecked(IDC_CONNECT_CS, false);
    SetChecked(IDC_CONNECT_WEB, true);
    EnableModeEdits(false);
    ::InvalidateRect(GetHwnd(), nullptr, TRUE);
}

void COptionServerDlg::OnUseProxy() { EnableItem(IDC_PROXY_SETTINGS, IsChecked(IDC_USE_PROXY)); }

void COptionServerDlg::OnBrowse() {
    std::wstring folder;
    // The picker opens at the folder now in the edit; a cancel leaves the edit as it was.
    if (m_prompts.PickFolder(GetHwnd(), GetItemText(IDC_INSTALL_DIR_EDIT), kBrowseTitle, &folder)) {
        SetItemText(IDC_INSTALL_DIR_EDIT, folder);
    }
}

void COptionServerDlg::OnProxySettings() {
    // The proxy dialog is given the shared ini file, not COptionValues; only the use-proxy check
    // goes through ReadControls.
    CProxyServerDlg proxy(m_ini, GetHwnd());
    proxy.DoModal();
}

bool COptionServerDlg::OnCommand(WORD id, WORD code, HWND) {
    if (code != BN_CLICKED) return false;
    switch (id) {
    case IDC_CONNECT_AUTO: OnAutoConnect(); return true;
    case IDC_CONNECT_MANUAL: OnManualConnect(); return true;
    case IDC_CONNECT_CS: OnClientServer(); return true;
    case IDC_CONNECT_WEB: OnWebServer(); return true;
    case IDC_USE_PROXY: OnUseProxy(); return true;
    case IDC_BROWSE_FOLDER: OnBrowse(); return true;
    case IDC_PROXY_SETTINGS: OnProxySettings(); return true;
    default: return false;
    }
}

bool COptionServerDlg::IsEditWhite(int id) const {
    // Auto mode makes every edit grey, including the install folder.
    if (IsChecked(IDC_CONNECT_AUTO)) return false;
    const bool clientServer = IsChecked(IDC_CONNECT_CS);
    if (id == IDC_INSTALL_DIR_EDIT) return true;
    if (id == IDC_WEB_SERVER_EDIT) return !clientServer;
    for (int db : kDatabaseEdits) {
        if (id == db) return clientServer;
    }
    return true;
}

HBRUSH COptionServerDlg::ControlBrush(HWND control, HDC dc) {
    const int id = ::GetDlgCtrlID(control);
    const bool edit = id == IDC_INSTALL_DIR_EDIT || id == IDC_WEB_SERVER_EDIT || id == IDC_DB_SERVER_EDIT ||
                      id == IDC_DB_PORT_EDIT || id == IDC_DB_USER_EDIT || id == IDC_DB_PASSWORD_EDIT;
    // Non-edit controls and white edits return null, which OptionPage answers with white; for
    // example, in manual web mode IDC_DB_PORT_EDIT is grey and IDC_WEB_SERVER_EDIT is white.
    if (!edit || IsEditWhite(id)) return nullptr;
    ::SetBkColor(dc, kGrey);
    return m_greyBrush;
}
