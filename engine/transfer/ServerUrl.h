#pragma once
// Addresses of the files on the update server, shared by the file update
// manager and the SQL script manager.
#include <string>

// The server's address with one trailing "/".
std::wstring ServerFolderUrl(const std::wstring& serverUrl);
// "<server>/UserFolder/" for folder type "0", "SpecialFolder/<n>/" for 1 to 60,
// "FixedFolder/<type>/" otherwise, then "<path>/<name>.zip"; "\" becomes "/".
std::wstring ServerArchiveUrl(const std::wstring& serverUrl, const std::wstring& folderType,
                              const std::wstring& path, const std::wstring& name);
