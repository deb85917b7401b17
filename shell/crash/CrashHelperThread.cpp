/*
 * Keeps one helper thread waiting on a request event. A caller stores the work and its argument,
 * signals the request and blocks on the done event until the helper has run it. The caller lock
 * lets only one caller hand work over at a time, so the shared work slot is not overwritten while
 * it runs.
 */
#include "shell/crash/CrashHelperThread.h"

namespace {

HANDLE g_request = nullptr;  // auto-reset: work is waiting
HANDLE g_done = nullptr;     // auto-reset: the work ended
HANDLE g_thread = nullptr;
volatile DWORD g_threadId = 0;
volatile LONG g_started = 0;
LPTHREAD_START_ROUTINE volatile g_work = nullptr;
void* volatile g_argument = nullptr;
SRWLOCK g_callers = SRWLOCK_INIT;  // one piece of work at a time

DWORD WINAPI HelperMain(void*) {
    for (;;) {
        if (::WaitForSingleObject(g_request, INFINITE) != WAIT_OBJECT_0) return 0;
        g_work(g_argument);
        ::SetEvent(g_done);
    }
}

}  // namespace

void StartCrashHelperThread() {
    // Only the first call goes on. If either event cannot be made, the thread is never created,
    // and RunOnCrashHelperThread then runs work on the caller.
    if (::InterlockedExchange(&g_started, 1) != 0) return;
    g_request = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!g_request || !g_done) return;
    DWORD id = 0;
    g_thread = ::CreateThread(nullptr, 256 * 1024, HelperMain, nullptr, 0, &id);
    g_threadId = id;
}

void RunOnCrashHelperThread(LPTHREAD_START_ROUTINE work, void* argument) {
    if (!g_thread || g_threadId == ::GetCurrentThreadId()) {
        work(argument);
        return;
    }
    ::AcquireSRWLockExclusive(&g_callers);
    g_work = work;
    g_argument = argument;
    ::SetEvent(g_request);
    ::WaitForSingleObject(g_done, INFINITE);
    ::ReleaseSRWLockExclusive(&g_callers);
}
