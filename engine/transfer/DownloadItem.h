#pragma once
#include <string>

// One archive to fetch: where from, where to, and the name shown in errors.
class CDownloadItem {
public:
    CDownloadItem() = default;
    CDownloadItem(const std::wstring& url, const std::wstring& folder, const std::wstring& fileName,
                  const std::wstring& displayName)
        : url(url), folder(folder), fileName(fileName), displayName(displayName) {}

    std::wstring url;          // where the archive is fetched
    std::wstring folder;       // where it is stored
    std::wstring fileName;     // the archive's file name; empty: the last segment of the URL
    std::wstring displayName;  // shown in download errors
};
