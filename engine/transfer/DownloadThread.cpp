/*
 * Runs the download thread. It fetches the listener's items in order inside its own COM
 * initialisation, with a fresh status callback for each file. It ends by calling OnComplete,
 * OnStop or OnError on the listener.
 */
#include "engine/transfer/DownloadThread.h"

#include <vector>

#include "base/core/ComPtr.h"
#include "engine/transfer/DownloadItem.h"
#include "engine/transfer/DownloadListener.h"
#include "engine/transfer/DownloadStatusCallback.h"
#include "engine/transfer/UrlDownloader.h"

bool CDownloadThread::Wait(DWORD timeoutMs) const {
    if (IsNone()) return true;
    return ::WaitForSingleObject(GetHandle(), timeoutMs) != WAIT_TIMEOUT;
}

DWORD CDownloadThread::Run() {
    CComInit com;
    if (m_listener) Download(m_listener);
    return 0;
}

void CDownloadThread::Download(IDownloadListener* listener) {
    std::wstring current = L"-";
    // Set just before a final report, so that an exception thrown from inside that report does not
    // lead to a second one.
    bool ended = false;
    try {
        const std::vector<CDownloadItem>& items = listener->GetDownloadItems();
        for (size_t i = 0; i < items.size(); ++i) {
            if (listener->IsCancelled()) {
                ended = true;
                listener->OnStop();
                return;
            }
            const CDownloadItem item = items[i];
            current = item.displayName;
            CDownloadStatusCallback callback(listener, item, static_cast<int>(i + 1), static_cast<int>(items.size()));
            CUrlDownloader::Download(item, &callback);
            if (callback.IsAborted()) {
                ended = true;
                listener->OnStop();
                return;
            }
        }
        ended = true;
        listener->OnComplete();
    } catch (...) {
        if (ended) return;
        // An exception that comes after cancellation is reported as a stop. Otherwise current
        // names the failing item, or is "-" when the failure came before the first item.
        if (listener->IsCancelled()) {
            listener->OnStop();
        } else {
            listener->OnError(L"Failed to download file : " + current);
        }
    }
}
