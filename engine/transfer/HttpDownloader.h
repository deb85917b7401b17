#pragma once
// HTTP(S) download of one URL into one file, over WinINet.
//
// Used by the file update manager, the SQL script manager and the self-patcher.
// An HTTP error status (4xx, 5xx) is a failed download: nothing is left at the
// target path, never an error page. A body shorter than its Content-Length is
// a failed download too. One object serves one thread at a time.
//
// The network part runs on a thread of its own (CHttpTransfer), which also
// writes the file, so that a cancel ends the download within a tenth of a
// second even while the server sends nothing; the calling thread makes every
// report.
#include <windows.h>

#include <string>

// Progress of one transfer; called on the downloading thread, once when the
// response headers have arrived and again as the body is written (a few tens
// of times a second at most).
class IHttpDownloadProgress {
public:
    // total is 0 when the server did not announce a length. Returning false
    // aborts the transfer, which then fails with E_ABORT.
    virtual bool OnHttpProgress(ULONGLONG done, ULONGLONG total) = 0;
    // Asked about ten times a second while no data arrives (connecting,
    // waiting for the answer, a silent server). Returning true aborts the
    // transfer, which then fails with E_ABORT.
    virtual bool IsCancelled() { return false; }

protected:
    ~IHttpDownloadProgress() = default;
};

class CHttpDownloader {
public:
    // Connect and receive time-out used unless SetTimeout says otherwise.
    static const DWORD kDefaultTimeoutMs = 60000;

    CHttpDownloader() = default;
    CHttpDownloader(const CHttpDownloader&) = delete;
    CHttpDownloader& operator=(const CHttpDownloader&) = delete;

    // Time-out for connecting and for each wait for data (a stalled server).
    // A cancelled download stops waiting at once; its transfer thread ends
    // by itself within this time.
    void SetTimeout(DWORD milliseconds) { m_timeoutMs = milliseconds; }

    // Fetches url into path (the file is replaced; its folder must exist).
    // Results: S_OK; E_ABORT when progress asked to stop; INET_E_RESOURCE_NOT_FOUND
    // for HTTP 404 and 410; INET_E_DOWNLOAD_FAILURE for other error statuses and
    // short bodies; HRESULT_FROM_WIN32 of the WinINet or file error otherwise.
    // progress may be null.
    HRESULT Download(const std::wstring& url, const std::wstring& path, IHttpDownloadProgress* progress);

    // HTTP status of the last response; 0 when none arrived.
    DWORD GetHttpStatus() const { return m_httpStatus; }
    // What went wrong in the last Download, for logs; empty after a success.
    const std::wstring& GetErrorText() const { return m_errorText; }

    // Removes the URL's entry from the internet cache; missing entries are no error.
    static void RemoveCacheEntry(const std::wstring& url);

private:
    HRESULT Transfer(const std::wstring& url, HANDLE file, IHttpDownloadProgress* progress);
    HRESULT Fail(HRESULT hr, const std::wstring& text);
    // Fails with the thread's last error (never a success code), its text after what.
    HRESULT FailWithLastError(const std::wstring& what);

    DWORD m_timeoutMs = kDefaultTimeoutMs;
    DWORD m_httpStatus = 0;
    std::wstring m_errorText;
};
