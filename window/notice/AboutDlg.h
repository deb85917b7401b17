#pragma once
// The program information box. Its title tells the connection mode: in
// client/server mode with the connection-settings file of the install folder
// also the database server and port, in web mode the customer's web server.
// OK ends it with IDOK, the close button ("종료") and Escape with IDCANCEL.
// Modal, on the user-interface thread.
#include <functional>
#include <string>

#include "window/controls/StyledLabel.h"
#include "window/notice/SkinnedDialog.h"

class CAboutDlg : public CSkinnedDialog {
public:
    // Reads the database server and port from the connection-settings file of an
    // install folder; false when the folder has no readable file. Called on the
    // user-interface thread while the box opens.
    using DatabaseAddressReader = std::function<bool(const std::wstring& folder, std::wstring& server, int& port)>;

    // An empty reader: no file is read, the title shows the mode alone.
    CAboutDlg(HWND parent, DatabaseAddressReader reader = nullptr);

    // The title for the connection mode ("CS" or "Web"), install folder and web server.
    static std::wstring TitleText(const std::wstring& conType, const std::wstring& executeDir,
                                  const std::wstring& custUrl, const DatabaseAddressReader& reader);
    std::wstring GetTitle() const { return GetItemText(1056); }

protected:
    BOOL OnInitDialog() override;

private:
    DatabaseAddressReader m_reader;
    CStyledLabel m_body;
    CImageButton m_ok;
};
