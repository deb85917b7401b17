/*
 * Runs one update search on a worker thread and posts its yes/no answer to a window; the same
 * search and the agent construction are also exposed as static helpers. StartCheck starts the
 * thread only when none is running, Wait and the destructor block on its handle, and Run brackets
 * the search with COM initialisation on the worker.
 */
#include "shell/app/NotifyOnlyCheck.h"

#include <objbase.h>

#include "agent/run/UpdateAgentFactory.h"
#include "base/core/IniFile.h"
#include "base/core/SafeDelete.h"
#include "shell/settings/ProxySettings.h"
#include "shell/settings/VelmoraIniKeys.h"

CNotifyOnlyCheck::CNotifyOnlyCheck(CIniFile& ini, HWND window, UINT resultMessage)
    : m_ini(ini), m_window(window), m_resultMessage(resultMessage) {}

// Blocks until a running check ends, so the thread does not outlive the INI file and window it
// uses.
CNotifyOnlyCheck::~CNotifyOnlyCheck() { Wait(INFINITE); }

bool CNotifyOnlyCheck::IsRunning() const {
    // A handle still unsignalled after a zero-length wait means the thread is running.
    return !IsNone() && ::WaitForSingleObject(GetHandle(), 0) == WAIT_TIMEOUT;
}

bool CNotifyOnlyCheck::StartCheck() {
    if (IsRunning()) return false;
    // Releases the handle of a finished earlier check before a new thread is started.
    Close();
    Start();
    return true;
}

bool CNotifyOnlyCheck::Wait(DWORD limitMs) {
    if (IsNone()) return true;
    return ::WaitForSingleObject(GetHandle(), limitMs) != WAIT_TIMEOUT;
}

DWORD CNotifyOnlyCheck::Run() {
    // COM is released afterwards only when this initialisation succeeded.
    const bool com = SUCCEEDED(::CoInitialize(nullptr));
    const bool found = HasNewUpdates(m_ini);
    if (com) ::CoUninitialize();
    ::PostMessageW(m_window, m_resultMessage, found ? 1 : 0, 0);
    return 0;
}

bool CNotifyOnlyCheck::HasNewUpdates(CIniFile& ini) {
    const std::wstring server = ini.GetString(velmora_ini::kSection, velmora_ini::kServer, L"");
    const CProxySettings proxy = CProxySettings::Read(ini);
    IUpdateAgent* agent = nullptr;
    bool found = false;
    // Exceptions from creating, initialising or searching all become false; the agent is deleted
    // after the try block in every case.
    try {
        agent = CreateAgent(server, proxy);
        if (agent) {
            agent->SetUpdateManagerFlag(true);
            // An agent whose initialisation failed may only be deleted.
            agent->Initialize();
            found = agent->Search(nullptr) && !agent->GetUpdateList().empty();
        }
    } catch (...) {
        found = false;
    }
    SafeDelete(&agent);
    return found;
}

IUpdateAgent* CNotifyOnlyCheck::CreateAgent(const std::wstring& server, const CProxySettings& proxy) {
    CUpdateAgentFactory factory;
    if (!proxy.useProxy) return factory.CreateUpdateAgent(server);
    if (!proxy.user.empty())
        return factory.CreateUpdateAgent(server, proxy.address, proxy.port, proxy.user, proxy.password);
    return factory.CreateUpdateAgent(server, proxy.address, proxy.port, proxy.useDefaultProxy);
}
