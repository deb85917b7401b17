#pragma once
// Reports changes to files in watched folders to handlers. One worker thread
// per watcher serves all of its folders through one I/O completion port; the
// reports reach each handler through a CDeferredWatchHandler on the thread
// that created the watcher (with a user interface) or on the process's
// delivery thread (without).
//
// Watch blocks until the worker has issued the folder's first read; the
// release operations block until the worker has let the folder go and its
// watch-stopped report was delivered, dispatching the calling thread's window
// messages meanwhile. Call them from the owner's threads, never from a handler
// callback.
#include <windows.h>

#include <string>
#include <vector>

#include "base/core/CritSec.h"
#include "base/core/ScopedHandle.h"

class CFolderWatchHandler;
class CNotifyWindowPoster;

class CFolderWatcher {
public:
    // filterFlags: the kFilter bits of DeferredWatchHandler.h; 0 means file-name patterns (8).
    CFolderWatcher(bool hasUserInterface, int filterFlags);
    virtual ~CFolderWatcher();
    CFolderWatcher(const CFolderWatcher&) = delete;
    CFolderWatcher& operator=(const CFolderWatcher&) = delete;

    // changeFilter: FILE_NOTIFY_CHANGE_ bits. include/exclude: ";"-separated
    // patterns with "*" and "?", null or empty for none. A Win32 error code,
    // 0 on success, also set as the thread's last error.
    DWORD Watch(const std::wstring& folder, DWORD changeFilter, CFolderWatchHandler* handler, bool subtree,
                const wchar_t* include = nullptr, const wchar_t* exclude = nullptr);
    // Folder names compare without regard to case.
    bool IsWatching(const std::wstring& folder);
    // True when the folder was watched and is now released.
    bool Unwatch(const std::wstring& folder);
    // Releases every folder of the handler; true when there was one.
    bool Unwatch(CFolderWatchHandler* handler);
    // Releases everything and ends the worker; false when it never started.
    bool UnwatchAll();

    // One watched folder (WatchedFolder.h).
    struct WATCHED_FOLDER;

protected:
    // Called on the worker at its start and at its end.
    virtual void OnWorkerStart();
    virtual void OnWorkerEnd();

private:
    // Tests find the records of watched folders and read their state.
    friend class CFolderWatcherProbe;

    static DWORD WINAPI WorkerMain(void* watcher);
    void Work();
    void OnCompletion(WATCHED_FOLDER* folder, DWORD bytes, bool readDone);
    bool IssueRead(WATCHED_FOLDER* folder);
    void Stop(WATCHED_FOLDER* folder);
    void Delete(WATCHED_FOLDER* folder);
    // Takes the folders that match out of the array, then stops and deletes them.
    template <typename Match>
    bool Release(Match match);

    CScopedKernelHandle m_port;
    CScopedKernelHandle m_worker;
    DWORD m_workerId = 0;
    std::vector<WATCHED_FOLDER*> m_folders;
    bcl::CCritSec m_lock;
    // Over the creation of the port and the worker, and their end.
    bcl::CCritSec m_startLock;
    bool m_hasUserInterface;
    int m_filterFlags;
    // Keeps the delivery window on the thread that created the watcher.
    CNotifyWindowPoster* m_windowPoster = nullptr;
};
