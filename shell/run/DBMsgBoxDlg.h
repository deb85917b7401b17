#pragma once
// The question asked when the database server lacks the disk space for a
// due backup (template 125): "계속" ends it with IDOK; "취소", the close
// button and Escape with IDCANCEL; Enter does nothing. Modal.
#include "window/controls/StyledLabel.h"
#include "window/notice/SkinnedDialog.h"

class CDBMsgBoxDlg : public CSkinnedDialog {
public:
    explicit CDBMsgBoxDlg(HWND parent);

protected:
    BOOL OnInitDialog() override;
    bool OnEnterKey() override { return true; }

private:
    CStyledLabel m_text, m_note;
    CImageButton m_continue, m_cancel;
};
