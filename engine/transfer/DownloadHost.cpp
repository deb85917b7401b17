#include "engine/transfer/DownloadHost.h"

#include <new>

#include "base/core/ComPtr.h"
#include "base/core/ScopedLock.h"
#include "engine/transfer/DownloadEvent.h"

namespace {

const DWORD kQueueReadyWaitMs = 10000;

// Frees the events left in this thread's queue when its loop ends early.
void DiscardQueuedEvents() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, CDownloadEvent::kMessage, CDownloadEvent::kMessage, PM_REMOVE)) {
        delete reinterpret_cast<CDownloadEvent*>(msg.wParam);
    }
}

}  // namespace

CDownloadHost::CDownloadHost(IDownloadListener* listener)
    : m_queueReady(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_downloadThread(listener) {
    if (!m_queueReady) throw std::bad_alloc();
}

bool CDownloadHost::StartDownloadThreads() {
    ::ResetEvent(m_queueReady.Get());
    m_downloadActive = true;
    RetireThread(m_downloadThread);
    RetireThread(*this);
    try {
        bcl::CThread::Start();
    } catch (...) {
        m_downloadActive = false;
        return false;
    }
    // The download thread posts its first event at once: the queue must exist by then.
    if (::WaitForSingleObject(m_queueReady.Get(), kQueueReadyWaitMs) != WAIT_OBJECT_0) {
        PostThreadMessage(WM_QUIT, 0, 0);
        m_downloadActive = false;
        return false;
    }
    try {
        m_downloadThread.Start();
    } catch (...) {
        PostThreadMessage(WM_QUIT, 0, 0);
        m_downloadActive = false;
        return false;
    }
    return true;
}

void CDownloadHost::PostFinalEvent(CDownloadEvent* event) {
    if (!CDownloadEvent::Post(*this, event)) m_downloadActive = false;
}

void CDownloadHost::WaitForDownloadThreads() {
    const DWORD self = ::GetCurrentThreadId();
    if (!m_downloadThread.IsNone() && m_downloadThread.GetThreadId() != self) {
        m_downloadThread.Wait(kThreadEndWaitMs);
    }
    // The message thread ends at its final event; the quit message ends it
    // when that event never comes. Events still queued reach no client now.
    if (!IsNone() && GetThreadId() != self) {
        PostThreadMessage(WM_QUIT, 0, 0);
        ::WaitForSingleObject(GetHandle(), kThreadEndWaitMs);
    }
    std::vector<HANDLE> retired;
    {
        bcl::CScopedLock lock(m_retiredLock);
        for (const CScopedKernelHandle& handle : m_retiredThreads) retired.push_back(handle.Get());
    }
    for (HANDLE handle : retired) {
        if (::GetThreadId(handle) != self) ::WaitForSingleObject(handle, kThreadEndWaitMs);
    }
}

void CDownloadHost::RetireThread(bcl::CThread& thread) {
    if (thread.IsNone()) return;
    bcl::CScopedLock lock(m_retiredLock);
    for (auto it = m_retiredThreads.begin(); it != m_retiredThreads.end();) {
        if (::WaitForSingleObject(it->Get(), 0) == WAIT_OBJECT_0) {
            it = m_retiredThreads.erase(it);
        } else {
            ++it;
        }
    }
    if (::WaitForSingleObject(thread.GetHandle(), 0) == WAIT_TIMEOUT) {
        HANDLE copy = nullptr;
        if (::DuplicateHandle(::GetCurrentProcess(), thread.GetHandle(), ::GetCurrentProcess(), &copy, SYNCHRONIZE,
                              FALSE, 0)) {
            m_retiredThreads.emplace_back(copy);
        }
    }
    thread.Close();
}

DWORD CDownloadHost::Run() {
    // The clients' listeners are called on this thread and may use COM (the
    // agent's web-service calls read their WSDL through MSXML).
    CComInit com;
    MSG msg;
    ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    ::SetEvent(m_queueReady.Get());
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == CDownloadEvent::kMessage) {
            // After a final event the client may already have destroyed the manager.
            if (!HandleDownloadEvent(reinterpret_cast<CDownloadEvent*>(msg.wParam))) break;
        } else {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    DiscardQueuedEvents();
    return 0;
}
