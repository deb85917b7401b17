#pragma once
// The program's notice box: one text and an OK button. OK, the close button
// and the time-out (60 seconds unless a caller gives another) end it with
// IDOK, Escape with IDCANCEL. Modal, on the user-interface thread.
#include <string>

#include "window/controls/StyledLabel.h"
#include "window/notice/SkinnedDialog.h"

class CMsgBoxDlg : public CSkinnedDialog {
public:
    static const UINT kTimerId = 1234;
    static const UINT kDefaultTimeoutMs = 60000;

    CMsgBoxDlg(const std::wstring& text, HWND parent, UINT timeoutMs = kDefaultTimeoutMs);

    const std::wstring& GetText() const { return m_text; }

protected:
    BOOL OnInitDialog() override;
    void OnCloseButton() override { EndDialog(IDOK); }
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    std::wstring m_text;
    UINT m_timeout;
    CStyledLabel m_body;
    CImageButton m_ok;
};
