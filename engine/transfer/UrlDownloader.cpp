/*
 * Downloads one item into its folder over HTTP, with the callback used as the progress and cancel
 * hook. On success it finishes the callback; on failure it writes a message to the debugger and
 * throws the HRESULT.
 */
#include "engine/transfer/UrlDownloader.h"

#include <windows.h>

#include <cstdio>

#include "base/core/PathFunctions.h"
#include "base/core/Win32Exception.h"
#include "engine/transfer/DownloadStatusCallback.h"
#include "engine/transfer/HttpDownloader.h"

using bcl::common::exception::CWin32Exception;

std::wstring CUrlDownloader::TargetPath(const CDownloadItem& item) {
    // With no file name given, the name is taken from the URL. A folder without a trailing slash
    // gets "\", so "C:\a" with "x.zip" gives "C:\a\x.zip".
    std::wstring name = item.fileName.empty() ? GetFileNameFromPath(item.url) : item.fileName;
    std::wstring path = item.folder;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    return path + name;
}

void CUrlDownloader::Download(const CDownloadItem& item, CDownloadStatusCallback* callback) {
    const std::wstring target = TargetPath(item);
    if (!item.folder.empty()) CreateDirectoryPath(item.folder);
    CHttpDownloader downloader;
    HRESULT hr = downloader.Download(item.url, target, callback);
    // The cache entry is removed whether the download succeeded or failed.
    CHttpDownloader::RemoveCacheEntry(item.url);
    if (SUCCEEDED(hr)) {
        if (callback) callback->Finish();
        return;
    }

    // The system text for the HRESULT is tried first, with its trailing line breaks removed. If it
    // is empty, the downloader's own error text is used instead.
    std::wstring reason = CWin32Exception::SystemErrorText(static_cast<DWORD>(hr));
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r')) reason.pop_back();
    if (reason.empty()) reason = downloader.GetErrorText();
    wchar_t text[1024];
    if (reason.empty()) {
        swprintf(text, 1024, L"다운로드가 실패하였습니다.  Error = 0x%08lX", static_cast<unsigned long>(hr));
    } else {
        swprintf(text, 1024, L"다운로드가 실패하였습니다.  Error = 0x%08lX(%ls)", static_cast<unsigned long>(hr),
                 reason.c_str());
    }
    ::OutputDebugStringW(text);
    // The caller receives the bare HRESULT as the exception value.
    throw hr;
}
