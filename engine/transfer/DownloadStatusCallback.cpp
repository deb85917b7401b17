/*
 * Throttles one file's HTTP progress before it reaches the owner. The owner's cancel flag is
 * checked at every report and at every idle poll. A report that arrives too soon after the last
 * one is held back. An idle poll or Finish sends it later.
 */
#include "engine/transfer/DownloadStatusCallback.h"

#include <cstdio>

#include "engine/transfer/DownloadListener.h"
#include "engine/transfer/UrlDownloader.h"

CDownloadStatusCallback::CDownloadStatusCallback(IDownloadListener* owner, const CDownloadItem& item, int number,
                                                 int count)
    : m_owner(owner), m_item(item), m_number(number), m_count(count) {}

namespace {

// Least time between two reports to the owner: about 30 a second.
const DWORD kReportIntervalMs = 33;

}  // namespace

// Latches m_aborted so the download thread can tell, once the transfer returns, that it ended by
// cancellation rather than by failure.
bool CDownloadStatusCallback::OwnerCancelled() {
    if (!m_owner || !m_owner->IsCancelled()) return false;
    m_aborted = true;
    return true;
}

bool CDownloadStatusCallback::IsCancelled() {
    if (OwnerCancelled()) return true;
    // Nothing arrives: a report held back goes out once its time has come.
    if (m_held && ::GetTickCount() - m_reportedAt >= kReportIntervalMs) Report(m_heldDone, m_heldTotal);
    return false;
}

bool CDownloadStatusCallback::OnHttpProgress(ULONGLONG done, ULONGLONG total) {
    if (!m_owner) return true;
    if (OwnerCancelled()) return false;
    // A report with all bytes bypasses the throttle: with total 1000 and done 1000 it goes out
    // even 5 ms after the previous one. A total of 0 (length unknown) never counts as last.
    const bool last = total != 0 && done >= total;
    if (m_reported && !last && ::GetTickCount() - m_reportedAt < kReportIntervalMs) {
        m_held = true;
        m_heldDone = done;
        m_heldTotal = total;
        return true;
    }
    Report(done, total);
    return true;
}

void CDownloadStatusCallback::Finish() {
    // A held report is dropped once the transfer has been aborted by cancellation.
    if (m_owner && m_held && !m_aborted) Report(m_heldDone, m_heldTotal);
}

void CDownloadStatusCallback::Report(ULONGLONG done, ULONGLONG total) {
    m_reported = true;
    m_held = false;
    m_reportedAt = ::GetTickCount();
    // The file the transfer writes: the script manager unpacks it by this name.
    const std::wstring path = CUrlDownloader::TargetPath(m_item);
    // Counts above 0xFFFFFFFF are clamped so they fit the listener's DWORD parameters.
    const DWORD done32 = static_cast<DWORD>(done > 0xFFFFFFFFull ? 0xFFFFFFFFull : done);
    const DWORD total32 = static_cast<DWORD>(total > 0xFFFFFFFFull ? 0xFFFFFFFFull : total);
    m_owner->OnProgress(path, done32, total32, m_number, m_count, FormatSize(done32), FormatSize(total32));
}

std::wstring CDownloadStatusCallback::FormatSize(unsigned long value) {
    wchar_t text[64];
    if (value < 1024ul) {
        swprintf(text, 64, L"%lu", value);
    } else if (value < 1048576ul) {
        swprintf(text, 64, L"%.2fKB", value / 1024.0);
    } else if (value < 1073741824ul) {
        swprintf(text, 64, L"%.2fMB", value / 1048576.0);
    } else {
        swprintf(text, 64, L"%.2fGB", value / 1073741824.0);
    }
    return text;
}
