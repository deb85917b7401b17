#pragma once
// The "update failed" box: a fixed heading, the cause in a read-only edit
// that can be folded away, OK. OK and the close button end it with IDOK,
// Escape with IDCANCEL. Modal, on the user-interface thread.
#include <string>

#include "window/controls/StyledLabel.h"
#include "window/notice/SkinnedDialog.h"

class CMessageDlg : public CSkinnedDialog {
public:
    static const int kFoldedLess = 225;  // pixels the folded box is shorter

    CMessageDlg(const std::wstring& cause, HWND parent);

    const std::wstring& GetCause() const { return m_cause; }
    bool IsFolded() const;

protected:
    BOOL OnInitDialog() override;
    void OnCloseButton() override { EndDialog(IDOK); }
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void PaintOver(HDC dc) override;

private:
    void Fold(bool folded);

    std::wstring m_cause;
    RECT m_measured = {0, 0, 0, 0};
    CStyledLabel m_heading;
    CImageButton m_ok, m_fold, m_unfold;
    CPicture m_bottomEdge;
    CScopedGdiObject m_white;
};
