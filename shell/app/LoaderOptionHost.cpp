/*
 * Forwards the settings window's requests to the INI file, the build's built-in server address and
 * the install-info loader, and reads the update run's busy flag through a reference.
 */
#include "shell/app/LoaderOptionHost.h"

#include "shell/startup/BuildSettings.h"
#include "shell/startup/InstallInfoLoader.h"

CLoaderOptionHost::CLoaderOptionHost(CIniFile& ini, CInstallInfoLoader& loader, const std::atomic<bool>& updateBusy)
    : m_ini(ini), m_loader(loader), m_busy(updateBusy) {}

std::wstring CLoaderOptionHost::GetBuiltInServer() { return BuiltInUpdateServerAddress(); }

std::wstring CLoaderOptionHost::GetCustomerNumber() { return m_loader.GetCustomerNumber(); }

void CLoaderOptionHost::LoadInstallInfo(bool showWarnings) { m_loader.LoadExcludingRuns(showWarnings); }
