#pragma once
// The agent's update: takes the update lock, backs the database up when due,
// and downloads what the search found (scripts "X", then "S", then the
// product files in client/server mode; web mode has the customer's web
// service fetch its items first). Reports through IAgentUpdateListener on
// its own thread and on the engine's download threads.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "agent/run/AgentUpdateListener.h"
#include "agent/accessors/UpdateItemRecord.h"
#include "base/core/CritSec.h"
#include "base/core/Thread.h"
#include "engine/scripts/IUpdateScriptManager.h"
#include "engine/files/UpdateDownloadListener.h"

class CUpdateAgent;

class CAgentUpdateProcess : public bcl::CThread, public IUpdateDownloadListener, public IScriptDownloadListener {
public:
    explicit CAgentUpdateProcess(CUpdateAgent* agent) : m_agent(agent) {}
    ~CAgentUpdateProcess() override { WaitForEnd(); }
    // Waits (with a limit) for the worker thread to end; not from that thread.
    void WaitForEnd();

    // Starts the update thread; raises CWin32Exception when it cannot start.
    bool Start(IAgentUpdateListener* listener);
    // Any thread, any stage: the run stops and reports OnDownloadStopped once
    // the stage in hand has ended; the lock this run took is released.
    void Cancel();
    void DownloadWebItems(const std::vector<UPDATE_ITEM_RECORD>& items);

    void OnScriptDownloadProgress(const std::wstring& path, DWORD done, DWORD total, int number, int count,
                                  const std::wstring& doneText, const std::wstring& totalText) override;
    void OnScriptDownloadComplete() override;
    void OnScriptDownloadError(const std::wstring& text) override;
    void OnScriptDownloadStopped() override;
    void OnFileDownloadProgress(const std::wstring& path, DWORD done, DWORD total, int number, int count,
                                const std::wstring& doneText, const std::wstring& totalText) override;
    void OnFileDownloadComplete() override;
    void OnFileDownloadError(const std::wstring& text) override;
    void OnFileDownloadStopped() override;

protected:
    DWORD Run() override;

private:
    void UpdateProcess();
    void UpdateProcessCS();
    // False when the web part stopped on a cancel (already reported).
    void UpdateProcessWeb();
    // Asks IsEnoughDiskSpace's question and backs up; raises when the update must end.
    void BackupWhenDue();
    void Progress(const wchar_t* kind, const std::wstring& path, DWORD done, DWORD total, int number);
    void ScriptCleanUp();
    // Starts the next engine download unless the run was cancelled; false
    // when cancelled (nothing started).
    bool StartScriptDownload(IUpdateScriptManager* manager);
    bool StartFileDownload();
    // Ends the run as stopped before or between engine downloads.
    void StopBeforeEngine();
    void StopWebPart();
    bool Cancelled() const { return m_cancel; }
    bool IsClientServer() const;

    IAgentUpdateListener* m_listener = nullptr;
    CUpdateAgent* m_agent;
    DWORD m_total = 0;
    DWORD m_index = 0;
    int m_lastFileNumber = 0;
    std::atomic<bool> m_cancel{false};
    // Orders a cancel against the start of each engine download, so that the
    // engine's start never wipes a cancel that came before it.
    bcl::CCritSec m_startGuard;
};
