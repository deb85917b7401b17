#include "shell/app/VelmoraDlg.h"

#include <mmsystem.h>
#include <shellapi.h>

#include "base/RegistryFunctions.h"
#include "shell/BuildSettings.h"
#include "shell/SelfPatcherStart.h"
#include "shell/UpdateScheduler.h"
#include "shell/VelmoraIniKeys.h"
#include "shell/app/NotifyOnlyCheck.h"
#include "shell/app/VelmoraApp.h"
#include "window/res/resource.h"

using namespace velmora_ini;

namespace {
const wchar_t kNewUpdatesText[] = L"\r\n\r\n새로운 업데이트 항목이 있습니다";
const wchar_t kConnectionChangedText[] = L"\r\n\r\n데이터베이스 연결정보가 변경되었습니다";
const wchar_t kNotYetText[] = L"\r\n\r\n  차후 지원 할 예정입니다.";
}  // namespace

class CVelmoraDlg::CNotifyOnlyWorker : public CNotifyOnlyCheck {
public:
    using CNotifyOnlyCheck::CNotifyOnlyCheck;
};

CVelmoraDlg::CVelmoraDlg(CVelmoraApp& app) : CDialogBase(IDD_VELMORA_MAIN, nullptr), m_app(app), m_timers(*this) {}

CVelmoraDlg::~CVelmoraDlg() {
    m_scheduler.reset();
    m_notifyWorker.reset();
}

bool CVelmoraDlg::IsBusy() { return m_app.Busy().load(); }
std::wstring CVelmoraDlg::ReadExecuteDir() { return GetExecuteDir(); }
std::wstring CVelmoraDlg::GetInstallFolder() { return m_app.GetLoader().GetInstallFolder(); }
bool CVelmoraDlg::IsLoadFailed() { return m_app.GetLoader().IsLoadFailed(); }

BOOL CVelmoraDlg::OnInitDialog() {
    m_icon = ::LoadIconW(m_app.GetInstance(), MAKEINTRESOURCEW(IDI_VELMORA));
    ::SendMessageW(GetHwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    ::SendMessageW(GetHwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
    m_taskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");

    StartSelfPatcher(CSelfPatcherStart::TokenOf(m_app.GetCommandLineText()));

    ::SetTimer(GetHwnd(), CMainWindowTimers::kNoticeTimer, CMainWindowTimers::kNoticeElapse, nullptr);
    ::SetTimer(GetHwnd(), CMainWindowTimers::kPatcherTimer, CMainWindowTimers::kPatcherElapse, nullptr);
    ::SetTimer(GetHwnd(), CMainWindowTimers::kFolderTimer, CMainWindowTimers::kFolderElapse, nullptr);
    ::SetTimer(GetHwnd(), CMainWindowTimers::kRetryTimer, CMainWindowTimers::kRetryElapse, nullptr);

    ::SetWindowTextW(GetHwnd(), GetItemText(IDC_TITLE).c_str());
    UpdateLabels();
    RestartWatch(GetInstallFolder());

    ::SetWindowPos(GetHwnd(), nullptr, -1000, -1000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::PostMessageW(GetHwnd(), WM_CLOSE, 0, 0);

    m_notifyWorker.reset(new CNotifyOnlyWorker(m_app.GetIniFile(), GetHwnd(), kNotifyResultMessage));
    SCHEDULER_INPUTS inputs;
    inputs.ini = &m_app.GetIniFile();
    inputs.busy = &m_app.Busy();
    inputs.manualRun = &m_app.ManualRun();
    inputs.customerNumber = [this] { return m_app.GetLoader().GetCustomerNumber(); };
    m_scheduler.reset(new CSchedulerTimer(GetHwnd(), inputs));
    m_scheduler->Start();
    ::PostMessageW(GetHwnd(), kStartDecisionMessage, 0, 0);
    m_app.GetLog().Write(bcl::LOG_INFO, L"main window started");
    return TRUE;
}

void CVelmoraDlg::StartSelfPatcher(const std::wstring& token) {
    if (!m_app.GetIniFile().GetBool(kSection, kUsePatcher, TRUE)) return;
    std::wstring command;
    if (!CSelfPatcherStart::BuildCommandLine(m_app.GetProgramFolderPath(), m_app.GetLoader().GetPatchAddress(), token,
                                             command)) {
        m_app.GetLog().Write(bcl::LOG_WARNING, L"self-patcher not started: refused patch address or token");
        return;
    }
    // Busy while it runs: nothing else starts, reloads or exits meanwhile.
    const bool wasBusy = m_app.Busy().exchange(true);
    const CSelfPatcherStart::Result result = CSelfPatcherStart::RunAndWait(command, CSelfPatcherStart::kWaitLimitMs);
    if (!wasBusy) m_app.Busy() = false;
    m_app.GetLog().Write(bcl::LOG_INFO, L"self-patcher " + command + (result == CSelfPatcherStart::kEnded ? L" ended"
                                                                 : result == CSelfPatcherStart::kTimedOut ? L" still runs after the wait's limit"
                                                                 : L" did not start"));
}

void CVelmoraDlg::UpdateLabels() {
    CInstallInfoLoader& loader = m_app.GetLoader();
    SetItemText(IDC_MAIN_CUSTOMER_NO, L"고객번호 : " + loader.GetCustomerNumber());
    SetItemText(IDC_MAIN_CUSTOMER, loader.GetCustomerName());
    SetItemText(IDC_MAIN_PRODUCT_NO, loader.GetProductNumber());
    SetItemText(IDC_MAIN_REG_NO, loader.GetRegNumber());
    SetItemText(IDC_MAIN_INSTALL_DIR, loader.GetInstallFolder());
    ::InvalidateRect(GetHwnd(), nullptr, TRUE);
}

void CVelmoraDlg::OnStartDecision() {
    CIniFile& ini = m_app.GetIniFile();
    const bool automatic = CSelfPatcherStart::AsksForAuto(m_app.GetCommandLineText()) ||
                           (ini.GetBool(kSection, kUseUpdateAuto, FALSE) && ini.GetBool(kSection, kCheckedUpdatePGStart, FALSE));
    if (automatic) {
        m_app.ManualRun() = false;
        ::SendMessageW(GetHwnd(), WM_COMMAND, MAKEWPARAM(IDC_MAIN_START, 0), 0);
        return;
    }
    if (!IsBuiltInCustomer(m_app.GetLoader().GetCustomerNumber()) && ini.GetBool(kSection, kUseStartUpdate, FALSE)) {
        StartNotifyOnlyCheck();
    }
}

void CVelmoraDlg::OnUpgradeStart() {
    // The update run and its windows are not part of this program yet.
    m_app.GetLog().Write(bcl::LOG_INFO, m_app.ManualRun() ? L"update run asked for (manual)" : L"update run asked for (automatic)");
    m_app.ManualRun() = true;
}

void CVelmoraDlg::StartNotifyOnlyCheck() {
    if (IsBusy() || !m_notifyWorker) return;
    if (m_notifyWorker->StartCheck()) ::EnableWindow(GetItem(IDC_MAIN_START), FALSE);
}

void CVelmoraDlg::OnNotifyResult(bool found) {
    ::EnableWindow(GetItem(IDC_MAIN_START), TRUE);
    m_app.GetLog().Write(bcl::LOG_INFO, found ? L"notify-only check: new updates" : L"notify-only check: nothing new");
    if (!found || IsBusy()) return;
    SetItemText(IDC_TEXT, kNewUpdatesText + 4);
    PlayAlarm();
}

void CVelmoraDlg::ShowServiceNotice() {}

void CVelmoraDlg::Reload() {
    if (m_app.GetLoader().Load(true) == CInstallInfoLoader::kSkipped) return;
    UpdateLabels();
    SetItemText(IDC_TEXT, kConnectionChangedText + 4);
    PlayAlarm();
}

void CVelmoraDlg::RetryLoad() {
    if (m_app.GetLoader().Load(true) == CInstallInfoLoader::kSkipped) return;
    UpdateLabels();
}

void CVelmoraDlg::RestartWatch(const std::wstring&) {}

void CVelmoraDlg::PlayAlarm() {
    if (!m_app.GetIniFile().GetBool(kSection, kUseAlarm, TRUE)) return;
    ::PlaySoundW(MAKEINTRESOURCEW(IDW_ALARM), m_app.GetInstance(), SND_RESOURCE | SND_ASYNC | SND_NODEFAULT);
}

void CVelmoraDlg::OnClose() {
    ::ShowWindow(GetHwnd(), SW_HIDE);
    RECT window;
    ::GetWindowRect(GetHwnd(), &window);
    const int width = window.right - window.left, height = window.bottom - window.top;
    ::SetWindowPos(GetHwnd(), nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                   (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CVelmoraDlg::ShowFromTray() {
    m_startHidden = false;
    ::ShowWindow(GetHwnd(), SW_SHOW);
    ::SetForegroundWindow(GetHwnd());
}

void CVelmoraDlg::HideToTray() { ::ShowWindow(GetHwnd(), SW_HIDE); }

void CVelmoraDlg::OnExit() {
    if (IsBusy()) {
        m_app.GetLog().Write(bcl::LOG_INFO, L"exit refused: an update run is busy");
        return;
    }
    m_app.GetLog().Write(bcl::LOG_INFO, L"exit");
    // The scheduler and the notify-only check end before the window and the log go.
    if (m_scheduler) m_scheduler->Stop();
    m_app.GetLog().Write(bcl::LOG_DEBUG, L"scheduler stopped");
    if (m_notifyWorker) m_notifyWorker->Wait(INFINITE);
    m_app.GetLog().Write(bcl::LOG_DEBUG, L"notify-only check ended");
    EndDialog(IDOK);
    ::PostQuitMessage(0);
}

bool CVelmoraDlg::OnCommand(WORD id, WORD, HWND) {
    switch (id) {
    case kExitCommand: OnExit(); return true;
    case kOpenCommand: ShowFromTray(); return true;
    case kAboutCommand:
    case kOptionCommand:
    case IDC_MAIN_OPTION: return true;
    case IDC_MAIN_START: OnUpgradeStart(); return true;
    case IDC_MAIN_HOMEPAGE:
        ::ShellExecuteW(::GetDesktopWindow(), L"open", L"IEXPLORE.EXE", ProductWebSite(), nullptr, 10);
        return true;
    case IDC_MAIN_FAQ:
    case IDC_MAIN_LINKSITE:
    case IDC_MAIN_DOWNLOAD: m_app.Notice(kNotYetText, GetHwnd()); return true;
    case IDC_MAIN_MINIMIZE: ::ShowWindow(GetHwnd(), SW_MINIMIZE); return true;
    case IDC_CLOSE: HideToTray(); return true;
    default: return false;
    }
}

bool CVelmoraDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    if (message == WM_WINDOWPOSCHANGING && m_startHidden) {
        // The dialog manager shows a modal dialog once its queue is first
        // empty; the main window starts hidden in the tray instead.
        WINDOWPOS* position = reinterpret_cast<WINDOWPOS*>(lParam);
        if (position->flags & SWP_SHOWWINDOW) {
            position->flags &= ~SWP_SHOWWINDOW;
            m_startHidden = false;
        }
        return true;
    }
    if (message == WM_TIMER) {
        SYSTEMTIME now;
        ::GetLocalTime(&now);
        return m_timers.OnTimer(wParam, now);
    }
    if (message == kStartDecisionMessage) {
        OnStartDecision();
        return true;
    }
    if (message == CSchedulerTimer::kNotifyCheckMessage) {
        StartNotifyOnlyCheck();
        return true;
    }
    if (message == kNotifyResultMessage) {
        OnNotifyResult(wParam != 0);
        return true;
    }
    if (message == WM_QUERYDRAGICON) {
        result = reinterpret_cast<LRESULT>(m_icon);
        return true;
    }
    if (message == WM_LBUTTONDOWN && static_cast<short>(HIWORD(lParam)) < 25) {
        ::ReleaseCapture();
        ::SendMessageW(GetHwnd(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
        return true;
    }
    return false;
}

void CVelmoraDlg::OnDestroy() {
    if (m_scheduler) m_scheduler->Stop();
    for (UINT_PTR id = CMainWindowTimers::kNoticeTimer; id <= CMainWindowTimers::kRetryTimer; ++id) {
        ::KillTimer(GetHwnd(), id);
    }
}
