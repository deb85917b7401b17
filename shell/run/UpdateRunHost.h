#pragma once
// What an update run needs from the application and its main window. The
// main window implements it; every call comes on the user-interface thread
// unless it says otherwise.
#include <windows.h>

#include <string>

#include "agent/run/IUpdateAgent.h"
#include "base/core/Log.h"
#include "shell/settings/ProxySettings.h"

class CIniFile;
class CTrayIcon;

class IUpdateRunHost {
public:
    virtual ~IUpdateRunHost() {}

    // The main window: owner of the run's windows.
    virtual HWND GetMainWindow() = 0;
    // Velmora.ini.
    virtual const CIniFile& GetIniFile() = 0;
    // The application log; written from worker threads as well.
    virtual bcl::CLog& GetLog() = 0;
    virtual std::wstring GetCustomerNumber() = 0;
    virtual std::wstring GetCommandLineText() = 0;
    // Clear when the next start is a scheduled or automatic one; the
    // scheduler clears it on its timer thread. A start reads it once
    // (CRunMode); a run's end and a refused start set it again.
    virtual bool GetManualRun() = 0;
    virtual void SetManualRun(bool manual) = 0;
    // The program's folder with a trailing backslash.
    virtual std::wstring GetProgramFolder() = 0;
    // The registry's ExecuteDir.
    virtual std::wstring ReadExecuteDir() = 0;
    virtual std::wstring GetInstallType() = 0;
    // Null without a tray icon.
    virtual CTrayIcon* GetTrayIcon() = 0;
    virtual void EnableStartButton(bool enable) = 0;
    virtual void HideMainWindow() = 0;
    virtual void RestartNotifyOnlyCheck() = 0;
    // One of the product's programs runs; its process name.
    virtual bool FindRunningProductProgram(std::wstring& name) = 0;
    // A new agent by the proxy settings, or null.
    virtual IUpdateAgent* CreateAgent(const std::wstring& server, const CProxySettings& proxy) = 0;
    // The database server's backup drive, backup size and free space in MB;
    // false without an answer. Called on the user-interface thread.
    virtual bool GetDatabaseSpace(std::wstring& drive, DWORD& sizeMb, DWORD& freeMb) = 0;
    // The modal windows of the run, owned by parent.
    virtual void ShowNotice(HWND parent, const std::wstring& text) = 0;
    virtual void ShowFailure(HWND parent, const std::wstring& text) = 0;
    // The service agreement; true when accepted.
    virtual bool AskAgreement(HWND parent) = 0;
    // Starts a program by its whole command line; false when it did not start.
    virtual bool StartProgram(const std::wstring& commandLine) = 0;
};
