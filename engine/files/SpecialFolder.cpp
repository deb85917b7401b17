/*
 * Turns a CSIDL number into a file-system path through the shell's item-ID list, and builds the
 * catalog work folder from CSIDL 32.
 */
#include "engine/files/SpecialFolder.h"

#include <windows.h>
#include <shlobj.h>

#include "base/core/PathFunctions.h"

std::wstring GetSpecialFolderPath(int csidl) {
    LPITEMIDLIST list = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, csidl, &list)) || !list) return L"";
    wchar_t path[MAX_PATH] = {};
    BOOL ok = ::SHGetPathFromIDListW(list, path);
    ::CoTaskMemFree(list);
    // A shell folder without a file-system path gives an empty string.
    return ok ? std::wstring(path) : std::wstring();
}

std::wstring GetCatalogWorkFolder() {
    std::wstring folder = GetSpecialFolderPath(32);
    if (folder.empty()) return folder;
    AppendBackslash(folder);
    return folder;
}
