#pragma once
#include <windows.h>

#include <string>

// The client's view of a file download (IUpdateManager::StartDownload).
// Called on the manager's message thread (COM initialised, apartment model),
// never on the caller's; the listener is not owned and must outlive the
// download. Exactly one of Complete, Error and Stopped ends every download,
// after all its progress reports.
class IUpdateDownloadListener {
public:
    virtual ~IUpdateDownloadListener() {}
    virtual void OnFileDownloadProgress(const std::wstring& filePath, DWORD done, DWORD total, int number, int count,
                                        const std::wstring& doneText, const std::wstring& totalText) {}
    virtual void OnFileDownloadComplete() {}
    virtual void OnFileDownloadError(const std::wstring& text) {}
    virtual void OnFileDownloadStopped() {}
};
