#pragma once
// The updater's main window (template 105): hidden at start, reached from the
// tray. It owns the window timers, the scheduler's multimedia timer, the
// self-patcher starts and the notify-only worker. Everything here runs on the
// user-interface thread except the scheduler tick (timer thread) and the
// notify-only search (its worker), which reach the window only by posting.
#include <windows.h>

#include <memory>
#include <string>

#include "base/core/Thread.h"
#include "shell/app/ConnectionFileOpener.h"
#include "shell/app/InformerCustomerNumber.h"
#include "shell/app/LoaderOptionHost.h"
#include "shell/schedule/MainWindowTimers.h"
#include "shell/settingswindow/OptionDlg.h"
#include "shell/settingswindow/OptionPrompts.h"
#include "shell/schedule/SchedulerTimer.h"
#include "shell/app/BrowserPane.h"
#include "shell/app/ServiceNotice.h"
#include "shell/folderwatch/FolderWatchHandler.h"
#include "shell/folderwatch/FolderWatcher.h"
#include "shell/app/VelmoraRunHost.h"
#include "shell/run/UpdateRun.h"
#include "window/controls/ImageButton.h"
#include "window/controls/Picture.h"
#include "window/controls/ScopedGdi.h"
#include "window/controls/StyledLabel.h"
#include "window/dialog/DialogBase.h"
#include "window/notice/AboutDlg.h"
#include "window/notifier/TaskbarNotifier.h"
#include "window/tray/TrayIcon.h"
#include "window/tray/TrayWindowAnimation.h"

class CVelmoraApp;

class CVelmoraDlg : public CDialogBase,
                    public IMainWindowActions,
                    private IServiceNoticeView,
                    private CFolderWatchHandler {
public:
    // Commands of the tray menu.
    enum { kExitCommand = 32773, kOpenCommand = 32775, kAboutCommand = 32777, kOptionCommand = 32779 };
    // Posted to itself once its start is done: the start decision (an update
    // run or the notify-only check) runs then, not inside OnInitDialog.
    static const UINT kStartDecisionMessage = WM_APP + 105;
    // Posted by the notify-only worker with its answer in wParam.
    static const UINT kNotifyResultMessage = WM_APP + 104;
    // Posted by the folder watch's report for each change of TarvexDB.dat.
    static const UINT kConnectionFileMessage = WM_APP + 106;

    explicit CVelmoraDlg(CVelmoraApp& app);

    // The install type that picks the notice board and the product program:
    // "8" for the R35 build (InstallType "R35" in any case), otherwise "7" for
    // the Chinese multi-language build, otherwise "6".
    static std::wstring InstallTypeOf(const std::wstring& installTypeValue, bool chinese);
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

    // What the update run uses of the window.
    CTrayIcon& GetTray() { return m_tray; }
    const std::wstring& GetInstallType() const { return m_installType; }
    // Hidden at once, without the flight to the tray.
    void HideWindow();
    void StartNotifyOnlyCheck();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnClose() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnDestroy() override;

    // The data service's notice in notifier B and the status line.
    void ShowServiceNotice(const std::wstring& shown, const std::wstring& title, const std::wstring& whole) override;

    // The folder watch's report, on the user-interface thread.
    void OnModified(const std::wstring& path) override;

private:
    class CNotifyOnlyWorker;

    void StartSelfPatcher(const std::wstring& token);
    void UpdateLabels();
    void OnStartDecision();
    void OnUpgradeStart();
    void OnNotifyResult(bool found);
    void OnExit();
    void ShowFromTray();
    void HideToTray();
    void PlayAlarm();
    void AddTrayIcon();
    void SetUpSkin();
    void ReadInstallType();
    void CreateBrowserPanes();
    void NavigateNoticePane();
    void RefreshPanes();
    void SetUpNotifiers();
    void OnTrayCallback(WPARAM id, LPARAM mouseMessage);
    void ShowTrayMenu();
    void OnNotifierClicked();
    void OnAbout();
    void OnOptions();

    CVelmoraApp& m_app;
    CMainWindowTimers m_timers;
    CTrayIcon m_tray;
    CPicture m_background;
    CFolderWatcher m_watcher{true, 8};
    CBrowserPane m_noticePane;
    CBrowserPane m_adPane;
    std::wstring m_installType = L"6";
    CTrayWindowAnimation m_trayAnimation;
    CScopedGdiObject m_buttonFont;  // "돋움" 12 pixels bold: the button texts
    CImageButton m_buttons[8];
    CStyledLabel m_labels[12];
    CTaskbarNotifier m_notifierA;  // the updater's own notices
    CTaskbarNotifier m_notifierB;  // the data service's notice, with its title
    std::unique_ptr<CSchedulerTimer> m_scheduler;
    std::unique_ptr<CNotifyOnlyWorker> m_notifyWorker;
    CVelmoraRunHost m_runHost;
    CUpdateRun m_run;
    // The About box and the settings window live as long as the window; they
    // are made once it exists, their parent.
    CConnectionFileOpener m_connections;
    COptionPrompts m_prompts;
    CInformerCustomerNumber m_customerNumbers;
    CLoaderOptionHost m_optionHost;
    std::unique_ptr<CAboutDlg> m_about;
    std::unique_ptr<COptionDlg> m_options;
    HICON m_icon = nullptr;
    // Until the dialog manager's first show: the window stays hidden, and an
    // open asked for meanwhile waits for that show.
    bool m_startHidden = true;
    bool m_openAtFirstShow = false;
};
