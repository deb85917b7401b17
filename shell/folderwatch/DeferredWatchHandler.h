#pragma once
// The handler a watcher puts between its worker and the owner's handler: each
// report becomes a WATCH_NOTIFICATION that a poster carries to the delivering
// thread, where the filter test runs and the owner's handler is called.
//
// Every queued notification holds a reference to its deferred handler, which
// holds one to the owner's handler: a folder released on the worker (a read
// that failed) still delivers what it queued.
#include <windows.h>

#include <string>
#include <vector>

#include "base/core/ScopedHandle.h"
#include "shell/folderwatch/FolderWatchHandler.h"

class CDeferredWatchHandler;
class CNotifyPoster;

// One report on its way (created on the worker, freed where it is delivered).
struct WATCH_NOTIFICATION {
    enum { kAdded = 1, kRemoved = 2, kModified = 3, kRenamed = 4, kReadError = 5, kStarted = 6, kStopped = 7 };
    CDeferredWatchHandler* handler = nullptr;
    int kind = 0;
    std::wstring path;
    std::wstring newPath;
    DWORD error = 0;
    size_t partialOffset = 0;
};

// Filter flag bits.
enum : int {
    kFilterNoPatterns = 1,
    kFilterRelativePath = 4,
    kFilterFileName = 8,
    kFilterAskFirst = 16,
    kFilterNeverAsk = 32,
    kFilterNoStarted = 64,
    kFilterNoStopped = 128,
};

class CDeferredWatchHandler : public CFolderWatchHandler {
public:
    // real: the owner's handler (one reference taken). include/exclude:
    // ";"-separated patterns, null or empty for none.
    CDeferredWatchHandler(CFolderWatchHandler* real, bool hasUserInterface, int filterFlags, size_t partialOffset,
                          const wchar_t* include, const wchar_t* exclude);
    ~CDeferredWatchHandler() override;

    // Called on the worker: each posts one notification.
    void OnAdded(const std::wstring& path) override;
    void OnRemoved(const std::wstring& path) override;
    void OnRenamed(const std::wstring& oldPath, const std::wstring& newPath) override;
    void OnModified(const std::wstring& path) override;
    void OnReadError(DWORD error, const std::wstring& folder) override;
    void OnWatchBegun(DWORD error, const std::wstring& folder) override;
    // Blocks the worker until the notification was delivered.
    void OnWatchEnded(const std::wstring& folder) override;
    bool OnFilter(int kind, const std::wstring& path, const std::wstring& newPath) override;

    bool IsFor(const CFolderWatchHandler* real) const { return m_real == real; }
    CFolderWatchHandler* Real() const { return m_real; }
    // The filter test of one notification.
    bool Passes(const WATCH_NOTIFICATION& notification) const;
    // On the delivering thread: filter, call the owner's handler, free the
    // notification. A pointer that no poster handed out is ignored.
    static void Dispatch(WATCH_NOTIFICATION* notification);

private:
    void Post(int kind, const std::wstring& path, const std::wstring& newPath, DWORD error);
    bool MatchesPatterns(const std::wstring& text) const;
    std::wstring TestedText(const std::wstring& path, size_t partialOffset) const;

    CFolderWatchHandler* m_real;
    CNotifyPoster* m_poster;
    bool m_hasUserInterface;
    int m_filterFlags;
    size_t m_partialOffset;
    CScopedKernelHandle m_stopped;  // auto-reset: watch-stopped was delivered
    std::vector<std::wstring> m_include;
    std::vector<std::wstring> m_exclude;
    bool m_hasPatterns = false;
};
