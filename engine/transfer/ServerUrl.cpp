/*
 * Builds addresses on the update server from its base address, a folder type, a relative path and
 * a name.
 */
#include "engine/transfer/ServerUrl.h"

#include <algorithm>
#include <cwchar>

std::wstring ServerFolderUrl(const std::wstring& serverUrl) {
    std::wstring url = serverUrl;
    if (url.empty() || url.back() != L'/') url += L'/';
    return url;
}

std::wstring ServerArchiveUrl(const std::wstring& serverUrl, const std::wstring& folderType,
                              const std::wstring& path, const std::wstring& name) {
    std::wstring url = ServerFolderUrl(serverUrl);
    if (folderType == L"0") {
        url += L"UserFolder/";
    } else {
        const long n = wcstol(folderType.c_str(), nullptr, 10);
        url += (n >= 1 && n <= 60) ? L"SpecialFolder/" : L"FixedFolder/";
        url += folderType + L"/";
    }
    url += path;
    if (url.back() != L'/') url += L'/';
    url += name + L".zip";
    std::replace(url.begin(), url.end(), L'\\', L'/');
    return url;
}
