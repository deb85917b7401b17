#pragma once
// The updater's application object: runs the start in its order (see
// CStartupSequence), holds the settings file, the load routine and what it
// learnt, and runs the main window modally as the program's main loop.
// Lives for the process on the user-interface thread; the loader's texts are
// read from other threads as copies.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/core/FileAppender.h"
#include "base/core/IniFile.h"
#include "base/core/Log.h"
#include "shell/startup/InstallInfoLoader.h"
#include "shell/startup/StartupSequence.h"
#include "shell/app/SingleInstanceMutex.h"

class CVelmoraApp : public CStartupSequence {
public:
    explicit CVelmoraApp(HINSTANCE instance);
    ~CVelmoraApp() override;

    // The whole run of the program; the process's exit code.
    int Run();

    HINSTANCE GetInstance() const { return m_instance; }
    CIniFile& GetIniFile() { return m_ini; }
    CInstallInfoLoader& GetLoader() { return *m_loader; }
    bcl::CLog& GetLog() { return m_log; }
    const std::wstring& GetProgramFolderPath() const { return m_programFolder; }
    const std::wstring& GetCommandLineText() const { return m_commandLine; }
    // The main window's busy flag: set while an update run (or a wait for the
    // self-patcher) is in progress.
    std::atomic<bool>& Busy() { return m_busy; }
    // Cleared by the scheduler's timer thread and by the automatic start before
    // they post the start command; what the next start reads.
    std::atomic<bool>& ManualRun() { return m_manualRun; }

    // The notice box (it closes itself after 60 seconds).
    void Notice(const std::wstring& text, HWND owner = nullptr);

protected:
    void InstallCrashFilters() override;
    int GetOsCode() override;
    InstanceState AcquireInstance() override;
    bool RestoreWindow(const std::wstring& title) override;
    void OpenDailyLog() override;
    void InitializeRuntime() override;
    bool IsSoapClientPresent() override;
    void RegisterOstrabridge() override;
    bool IsMsxmlPresent() override;
    bool IsPatcherPresent() override;
    std::wstring GetProgramFolder() override { return m_programFolder; }
    bool IsProgramFolderAccepted(const std::wstring& folder) override;
    void ApplyIniDefaults() override;
    void RegisterAdo() override;
    void LoadBehindSplash() override;
    std::wstring GetCustomerName() override { return m_loader->GetCustomerName(); }
    std::wstring GetCustomerNumber() override { return m_loader->GetCustomerNumber(); }
    void RunMainWindow() override;
    void EndStart() override;
    void ShowNotice(const std::wstring& text) override { Notice(text); }
    void ShowLinkDialog(const std::wstring& linkText, const std::wstring& address) override;
    void ShowPlainMessage(const std::wstring& text, const std::wstring& caption) override;
    std::wstring GetSoapDownloadPage() override;
    std::wstring GetMsxmlDownloadPage() override;

private:
    HINSTANCE m_instance;
    std::wstring m_programFolder;
    std::wstring m_commandLine;
    bcl::CLog m_log{L"Velmora"};
    std::unique_ptr<bcl::CFileAppender> m_appender;
    CIniFile m_ini;
    std::unique_ptr<CInstallInfoLoader> m_loader;
    std::unique_ptr<CSingleInstanceMutex> m_mutex;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_manualRun{true};
    bool m_comInitialized = false;
};
