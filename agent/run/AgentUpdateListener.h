#pragma once
#include <windows.h>

#include <string>

// Codes of IAgentUpdateListener::OnDownloadEvent.
enum : int {
    AGENT_EVENT_BACKUP_START = 1000,  // "데이터베이스를 백업합니다", right before the backup
    AGENT_EVENT_BACKUP_END = 1001,    // "데이터베이스를 백업완료", right after it returned
};

// What an update reports (IUpdateAgent::Update). Called on the agent's update
// thread and on the engine's download threads, never on the thread that
// called Update; the listener is not owned and must outlive the update. An
// update ends with exactly one of OnDownloadComplete, OnDownloadError or
// OnDownloadStopped. Implementations must not touch windows from here.
class IAgentUpdateListener {
public:
    virtual ~IAgentUpdateListener() {}
    // kind: "Client", "DB" or a web item's type; total: items of the run;
    // index: running count from 1; percent: 0 to 100 for the current item.
    virtual void OnDownloadProgress(const std::wstring& kind, const std::wstring& folder, const std::wstring& file,
                                    DWORD total, DWORD index, int percent) {}
    virtual void OnDownloadComplete() {}
    // Nothing calls it.
    virtual void OnDownloadReserved(void*, void*) {}
    virtual void OnDownloadError(const std::wstring& text) {}
    virtual void OnDownloadStopped() {}
    virtual void OnDownloadEvent(int code, const std::wstring& text) {}
    // A backup is due but the database server lacks the space for it: true
    // goes on without the backup, false ends the update. The agent passes null.
    virtual bool OnAskSkipBackup(void* reserved) { return false; }
};
