#pragma once
// The crash notice: says that the updater ended unexpectedly and counts ten
// seconds down in its title label ("업데이터 자동 시작 10초 남음" .. "1초 남음"),
// then ends with OK. OK ends at once with OK (restart); Escape and the close
// button end with Cancel (no restart). Runs its own modal loop on the calling
// thread.
#include <windows.h>

class CExceptionDlg {
public:
    enum {
        kTimerId = 2,
        kTitleId = 1056,
        kBodyId = 1024,
        kCloseId = 1055,
    };

    CExceptionDlg() = default;
    CExceptionDlg(const CExceptionDlg&) = delete;
    CExceptionDlg& operator=(const CExceptionDlg&) = delete;

    // IDOK, IDCANCEL, or -1 when the dialog could not be shown.
    INT_PTR DoModal(HWND parent);

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnInitDialog();
    void OnTimer();

    HWND m_dialog = nullptr;
    int m_countdown = 10;
};
