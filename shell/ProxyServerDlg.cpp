/*
 * Edits the proxy settings kept in the INI file under one section: the choice between the default
 * proxy and a manual address and port, plus a user name and a password. OnInitDialog fills the
 * controls from the file; OnOK writes every control back and closes. The dialog paints a skin
 * bitmap as its background, and OnMessage makes labels and buttons transparent over it while
 * keeping the text fields white.
 */
#include "shell/ProxyServerDlg.h"

#include "base/IniFile.h"
#include "shell/ProxyPassword.h"
#include "shell/VelmoraIniKeys.h"
#include "window/res/resource.h"

using namespace velmora_ini;

CProxyServerDlg::CProxyServerDlg(CIniFile& ini, HWND parent) : CDialogBase(IDD_PROXY_SERVER, parent), m_ini(ini) {}

CProxyServerDlg::~CProxyServerDlg() = default;

void CProxyServerDlg::InitSkin() {
    m_skin.Load(L"GIF", 142);
    for (CImageButton* button : {&m_ok, &m_cancel}) {
        button->SetSkin(L"GIF", 157, 155, 158, 156);
        button->SetHandCursor(true);
    }
    m_close.SetSkin(L"GIF", 186, 186, 185, 0);
    m_close.SetHandCursor(true);
    m_close.SetToolTipText(L"취소");
}

// The title and text labels are subclassed before InitSkin so the skin and colours land on the
// wrapped controls.
BOOL CProxyServerDlg::OnInitDialog() {
    SubclassItem(m_title, IDC_TITLE);
    m_title.SetTransparent(true).SetFontBold(true).SetTextColor(RGB(255, 255, 255)).SetText(L"Proxy 설정");
    SubclassItem(m_text, IDC_TEXT);
    m_text.SetTransparent(true);
    SubclassItem(m_ok, IDOK);
    SubclassItem(m_cancel, IDCANCEL);
    SubclassItem(m_close, IDC_CLOSE);
    InitSkin();

    // With no stored value the default proxy is chosen, and the two radio buttons are always set
    // opposite to each other.
    const bool useDefault = m_ini.GetBool(kSection, kUseDefaultProxy, TRUE) != FALSE;
    ::CheckDlgButton(GetHwnd(), IDC_PROXY_DEFAULT, useDefault ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(GetHwnd(), IDC_PROXY_MANUAL, useDefault ? BST_UNCHECKED : BST_CHECKED);
    SetItemText(IDC_PROXY_ADDRESS, m_ini.GetString(kSection, kProxyAddress, L""));
    ::SetDlgItemInt(GetHwnd(), IDC_PROXY_PORT, m_ini.GetUInt(kSection, kProxyPort, 8080, 10) & 0xFFFF, FALSE);
    SetItemText(IDC_PROXY_USER, m_ini.GetString(kSection, kProxyID, L""));
    // The password goes through LoadProxyPassword and StoreProxyPassword rather than the plain
    // string calls used for the other keys.
    SetItemText(IDC_PROXY_PASSWORD, LoadProxyPassword(m_ini));
    return TRUE;
}

void CProxyServerDlg::OnOK() {
    const bool useDefault = ::IsDlgButtonChecked(GetHwnd(), IDC_PROXY_DEFAULT) == BST_CHECKED;
    BOOL read = FALSE;
    const UINT port = ::GetDlgItemInt(GetHwnd(), IDC_PROXY_PORT, &read, FALSE);
    // Address and port are written even when the default proxy is chosen, so a manual setting
    // survives switching back and forth.
    m_ini.WriteBool(kSection, kUseDefaultProxy, useDefault);
    m_ini.WriteString(kSection, kProxyAddress, GetItemText(IDC_PROXY_ADDRESS).c_str());
    m_ini.WriteUInt(kSection, kProxyPort, port, 10);
    m_ini.WriteString(kSection, kProxyID, GetItemText(IDC_PROXY_USER).c_str());
    std::wstring password = GetItemText(IDC_PROXY_PASSWORD);
    StoreProxyPassword(m_ini, password);
    ::SecureZeroMemory(&password[0], password.size() * sizeof(wchar_t));
    EndDialog(IDOK);
}

bool CProxyServerDlg::OnCommand(WORD id, WORD code, HWND) {
    if (code != BN_CLICKED) return false;
    switch (id) {
    // The radio clicks only enable or disable the address and port fields; nothing is written
    // until OK.
    case IDC_PROXY_DEFAULT:
        ::EnableWindow(GetItem(IDC_PROXY_ADDRESS), FALSE);
        ::EnableWindow(GetItem(IDC_PROXY_PORT), FALSE);
        return true;
    case IDC_PROXY_MANUAL:
        ::EnableWindow(GetItem(IDC_PROXY_ADDRESS), TRUE);
        ::EnableWindow(GetItem(IDC_PROXY_PORT), TRUE);
        return true;
    case IDC_CLOSE:
        OnCancel();
        return true;
    default:
        return false;
    }
}

bool CProxyServerDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(GetHwnd(), &paint);
        m_skin.Draw(dc, 0, 0);
        ::EndPaint(GetHwnd(), &paint);
        result = 0;
        return true;
    }
    case WM_ERASEBKGND:
        if (!m_skin.IsLoaded()) return false;
        result = TRUE;
        return true;
    case WM_LBUTTONDOWN:
        if (static_cast<short>(HIWORD(lParam)) < kDragStrip) {
            ::PostMessageW(GetHwnd(), WM_NCLBUTTONDOWN, HTCAPTION, lParam);
        }
        return false;
    case WM_CTLCOLOREDIT:
        ::SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        result = reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
        return true;
    case WM_CTLCOLORSTATIC:
    // Disabled or read-only edit controls ask for colours through WM_CTLCOLORSTATIC, so the four
    // field ids are kept white here too.
    case WM_CTLCOLORBTN: {
        HWND control = reinterpret_cast<HWND>(lParam);
        HDC dc = reinterpret_cast<HDC>(wParam);
        const int id = ::GetDlgCtrlID(control);
        if (id == IDC_PROXY_ADDRESS || id == IDC_PROXY_PORT || id == IDC_PROXY_USER || id == IDC_PROXY_PASSWORD) {
            ::SetBkColor(dc, RGB(255, 255, 255));
            result = reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
        } else {
            // Transparent over the skin: the control's spot of the skin goes first.
            RECT spot;
            ::GetWindowRect(control, &spot);
            ::MapWindowPoints(nullptr, GetHwnd(), reinterpret_cast<POINT*>(&spot), 2);
            // Drawing the skin shifted by the control's offset puts the matching part of the
            // background under it: a control at (20, 40) in the dialog draws the skin at (-20,
            // -40).
            m_skin.Draw(dc, -spot.left, -spot.top);
            ::SetBkMode(dc, TRANSPARENT);
            // The null brush leaves the skin just drawn as the background, and TRANSPARENT keeps
            // text from painting over it.
            result = reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
        }
        return true;
    }
    default:
        return false;
    }
}
