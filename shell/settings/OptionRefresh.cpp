/*
 * Runs the settings window's refresh on a worker thread. Request starts the thread, or marks a
 * running one to loop once more. Run repeats RefreshOnce until no further request has come.
 * m_running, m_again and m_stopping are shared with the thread under m_lock, and the manual-reset
 * idle event follows m_running for WaitIdle.
 */
#include "shell/settings/OptionRefresh.h"

#include <objbase.h>

#include "base/core/IniFile.h"
#include "base/core/ScopedLock.h"
#include "shell/settings/IOptionHost.h"

COptionRefresh::COptionRefresh(IOptionHost& host, ICustomerNumberSource& source)
    : m_host(host), m_source(source), m_idle(::CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

COptionRefresh::~COptionRefresh() {
    {
        bcl::CScopedLock hold(m_lock);
        m_stopping = true;
        // Clearing m_again makes a running loop leave after its current pass.
        m_again = false;
    }
    // The thread runs this object's code: it must end before the object goes.
    if (!IsNone()) ::WaitForSingleObject(GetHandle(), INFINITE);
    if (m_idle) ::CloseHandle(m_idle);
}

void COptionRefresh::Request() {
    bcl::CScopedLock hold(m_lock);
    if (m_stopping) return;
    if (m_running) {
        m_again = true;
        return;
    }
    // A thread that left its loop is only returning: let it end before the next.
    if (!IsNone()) {
        ::WaitForSingleObject(GetHandle(), INFINITE);
        Close();
    }
    m_running = true;
    ::ResetEvent(m_idle);
    try {
        Start();
    } catch (...) {
        // If the thread cannot start, the state returns to idle so that IsBusy and WaitIdle do not
        // wait for a thread that never ran.
        m_running = false;
        ::SetEvent(m_idle);
    }
}

bool COptionRefresh::IsBusy() {
    bcl::CScopedLock hold(m_lock);
    return m_running;
}

bool COptionRefresh::WaitIdle(DWORD milliseconds) {
    return ::WaitForSingleObject(m_idle, milliseconds) == WAIT_OBJECT_0;
}

DWORD COptionRefresh::Run() {
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (;;) {
        try {
            RefreshOnce();
        } catch (...) {
            // The refresh changes nothing when it fails.
        }
        bcl::CScopedLock hold(m_lock);
        if (!m_again || m_stopping) {
            m_running = false;
            m_again = false;
            ::SetEvent(m_idle);
            break;
        }
        m_again = false;
    }
    // Uninitialises only when the initialise call succeeded, which includes S_FALSE for an
    // apartment already set up.
    if (SUCCEEDED(com)) ::CoUninitialize();
    return 0;
}

void COptionRefresh::RefreshOnce() {
    if (m_host.IsUpdateBusy()) return;
    const CProxySettings proxy = CProxySettings::Read(m_host.GetIniFile());
    std::wstring number;
    if (!m_source.GetCustomerNumber(proxy, &number)) return;
    {
        bcl::CScopedLock hold(m_lock);
        // A stop that came during the possibly slow number query ends the pass before any reload.
        if (m_stopping) return;
    }
    if (number == m_host.GetCustomerNumber()) return;
    // Checked again because an update run may have begun during the query.
    if (m_host.IsUpdateBusy()) return;
    m_host.LoadInstallInfo(true);
}
