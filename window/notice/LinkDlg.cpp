/*
 * At init, sets the link text on IDC_LINK, gives the CLinkStatic member its address, then
 * subclasses the control with it.
 */
#include "window/notice/LinkDlg.h"

#include "window/res/resource.h"

CLinkDlg::CLinkDlg(const std::wstring& linkText, const std::wstring& address, HWND parent)
    : CDialogBase(IDD_LINK, parent), m_linkText(linkText), m_address(address) {}

BOOL CLinkDlg::OnInitDialog() {
    SetItemText(IDC_LINK, m_linkText);
    m_link.SetURL(m_address);
    SubclassItem(m_link, IDC_LINK);
    return TRUE;
}
