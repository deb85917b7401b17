#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "engine/transfer/DownloadItem.h"

// A manager as the download thread sees it. Every operation is called on the
// download thread; the manager turns the reports into events for its own
// message thread and never calls its client from here.
class IDownloadListener {
public:
    // Progress of the file with the given number (from 1) of count files.
    virtual void OnProgress(const std::wstring& filePath, DWORD done, DWORD total, int number, int count,
                            const std::wstring& doneText, const std::wstring& totalText) = 0;
    // Every item was fetched.
    virtual void OnComplete() = 0;
    // A file failed; the remaining ones are not tried.
    virtual void OnError(const std::wstring& text) = 0;
    // Polled between files, at every progress report and about ten times a
    // second while a transfer waits for data; safe to read from any thread.
    virtual bool IsCancelled() = 0;
    // The download ended because it was cancelled.
    virtual void OnStop() = 0;
    // The items to fetch; not changed by the manager while a download runs.
    virtual const std::vector<CDownloadItem>& GetDownloadItems() = 0;

protected:
    ~IDownloadListener() = default;
};
