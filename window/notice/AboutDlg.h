#pragma once
// The program information box. Its title tells the connection mode: in
// client/server mode with the connection-settings file of the install folder
// also the database server and port, in web mode the customer's web server.
// OK ends it with IDOK, the close button ("종료") and Escape with IDCANCEL.
// Modal, on the user-interface thread; the opener is not owned (null: no file).
#include <string>

#include "shell/IConnectionFileOpener.h"
#include "window/controls/StyledLabel.h"
#include "window/notice/SkinnedDialog.h"

class CAboutDlg : public CSkinnedDialog {
public:
    CAboutDlg(HWND parent, IConnectionFileOpener* opener = nullptr);

    // The title for the connection mode ("CS" or "Web"), install folder and web server.
    static std::wstring TitleText(const std::wstring& conType, const std::wstring& executeDir,
                                  const std::wstring& custUrl, IConnectionFileOpener* opener);
    std::wstring GetTitle() const { return GetItemText(1056); }

protected:
    BOOL OnInitDialog() override;

private:
    IConnectionFileOpener* m_opener;
    CStyledLabel m_body;
    CImageButton m_ok;
};
