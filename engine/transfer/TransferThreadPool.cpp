#include "engine/transfer/TransferThreadPool.h"

#include <process.h>

#include <new>
#include <utility>

#include "base/core/ScopedLock.h"

using bcl::CScopedLock;

CTransferThreadPool& CTransferThreadPool::Instance() {
    // Never destroyed: its threads may outlive the static objects at exit.
    static CTransferThreadPool* pool = new CTransferThreadPool();
    return *pool;
}

CTransferThreadPool::CTransferThreadPool() : m_handed(::CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr)) {
    if (!m_handed) throw std::bad_alloc();
}

bool CTransferThreadPool::Run(std::function<void()> job) {
    CScopedLock lock(m_lock);
    m_jobs.push_back(std::move(job));
    // Every job queued is matched by one hand-over to an idle thread or by one new thread.
    if (m_idle > 0) {
        --m_idle;
        ::ReleaseSemaphore(m_handed.Get(), 1, nullptr);
        return true;
    }
    uintptr_t thread = _beginthreadex(nullptr, 0, &CTransferThreadPool::ThreadProc, this, 0, nullptr);
    if (!thread) {
        const DWORD error = ::GetLastError();
        m_jobs.pop_back();
        ::SetLastError(error ? error : ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    ::CloseHandle(reinterpret_cast<HANDLE>(thread));
    ++m_threads;
    return true;
}

int CTransferThreadPool::ThreadCount() {
    CScopedLock lock(m_lock);
    return m_threads;
}

int CTransferThreadPool::IdleCount() {
    CScopedLock lock(m_lock);
    return m_idle;
}

unsigned __stdcall CTransferThreadPool::ThreadProc(void* argument) {
    static_cast<CTransferThreadPool*>(argument)->Work();
    return 0;
}

void CTransferThreadPool::Work() {
    for (;;) {
        std::function<void()> job;
        {
            CScopedLock lock(m_lock);
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
        }
        job = nullptr;
        {
            CScopedLock lock(m_lock);
            ++m_idle;
        }
        if (!WaitForJob()) return;
    }
}

bool CTransferThreadPool::WaitForJob() {
    if (::WaitForSingleObject(m_handed.Get(), kIdleMs) == WAIT_OBJECT_0) return true;
    CScopedLock lock(m_lock);
    // A job may have been handed over after the wait ran out: any idle thread may take it.
    if (::WaitForSingleObject(m_handed.Get(), 0) == WAIT_OBJECT_0) return true;
    --m_idle;
    --m_threads;
    return false;
}
