#pragma once
#include <string>

#include "engine/transfer/DownloadItem.h"

class CDownloadStatusCallback;

// Fetches one download item into its folder: the transfer step that the
// catalog fetch, the download thread and the single-file download share.
class CUrlDownloader {
public:
    // The item's folder joined with its file name (or, when that is empty,
    // the last segment of the URL).
    static std::wstring TargetPath(const CDownloadItem& item);

    // Creates the item's folder, fetches the URL into TargetPath and removes
    // the URL's cache entry. On failure the HRESULT itself is thrown (an HTTP
    // error status, a cut transfer and an abort by the callback included).
    // callback may be null; it is called on this thread.
    static void Download(const CDownloadItem& item, CDownloadStatusCallback* callback);
};
