/*
 * Decides what the main window's timer ticks and folder-watch callbacks make the window do, and
 * acts only through IMainWindowActions. OnTimer sends each WM_TIMER id to its handler. The patcher
 * counter, the file-change counter and the re-entry flag stay in this object between calls. Every
 * action it asks for first checks that the window is not busy.
 */
#include "shell/schedule/MainWindowTimers.h"

#include "base/core/StringConvert.h"

bool CMainWindowTimers::OnTimer(UINT_PTR id, const SYSTEMTIME& localTime) {
    switch (id) {
    case kNoticeTimer: OnNoticeTimer(localTime); return true;
    case kPatcherTimer: OnPatcherTimer(); return true;
    case kFolderTimer: OnFolderTimer(); return true;
    case kRetryTimer: OnRetryTimer(); return true;
    default: return false;
    }
}

void CMainWindowTimers::OnNoticeTimer(const SYSTEMTIME& localTime) {
    // The notice fires only on a tick that lands exactly on second 0 of minute 25. A tick that
    // misses that second, or one that comes while busy, passes over that hour's notice.
    if (localTime.wMinute == 25 && localTime.wSecond == 0 && !m_actions.IsBusy()) m_actions.ShowServiceNotice();
}

void CMainWindowTimers::OnPatcherTimer() {
    // The count stops at kPatcherTicks, so while busy it waits there and the first tick that is
    // not busy starts the patcher. At one tick a second, 3600 ticks make one hour.
    if (m_patcherCount < kPatcherTicks) ++m_patcherCount;
    if (m_patcherCount >= kPatcherTicks && !m_actions.IsBusy()) {
        m_patcherCount = 0;
        m_actions.StartSelfPatcher();
    }
}

void CMainWindowTimers::OnFolderTimer() {
    // A reload may run a message loop (a notice box), where this timer fires again.
    if (m_inFolderTimer || m_actions.IsBusy()) return;
    // A changed ExecuteDir reloads. An unchanged one still goes on when the loaded folder differs
    // from the watched one, for example after some other reload took a new folder.
    const bool changed = m_actions.ReadExecuteDir() != m_actions.GetInstallFolder();
    if (!changed && m_actions.GetInstallFolder() == m_watchedFolder) return;
    // Set before Reload so that a tick fired inside the reload's message loop returns at the
    // guard.
    m_inFolderTimer = true;
    if (changed) m_actions.Reload();
    const std::wstring folder = m_actions.GetInstallFolder();
    if (folder != m_watchedFolder) {
        m_actions.RestartWatch(folder);
        m_watchedFolder = folder;
    }
    m_inFolderTimer = false;
}

void CMainWindowTimers::OnRetryTimer() {
    if (m_actions.IsLoadFailed() && !m_actions.IsBusy()) m_actions.RetryLoad();
}

void CMainWindowTimers::OnFileModified(const std::wstring& fileName) {
    // Upper-casing first makes the match case-insensitive, and any name that contains the file
    // name counts.
    if (ToUpper(fileName).find(L"TARVEXDB.DAT") == std::wstring::npos) return;
    if (m_changeCount < kChangesPerReload) ++m_changeCount;
    if (m_changeCount >= kChangesPerReload && !m_actions.IsBusy()) {
        m_changeCount = 0;
        m_actions.Reload();
    }
}

std::wstring CMainWindowTimers::CutNotice(const std::wstring& text) {
    const size_t kShown = 85;
    return text.size() > kShown ? text.substr(0, kShown) + L"..." : text;
}
