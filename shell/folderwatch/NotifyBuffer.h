#pragma once
// The buffer of one watched folder's change reads: walks the system's
// FILE_NOTIFY_INFORMATION entries and reports them to a handler. The old name
// of a rename whose new name did not fit into the same read is kept at the
// buffer's start, and the next read goes after it (4-byte aligned), so that
// the pair completes with that read.
#include <windows.h>

#include <string>

class CFolderWatchHandler;

class CNotifyBuffer {
public:
    enum { kSize = 4096, kMaxName = 260 };

    // Where the next read goes, and how many bytes it may fill.
    BYTE* ReadAt() { return m_data + m_kept; }
    DWORD ReadRoom() const { return kSize - m_kept; }
    // Walks a completed read of bytes bytes (0: the system lost the changes;
    // nothing is walked and a kept entry is dropped).
    void Walk(DWORD bytes, const std::wstring& folder, CFolderWatchHandler& handler);

private:
    alignas(8) BYTE m_data[kSize] = {};
    DWORD m_kept = 0;
};
