/*
 * Builds a list of directory entries with FindFirstFileW. Scan makes two passes over a folder: the
 * first looks at every entry to handle subfolders, and the second collects the files matching the
 * pattern. Each record goes to Add, which inserts it at its sorted place in the vector, costing a
 * linear search per entry. Cancellation and progress are shared with other threads through the
 * volatile flag and the interlocked counter.
 */
#include "shell/startup/FileList.h"

#include <algorithm>

#include "base/core/ScopedHandle.h"

namespace {
ULONGLONG ToUInt64(const FILETIME& time) {
    // Joins the two FILETIME halves into one 64-bit count.
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}
bool IsCancelled(const volatile bool* cancel) { return cancel && *cancel; }
}  // namespace

FILE_LIST_ITEM CFileList::FromFindData(const std::wstring& folder, const WIN32_FIND_DATAW& data) {
    FILE_LIST_ITEM item;
    item.path = folder + data.cFileName;
    item.attributes = data.dwFileAttributes;
    item.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    item.creationTime = ToUInt64(data.ftCreationTime);
    item.lastAccessTime = ToUInt64(data.ftLastAccessTime);
    item.lastWriteTime = ToUInt64(data.ftLastWriteTime);
    return item;
}

int CFileList::Scan(const std::wstring& folder, const std::wstring& pattern, bool recurse, int sortMode,
                    bool includeFolders, const volatile bool* cancel, volatile LONG* counter) {
    int added = 0;
    auto record = [&](const WIN32_FIND_DATAW& data) {
        Add(FromFindData(folder, data), sortMode);
        ++added;
        if (counter) ::InterlockedIncrement(counter);
    };
    WIN32_FIND_DATAW data;
    {
        // The first pass uses "*" because the pattern may not match folder names.
        CScopedFindHandle find(::FindFirstFileW((folder + L"*").c_str(), &data));
        for (bool more = find.IsValid(); more; more = ::FindNextFileW(find.Get(), &data) != FALSE) {
            const std::wstring name = data.cFileName;
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..") {
                if (includeFolders) record(data);
                if (recurse) {
                    // The nested call's count is added to this level's, so the result covers the
                    // whole tree; the nested call has already incremented the counter.
                    added += Scan(folder + name + L"\\", pattern, recurse, sortMode, includeFolders, cancel, counter);
                }
            }
            // A cancel seen inside the recursion also ends this level as soon as the nested call
            // returns.
            if (IsCancelled(cancel)) return added;
        }
    }
    // The first find handle was closed at the end of the block above, before this one is opened.
    CScopedFindHandle find(::FindFirstFileW((folder + pattern).c_str(), &data));
    for (bool more = find.IsValid(); more; more = ::FindNextFileW(find.Get(), &data) != FALSE) {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) record(data);
        if (IsCancelled(cancel)) break;
    }
    return added;
}

void CFileList::Add(const FILE_LIST_ITEM& item, int sortMode) {
    auto at = m_items.end();
    switch (sortMode) {
    case kSizeAscending:
        // Inserts before the first item that is not smaller, so a new item goes ahead of existing
        // equal ones; sizes 1,3,5 plus a new 3 give 1, new 3, 3, 5.
        at = std::find_if(m_items.begin(), m_items.end(), [&](const FILE_LIST_ITEM& i) { return !(i.size < item.size); });
        break;
    case kSizeDescending:
        at = std::find_if(m_items.begin(), m_items.end(), [&](const FILE_LIST_ITEM& i) { return !(i.size > item.size); });
        break;
    case kPathAscending:
        at = std::find_if(m_items.begin(), m_items.end(), [&](const FILE_LIST_ITEM& i) { return !(i.path < item.path); });
        break;
    case kPathDescending:
        at = std::find_if(m_items.begin(), m_items.end(), [&](const FILE_LIST_ITEM& i) { return !(i.path > item.path); });
        break;
    // kAppend and any unknown mode insert at the end.
    default:
        break;
    }
    m_items.insert(at, item);
}
