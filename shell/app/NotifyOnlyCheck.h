#pragma once
// The notify-only check: a search of the update server and the product
// database without a listener, only to learn whether anything new is there.
// Runs on a worker started from the user-interface thread; its answer is
// posted to the window (message, wParam 1 when something is new). The owner
// waits for it before the window and the log go away.
#include <windows.h>

#include <string>

#include "agent/run/IUpdateAgent.h"
#include "base/core/Thread.h"

class CIniFile;
struct CProxySettings;

class CNotifyOnlyCheck : public bcl::CThread {
public:
    CNotifyOnlyCheck(CIniFile& ini, HWND window, UINT resultMessage);
    ~CNotifyOnlyCheck();

    // Starts a check unless one runs; false when one runs already.
    bool StartCheck();
    bool IsRunning() const;
    // Waits for a running check, at most limitMs; true when none runs.
    bool Wait(DWORD limitMs);

    // The check itself, in the calling thread: an agent by the settings,
    // newer files only, initialised, searched; true when it found items.
    // Any failure answers false.
    static bool HasNewUpdates(CIniFile& ini);
    // An agent for the server by the proxy settings (not initialised), as
    // every run of the updater makes it; null when it cannot be made.
    static IUpdateAgent* CreateAgent(const std::wstring& server, const CProxySettings& proxy);

protected:
    DWORD Run() override;

private:
    CIniFile& m_ini;
    HWND m_window;
    UINT m_resultMessage;
};
