#pragma once
// Threads for the transfers of CHttpTransfer, kept for a while after a
// transfer ends: making a thread costs about as much as fetching a small file
// under Wine, and a release has thousands of them. A job goes to an idle
// thread when there is one, else to a new thread; a busy thread (a transfer
// that was abandoned and still waits in WinINet) is never waited for. An idle
// thread ends after kIdleMs without work.
#include <windows.h>

#include <deque>
#include <functional>

#include "base/core/CritSec.h"
#include "base/core/ScopedHandle.h"

class CTransferThreadPool {
public:
    static const DWORD kIdleMs = 5000;

    // The process's pool; it lives until the process ends.
    static CTransferThreadPool& Instance();

    // Runs the job on a pool thread. False (and the last error set) when no
    // thread could be had; the job is then dropped without running.
    bool Run(std::function<void()> job);

    // Threads alive now, busy or idle.
    int ThreadCount();
    // Idle threads waiting for a job.
    int IdleCount();

    CTransferThreadPool(const CTransferThreadPool&) = delete;
    CTransferThreadPool& operator=(const CTransferThreadPool&) = delete;

private:
    CTransferThreadPool();
    static unsigned __stdcall ThreadProc(void* argument);
    void Work();
    // Waits for a job handed to an idle thread; false when the idle time ran out.
    bool WaitForJob();

    bcl::CCritSec m_lock;  // the state below
    std::deque<std::function<void()>> m_jobs;
    int m_idle = 0;     // idle threads not yet handed a job
    int m_threads = 0;  // threads alive
    CScopedKernelHandle m_handed;  // semaphore: jobs handed to idle threads
};
