/*
 * Caches, per folder, a map from upper-cased file name to last-write time, filled by one
 * FindFirstFileEx pass on first use. Find splits a path at its last slash and answers from that
 * map. Paths the split cannot serve go to GetFileAttributesEx instead.
 */
#include "engine/files/LocalFileTimes.h"

#include "base/core/ScopedHandle.h"

std::wstring CLocalFileTimes::Key(const std::wstring& text) {
    std::wstring key = text;
    // Upper-cases in place with the system's case mapping, so "a.TXT" and "A.txt" share a key; an
    // empty text stays empty.
    if (!key.empty()) ::CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
    return key;
}

const CLocalFileTimes::Listing& CLocalFileTimes::FolderListing(const std::wstring& folder) {
    const std::wstring key = Key(folder);
    auto found = m_folders.find(key);
    if (found != m_folders.end()) return found->second;
    // The entry is made before listing, so a folder that cannot be opened is cached empty, and
    // later look-ups in it fail without asking the file system again.
    Listing& listing = m_folders[key];
    WIN32_FIND_DATAW data;
    CScopedFindHandle find(
        ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (find) {
        do {
            listing[Key(data.cFileName)] = data.ftLastWriteTime;
        } while (::FindNextFileW(find.Get(), &data));
    }
    return listing;
}

bool CLocalFileTimes::Find(const std::wstring& path, FILETIME& lastWrite) {
    const size_t slash = path.find_last_of(L"\\/");
    // A bare name, a drive root or a name with wild cards: asked of the file system directly.
    if (slash == std::wstring::npos || slash + 1 >= path.size() || path.find_first_of(L"*?") != std::wstring::npos ||
        path.compare(slash + 1, std::wstring::npos, L".") == 0 || path.compare(slash + 1, std::wstring::npos, L"..") == 0) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
        lastWrite = data.ftLastWriteTime;
        return true;
    }
    // Example: "C:\App\bin\x.dll" lists "C:\App\bin" once and then looks up "X.DLL" in that
    // listing.
    const Listing& listing = FolderListing(path.substr(0, slash));
    auto entry = listing.find(Key(path.substr(slash + 1)));
    if (entry == listing.end()) return false;
    lastWrite = entry->second;
    return true;
}
