/*
 * Declares the test host that an update run talks to. Public fields set the answers it gives,
 * among them the customer number, command line, folders, queued agreements, running programs and
 * backup space. Other public fields collect what the run did: button states, hides, notices,
 * failures and started programs. The host is also its own log appender, and the agent it creates
 * plays script and writes into record.
 */
#pragma once
// The application side of an update run in the tests: a Velmora.ini of its
// own, a log that keeps its lines, a hidden main window, the agent of the
// test, and recorded notices, failures, agreements and program starts.
#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestAgent.h"
#include "TestSupport.h"
#include "base/core/IniFile.h"
#include "base/core/Log.h"
#include "shell/run/UpdateRunHost.h"

// The log appender base is private, so outside code sees the host only through the run-host
// interface.
class CTestRunHost : public IUpdateRunHost, private bcl::CLogAppender {
public:
    CTestRunHost();
    ~CTestRunHost() override;

    void SetIni(const wchar_t* key, const wchar_t* value);

    HWND GetMainWindow() override { return m_main; }
    const CIniFile& GetIniFile() override { return *m_ini; }
    bcl::CLog& GetLog() override { return m_log; }
    std::wstring GetCustomerNumber() override { return customerNumber; }
    std::wstring GetCommandLineText() override { return commandLine; }
    bool GetManualRun() override { return manualRun; }
    void SetManualRun(bool manual) override { manualRun = manual; }
    // A trailing backslash is appended, so callers can add file names directly, as in
    // GetProgramFolder() + L"dev_log2".
    std::wstring GetProgramFolder() override { return m_folder.Path() + L"\\"; }
    std::wstring ReadExecuteDir() override { return executeDir; }
    std::wstring GetInstallType() override { return installType; }
    CTrayIcon* GetTrayIcon() override { return nullptr; }
    void EnableStartButton(bool enable) override { startButton.push_back(enable); }
    void HideMainWindow() override { ++hidden; }
    void RestartNotifyOnlyCheck() override { ++notifyOnlyRestarts; }
    bool FindRunningProductProgram(std::wstring& name) override;
    IUpdateAgent* CreateAgent(const std::wstring& server, const CProxySettings& proxy) override;
    bool GetDatabaseSpace(std::wstring& drive, DWORD& sizeMb, DWORD& freeMb) override;
    void ShowNotice(HWND parent, const std::wstring& text) override { notices.push_back(text); }
    void ShowFailure(HWND parent, const std::wstring& text) override { failures.push_back(text); }
    bool AskAgreement(HWND parent) override;
    bool StartProgram(const std::wstring& commandLine) override;

    // Lines of the application log, written on any thread.
    std::vector<std::wstring> LogLines() const;
    bool HasLogLine(const std::wstring& line) const;

    // Set this before the run creates its agent, because each new agent copies the script when it
    // is constructed.
    TestAgentScript script;
    // The record outlives every agent, so tests read its calls and deletion flags after the run
    // ends.
    TestAgentRecord record;
    std::wstring customerNumber = L"MWS00001-0001";
    std::wstring commandLine = L"Velmora.exe";
    bool manualRun = true;
    std::wstring executeDir = L"C:\\Tarvex";
    std::wstring installType = L"6";
    std::deque<bool> agreementAnswers;   // empty: refused
    std::deque<std::wstring> runningPrograms;  // one answer per question; empty: none runs
    std::vector<bool> startButton;
    int hidden = 0, notifyOnlyRestarts = 0, agreements = 0, programQuestions = 0;
    std::vector<DWORD> agreementThreads;
    std::vector<std::wstring> notices, failures, started;
    std::wstring server;
    std::wstring backupDrive = L"D:\\Backup";
    DWORD backupSize = 120, backupFree = 3000;

private:
    bool Write(int level, const std::wstring& message) override;

    // The lock is mutable so that the const LogLines can take it.
    mutable std::mutex m_logLock;
    std::vector<std::wstring> m_logLines;
    testsupport::CTempDir m_folder;
    std::unique_ptr<CIniFile> m_ini;
    bcl::CLog m_log{L"VELMORA"};
    HWND m_main = nullptr;
};
