#pragma once
// Last-write times of local files for one catalog check: each folder is
// listed once, at its first look-up, instead of one file-system query per
// catalog entry. Names compare without regard to case, as the file system's.
// One object serves one thread.
#include <windows.h>

#include <map>
#include <string>

class CLocalFileTimes {
public:
    // False when the path names nothing (no such file or folder, or its
    // folder cannot be listed); otherwise its last-write time.
    bool Find(const std::wstring& path, FILETIME& lastWrite);
    // Forgets every listing (files may have changed since).
    void Clear() { m_folders.clear(); }

private:
    using Listing = std::map<std::wstring, FILETIME>;
    static std::wstring Key(const std::wstring& text);
    const Listing& FolderListing(const std::wstring& folder);

    std::map<std::wstring, Listing> m_folders;
};
