#pragma once
// The main window's four timers and its folder-watch count, apart from the
// window: what they decide from the clock, the busy flag and the install
// folder, and what they ask the window to do. All handlers run on the
// user-interface thread.
#include <windows.h>

#include <string>

class IMainWindowActions {
public:
    virtual ~IMainWindowActions() {}
    virtual bool IsBusy() = 0;
    // The registry's ExecuteDir now, and the folder the last load took.
    virtual std::wstring ReadExecuteDir() = 0;
    virtual std::wstring GetInstallFolder() = 0;
    virtual bool IsLoadFailed() = 0;
    // Timer 2: ask the data service for its notice and show it.
    virtual void ShowServiceNotice() = 0;
    // Timer 3: the hourly self-patcher start (empty token).
    virtual void StartSelfPatcher() = 0;
    // Reload after a change of the install folder or of the connection settings.
    virtual void Reload() = 0;
    // Timer 5: the load routine again after a failed load.
    virtual void RetryLoad() = 0;
    // Ends the watch and watches this folder (nothing for an empty one).
    virtual void RestartWatch(const std::wstring& folder) = 0;
};

class CMainWindowTimers {
public:
    enum TimerId { kNoticeTimer = 2, kPatcherTimer = 3, kFolderTimer = 4, kRetryTimer = 5 };
    static const UINT kNoticeElapse = 1000, kPatcherElapse = 1000, kFolderElapse = 2000, kRetryElapse = 60000;
    static const int kPatcherTicks = 3600;
    static const int kChangesPerReload = 10;

    explicit CMainWindowTimers(IMainWindowActions& actions) : m_actions(actions) {}

    // Dispatches a WM_TIMER of the window; false for other ids.
    bool OnTimer(UINT_PTR id, const SYSTEMTIME& localTime);

    // At minute 25, second 0 of each hour, when not busy.
    void OnNoticeTimer(const SYSTEMTIME& localTime);
    // Counts seconds; from 3600 on starts the self-patcher at the first tick not busy.
    void OnPatcherTimer();
    // A new ExecuteDir: reload first, then watch the folder that load took;
    // a folder that another reload took is watched from the next tick on.
    void OnFolderTimer();
    // The folder the window watches now (the window's first watch).
    void SetWatchedFolder(const std::wstring& folder) { m_watchedFolder = folder; }
    void OnRetryTimer();
    // The folder watch's file-modified callback: the tenth change of
    // TarvexDB.dat reloads (not while busy: the count then waits at ten).
    void OnFileModified(const std::wstring& fileName);

    int GetPatcherCount() const { return m_patcherCount; }
    int GetChangeCount() const { return m_changeCount; }

    // The notice as notifier B shows it: at most 85 characters, then "...".
    static std::wstring CutNotice(const std::wstring& text);

private:
    IMainWindowActions& m_actions;
    int m_patcherCount = 0;
    int m_changeCount = 0;
    bool m_inFolderTimer = false;
    std::wstring m_watchedFolder;
};
