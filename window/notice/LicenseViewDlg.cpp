/*
 * Shows the agreement text from the string resources in a white edit control between the styled
 * labels. It skins agree and refuse buttons that end the dialog with IDOK and IDCANCEL.
 */
#include "window/notice/LicenseViewDlg.h"

#include "window/res/resource.h"

CLicenseViewDlg::CLicenseViewDlg(HWND parent)
    : CSkinnedDialog(IDD_LICENSE_VIEW, parent), m_white(::CreateSolidBrush(RGB(255, 255, 255))) {}

std::wstring CLicenseViewDlg::AgreementText(HINSTANCE module) {
    const wchar_t* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a read-only pointer to the resource string and
    // returns its length. The string is not null-terminated, so the length bounds the copy, and a
    // missing string gives empty text.
    const int length = ::LoadStringW(module, IDS_LICENSE_TEXT, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

BOOL CLicenseViewDlg::OnInitDialog() {
    StyleTitle();
    StyleLabel(m_intro, IDC_LICENSE_INTRO);
    StyleLabel(m_question, IDC_LICENSE_QUESTION);
    SetItemText(IDC_LICENSE_EDIT, AgreementText(GetResourceModule()));
    LoadSkin(IDG_LICENSE_SKIN);
    SkinButton(m_agree, IDOK, IDG_BUTTON_NORMAL, IDG_BUTTON_PRESSED, IDG_BUTTON_PRESSED, IDG_BUTTON_HOVER);
    SkinButton(m_refuse, IDCANCEL, IDG_BUTTON_NORMAL, IDG_BUTTON_PRESSED, IDG_BUTTON_PRESSED, IDG_BUTTON_HOVER);
    SkinCloseButton(L"동의안함");
    return TRUE;
}

bool CLicenseViewDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // Only the agreement edit gets the white background, through the brush owned by m_white. All
    // other messages go to the base dialog.
    if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == GetItem(IDC_LICENSE_EDIT)) {
        ::SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        result = reinterpret_cast<LRESULT>(m_white.Get());
        return true;
    }
    return CSkinnedDialog::OnMessage(message, wParam, lParam, result);
}
