#pragma once
#include <windows.h>

#include <string>

// What an installation reports (IUpdateAgent::Install). Called on the agent's
// install thread and on the engine's script-runner and installer threads; the
// listener is not owned and must outlive the installation. It ends with
// exactly one of OnInstallComplete, OnInstallError or OnInstallStopped.
// Implementations must not touch windows from here.
class IAgentInstallListener {
public:
    virtual ~IAgentInstallListener() {}
    // The arguments of IAgentUpdateListener::OnDownloadProgress; the kind is
    // "DB", "WS" or "Client".
    virtual void OnInstallProgress(const std::wstring& kind, const std::wstring& folder, const std::wstring& file,
                                   DWORD total, DWORD index, int percent) {}
    virtual void OnInstallComplete() {}
    // Nothing calls it.
    virtual void OnInstallReserved(void*, void*) {}
    virtual void OnInstallError(const std::wstring& text) {}
    virtual void OnInstallStopped() {}
};
