/*
 * Turns the HTTP downloader's progress calls into reports to an IDownloadListener: each report
 * carries the item's target path, the byte counts clipped to 32 bits, the item's position among
 * the downloads and formatted sizes. A cancel seen from the listener is remembered in m_aborted
 * and stops the transfer by returning false.
 */
#include "engine/DownloadStatusCallback.h"

#include <cstdio>

#include "engine/DownloadListener.h"
#include "engine/UrlDownloader.h"

CDownloadStatusCallback::CDownloadStatusCallback(IDownloadListener* owner, const CDownloadItem& item, int number,
                                                 int count)
    : m_owner(owner), m_item(item), m_number(number), m_count(count) {}

bool CDownloadStatusCallback::IsCancelled() {
    // Without an owner nothing can cancel.
    if (!m_owner || !m_owner->IsCancelled()) return false;
    m_aborted = true;
    return true;
}

bool CDownloadStatusCallback::OnHttpProgress(ULONGLONG done, ULONGLONG total) {
    // Without an owner the transfer goes on unreported.
    if (!m_owner) return true;
    if (IsCancelled()) return false;
    // The file the transfer writes: the script manager unpacks it by this name.
    const std::wstring path = CUrlDownloader::TargetPath(m_item);
    // Counts above 4 GiB are clipped to 0xFFFFFFFF, so a larger file reports about 4.00GB.
    const DWORD done32 = static_cast<DWORD>(done > 0xFFFFFFFFull ? 0xFFFFFFFFull : done);
    const DWORD total32 = static_cast<DWORD>(total > 0xFFFFFFFFull ? 0xFFFFFFFFull : total);
    m_owner->OnProgress(path, done32, total32, m_number, m_count, FormatSize(done32), FormatSize(total32));
    return true;
}

// Below 1024 the plain byte count, above it two decimals in the largest fitting unit: 1536 gives
// "1.50KB", 1048576 gives "1.00MB".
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
