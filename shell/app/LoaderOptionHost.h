#pragma once
// The application's side of the settings window over its load routine: the
// INI file, the built-in server, the customer number, the load and the busy
// flag of the update run. Everything it is given outlives it.
#include <atomic>

#include "shell/settings/IOptionHost.h"

class CInstallInfoLoader;

class CLoaderOptionHost : public IOptionHost {
public:
    CLoaderOptionHost(CIniFile& ini, CInstallInfoLoader& loader, const std::atomic<bool>& updateBusy);

    CIniFile& GetIniFile() override { return m_ini; }
    std::wstring GetBuiltInServer() override;
    std::wstring GetCustomerNumber() override;
    void LoadInstallInfo(bool showWarnings) override;
    bool IsUpdateBusy() override { return m_busy; }

private:
    CIniFile& m_ini;
    CInstallInfoLoader& m_loader;
    const std::atomic<bool>& m_busy;
};
