#pragma once
// One update run, from the main window's start command to its end: the
// refusals, the agent, the search window, the progress window and what
// follows a successful run (the product's start, the list of updated files
// in dev_log2 and Notepad on it). Runs on the user-interface thread; its
// windows are modal, so the main window's loop runs inside them, and a start
// command that comes in while a run is busy does nothing. Whether the run is
// automatic or by hand is decided once at its start (CRunMode).
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "agent/run/IUpdateAgent.h"

class CRunMode;
class IUpdateRunHost;

class CUpdateRun {
public:
    // With a busy flag of its own.
    explicit CUpdateRun(IUpdateRunHost& host);
    // With the main window's busy flag, which other work of the window (the
    // self-patcher's wait) may hold as well: no run starts while it is set.
    CUpdateRun(IUpdateRunHost& host, std::atomic<bool>& busy);

    // The start command (1032) of the main window.
    void OnUpgradeStart();
    bool IsBusy() const { return m_busy; }

    // Minutes between database backups for the value of DBBackup1.
    static DWORD BackupMinutes(UINT value);
    // The product program: "<ExecuteDir>\Tarvex.exe" ("TarvexR35.exe" for
    // install type "8") in double quotes.
    static std::wstring ProductCommandLine(const std::wstring& executeDir, const std::wstring& installType);
    // Notepad of the system folder on the quoted file.
    static std::wstring NotepadCommandLine(const std::wstring& systemFolder, const std::wstring& path);
    // Writes "<programFolder>dev_log2\<local time>.log" with the items; the
    // path written, or "" for an empty list or when it could not be created.
    static std::wstring WriteUpdatedFileList(const std::wstring& programFolder,
                                             const std::vector<UPDATE_ITEM_RECORD>& items);

private:
    void Run(const CRunMode& mode);
    void RefuseStart();
    void Succeeded(IUpdateAgent& agent);

    IUpdateRunHost& m_host;
    std::atomic<bool> m_ownBusy{false};
    std::atomic<bool>& m_busy;
};
