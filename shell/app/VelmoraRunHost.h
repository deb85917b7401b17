#pragma once
// The update run's side of the application and its main window: settings,
// log, customer, manual-run flag, tray icon, start button, the agent and
// informer by the proxy settings, and the run's notice, failure and
// agreement dialogs. Everything is called on the user-interface thread except
// GetLog, which the run's windows also write from the agent's threads.
#include "shell/run/UpdateRunHost.h"

class CVelmoraApp;
class CVelmoraDlg;

class CVelmoraRunHost : public IUpdateRunHost {
public:
    CVelmoraRunHost(CVelmoraApp& app, CVelmoraDlg& window);

    HWND GetMainWindow() override;
    const CIniFile& GetIniFile() override;
    bcl::CLog& GetLog() override;
    std::wstring GetCustomerNumber() override;
    std::wstring GetCommandLineText() override;
    bool GetManualRun() override;
    void SetManualRun(bool manual) override;
    std::wstring GetProgramFolder() override;
    std::wstring ReadExecuteDir() override;
    std::wstring GetInstallType() override;
    CTrayIcon* GetTrayIcon() override;
    void EnableStartButton(bool enable) override;
    void HideMainWindow() override;
    void RestartNotifyOnlyCheck() override;
    bool FindRunningProductProgram(std::wstring& name) override;
    IUpdateAgent* CreateAgent(const std::wstring& server, const CProxySettings& proxy) override;
    bool GetDatabaseSpace(std::wstring& drive, DWORD& sizeMb, DWORD& freeMb) override;
    void ShowNotice(HWND parent, const std::wstring& text) override;
    void ShowFailure(HWND parent, const std::wstring& text) override;
    bool AskAgreement(HWND parent) override;
    bool StartProgram(const std::wstring& commandLine) override;

private:
    CVelmoraApp& m_app;
    CVelmoraDlg& m_window;
};
