/*
 * Runs one delivery thread for the whole process. The thread receives notification records as
 * thread messages and hands each one to CDeferredWatchHandler::Dispatch. A shared count of
 * posters, guarded by one lock, starts the thread with the first poster and ends it with the last.
 * Post reads the thread id under the same lock.
 */
#include "shell/folderwatch/NotifyThreadPoster.h"

#include "base/core/CritSec.h"
#include "base/core/ScopedHandle.h"
#include "base/core/ScopedLock.h"
#include "shell/folderwatch/DeferredWatchHandler.h"

namespace {

bcl::CCritSec& SharedLock() {
    static bcl::CCritSec lock;
    return lock;
}
LONG g_posters = 0;
HANDLE g_thread = nullptr;
DWORD g_threadId = 0;

}  // namespace

CNotifyThreadPoster::CNotifyThreadPoster() {
    bcl::CScopedLock hold(SharedLock());
    // Only the first poster starts the thread. The count rises even when creation fails, so the
    // destructor still balances it.
    if (g_posters++ > 0) return;
    CScopedKernelHandle started(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    g_thread = ::CreateThread(nullptr, 0, &CNotifyThreadPoster::DeliveryMain, started.Get(), 0, &g_threadId);
    // Waiting for the event makes sure the thread's message queue exists before any Post, because
    // PostThreadMessage fails for a thread that has no queue.
    if (g_thread) ::WaitForSingleObject(started.Get(), INFINITE);
}

CNotifyThreadPoster::~CNotifyThreadPoster() {
    bcl::CScopedLock hold(SharedLock());
    if (--g_posters > 0 || !g_thread) return;
    ::PostThreadMessageW(g_threadId, WM_QUIT, 0, 0);
    // The last poster may go while its own thread delivers: that thread ends by itself.
    if (g_threadId != ::GetCurrentThreadId()) ::WaitForSingleObject(g_thread, INFINITE);
    ::CloseHandle(g_thread);
    g_thread = nullptr;
    g_threadId = 0;
}

bool CNotifyThreadPoster::Post(WATCH_NOTIFICATION* notification) {
    DWORD thread = 0;
    {
        bcl::CScopedLock hold(SharedLock());
        thread = g_threadId;
    }
    // The id is zero when no thread runs, and Post then returns false without taking the record.
    return thread && ::PostThreadMessageW(thread, kWatchNotifyMessage, 0, reinterpret_cast<LPARAM>(notification));
}

DWORD WINAPI CNotifyThreadPoster::DeliveryMain(void* started) {
    // The queue exists once the thread has posted to itself.
    ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    ::SetEvent(static_cast<HANDLE>(started));
    // Loops until WM_QUIT (GetMessage returns 0) or an error (-1). Messages other than records are
    // ignored.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == kWatchNotifyMessage && message.lParam) {
            CDeferredWatchHandler::Dispatch(reinterpret_cast<WATCH_NOTIFICATION*>(message.lParam));
        }
    }
    return 0;
}
