#pragma once
// The crash notice (template IDD_EXCEPTION of the window resources) in the
// look every notice of the updater shares: says that the updater ended
// unexpectedly and counts ten seconds down in its title label ("업데이터 자동
// 시작 10초 남음" .. "1초 남음"), then ends with OK. OK ends at once with OK
// (restart); Escape and the close button end with Cancel (no restart). Runs
// its own modal loop on the calling thread.
#include <windows.h>

#include "window/controls/ImageButton.h"
#include "window/controls/StyledLabel.h"
#include "window/notice/SkinnedDialog.h"

class CExceptionDlg : public CSkinnedDialog {
public:
    enum { kTimerId = 2 };

    explicit CExceptionDlg(HWND parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void OnTimer();

    CImageButton m_ok;
    CStyledLabel m_body;
    int m_countdown = 10;
};
