#include "patcher/PatchProgressDlg.h"

#include <commctrl.h>

#include "engine/files/IUpdateManager.h"
#include "patcher/HeadlessPatch.h"
#include "patcher/resource.h"

namespace {

const UINT kProgressMessage = WM_APP + 1;  // wParam: position 0..1000
const UINT kEndMessage = WM_APP + 2;       // wParam: IDOK or IDCANCEL

}  // namespace

CPatchProgressDlg::CPatchProgressDlg(IUpdateManager* manager) : m_manager(manager) {}

int CPatchProgressDlg::ProgressPosition(DWORD done, DWORD total) {
    if (total == 0) return 0;
    const ULONGLONG position = static_cast<ULONGLONG>(done) * 1000 / total;
    return position > 1000 ? 1000 : static_cast<int>(position);
}

INT_PTR CPatchProgressDlg::DoModal(HINSTANCE instance, HWND parent) {
    return ::DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_PATCH_PROGRESS), parent, &CPatchProgressDlg::DialogProc,
                             reinterpret_cast<LPARAM>(this));
}

INT_PTR CPatchProgressDlg::Run(IUpdateManager* manager, HINSTANCE instance) {
    CPatchProgressDlg dialog(manager);
    const INT_PTR result = dialog.DoModal(instance);
    if (result != -1 || dialog.m_downloadStarted) return result == IDOK ? IDOK : IDCANCEL;
    // The update does not depend on the window: a run without it must not
    // leave the files old and restart the updater into the same check.
    CHeadlessPatch headless(manager);
    return headless.Run();
}

INT_PTR CALLBACK CPatchProgressDlg::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    CPatchProgressDlg* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CPatchProgressDlg*>(lParam);
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        self->m_dialog = dialog;
    } else {
        self = reinterpret_cast<CPatchProgressDlg*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    }
    return self ? self->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CPatchProgressDlg::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        ::SendDlgItemMessageW(m_dialog, IDC_PATCH_PROGRESS, PBM_SETRANGE32, 0, 1000);
        bool started = false;
        try {
            started = m_manager && m_manager->StartDownload(this, false);
            m_downloadStarted = started;
        } catch (...) {
            started = false;
        }
        if (!started) ::EndDialog(m_dialog, IDCANCEL);
        return TRUE;
    }
    case kProgressMessage:
        if (static_cast<int>(wParam) > m_lastPosition) m_lastPosition = static_cast<int>(wParam);
        ::SendDlgItemMessageW(m_dialog, IDC_PATCH_PROGRESS, PBM_SETPOS, wParam, 0);
        return TRUE;
    case kEndMessage:
        ::EndDialog(m_dialog, static_cast<INT_PTR>(wParam));
        return TRUE;
    case WM_COMMAND:
        // Enter, Esc and the close box do nothing: the download decides the end.
        return TRUE;
    default:
        return FALSE;
    }
}

void CPatchProgressDlg::OnFileDownloadProgress(const std::wstring&, DWORD done, DWORD total, int, int,
                                               const std::wstring&, const std::wstring&) {
    // The bar only moves when its position changes.
    const int position = ProgressPosition(done, total);
    if (position == m_shownPosition) return;
    m_shownPosition = position;
    ::PostMessageW(m_dialog, kProgressMessage, static_cast<WPARAM>(position), 0);
}

void CPatchProgressDlg::OnFileDownloadComplete() {
    try {
        m_manager->StartInstall(nullptr);  // runs to its end on this thread
    } catch (...) {
        // a file that fails to install is skipped; the updater is restarted all the same
    }
    ::PostMessageW(m_dialog, kEndMessage, IDOK, 0);
}

void CPatchProgressDlg::OnFileDownloadError(const std::wstring&) {
    ::PostMessageW(m_dialog, kEndMessage, IDCANCEL, 0);
}

void CPatchProgressDlg::OnFileDownloadStopped() { ::PostMessageW(m_dialog, kEndMessage, IDCANCEL, 0); }
