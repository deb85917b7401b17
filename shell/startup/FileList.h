#pragma once
// A list of directory entries, kept in the order a sort mode gives as they are added.
#include <windows.h>

#include <string>
#include <vector>

struct FILE_LIST_ITEM {
    int tag = 0;                        // the caller's
    std::wstring path;                  // full path
    DWORD attributes = 0xFFFFFFFF;      // all bits set until filled
    ULONGLONG size = 0;
    ULONGLONG creationTime = 0;
    ULONGLONG lastAccessTime = 0;
    ULONGLONG lastWriteTime = 0;
    ULONGLONG reserved[2] = {0, 0};
};

class CFileList {
public:
    enum SortMode {
        kAppend = 0,
        kSizeAscending = 2,
        kSizeDescending = 3,
        kPathAscending = 4,     // ordinal, case-sensitive
        kPathDescending = 5,
    };

    // folder ends with a backslash. Subfolders other than "." and ".." are
    // added when includeFolders and scanned when recurse; then the entries
    // matching pattern that are not folders. The cancel flag is checked after
    // each entry; the counter (when given) is incremented for each record
    // added. Returns the number of records added.
    int Scan(const std::wstring& folder, const std::wstring& pattern, bool recurse, int sortMode,
             bool includeFolders, const volatile bool* cancel = nullptr, volatile LONG* counter = nullptr);
    void Add(const FILE_LIST_ITEM& item, int sortMode);

    const std::vector<FILE_LIST_ITEM>& Items() const { return m_items; }
    size_t GetCount() const { return m_items.size(); }

private:
    static FILE_LIST_ITEM FromFindData(const std::wstring& folder, const WIN32_FIND_DATAW& data);

    std::vector<FILE_LIST_ITEM> m_items;
};
