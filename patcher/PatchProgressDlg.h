#pragma once
#include <windows.h>

#include <string>

#include "engine/files/UpdateDownloadListener.h"

class IUpdateManager;

// The self-patcher's modal progress window (dialog 101). It starts the
// manager's download when it opens, shows the progress, installs the files
// when the download completes and ends with IDOK, or with IDCANCEL on a failed
// or stopped download.
//
// The listener operations run on the manager's message thread: they only post
// to the dialog, except OnFileDownloadComplete, which runs the installation
// there before it posts. The manager is not owned and must outlive the dialog.
class CPatchProgressDlg : public IUpdateDownloadListener {
public:
    explicit CPatchProgressDlg(IUpdateManager* manager);
    CPatchProgressDlg(const CPatchProgressDlg&) = delete;
    CPatchProgressDlg& operator=(const CPatchProgressDlg&) = delete;

    // Shows the dialog until the download and installation end: IDOK, IDCANCEL, or -1
    // when the dialog could not be made.
    INT_PTR DoModal(HINSTANCE instance, HWND parent = nullptr);

    // Downloads and installs the manager's files under the dialog; when the
    // dialog cannot be made (no display), without it. IDOK or IDCANCEL.
    static INT_PTR Run(IUpdateManager* manager, HINSTANCE instance);

    void OnFileDownloadProgress(const std::wstring& filePath, DWORD done, DWORD total, int number, int count,
                                const std::wstring& doneText, const std::wstring& totalText) override;
    void OnFileDownloadComplete() override;
    void OnFileDownloadError(const std::wstring& text) override;
    void OnFileDownloadStopped() override;

    // The bar's position 0..1000 for done of total bytes; 0 when total is 0.
    static int ProgressPosition(DWORD done, DWORD total);
    // Highest position the bar has shown (for tests).
    int GetLastPosition() const { return m_lastPosition; }

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    IUpdateManager* m_manager;
    HWND m_dialog = nullptr;
    int m_lastPosition = 0;
    int m_shownPosition = -1;  // last position posted to the bar (message thread)
    bool m_downloadStarted = false;
};
