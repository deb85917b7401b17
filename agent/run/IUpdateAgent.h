#pragma once
// The update agent as the shell drives it: one agent serves one update run.
// Made by CUpdateAgentFactory, deleted by its owner (SafeDelete) once the
// last operation has reported its end.
//
// Order: SetUpdateManagerFlag and SetBackupInterval, Initialize, Search,
// Update, Install (the shell starts it from OnDownloadComplete). The agent
// reports only through the listeners, on its worker threads and the engine's
// threads. The shell never runs two operations at once, except the cancels.
#include <windows.h>

#include <string>
#include <vector>

#include "agent/run/AgentInstallListener.h"
#include "agent/run/AgentSearchListener.h"
#include "agent/run/AgentUpdateListener.h"
#include "agent/run/BackupInterval.h"
#include "agent/accessors/UpdateItemRecord.h"

class IUpdateAgent {
public:
    virtual ~IUpdateAgent() {}
    // Connects the engine and the accessors of the current connection mode;
    // raises CException on failure (the agent must then only be deleted).
    virtual void Initialize() = 0;
    // With a listener the search runs on the agent's thread and the result
    // only says it started; without one it runs here and reports by its result.
    virtual bool Search(IAgentSearchListener* listener) = 0;
    // A null listener silences the reports and answers the backup question with no.
    virtual bool Update(IAgentUpdateListener* listener) = 0;
    virtual void CancelUpdate() = 0;
    // False when the installation could not start (see GetExtraText).
    virtual bool Install(IAgentInstallListener* listener) = 0;
    virtual void CancelInstall() = 0;
    // Database items, then web-site items, then CLIENT items; rebuilt at each call.
    virtual std::vector<UPDATE_ITEM_RECORD>& GetUpdateList() = 0;
    // Why the last Install could not start; empty otherwise.
    virtual std::wstring GetExtraText() = 0;
    virtual bool IsClientServerMode() = 0;
    virtual std::wstring GetDatabaseServerName() = 0;
    virtual std::wstring GetCustUrl() = 0;
    virtual std::wstring GetLocalIPAddress() = 0;
    // Take only files newer than the installed ones; effective before Initialize.
    virtual void SetUpdateManagerFlag(bool newerOnly) = 0;
    virtual void SetBackupInterval(const CBackupInterval& interval) = 0;
};
