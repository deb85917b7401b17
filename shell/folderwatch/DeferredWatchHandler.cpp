/*
 * Turns each report from a watcher's worker into a heap WATCH_NOTIFICATION. Its pointer is
 * recorded in a process-wide set before a poster carries it to the delivering thread. There
 * Dispatch accepts only pointers still in that set, runs Passes and calls the owner's handler.
 * Each queued notification holds one reference to its deferred handler, which is dropped after
 * delivery or after a failed post. OnWatchEnded keeps the worker waiting until Dispatch has
 * handled the stop notification, which it signals through m_stopped.
 */
#include "shell/folderwatch/DeferredWatchHandler.h"

#include <set>

#include "base/core/CritSec.h"
#include "base/core/ScopedLock.h"

#include "shell/folderwatch/NotifyThreadPoster.h"
#include "shell/folderwatch/NotifyWindowPoster.h"
#include "shell/folderwatch/WildcardMatch.h"

namespace {

// Empty pieces are dropped, so "a;;b;" gives {"a", "b"}, and a null list gives no patterns.
std::vector<std::wstring> SplitPatterns(const wchar_t* list) {
    std::vector<std::wstring> patterns;
    if (!list) return patterns;
    std::wstring piece;
    for (const wchar_t* p = list;; ++p) {
        if (*p == L';' || *p == L'\0') {
            if (!piece.empty()) patterns.push_back(piece);
            piece.clear();
            if (*p == L'\0') break;
        } else {
            piece += *p;
        }
    }
    return patterns;
}

// The notifications handed to a poster and not yet delivered. The message that
// carries one can be posted by anyone on the desktop: only these are taken.
bcl::CCritSec& QueuedLock() {
    // Function-local statics are built on first use, so Enqueue and Dequeue work whenever the
    // first notification is posted.
    static bcl::CCritSec lock;
    return lock;
}
std::set<const WATCH_NOTIFICATION*>& Queued() {
    static std::set<const WATCH_NOTIFICATION*> queued;
    return queued;
}

void Enqueue(const WATCH_NOTIFICATION* n) {
    bcl::CScopedLock hold(QueuedLock());
    Queued().insert(n);
}

// True (and forgotten) when n was handed out and not yet taken back.
bool Dequeue(const WATCH_NOTIFICATION* n) {
    bcl::CScopedLock hold(QueuedLock());
    return Queued().erase(n) != 0;
}

}  // namespace

CDeferredWatchHandler::CDeferredWatchHandler(CFolderWatchHandler* real, bool hasUserInterface, int filterFlags,
                                             size_t partialOffset, const wchar_t* include, const wchar_t* exclude)
    : m_real(real),
      m_poster(nullptr),
      m_hasUserInterface(hasUserInterface),
      m_filterFlags(filterFlags),
      m_partialOffset(partialOffset),
      m_stopped(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    m_real->AddRef();
    // The poster kind follows hasUserInterface: a window poster when there is a user interface,
    // otherwise a thread poster.
    if (hasUserInterface) {
        m_poster = new CNotifyWindowPoster();
    } else {
        m_poster = new CNotifyThreadPoster();
    }
    // Patterns take effect only when at least one list is non-empty. Otherwise m_hasPatterns stays
    // false and MatchesPatterns passes everything.
    if ((include && *include) || (exclude && *exclude)) {
        m_include = SplitPatterns(include);
        m_exclude = SplitPatterns(exclude);
        m_hasPatterns = true;
    }
}

CDeferredWatchHandler::~CDeferredWatchHandler() {
    delete m_poster;
    m_real->Release();
}

// The reference and the queue entry must exist before the post, because the delivering thread may
// dispatch n before Post returns. A failed post undoes all three steps; a failed allocation drops
// the report without notice.
void CDeferredWatchHandler::Post(int kind, const std::wstring& path, const std::wstring& newPath, DWORD error) {
    WATCH_NOTIFICATION* n = new (std::nothrow) WATCH_NOTIFICATION;
    if (!n) return;
    n->handler = this;
    n->kind = kind;
    n->path = path;
    n->newPath = newPath;
    n->error = error;
    n->partialOffset = m_partialOffset;
    AddRef();
    Enqueue(n);
    if (!m_poster->Post(n)) {
        Dequeue(n);
        delete n;
        Release();
    }
}

void CDeferredWatchHandler::OnAdded(const std::wstring& path) { Post(WATCH_NOTIFICATION::kAdded, path, L"", 0); }
void CDeferredWatchHandler::OnRemoved(const std::wstring& path) {
    Post(WATCH_NOTIFICATION::kRemoved, path, L"", 0);
}
void CDeferredWatchHandler::OnRenamed(const std::wstring& oldPath, const std::wstring& newPath) {
    Post(WATCH_NOTIFICATION::kRenamed, oldPath, newPath, 0);
}
void CDeferredWatchHandler::OnModified(const std::wstring& path) {
    Post(WATCH_NOTIFICATION::kModified, path, L"", 0);
}
void CDeferredWatchHandler::OnReadError(DWORD error, const std::wstring& folder) {
    Post(WATCH_NOTIFICATION::kReadError, folder, L"", error);
}
void CDeferredWatchHandler::OnWatchBegun(DWORD error, const std::wstring& folder) {
    // kFilterNoStarted drops the start report here, before any notification is built.
    if (m_filterFlags & kFilterNoStarted) return;
    Post(WATCH_NOTIFICATION::kStarted, folder, L"", error);
}

void CDeferredWatchHandler::OnWatchEnded(const std::wstring& folder) {
    // Posted even when the owner does not want it (then it is not shown): once it
    // is delivered, nothing this folder queued earlier is left in the queue.
    ::ResetEvent(m_stopped.Get());
    Post(WATCH_NOTIFICATION::kStopped, folder, L"", 0);
    // With a user interface, this thread's messages are also dispatched while it waits. After
    // WM_QUIT it falls back to a plain wait. Both waits repeat in 5-second slices until Dispatch
    // sets m_stopped.
    bool dispatching = m_hasUserInterface;
    for (;;) {
        if (!dispatching) {
            if (::WaitForSingleObject(m_stopped.Get(), 5000) == WAIT_OBJECT_0) return;
            continue;
        }
        HANDLE stopped = m_stopped.Get();
        DWORD woke = ::MsgWaitForMultipleObjects(1, &stopped, FALSE, 5000, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) return;
        MSG message;
        while (dispatching && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                dispatching = false;
                break;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}

// Always true: filtering happens later, in Passes, on the delivering thread.
bool CDeferredWatchHandler::OnFilter(int, const std::wstring&, const std::wstring&) { return true; }

// kFilterFileName takes precedence over kFilterRelativePath. Example: for "C:\w\sub\a.txt" with
// partialOffset 5, file-name mode tests "a.txt" and relative mode tests "sub\a.txt". An offset at
// or past the end gives an empty string.
std::wstring CDeferredWatchHandler::TestedText(const std::wstring& path, size_t partialOffset) const {
    if (m_filterFlags & kFilterFileName) {
        size_t slash = path.rfind(L'\\');
        return slash == std::wstring::npos ? path : path.substr(slash + 1);
    }
    if (m_filterFlags & kFilterRelativePath) return partialOffset < path.size() ? path.substr(partialOffset) : L"";
    return path;
}

// An empty include list includes everything. Otherwise the text must match some include pattern,
// and any matching exclude pattern then rejects it.
bool CDeferredWatchHandler::MatchesPatterns(const std::wstring& text) const {
    if (!m_hasPatterns) return true;
    bool included = m_include.empty();
    for (const std::wstring& pattern : m_include) {
        if (MatchWildcard(text, pattern)) {
            included = true;
            break;
        }
    }
    if (!included) return false;
    for (const std::wstring& pattern : m_exclude) {
        if (MatchWildcard(text, pattern)) return false;
    }
    return true;
}

// The checks run in this order. kFilterNoPatterns with kFilterNeverAsk passes everything. Kinds 5
// to 7 (read error, start, stop) always pass. With kFilterAskFirst and without kFilterNeverAsk,
// the owner's OnFilter runs before the patterns. A rename passes the patterns if either its old or
// its new path matches. With neither ask flag, OnFilter runs last. The owner's OnFilter is
// therefore called at most once, and never with kFilterNeverAsk.
bool CDeferredWatchHandler::Passes(const WATCH_NOTIFICATION& n) const {
    const int f = m_filterFlags;
    if ((f & kFilterNoPatterns) && (f & kFilterNeverAsk)) return true;
    if (n.kind >= WATCH_NOTIFICATION::kReadError) return true;
    if ((f & kFilterAskFirst) && !(f & kFilterNeverAsk) && !m_real->OnFilter(n.kind, n.path, n.newPath)) return false;
    if (!(f & kFilterNoPatterns)) {
        bool pass = MatchesPatterns(TestedText(n.path, n.partialOffset));
        if (!pass && n.kind == WATCH_NOTIFICATION::kRenamed) {
            pass = MatchesPatterns(TestedText(n.newPath, n.partialOffset));
        }
        if (!pass) return false;
    }
    if (f & (kFilterAskFirst | kFilterNeverAsk)) return true;
    return m_real->OnFilter(n.kind, n.path, n.newPath);
}

void CDeferredWatchHandler::Dispatch(WATCH_NOTIFICATION* n) {
    // Only a pointer that Dequeue still finds is handled, so a foreign message or a repeated one
    // with the same value neither runs the handler nor frees n twice.
    if (!Dequeue(n)) return;
    CDeferredWatchHandler* self = n->handler;
    CFolderWatchHandler* real = self->m_real;
    if (self->Passes(*n)) {
        switch (n->kind) {
        case WATCH_NOTIFICATION::kAdded: real->OnAdded(n->path); break;
        case WATCH_NOTIFICATION::kRemoved: real->OnRemoved(n->path); break;
        case WATCH_NOTIFICATION::kModified: real->OnModified(n->path); break;
        case WATCH_NOTIFICATION::kRenamed: real->OnRenamed(n->path, n->newPath); break;
        case WATCH_NOTIFICATION::kReadError: real->OnReadError(n->error, n->path); break;
        case WATCH_NOTIFICATION::kStarted: real->OnWatchBegun(n->error, n->path); break;
        case WATCH_NOTIFICATION::kStopped:
            // kFilterNoStopped hides the stop from the owner only; the event below is still set.
            if (!(self->m_filterFlags & kFilterNoStopped)) real->OnWatchEnded(n->path);
            break;
        }
    }
    // Setting the event releases OnWatchEnded on the worker. Release comes last because it may
    // delete self.
    if (n->kind == WATCH_NOTIFICATION::kStopped) ::SetEvent(self->m_stopped.Get());
    delete n;
    self->Release();
}
