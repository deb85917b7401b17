/*
 * Implements the proxy dialog. OnInitDialog sets up the skin, title and image buttons, then fills
 * the controls from the ini section. OnOK writes the values back, stores the password through
 * StoreProxyPassword and wipes the local copy. OnCommand enables the address and port edits only
 * for a manual proxy. OnMessage paints the four text fields white and lets every other static or
 * button show the skin beneath it.
 */
#include "shell/settingswindow/ProxyServerDlg.h"

#include "base/core/IniFile.h"
#include "shell/settings/ProxyPassword.h"
#include "shell/settingswindow/SkinLayout.h"
#include "shell/settings/VelmoraIniKeys.h"
#include "window/notice/MsgBoxDlg.h"
#include "window/res/resource.h"

using namespace velmora_ini;

namespace {

// The notice of an OK whose proxy password could not be stored.
const wchar_t* const kProxyPasswordFailedText =
    L"프록시 비밀번호를 저장하지 못했습니다.\r\n설정 파일을 쓸 수 있는지 확인하여 주시기 바랍니다.";

}  // namespace

CProxyServerDlg::CProxyServerDlg(CIniFile& ini, HWND parent)
    : CSkinnedDialog(IDD_PROXY_SERVER, parent), m_ini(ini) {}

CProxyServerDlg::~CProxyServerDlg() = default;

BOOL CProxyServerDlg::OnInitDialog() {
    LoadSkin(IDG_PROXY_SKIN);
    StyleTitle();
    m_title.SetText(L"Proxy 설정");
    StyleLabel(m_text, IDC_TEXT);
    SkinButton(m_ok, IDOK, IDG_PROXY_BTN_NORMAL, IDG_PROXY_BTN_PRESSED, IDG_PROXY_BTN_DISABLED, IDG_PROXY_BTN_HOVER);
    SkinButton(m_cancel, IDCANCEL, IDG_PROXY_BTN_NORMAL, IDG_PROXY_BTN_PRESSED, IDG_PROXY_BTN_DISABLED,
               IDG_PROXY_BTN_HOVER);
    SkinCloseButton(L"취소");
    SetDragHeight(kDragStrip);
    // Runs after LoadSkin, because GetSkinSize supplies the height the buttons must fit inside.
    KeepInsideSkin(GetHwnd(), m_ok.GetHwnd(), GetSkinSize());
    KeepInsideSkin(GetHwnd(), m_cancel.GetHwnd(), GetSkinSize());

    // When the key is absent, the default proxy is assumed.
    const bool useDefault = m_ini.GetBool(kSection, kUseDefaultProxy, TRUE) != FALSE;
    ::CheckDlgButton(GetHwnd(), IDC_PROXY_DEFAULT, useDefault ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(GetHwnd(), IDC_PROXY_MANUAL, useDefault ? BST_UNCHECKED : BST_CHECKED);
    SetItemText(IDC_PROXY_ADDRESS, m_ini.GetString(kSection, kProxyAddress, L""));
    ::SetDlgItemInt(GetHwnd(), IDC_PROXY_PORT, m_ini.GetUInt(kSection, kProxyPort, 8080, 10) & 0xFFFF, FALSE);
    SetItemText(IDC_PROXY_USER, m_ini.GetString(kSection, kProxyID, L""));
    SetItemText(IDC_PROXY_PASSWORD, LoadProxyPassword(m_ini));
    return TRUE;
}

void CProxyServerDlg::OnOK() {
    const bool useDefault = ::IsDlgButtonChecked(GetHwnd(), IDC_PROXY_DEFAULT) == BST_CHECKED;
    BOOL read = FALSE;
    // When the text is not a number, GetDlgItemInt returns 0, and that 0 is the value written
    // below.
    const UINT port = ::GetDlgItemInt(GetHwnd(), IDC_PROXY_PORT, &read, FALSE);
    // These values are written before the password, so they stay written even when the password
    // store fails and the dialog stays open.
    m_ini.WriteBool(kSection, kUseDefaultProxy, useDefault);
    m_ini.WriteString(kSection, kProxyAddress, GetItemText(IDC_PROXY_ADDRESS).c_str());
    m_ini.WriteUInt(kSection, kProxyPort, port, 10);
    m_ini.WriteString(kSection, kProxyID, GetItemText(IDC_PROXY_USER).c_str());
    std::wstring password = GetItemText(IDC_PROXY_PASSWORD);
    const bool stored = StoreProxyPassword(m_ini, password);
    ::SecureZeroMemory(&password[0], password.size() * sizeof(wchar_t));
    if (!stored) {
        // Not saved: the user is told and may try again or cancel.
        CMsgBoxDlg box(kProxyPasswordFailedText, GetHwnd());
        box.DoModal();
        return;
    }
    // The dialog closes only after the password has been stored.
    EndDialog(IDOK);
}

bool CProxyServerDlg::OnCommand(WORD id, WORD code, HWND control) {
    // Non-click notifications go straight to the base dialog.
    if (code != BN_CLICKED) return CSkinnedDialog::OnCommand(id, code, control);
    switch (id) {
    case IDC_PROXY_DEFAULT:
        ::EnableWindow(GetItem(IDC_PROXY_ADDRESS), FALSE);
        ::EnableWindow(GetItem(IDC_PROXY_PORT), FALSE);
        return true;
    case IDC_PROXY_MANUAL:
        ::EnableWindow(GetItem(IDC_PROXY_ADDRESS), TRUE);
        ::EnableWindow(GetItem(IDC_PROXY_PORT), TRUE);
        return true;
    default:
        return CSkinnedDialog::OnCommand(id, code, control);
    }
}

bool CProxyServerDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_CTLCOLOREDIT:
        ::SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        result = reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
        return true;
    case WM_CTLCOLORSTATIC:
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
            // Drawing the skin at the negated offset places the part of the skin under the control
            // at the control's origin.
            m_skin.Draw(dc, -spot.left, -spot.top);
            ::SetBkMode(dc, TRANSPARENT);
            // NULL_BRUSH leaves the skin just drawn as the background.
            result = reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
        }
        return true;
    }
    default:
        return CSkinnedDialog::OnMessage(message, wParam, lParam, result);
    }
}
