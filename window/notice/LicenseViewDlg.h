#pragma once
// The update service agreement. "동의" ends it with IDOK; "동의안함", the
// close button and Escape with IDCANCEL. Enter accepts nothing: the user
// must press "동의". Modal, on the user-interface thread.
#include "window/controls/StyledLabel.h"
#include "window/notice/SkinnedDialog.h"

class CLicenseViewDlg : public CSkinnedDialog {
public:
    explicit CLicenseViewDlg(HWND parent);

    // The agreement text of the program's resources.
    static std::wstring AgreementText(HINSTANCE module);

protected:
    BOOL OnInitDialog() override;
    bool OnEnterKey() override { return true; }
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    CImageButton m_agree, m_refuse;
    CStyledLabel m_intro, m_question;
    CScopedGdiObject m_white;
};
