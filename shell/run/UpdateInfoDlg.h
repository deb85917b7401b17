#pragma once
// The progress window of an update run (template 112): tells the agent to
// download, shows the downloads, a database backup and the installation, and
// ends with the value posted to itself as kResultMessage: 1 installed,
// 0 failed (GetErrorText), -1 stopped or cancelled.
// The agent calls the listener slots on its worker threads. Each slot writes
// its log lines on the calling thread, so that they keep their place among
// the engine's lines, and queues what it says for the user-interface thread.
// The backup's start is handed over there and waited for (the window is in
// backup mode and has asked the database space before the backup begins); so
// is the backup question. The window ends only after the agent has reported
// the end of its last operation, so the run may then delete the agent.
#include <windows.h>

#include <deque>
#include <mutex>
#include <string>

#include "agent/run/IUpdateAgent.h"
#include "window/controls/AnimatedGif.h"
#include "window/controls/GradientProgressCtrl.h"
#include "window/controls/ScopedGdi.h"
#include "window/controls/StyledLabel.h"
#include "window/notice/SkinnedDialog.h"

class IUpdateRunHost;

class CUpdateInfoDlg : public CSkinnedDialog, private IAgentUpdateListener, private IAgentInstallListener {
public:
    static const UINT kResultMessage = WM_USER + 1000;
    static const UINT kCancelTimer = 1;
    static const UINT kCancelWaitMs = 7000;
    enum Result { kDone = 1, kFailed = 0, kStopped = -1 };

    CUpdateInfoDlg(IUpdateAgent* agent, IUpdateRunHost& host, HWND parent);
    ~CUpdateInfoDlg() override;

    const std::wstring& GetErrorText() const { return m_errorText; }
    // True while an operation of the agent may still report.
    bool IsAgentBusy() const;
    bool IsDownloadPhase() const { return m_downloadPhase; }
    bool IsBackupMode() const { return m_backupMode; }

    // The total bar's position: index of total in percent, 0 without a total.
    static int TotalPercent(DWORD index, DWORD total);
    // A name for a bar text: every "%" doubled so that it shows as itself.
    static std::wstring Literal(const std::wstring& text);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;
    bool OnEnterKey() override { return true; }
    bool OnEscapeKey() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    enum EventKind {
        kDownloadProgress, kDownloadComplete, kDownloadError, kDownloadStopped, kDownloadEvent,
        kInstallProgress, kInstallComplete, kInstallError, kInstallStopped
    };
    struct Event {
        EventKind kind;
        std::wstring kind_, folder, file;
        DWORD total = 0, index = 0;
        int value = 0;
    };
    static const UINT kEventMessage = WM_USER + 1003;
    static const UINT kAskMessage = WM_USER + 1004;
    // How long a worker waits for the window to take the backup's start.
    static const UINT kHandOverMs = 30000;

    // IAgentUpdateListener
    void OnDownloadProgress(const std::wstring& kind, const std::wstring& folder, const std::wstring& file,
                            DWORD total, DWORD index, int percent) override;
    void OnDownloadComplete() override;
    void OnDownloadError(const std::wstring& text) override;
    void OnDownloadStopped() override;
    void OnDownloadEvent(int code, const std::wstring& text) override;
    bool OnAskSkipBackup(void* reserved) override;
    // IAgentInstallListener
    void OnInstallProgress(const std::wstring& kind, const std::wstring& folder, const std::wstring& file,
                           DWORD total, DWORD index, int percent) override;
    void OnInstallComplete() override;
    void OnInstallError(const std::wstring& text) override;
    void OnInstallStopped() override;

    void Queue(const Event& event, bool ends);
    void HandOver(const Event& event);
    void Drain();
    void Handle(const Event& event);
    void DownloadMode();
    void BackupMode();
    void DownloadComplete();
    void InstallProgress(const Event& event);
    void Fail(const std::wstring& text);
    void EndFailed(const std::wstring& errorText);
    void PostResult(int result);
    void DisableCancel();
    void Log(int level, const std::wstring& text);

    IUpdateAgent* m_agent;
    IUpdateRunHost& m_host;
    std::wstring m_errorText;
    std::wstring m_lastInstallLine;  // guarded by m_lock
    bool m_downloadPhase = true;
    bool m_backupMode = false;
    // A cancel can still act: cleared by a cancel and by the last install item.
    bool m_cancelAllowed = true;
    bool m_ending = false;
    mutable std::mutex m_lock;
    std::deque<Event> m_events;
    bool m_agentBusy = false;  // guarded by m_lock
    bool m_closing = false;    // guarded by m_lock: the result is posted
    CGradientProgressCtrl m_itemBar, m_totalBar;
    CImageButton m_cancel;
    CAnimatedGif m_backupAnimation;
    CStyledLabel m_titleLabel, m_backupInfo, m_backupNote;
    CScopedGdiObject m_white, m_itemPattern, m_totalPattern;
};
