#pragma once
// The settings window's background refresh: after its OK, asks a fresh
// informer for the customer number and re-runs the application's load routine
// when the number changed. Touches only application state.
//
// At most one refresh thread runs at a time: a request while one runs makes it
// run once more when it ends, with the settings as they are then. No refresh
// reloads while an update run is busy. The destructor waits for the thread.
#include <string>

#include "base/core/CritSec.h"
#include "base/core/Thread.h"
#include "base/core/Win32Handle.h"
#include "shell/settings/ProxySettings.h"

class IOptionHost;

// Creates an informer by the proxy settings, takes its customer number and
// releases it. Called on the refresh thread, with COM initialised there.
class ICustomerNumberSource {
public:
    virtual ~ICustomerNumberSource() = default;
    // False when no informer could be made.
    virtual bool GetCustomerNumber(const CProxySettings& proxy, std::wstring* number) = 0;
};

class COptionRefresh : private bcl::CThread {
public:
    COptionRefresh(IOptionHost& host, ICustomerNumberSource& source);
    ~COptionRefresh() override;

    // Called on the user-interface thread.
    void Request();
    // True while a refresh is asked for or runs.
    bool IsBusy();
    // Waits up to the limit until no refresh runs; true when none runs.
    bool WaitIdle(DWORD milliseconds);

private:
    DWORD Run() override;
    void RefreshOnce();

    IOptionHost& m_host;
    ICustomerNumberSource& m_source;
    bcl::CCritSec m_lock;
    bool m_running = false;  // the thread is in its loop
    bool m_again = false;    // a request came while it ran
    bool m_stopping = false;
    HANDLE m_idle;           // manual-reset: set while no refresh runs
};
