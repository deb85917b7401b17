/*
 * Downloads one URL into a file through a CHttpTransfer that runs on a pool thread, while this
 * thread waits and makes every report. Download checks the scheme, writes the body into
 * "<path>.part", and then moves that file over the target on success or deletes it on failure.
 * Transfer polls the transfer's steps and turns them into progress calls and cancel checks. Each
 * Download clears m_httpStatus and m_errorText first, so after a call they describe only that
 * call.
 */
#include "engine/transfer/HttpDownloader.h"

#include <cwchar>
#include <memory>

#include "base/core/ScopedHandle.h"
#include "base/core/Win32Error.h"
#include "engine/transfer/HttpTransfer.h"

namespace {

// How often a transfer that brings nothing asks whether it was cancelled.
const DWORD kCancelPollMs = 100;

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    size_t n = wcslen(prefix);
    return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

// Lets the transfer go however the waiting ends.
class CAbandonOnExit {
public:
    explicit CAbandonOnExit(CHttpTransfer& transfer) : m_transfer(transfer) {}
    // Runs on every return from Transfer, including the cancel returns. Download closes the file
    // only after Transfer has returned, and after Abandon the transfer thread never writes to it
    // again.
    ~CAbandonOnExit() { m_transfer.Abandon(); }
    CAbandonOnExit(const CAbandonOnExit&) = delete;
    CAbandonOnExit& operator=(const CAbandonOnExit&) = delete;

private:
    CHttpTransfer& m_transfer;
};

}  // namespace

HRESULT CHttpDownloader::Fail(HRESULT hr, const std::wstring& text) {
    m_errorText = text;
    return hr;
}

// The last error is read before the text is built, because building the text makes calls that may
// overwrite it.
HRESULT CHttpDownloader::FailWithLastError(const std::wstring& what) {
    const DWORD code = ::GetLastError();
    const HRESULT hr = HResultFromLastError();
    return Fail(hr, what + CHttpTransfer::ErrorText(code));
}

HRESULT CHttpDownloader::Download(const std::wstring& url, const std::wstring& path,
                                  IHttpDownloadProgress* progress) {
    m_httpStatus = 0;
    m_errorText.clear();
    // Checked before the partial file is created, so a rejected address leaves nothing on disk and
    // a status of 0.
    if (!StartsWithNoCase(url, L"http://") && !StartsWithNoCase(url, L"https://")) {
        return Fail(E_INVALIDARG, L"not an http or https address");
    }
    // The body goes into a side file first: a failed transfer leaves the target as it was.
    const std::wstring partial = path + L".part";
    // CREATE_ALWAYS truncates a partial file left by an earlier attempt. Share mode 0 keeps other
    // openers out while the download runs.
    CScopedFileHandle file(::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return FailWithLastError(L"cannot create " + partial + L": ");
    HRESULT hr = Transfer(url, file.Get(), progress);
    // The handle has to be closed before MoveFileExW can rename the file. By this point Abandon
    // has already run.
    file.Reset();
    if (SUCCEEDED(hr) && !::MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        hr = FailWithLastError(L"cannot replace " + path + L": ");
    }
    // This also covers a failed rename, so no ".part" file is left behind after any failure.
    if (FAILED(hr)) ::DeleteFileW(partial.c_str());
    return hr;
}

HRESULT CHttpDownloader::Transfer(const std::wstring& url, HANDLE file, IHttpDownloadProgress* progress) {
    HRESULT started = S_OK;
    std::shared_ptr<CHttpTransfer> transfer = CHttpTransfer::Start(url, file, m_timeoutMs, started);
    if (!transfer) {
        return Fail(started, L"cannot start the transfer: " + CHttpTransfer::ErrorText(static_cast<DWORD>(started)));
    }
    CAbandonOnExit abandon(*transfer);
    ULONGLONG done = 0;
    ULONGLONG total = 0;
    for (;;) {
        // Next returns kNothing after at most 100 ms of silence. That gives about ten cancel
        // checks a second while no data arrives.
        CHttpTransfer::Step step = transfer->Next(kCancelPollMs);
        m_httpStatus = step.httpStatus;
        switch (step.kind) {
        case CHttpTransfer::kNothing:
            if (progress && progress->IsCancelled()) return Fail(E_ABORT, L"cancelled");
            break;
        case CHttpTransfer::kHeaders:
            // The total stays 0 when the server sent no length. done is still 0 at this first
            // report.
            total = step.total;
            if (progress && !progress->OnHttpProgress(done, total)) return Fail(E_ABORT, L"cancelled");
            break;
        case CHttpTransfer::kData:
            // step.done is the running total written so far, not the size of the latest piece.
            done = step.done;
            if (progress && !progress->OnHttpProgress(done, total)) return Fail(E_ABORT, L"cancelled");
            break;
        case CHttpTransfer::kEnd:
            // On success m_errorText stays empty, as Download cleared it.
            return FAILED(step.result) ? Fail(step.result, step.errorText) : S_OK;
        }
    }
}

// The result is ignored, so a URL that has no cache entry is not an error.
void CHttpDownloader::RemoveCacheEntry(const std::wstring& url) { ::DeleteUrlCacheEntryW(url.c_str()); }
