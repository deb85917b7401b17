/*
 * Watches folders with ReadDirectoryChangesW on one I/O completion port served by one worker
 * thread. Each folder is a WATCHED_FOLDER record whose address is its completion key; key 0 ends
 * the worker. A caller sets the record's state (kStart or kStop) under the record's lock and then
 * posts a packet. The worker acts on that state and sets the record's event, which Watch and Stop
 * wait on. Read completions walk the buffer into the folder's deferred handler. m_lock guards the
 * array of live records, whose null slots are reused, and m_startLock guards the port and the
 * worker.
 */
#include "shell/folderwatch/FolderWatcher.h"

#include <new>

#include "base/core/ScopedLock.h"
#include "shell/folderwatch/DeferredWatchHandler.h"
#include "shell/folderwatch/FolderWatchHandler.h"
#include "shell/folderwatch/NotifyBuffer.h"
#include "shell/folderwatch/NotifyWindowPoster.h"
#include "shell/folderwatch/WatchedFolder.h"

namespace {

enum {
    kStart = CFolderWatcher::WATCHED_FOLDER::kStart,
    kStop = CFolderWatcher::WATCHED_FOLDER::kStop,
    kStopped = CFolderWatcher::WATCHED_FOLDER::kStopped,
    kWatching = CFolderWatcher::WATCHED_FOLDER::kWatching,
};

// Sets the thread's last error and returns the same code, so Watch reports an outcome both ways;
// Fail(0) on success clears the last error.
DWORD Fail(DWORD error) {
    ::SetLastError(error);
    return error;
}

// Ordinal comparison that ignores case; separators are not normalised, so "C:\a" and "C:\a\"
// differ.
bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

// Reading changes needs no privilege beyond change notification; backup and
// restore rights would open every file of the machine to the process.
void EnableChangeNotifyPrivilege() {
    static volatile LONG done = 0;
    // The body runs once per process: later calls return at once, even if the first call failed to
    // adjust the token.
    if (::InterlockedExchange(&done, 1) != 0) return;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    CScopedKernelHandle owned(token);
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (::LookupPrivilegeValueW(nullptr, SE_CHANGE_NOTIFY_NAME, &privileges.Privileges[0].Luid)) {
        ::AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr);
    }
}

// Waits for an event in slices, dispatching this thread's window messages.
void WaitDispatching(HANDLE event, DWORD slice) {
    for (;;) {
        DWORD woke = ::MsgWaitForMultipleObjects(1, &event, FALSE, slice, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) return;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // The quit is posted again, and the rest of the wait dispatches nothing.
            if (message.message == WM_QUIT) {
                // Left for the thread's own loop.
                ::PostQuitMessage(static_cast<int>(message.wParam));
                ::WaitForSingleObject(event, INFINITE);
                return;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}

}  // namespace

CFolderWatcher::CFolderWatcher(bool hasUserInterface, int filterFlags)
    : m_hasUserInterface(hasUserInterface), m_filterFlags(filterFlags ? filterFlags : kFilterFileName) {
    if (m_hasUserInterface) m_windowPoster = new CNotifyWindowPoster();
}

CFolderWatcher::~CFolderWatcher() {
    UnwatchAll();
    delete m_windowPoster;
}

void CFolderWatcher::OnWorkerStart() {}
void CFolderWatcher::OnWorkerEnd() {}

DWORD CFolderWatcher::Watch(const std::wstring& folder, DWORD changeFilter, CFolderWatchHandler* handler,
                            bool subtree, const wchar_t* include, const wchar_t* exclude) {
    if (folder.empty() || changeFilter == 0 || !handler) return Fail(ERROR_INVALID_PARAMETER);
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return Fail(ERROR_BAD_PATHNAME);
    }
    // Watching a name again first releases its old record, so each name has at most one record.
    Unwatch(folder);
    EnableChangeNotifyPrivilege();

    HANDLE handle = ::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return Fail(error ? error : ERROR_OPEN_FAILED);
    }
    WATCHED_FOLDER* record = new (std::nothrow) WATCHED_FOLDER;
    if (record) {
        size_t partial = 0;
        // partial is the index just after the folder and its separator: for "C:\w" (4 characters)
        // and "C:\w\" alike it is 5.
        if (m_filterFlags & kFilterRelativePath) partial = folder.size() + (folder.back() == L'\\' ? 0 : 1);
        record->deferred = new (std::nothrow)
            CDeferredWatchHandler(handler, m_hasUserInterface, m_filterFlags, partial, include, exclude);
    }
    if (!record || !record->deferred) {
        delete record;
        ::CloseHandle(handle);
        return Fail(ERROR_OUTOFMEMORY);
    }
    record->real = handler;
    record->folder = handle;
    record->changeFilter = changeFilter;
    record->subtree = subtree;
    record->name = folder;

    const ULONG_PTR key = reinterpret_cast<ULONG_PTR>(record);
    HANDLE port = nullptr;
    {
        // Two first folders watched at once must share one port and one worker.
        bcl::CScopedLock hold(m_startLock);
        // With a null existing port this creates a new port. Otherwise it adds the handle to
        // m_port and returns m_port.
        port = ::CreateIoCompletionPort(handle, m_port.Get(), key, 0);
        if (!port) {
            const DWORD error = ::GetLastError();
            // Delete closes the folder handle and drops the reference to the deferred handler.
            Delete(record);
            return Fail(error ? error : ERROR_INVALID_HANDLE);
        }
        if (!m_port) m_port.Reset(port);
        if (!m_worker) {
            m_worker.Reset(::CreateThread(nullptr, 0, &CFolderWatcher::WorkerMain, this, 0, &m_workerId));
            if (!m_worker) {
                const DWORD error = ::GetLastError();
                Delete(record);
                return Fail(error ? error : ERROR_MAX_THRDS_REACHED);
            }
        }
    }

    {
        bcl::CScopedLock hold(record->lock);
        // The state is stored before the packet is posted, so the worker reads kStart when the
        // packet arrives.
        record->state = kStart;
        ::PostQueuedCompletionStatus(port, 4, key, nullptr);
    }
    // Waits in 10-second slices, dispatching no messages, until the worker's kStart case sets the
    // event. The event is then reset for the next wait.
    while (::WaitForSingleObject(record->event.Get(), 10000) != WAIT_OBJECT_0) {
    }
    ::ResetEvent(record->event.Get());
    // The error comes from IssueRead; OnWatchBegun has already reported it to the deferred
    // handler.
    if (record->error != 0) {
        const DWORD error = record->error;
        Delete(record);
        return Fail(error);
    }

    // The handler is linked only after the first read was issued. The record then takes the first
    // null slot, or goes at the end.
    handler->Attach(this);
    {
        bcl::CScopedLock hold(m_lock);
        bool placed = false;
        for (WATCHED_FOLDER*& slot : m_folders) {
            if (!slot) {
                slot = record;
                placed = true;
                break;
            }
        }
        if (!placed) m_folders.push_back(record);
    }
    return Fail(0);
}

bool CFolderWatcher::IsWatching(const std::wstring& folder) {
    bcl::CScopedLock hold(m_lock);
    for (WATCHED_FOLDER* record : m_folders) {
        if (record && SameFolder(record->name, folder)) return true;
    }
    return false;
}

bool CFolderWatcher::Unwatch(const std::wstring& folder) {
    return Release([&](WATCHED_FOLDER* r) { return SameFolder(r->name, folder); });
}

bool CFolderWatcher::Unwatch(CFolderWatchHandler* handler) {
    return Release([&](WATCHED_FOLDER* r) { return r->real == handler; });
}

// Returns false and does nothing when no worker was ever started. Otherwise it releases every
// record, ends the worker with a key-0 packet, waits for it, and drops the worker and the port so
// that the next Watch creates new ones.
bool CFolderWatcher::UnwatchAll() {
    {
        bcl::CScopedLock hold(m_startLock);
        if (!m_worker) return false;
    }
    Release([](WATCHED_FOLDER*) { return true; });
    {
        bcl::CScopedLock hold(m_lock);
        m_folders.clear();
    }
    bcl::CScopedLock hold(m_startLock);
    if (!m_worker) return false;
    ::PostQueuedCompletionStatus(m_port.Get(), 0, 0, nullptr);
    ::WaitForSingleObject(m_worker.Get(), INFINITE);
    m_worker.Reset();
    m_workerId = 0;
    m_port.Reset();
    return true;
}

template <typename Match>
bool CFolderWatcher::Release(Match match) {
    // Matching records are taken out under m_lock by nulling their slots. The result is true when
    // any record matched.
    std::vector<WATCHED_FOLDER*> taken;
    {
        bcl::CScopedLock hold(m_lock);
        for (WATCHED_FOLDER*& slot : m_folders) {
            if (slot && match(slot)) {
                taken.push_back(slot);
                slot = nullptr;
            }
        }
    }
    // The waits run outside the array lock: the worker takes it when a read fails.
    for (WATCHED_FOLDER* record : taken) {
        // Each record is stopped before Detach and Delete, so its last reports are delivered
        // first.
        Stop(record);
        record->real->Detach();
        Delete(record);
    }
    return !taken.empty();
}

void CFolderWatcher::Stop(WATCHED_FOLDER* record) {
    bool posted = false;
    {
        bcl::CScopedLock hold(record->lock);
        record->state = kStop;
        // The state and the packet are set under the record lock, as in Watch.
        posted = ::PostQueuedCompletionStatus(m_port.Get(), 0, reinterpret_cast<ULONG_PTR>(record), nullptr) != FALSE;
    }
    // A failed post means no wait, because no worker will set the event.
    if (!posted) return;
    // The worker's OnWatchEnded waits until Dispatch has run on the delivering thread, which may
    // be this one; dispatching here lets that delivery happen.
    WaitDispatching(record->event.Get(), 5000);
    ::ResetEvent(record->event.Get());
}

void CFolderWatcher::Delete(WATCHED_FOLDER* record) {
    if (record->folder != INVALID_HANDLE_VALUE) ::CloseHandle(record->folder);
    // Notifications still queued keep the deferred handler (and the owner's) alive.
    if (record->deferred) record->deferred->Release();
    delete record;
}

DWORD WINAPI CFolderWatcher::WorkerMain(void* watcher) {
    static_cast<CFolderWatcher*>(watcher)->Work();
    return 0;
}

void CFolderWatcher::Work() {
    OnWorkerStart();
    const HANDLE port = m_port.Get();
    for (;;) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        BOOL ok = ::GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, INFINITE);
        if (!ok && !overlapped) break;  // the port itself failed
        if (key == 0) break;
        // A null OVERLAPPED marks a control packet. A failed completion, such as a cancelled read,
        // counts as zero bytes.
        OnCompletion(reinterpret_cast<WATCHED_FOLDER*>(key), ok ? bytes : 0, overlapped != nullptr);
    }
    OnWorkerEnd();
}

bool CFolderWatcher::IssueRead(WATCHED_FOLDER* r) {
    memset(&r->overlapped, 0, sizeof(r->overlapped));
    {
        bcl::CScopedLock hold(r->lock);
        // readPending marks a read the port will still complete. The stop path signals the waiter
        // only once this flag is false.
        r->readPending = true;
    }
    if (::ReadDirectoryChangesW(r->folder, r->buffer.ReadAt(), r->buffer.ReadRoom(), r->subtree, r->changeFilter,
                                nullptr, &r->overlapped, nullptr)) {
        return true;
    }
    const DWORD error = ::GetLastError();
    bcl::CScopedLock hold(r->lock);
    r->readPending = false;
    // If the system gave no error code, ERROR_INVALID_FUNCTION is stored so that a failure is
    // never recorded as 0.
    r->error = error ? error : ERROR_INVALID_FUNCTION;
    return false;
}

void CFolderWatcher::OnCompletion(WATCHED_FOLDER* r, DWORD bytes, bool readDone) {
    int state = 0;
    {
        bcl::CScopedLock hold(r->lock);
        if (readDone) r->readPending = false;
        state = r->state;
    }
    switch (state) {
    case kStart: {
        DWORD error = 0;
        // The first read decides the start result. On success the record becomes kWatching, and
        // the event wakes Watch either way.
        if (IssueRead(r)) {
            bcl::CScopedLock hold(r->lock);
            r->state = kWatching;
            r->error = 0;
        } else {
            error = r->error;
        }
        r->deferred->OnWatchBegun(error, r->name);
        ::SetEvent(r->event.Get());
        break;
    }
    case kStop:
    case kStopped: {
        // The stop packet sets stopHandled. Only the first pass that finds the handle open closes
        // it and reports OnWatchEnded, which keeps this worker waiting until that report is
        // delivered.
        if (!readDone) {
            bcl::CScopedLock hold(r->lock);
            r->stopHandled = true;
        }
        if (r->folder != INVALID_HANDLE_VALUE) {
            // Closing ends the pending read; its completion still comes here.
            ::CancelIoEx(r->folder, nullptr);
            ::CloseHandle(r->folder);
            r->folder = INVALID_HANDLE_VALUE;
            {
                bcl::CScopedLock hold(r->lock);
                r->state = kStopped;
            }
            r->deferred->OnWatchEnded(r->name);
        }
        // A read that finished before the stop packet was queued does not free
        // the record: the stop packet still comes, and the releaser deletes the
        // record once it is woken. Nothing here touches the record after that.
        bool done = false;
        {
            bcl::CScopedLock hold(r->lock);
            // Example: the stop packet arrives while a read is pending. The handle is closed, but
            // done is false. The cancelled read then completes, readPending becomes false, and
            // this sets the event.
            done = r->stopHandled && !r->readPending;
        }
        if (done) ::SetEvent(r->event.Get());
        break;
    }
    case kWatching: {
        // Control packets that arrive while watching are ignored.
        if (!readDone) break;
        // Each record in the buffer goes to the deferred handler as one report.
        r->buffer.Walk(bytes, r->name, *r->deferred);
        if (IssueRead(r)) break;
        const int priority = ::GetThreadPriority(::GetCurrentThread());
        ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
        r->deferred->OnReadError(r->error, r->name);
        bool owned = false;
        {
            bcl::CScopedLock hold(m_lock);
            for (WATCHED_FOLDER*& slot : m_folders) {
                if (slot == r) {
                    slot = nullptr;
                    owned = true;
                }
            }
        }
        // A folder that a release has already taken is left to it.
        if (owned) {
            r->real->Detach();
            Delete(r);
        }
        ::SetThreadPriority(::GetCurrentThread(), priority);
        break;
    }
    }
}
