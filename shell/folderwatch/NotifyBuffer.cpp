#include "shell/folderwatch/NotifyBuffer.h"

#include <cstring>

#include "shell/folderwatch/FolderWatchHandler.h"

namespace {

const DWORD kHeader = offsetof(FILE_NOTIFY_INFORMATION, FileName);

// The fixed part of an entry. Read by copying: the system aligns entries to
// 4 bytes, Wine packs them.
struct ENTRY_HEADER {
    DWORD next;
    DWORD action;
    DWORD nameBytes;
};

ENTRY_HEADER HeaderAt(const BYTE* at) {
    ENTRY_HEADER h;
    memcpy(&h, at, sizeof(h));
    return h;
}

// The name of an entry: its length in bytes, no terminator; cut to 260 characters.
std::wstring NameAt(const BYTE* at) {
    const ENTRY_HEADER h = HeaderAt(at);
    size_t chars = h.nameBytes / sizeof(wchar_t);
    if (chars > CNotifyBuffer::kMaxName) chars = CNotifyBuffer::kMaxName;
    std::wstring name(chars, L'\0');
    memcpy(&name[0], at + kHeader, chars * sizeof(wchar_t));
    return name;
}

}  // namespace

void CNotifyBuffer::Walk(DWORD bytes, const std::wstring& folder, CFolderWatchHandler& handler) {
    if (bytes == 0 || bytes > ReadRoom()) {
        m_kept = 0;
        return;
    }
    const DWORD total = m_kept + bytes;
    m_kept = 0;
    std::wstring prefix = folder;
    if (prefix.empty() || prefix.back() != L'\\') prefix += L'\\';

    // An entry is whole when its header and name lie inside what was read.
    auto whole = [&](DWORD at) {
        if (at + kHeader > total) return false;
        return at + kHeader + HeaderAt(m_data + at).nameBytes <= total;
    };
    DWORD at = 0;
    while (whole(at)) {
        const ENTRY_HEADER entry = HeaderAt(m_data + at);
        const DWORD next = entry.next ? at + entry.next : 0;
        const bool hasNext = next > at && whole(next);
        switch (entry.action) {
        case FILE_ACTION_ADDED: handler.OnAdded(prefix + NameAt(m_data + at)); break;
        case FILE_ACTION_REMOVED: handler.OnRemoved(prefix + NameAt(m_data + at)); break;
        case FILE_ACTION_MODIFIED: handler.OnModified(prefix + NameAt(m_data + at)); break;
        case FILE_ACTION_RENAMED_OLD_NAME:
            if (hasNext) {
                handler.OnRenamed(prefix + NameAt(m_data + at), prefix + NameAt(m_data + next));
            } else if (!entry.next) {
                // The new name comes with the next read: keep this entry first,
                // pointing at where that read will begin (4-byte aligned).
                const DWORD length = kHeader + entry.nameBytes + sizeof(wchar_t);
                const DWORD aligned = (length + 3) & ~3u;
                if (aligned < kSize / 2) {
                    memmove(m_data, m_data + at, kHeader + entry.nameBytes);
                    memset(m_data + kHeader + entry.nameBytes, 0, aligned - kHeader - entry.nameBytes);
                    memcpy(m_data, &aligned, sizeof(aligned));
                    m_kept = aligned;
                }
            }
            break;
        default: break;
        }
        if (!hasNext) break;
        at = next;
    }
}
