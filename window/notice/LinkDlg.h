#pragma once
// "Required component missing": a system-framed dialog with a hyperlink to
// the component's download page. "확인" (and Escape) close it. Modal, on
// the user-interface thread.
#include <string>

#include "window/controls/LinkStatic.h"
#include "window/dialog/DialogBase.h"

class CLinkDlg : public CDialogBase {
public:
    CLinkDlg(const std::wstring& linkText, const std::wstring& address, HWND parent);

protected:
    BOOL OnInitDialog() override;

private:
    std::wstring m_linkText;
    std::wstring m_address;
    CLinkStatic m_link;
};
