#pragma once
// The agent's installation: runs the downloaded scripts ("X", then "S") and
// installs the product files in client/server mode; in web mode has the
// customer's web service install its items on its own thread first. Reports
// the upgrade history to the data service and relays everything through
// IAgentInstallListener on its thread and the engine's threads. A script
// error ends the run on this object's thread once the runner's thread has
// ended, however long that takes; later reports of that run are dropped.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "agent/run/AgentInstallListener.h"
#include "agent/accessors/UpdateItemRecord.h"
#include "base/core/CritSec.h"
#include "base/core/ScopedHandle.h"
#include "base/core/Thread.h"
#include "engine/scripts/IUpdateScriptManager.h"
#include "engine/files/UpdateInstallListener.h"

class CUpdateAgent;

class CAgentInstallProcess : public bcl::CThread, public IUpdateInstallListener, public IScriptInstallListener {
public:
    explicit CAgentInstallProcess(CUpdateAgent* agent) : m_agent(agent) {}
    ~CAgentInstallProcess() override { WaitForEnd(); }
    // Waits for the worker thread to end; not from that thread. The limit is
    // a minute, except while the thread waits for a failed run's script runner:
    // that wait has no limit (the runner ends after the script in hand).
    void WaitForEnd();
    // How long a failed run waits for its script runner before it writes the
    // wait to the daily log (30 s unless set); it waits on afterwards.
    void SetRunnerWaitNotice(DWORD ms) { m_runnerWaitNoticeMs = ms; }

    // False when the installation could not start; the reason goes to the
    // agent's extra text and nothing is reported.
    bool Start(IAgentInstallListener* listener);
    void Cancel();
    void InstallWebItems(const std::vector<UPDATE_ITEM_RECORD>& items, const wchar_t* kind);

    void ReportUpgradeStart();
    void ReportScriptHistory(const std::wstring& scriptPath);
    void ReportModuleHistory();
    // base: name without ".zip"/".ZIP"; module: its second character.
    static void SplitScriptName(const std::wstring& name, std::wstring& base, std::wstring& module);
    // LPath with one backslash, then Name without its archive extension;
    // raises when Name is too short to carry one.
    static std::wstring WebItemPath(const UPDATE_ITEM_RECORD& item);

    bool OnScriptInstallProgress(const std::wstring& scriptPath, long fileCount, long fileNumber,
                                 long percent) override;
    void OnScriptInstallComplete() override;
    void OnScriptInstallError(const std::wstring& scriptPath, const std::wstring& text) override;
    void OnScriptInstallStopped() override;
    void OnFileInstallProgress(const std::wstring& archivePath, int number, int count) override;
    void OnFileInstallComplete() override;
    void OnFileInstallError(const std::wstring& text) override;
    void OnFileInstallStopped() override;

protected:
    DWORD Run() override;

private:
    void WebInstallProcess();
    void ScriptCleanUp();
    // Starts the product-file installation, or reports the modules and the
    // completion when there are no product files; a refusal is the run's error.
    void InstallClientFiles();
    bool IsClientServer() const;
    // The run has ended (before its final report) or did not start. Gives
    // the run's listener: after this a Start may set another one.
    IAgentInstallListener* EndRun();
    void StopScriptRuns();
    // After the first script error: waits for the runner's thread to end,
    // then clears up and reports the error (this object's thread).
    void EndScriptFailure();
    void WaitForFailedRunner();

    IAgentInstallListener* m_listener = nullptr;
    CUpdateAgent* m_agent;
    DWORD m_total = 0;
    DWORD m_index = 0;
    long m_lastFileNumber = 0;
    std::atomic<bool> m_cancel{false};
    bool m_databaseInstallCancelled = false;
    // From an accepted Start to the run's end: a second Start is refused.
    std::atomic<bool> m_running{false};
    // Set by the first script error of a run; the runner may report on.
    std::atomic<bool> m_scriptFailed{false};
    std::wstring m_scriptFailure;
    CScopedKernelHandle m_failedRunner;
    // The worker thread waits for m_failedRunner.
    std::atomic<bool> m_waitingForRunner{false};
    DWORD m_runnerWaitNoticeMs = 30000;
    bcl::CCritSec m_startGuard;
};
