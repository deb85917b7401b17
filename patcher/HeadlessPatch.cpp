#include "patcher/HeadlessPatch.h"

#include "engine/files/IUpdateManager.h"

namespace {

// A download ends by itself (a stalled transfer times out); past this it is
// cancelled, and the stop it reports is waited for as long again.
const DWORD kDownloadWaitMs = 60 * 60 * 1000;

}  // namespace

CHeadlessPatch::CHeadlessPatch(IUpdateManager* manager)
    : m_manager(manager), m_ended(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

INT_PTR CHeadlessPatch::Run() {
    if (!m_manager || !m_ended) return IDCANCEL;
    bool started = false;
    try {
        started = m_manager->StartDownload(this, false);
    } catch (...) {
        started = false;
    }
    if (!started) return IDCANCEL;
    if (::WaitForSingleObject(m_ended.Get(), kDownloadWaitMs) != WAIT_OBJECT_0) {
        m_manager->CancelDownload();
        if (::WaitForSingleObject(m_ended.Get(), kDownloadWaitMs) != WAIT_OBJECT_0) return IDCANCEL;
    }
    return m_result;
}

void CHeadlessPatch::End(INT_PTR result) {
    m_result = result;
    ::SetEvent(m_ended.Get());
}

void CHeadlessPatch::OnFileDownloadComplete() {
    try {
        m_manager->StartInstall(nullptr);  // runs to its end on this thread
    } catch (...) {
        // a file that fails to install is skipped; the updater is restarted all the same
    }
    End(IDOK);
}

void CHeadlessPatch::OnFileDownloadError(const std::wstring&) { End(IDCANCEL); }

void CHeadlessPatch::OnFileDownloadStopped() { End(IDCANCEL); }
