#pragma once
// The updater's main window (template 105): hidden at start, reached from the
// tray. It owns the window timers, the scheduler's multimedia timer, the
// self-patcher starts and the notify-only worker. Everything here runs on the
// user-interface thread except the scheduler tick (timer thread) and the
// notify-only search (its worker), which reach the window only by posting.
#include <windows.h>

#include <memory>
#include <string>

#include "base/Thread.h"
#include "shell/MainWindowTimers.h"
#include "shell/SchedulerTimer.h"
#include "window/dialog/DialogBase.h"

class CVelmoraApp;

class CVelmoraDlg : public CDialogBase, public IMainWindowActions {
public:
    // Commands of the tray menu.
    enum { kExitCommand = 32773, kOpenCommand = 32775, kAboutCommand = 32777, kOptionCommand = 32779 };
    // Posted to itself once its start is done: the start decision (an update
    // run or the notify-only check) runs then, not inside OnInitDialog.
    static const UINT kStartDecisionMessage = WM_APP + 105;
    // Posted by the notify-only worker with its answer in wParam.
    static const UINT kNotifyResultMessage = WM_APP + 104;

    explicit CVelmoraDlg(CVelmoraApp& app);
    ~CVelmoraDlg() override;

    // IMainWindowActions
    bool IsBusy() override;
    std::wstring ReadExecuteDir() override;
    std::wstring GetInstallFolder() override;
    bool IsLoadFailed() override;
    void ShowServiceNotice() override;
    void StartSelfPatcher() override { StartSelfPatcher(std::wstring()); }
    void Reload() override;
    void RetryLoad() override;
    void RestartWatch(const std::wstring& folder) override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnClose() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnDestroy() override;

private:
    class CNotifyOnlyWorker;

    void StartSelfPatcher(const std::wstring& token);
    void UpdateLabels();
    void OnStartDecision();
    void OnUpgradeStart();
    void StartNotifyOnlyCheck();
    void OnNotifyResult(bool found);
    void OnExit();
    void ShowFromTray();
    void HideToTray();
    void PlayAlarm();

    CVelmoraApp& m_app;
    CMainWindowTimers m_timers;
    std::unique_ptr<CSchedulerTimer> m_scheduler;
    std::unique_ptr<CNotifyOnlyWorker> m_notifyWorker;
    HICON m_icon = nullptr;
    UINT m_taskbarCreated = 0;
    bool m_startHidden = true;
};
