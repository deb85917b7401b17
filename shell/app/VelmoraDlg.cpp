/*
 * Runs the updater's main dialog: it starts hidden in the tray and owns the tray icon, two taskbar
 * notifiers, two browser panes, a watch on the install folder, the notify-only worker and the
 * scheduler timer, routing their messages through OnMessage and OnCommand. Work started off the
 * user-interface thread comes back as posted messages (start decision, connection-file change,
 * notify result, scheduler check), so reloads and notices run on this thread. The shared busy flag
 * gates exit, update starts and notify-only checks; OnExit stops the scheduler, waits for the
 * worker and the settings refresh, and drops the watch before ending the dialog.
 */
#include "shell/app/VelmoraDlg.h"

#include <mmsystem.h>
#include <shellapi.h>

#include "base/core/PathFunctions.h"
#include "base/core/RegistryFunctions.h"
#include "base/core/StringConvert.h"
#include "shell/startup/BuildSettings.h"
#include "shell/startup/BusyGuard.h"
#include "shell/startup/SelfPatcherStart.h"
#include "shell/schedule/UpdateScheduler.h"
#include "shell/settings/VelmoraIniKeys.h"
#include "shell/settings/ProxySettings.h"
#include "shell/app/InformerSource.h"
#include "shell/app/NotifyOnlyCheck.h"
#include "shell/app/ServiceNotice.h"
#include "base/core/SafeDelete.h"
#include "window/menu/MenuXP.h"
#include "window/menu/MenuXPItem.h"
#include "window/notice/SkinnedDialog.h"
#include "shell/app/VelmoraApp.h"
#include "window/res/MainWindowPanes.h"
#include "window/res/resource.h"

using namespace velmora_ini;

namespace {
const wchar_t kNewUpdatesText[] = L"\r\n\r\n새로운 업데이트 항목이 있습니다";
const wchar_t kConnectionChangedText[] = L"\r\n\r\n데이터베이스 연결정보가 변경되었습니다";
const wchar_t kNotYetText[] = L"\r\n\r\n  차후 지원 할 예정입니다.";
const wchar_t kTrayTip[] = L"Tarvex 업데이터";
const UINT kTrayId = 1;
const UINT kForever = 9999999;
}  // namespace

// A nested subclass of the notify-only check, built with the same constructor arguments and adding
// nothing of its own.
class CVelmoraDlg::CNotifyOnlyWorker : public CNotifyOnlyCheck {
public:
    using CNotifyOnlyCheck::CNotifyOnlyCheck;
};

// The run controller gets the run host built just before it, and the option host shares the
// application's INI file, loader and busy flag.
CVelmoraDlg::CVelmoraDlg(CVelmoraApp& app)
    : CDialogBase(IDD_VELMORA_MAIN, nullptr),
      m_app(app),
      m_timers(*this),
      m_buttonFont(CreateSkinButtonFont()),
      m_runHost(app, *this),
      m_run(m_runHost, app.Busy()),
      m_customerNumbers(&CInformerSource::Create),
      m_optionHost(app.GetIniFile(), app.GetLoader(), app.Busy()) {}

// The scheduler goes first, then the notify-only worker, whose destructor waits for a running
// check, then the settings window.
CVelmoraDlg::~CVelmoraDlg() {
    m_scheduler.reset();
    m_notifyWorker.reset();
    // Waits for a refresh that the settings window's OK started.
    m_options.reset();
}

bool CVelmoraDlg::IsBusy() { return m_app.Busy().load(); }
std::wstring CVelmoraDlg::ReadExecuteDir() { return GetExecuteDir(); }
std::wstring CVelmoraDlg::GetInstallFolder() { return m_app.GetLoader().GetInstallFolder(); }
bool CVelmoraDlg::IsLoadFailed() { return m_app.GetLoader().IsLoadFailed(); }

BOOL CVelmoraDlg::OnInitDialog() {
    m_icon = ::LoadIconW(m_app.GetInstance(), MAKEINTRESOURCEW(IDI_VELMORA));
    ::SendMessageW(GetHwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    ::SendMessageW(GetHwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
    // The self-patcher runs before the tray icon and timers exist, and the busy flag stays set
    // while it is waited for.
    StartSelfPatcher(CSelfPatcherStart::TokenOf(m_app.GetCommandLineText()));
    AddTrayIcon();

    ::SetTimer(GetHwnd(), CMainWindowTimers::kNoticeTimer, CMainWindowTimers::kNoticeElapse, nullptr);
    ::SetTimer(GetHwnd(), CMainWindowTimers::kPatcherTimer, CMainWindowTimers::kPatcherElapse, nullptr);
    ::SetTimer(GetHwnd(), CMainWindowTimers::kFolderTimer, CMainWindowTimers::kFolderElapse, nullptr);
    ::SetTimer(GetHwnd(), CMainWindowTimers::kRetryTimer, CMainWindowTimers::kRetryElapse, nullptr);

    // The about box's callback reads server and port from the folder's connection file; it answers
    // false and leaves both untouched when the folder has none.
    m_about.reset(new CAboutDlg(GetHwnd(), [this](const std::wstring& folder, std::wstring& server, int& port) {
        std::unique_ptr<IDBConnectionInfo> file = m_connections.Open(folder);
        if (!file) return false;
        server = file->GetServer();
        port = file->GetPort();
        return true;
    }));
    // Made once and reused by OnOptions and OnExit.
    m_options.reset(new COptionDlg(m_optionHost, m_connections, m_prompts, m_customerNumbers, GetHwnd()));
    SetUpNotifiers();
    SetUpSkin();
    CreateBrowserPanes();
    ::SetWindowTextW(GetHwnd(), GetItemText(IDC_TITLE).c_str());
    UpdateLabels();
    // The folder watch and the timers both follow the loader's install folder; an empty folder
    // leaves nothing watched.
    RestartWatch(GetInstallFolder());
    m_timers.SetWatchedFolder(GetInstallFolder());

    ::SetWindowPos(GetHwnd(), nullptr, -1000, -1000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::PostMessageW(GetHwnd(), WM_CLOSE, 0, 0);
    // The off-screen move and the queued close keep the dialog out of sight; the close handler
    // later hides it and centres it for its first real show.
    m_tray.ShowBalloon(L"Tarvex 업데이터 프로그램이 실행중입니다", L"Tarvex", NIIF_INFO, 10000);

    // Made before the scheduler, so a check the scheduler asks for has a worker to start.
    m_notifyWorker.reset(new CNotifyOnlyWorker(m_app.GetIniFile(), GetHwnd(), kNotifyResultMessage));
    SCHEDULER_INPUTS inputs;
    inputs.ini = &m_app.GetIniFile();
    inputs.busy = &m_app.Busy();
    inputs.manualRun = &m_app.ManualRun();
    // The scheduler reads the customer number and notifier B's visibility through these callbacks,
    // so it sees current values rather than copies.
    inputs.customerNumber = [this] { return m_app.GetLoader().GetCustomerNumber(); };
    inputs.noticeVisible = [this] { return m_notifierB.GetState() != CTaskbarNotifier::kHidden; };
    // Read before the window is first shown, because each show navigates the notice pane with this
    // type.
    ReadInstallType();
    m_scheduler.reset(new CSchedulerTimer(GetHwnd(), inputs));
    m_scheduler->Start();
    ::PostMessageW(GetHwnd(), kStartDecisionMessage, 0, 0);
    m_app.GetLog().Write(bcl::LOG_INFO, L"main window started");
    return TRUE;
}

void CVelmoraDlg::StartSelfPatcher(const std::wstring& token) {
    // When the setting is absent the patcher is used.
    if (!m_app.GetIniFile().GetBool(kSection, kUsePatcher, TRUE)) return;
    std::wstring command;
    if (!CSelfPatcherStart::BuildCommandLine(m_app.GetProgramFolderPath(), m_app.GetLoader().GetPatchAddress(), token,
                                             command)) {
        m_app.GetLog().Write(bcl::LOG_WARNING, L"self-patcher not started: refused patch address or token");
        return;
    }
    // Busy while it runs: nothing else starts, reloads or exits meanwhile.
    CBusyGuard busy(m_app.Busy());
    // Blocks this thread until the patcher ends or the wait limit passes; the result picks the log
    // text.
    const CSelfPatcherStart::Result result = CSelfPatcherStart::RunAndWait(command, CSelfPatcherStart::kWaitLimitMs);
    m_app.GetLog().Write(bcl::LOG_INFO, L"self-patcher " + command + (result == CSelfPatcherStart::kEnded ? L" ended"
                                                                 : result == CSelfPatcherStart::kTimedOut ? L" still runs after the wait's limit"
                                                                 : L" did not start"));
}

void CVelmoraDlg::UpdateLabels() {
    CInstallInfoLoader& loader = m_app.GetLoader();
    // The customer number gets a fixed caption prefix; the other labels show the loader's values
    // as they are.
    SetItemText(IDC_MAIN_CUSTOMER_NO, L"고객번호 : " + loader.GetCustomerNumber());
    SetItemText(IDC_MAIN_CUSTOMER, loader.GetCustomerName());
    SetItemText(IDC_MAIN_PRODUCT_NO, loader.GetProductNumber());
    SetItemText(IDC_MAIN_REG_NO, loader.GetRegNumber());
    SetItemText(IDC_MAIN_INSTALL_DIR, loader.GetInstallFolder());
    ::InvalidateRect(GetHwnd(), nullptr, TRUE);
}

void CVelmoraDlg::OnStartDecision() {
    CIniFile& ini = m_app.GetIniFile();
    // Automatic when the command line asks for it, or when both automatic update and
    // update-at-program-start are set in the INI; each absent key reads as off.
    const bool automatic = CSelfPatcherStart::AsksForAuto(m_app.GetCommandLineText()) ||
                           (ini.GetBool(kSection, kUseUpdateAuto, FALSE) && ini.GetBool(kSection, kCheckedUpdatePGStart, FALSE));
    if (automatic) {
        // ManualRun is cleared before the start command is sent synchronously, so OnUpgradeStart
        // logs and runs it as automatic.
        m_app.ManualRun() = false;
        ::SendMessageW(GetHwnd(), WM_COMMAND, MAKEWPARAM(IDC_MAIN_START, 0), 0);
        return;
    }
    // Otherwise a notify-only check starts only for a customer other than the built-in one, and
    // only when start-up checking is set.
    if (!IsBuiltInCustomer(m_app.GetLoader().GetCustomerNumber()) && ini.GetBool(kSection, kUseStartUpdate, FALSE)) {
        StartNotifyOnlyCheck();
    }
}

void CVelmoraDlg::OnUpgradeStart() {
    m_app.GetLog().Write(bcl::LOG_INFO, m_app.ManualRun() ? L"update run asked for (manual)" : L"update run asked for (automatic)");
    // A start that comes while a run (or the self-patcher's wait) is busy does nothing.
    m_run.OnUpgradeStart();
}

// Skipped while a run is busy or before the worker exists.
void CVelmoraDlg::StartNotifyOnlyCheck() {
    if (IsBusy() || !m_notifyWorker) return;
    // The start button stays off from a successful start until OnNotifyResult; a check already
    // running leaves it as it is.
    if (m_notifyWorker->StartCheck()) ::EnableWindow(GetItem(IDC_MAIN_START), FALSE);
}

void CVelmoraDlg::OnNotifyResult(bool found) {
    // A run that began meanwhile keeps its start button off until its end.
    if (!IsBusy()) ::EnableWindow(GetItem(IDC_MAIN_START), TRUE);
    m_app.GetLog().Write(bcl::LOG_INFO, found ? L"notify-only check: new updates" : L"notify-only check: nothing new");
    // Nothing is shown when nothing is new or when a run has started since; otherwise notifier A
    // pops up with the long display time and the alarm plays.
    if (!found || IsBusy()) return;
    m_notifierA.Popup(kNewUpdatesText, 500, kForever, 500);
    PlayAlarm();
}

// The proxy settings are read fresh from the INI file on each call.
void CVelmoraDlg::ShowServiceNotice() { CServiceNotice::Show(CProxySettings::Read(m_app.GetIniFile()), *this); }

// Called back by CServiceNotice: notifier B shows the cut text with the title as its sub-text, and
// the status label gets the whole text.
void CVelmoraDlg::ShowServiceNotice(const std::wstring& shown, const std::wstring& title, const std::wstring& whole) {
    m_notifierB.Popup(shown, 500, kForever, 500);
    m_notifierB.SetSubText(title);
    PlayAlarm();
    SetItemText(IDC_TEXT, whole);
}

void CVelmoraDlg::SetUpSkin() {
    struct Label {
        int id;
        COLORREF colour;
        bool bold;
        int size;
    } labels[] = {
        {IDC_TITLE, RGB(255, 255, 255), true, 0},          {IDC_MAIN_HEADING, RGB(255, 255, 255), true, 0},
        {IDC_MAIN_CUSTOMER_NO, 0x9AFBFF, true, 10},        {IDC_MAIN_CUSTOMER_CAP, 0x85491F, true, 0},
        {IDC_MAIN_PRODUCT_CAP, 0x85491F, true, 0},         {IDC_MAIN_REG_CAP, 0x85491F, true, 0},
        {IDC_MAIN_INSTALL_CAP, 0x85491F, true, 0},         {IDC_MAIN_CUSTOMER, 0, false, 0},
        {IDC_MAIN_PRODUCT_NO, 0, false, 0},                {IDC_MAIN_REG_NO, 0, false, 0},
        {IDC_MAIN_INSTALL_DIR, 0, false, 0},               {IDC_TEXT, 0, false, 0},
    };
    // Each table row subclasses one dialog item into the m_labels slot of the same index; an item
    // that cannot be subclassed is skipped and its slot stays unstyled. A size of 0 keeps the
    // control's font size.
    for (size_t i = 0; i < sizeof(labels) / sizeof(labels[0]); ++i) {
        CStyledLabel& label = m_labels[i];
        if (!SubclassItem(label, labels[i].id)) continue;
        label.SetTransparent(true).SetTextColor(labels[i].colour).SetFontBold(labels[i].bold);
        if (labels[i].size) label.SetFontSize(labels[i].size);
    }
    struct Button {
        int id;
        UINT normal, pressed, disabled, hover;
        COLORREF text;
        const wchar_t* tip;
    } buttons[] = {
        {IDC_MAIN_START, IDG_START_NORMAL, IDG_START_PRESSED, IDG_START_DISABLED, IDG_START_HOVER, RGB(255, 255, 255),
         L"새 업데이트 항목을 검색 및 업데이트합니다."},
        {IDC_MAIN_HOMEPAGE, IDG_HOMEPAGE_NORMAL, IDG_HOMEPAGE_PRESSED, IDG_HOMEPAGE_DISABLED, IDG_HOMEPAGE_HOVER,
         0x694C2A, L"Tarvex 웹사이트로 이동합니다."},
        {IDC_MAIN_FAQ, IDG_FAQ_NORMAL, IDG_FAQ_PRESSED, IDG_FAQ_DISABLED, IDG_FAQ_HOVER, 0x694C2A, L"Q&&A 게시판입니다."},
        {IDC_MAIN_LINKSITE, IDG_LINKSITE_NORMAL, IDG_LINKSITE_PRESSED, IDG_LINKSITE_DISABLED, IDG_LINKSITE_HOVER,
         0x694C2A, L"관련 사이트 정보입니다."},
        {IDC_MAIN_DOWNLOAD, IDG_DOWNLOAD_NORMAL, IDG_DOWNLOAD_PRESSED, IDG_DOWNLOAD_DISABLED, IDG_DOWNLOAD_HOVER,
         0x694C2A, L"Tarvex 클라이언트용 최신 설치 파일을 다운로드합니다."},
        {IDC_MAIN_OPTION, IDG_OPTION_NORMAL, IDG_OPTION_PRESSED, IDG_OPTION_DISABLED, IDG_OPTION_HOVER, 0x694C2A,
         L"Tarvex 업데이트 옵션입니다."},
        {IDC_MAIN_MINIMIZE, IDG_MINIMIZE_NORMAL, IDG_MINIMIZE_NORMAL, IDG_MINIMIZE_DISABLED, 0, 0, L"최소화"},
        {IDC_CLOSE, IDG_CLOSE_NORMAL, IDG_CLOSE_NORMAL, IDG_CLOSE_DISABLED, 0, 0, L"트레이화"},
    };
    // Buttons take their state images from GIF resources; minimize and close reuse the normal
    // image for pressed and pass 0 for hover.
    for (size_t i = 0; i < sizeof(buttons) / sizeof(buttons[0]); ++i) {
        CImageButton& button = m_buttons[i];
        if (!SubclassItem(button, buttons[i].id)) continue;
        button.SetSkin(L"GIF", buttons[i].normal, buttons[i].pressed, buttons[i].disabled, buttons[i].hover, 0,
                       m_app.GetInstance());
        button.SetTextColor(buttons[i].text);
        ::SendMessageW(button.GetHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(m_buttonFont.Get()), TRUE);
        button.SetHandCursor(true);
        button.SetToolTipText(buttons[i].tip);
    }
    // When the background image loads, the window is resized to the image; otherwise it keeps the
    // dialog's size and WM_ERASEBKGND gets default handling.
    if (m_background.Load(L"GIF", IDG_MAIN_SKIN, m_app.GetInstance())) {
        const SIZE size = m_background.GetImageSize();
        ::SetWindowPos(GetHwnd(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

std::wstring CVelmoraDlg::InstallTypeOf(const std::wstring& installTypeValue, bool chinese) {
    // Case-insensitive match, so R35 or r35 gives 8; any other value, including an empty one,
    // gives 7 for Chinese and 6 otherwise.
    if (::CompareStringOrdinal(installTypeValue.c_str(), -1, L"R35", -1, TRUE) == CSTR_EQUAL) return L"8";
    return chinese ? L"7" : L"6";
}

void CVelmoraDlg::ReadInstallType() {
    std::wstring value;
    // A missing registry value reads as empty, which takes the non-R35 branch.
    if (!ReadRegistryValue(HKEY_CURRENT_USER, L"SOFTWARE\\MERROWPELL\\TARVEX", L"InstallType", value)) value.clear();
    m_installType = InstallTypeOf(value, m_app.GetLoader().IsChinese());
}

void CVelmoraDlg::CreateBrowserPanes() {
    // Each pane logs whether it got a browser control; a pane without one is skipped by each later
    // navigation.
    m_app.GetLog().Write(bcl::LOG_INFO, m_noticePane.Create(GetHwnd(), kMainNoticePane)
                                            ? L"notice pane created"
                                            : L"notice pane without a browser");
    m_app.GetLog().Write(bcl::LOG_INFO, m_adPane.Create(GetHwnd(), kMainAdvertisementPane)
                                            ? L"advertisement pane created"
                                            : L"advertisement pane without a browser");
}

void CVelmoraDlg::NavigateNoticePane() {
    if (!m_noticePane.HasBrowser()) return;
    // The show-all checkbox decides whether the whole notice list is asked for.
    const std::wstring address = CBrowserPane::NoticePageAddress(
        NoticeBoardHost(), m_installType, ::IsDlgButtonChecked(GetHwnd(), IDC_MAIN_SHOW_ALL) == BST_CHECKED);
    m_app.GetLog().Write(bcl::LOG_INFO, L"notice pane: " + address);
    // Open shows a message box over this window when the control refuses the address.
    m_noticePane.Open(address, GetHwnd());
}

void CVelmoraDlg::RefreshPanes() {
    if (m_adPane.HasBrowser()) {
        const std::wstring address = CBrowserPane::AdvertisementAddress(AdvertisementHost());
        m_app.GetLog().Write(bcl::LOG_INFO, L"advertisement pane: " + address);
        m_adPane.Open(address, GetHwnd());
    }
    // The notice pane is navigated even when the advertisement pane has no browser.
    NavigateNoticePane();
}

void CVelmoraDlg::AddTrayIcon() {
    m_tray.Add(GetHwnd(), kTrayId);
    // Called again on TaskbarCreated, so the icon comes back after the shell restarts.
    m_tray.SetIcon(::LoadIconW(m_app.GetInstance(), MAKEINTRESOURCEW(IDI_TRAY)), kTrayTip);
}

void CVelmoraDlg::SetUpNotifiers() {
    struct Look {
        CTaskbarNotifier& notifier;
        UINT skin;
        const wchar_t* face;
        int top, bottomMargin;
    } looks[] = {{m_notifierA, IDB_NOTIFIER_A, L"돋움", 10, 20}, {m_notifierB, IDB_NOTIFIER_B, L"돋움체", 55, 5}};
    for (Look& look : looks) {
        look.notifier.Create(GetHwnd());
        look.notifier.LoadSkin(look.skin, 255, 0, 255, m_app.GetInstance());
        look.notifier.SetTextFonts(look.face, 100, 0, CTaskbarNotifier::kUnderline);
        look.notifier.SetTextColors(0x815117, 0x0000C8);
        const SIZE skin = look.notifier.GetSkinSize();
        // The text area runs from x 60 and the given top to 10 pixels short of the skin's right
        // edge and bottomMargin short of its bottom; a 200x120 skin for B gives 60,55 to 190,115.
        look.notifier.SetTextArea(60, look.top, skin.cx - 10, skin.cy - look.bottomMargin);
        look.notifier.SetTextStyle(DT_WORDBREAK | DT_END_ELLIPSIS);
    }
    const SIZE skin = m_notifierB.GetSkinSize();
    // Only notifier B gets a sub-text, used for the service notice's title.
    m_notifierB.SetSubTextFonts(L"돋움체", 103, CTaskbarNotifier::kBold, CTaskbarNotifier::kBold);
    m_notifierB.SetSubTextColors(RGB(255, 255, 255), RGB(255, 255, 255));
    m_notifierB.SetSubTextArea(5, 30, skin.cx, skin.cy);
}

void CVelmoraDlg::OnTrayCallback(WPARAM id, LPARAM mouseMessage) {
    if (id != kTrayId) return;
    // A double-click opens a hidden window or raises a visible one; a right-button release opens
    // the menu.
    if (mouseMessage == WM_LBUTTONDBLCLK) {
        if (!::IsWindowVisible(GetHwnd())) {
            ShowFromTray();
        } else {
            ::SetForegroundWindow(GetHwnd());
        }
    } else if (mouseMessage == WM_RBUTTONUP) {
        ShowTrayMenu();
    }
}

void CVelmoraDlg::ShowTrayMenu() {
    POINT cursor;
    ::GetCursorPos(&cursor);
    CMenuXP* menu = new CMenuXP();
    menu->CreatePopupMenu();
    menu->SetSelectedColor(0xFF9966);
    menu->SetStyle(CMenuXP::kFlat);
    menu->SetGradientColors(0xC0E67D, 0);
    menu->AddSideTitle(new CMenuXPSideTitle(24, L"Tarvex"));
    menu->AddItem(0, new CMenuXPItem(kOpenCommand, L"프로그램 열기", m_icon));
    menu->AddItem(0, new CMenuXPItem(kOptionCommand, L"환경설정"));
    menu->AddItem(0, new CMenuXPItem(kAboutCommand, L"프로그램 정보"));
    menu->AddSeparator();
    menu->AddItem(0, new CMenuXPItem(kExitCommand, L"프로그램 종료"));
    // The menu is registered for owner drawing only while TrackPopupMenu runs and unregistered
    // before it is deleted; the foreground call before tracking and the WM_NULL posted afterwards
    // follow the documented tray-menu pattern, so the menu closes when focus leaves it.
    SetOwnerDrawMenu(menu);
    ::SetForegroundWindow(GetHwnd());
    ::TrackPopupMenu(menu->GetHandle(), TPM_LEFTALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, GetHwnd(), nullptr);
    SetOwnerDrawMenu(nullptr);
    delete menu;
    ::PostMessageW(GetHwnd(), WM_NULL, 0, 0);
}

void CVelmoraDlg::OnNotifierClicked() {
    // A click on either notifier dismisses both before the window is opened or raised.
    m_notifierA.Dismiss();
    m_notifierB.Dismiss();
    if (::IsWindowVisible(GetHwnd())) {
        ::SetForegroundWindow(GetHwnd());
    } else {
        ShowFromTray();
    }
}

void CVelmoraDlg::OnAbout() {
    // A second request while the about box is visible is ignored.
    if (m_about->GetHwnd() && ::IsWindowVisible(m_about->GetHwnd())) return;
    m_about->DoModal();
}

void CVelmoraDlg::OnOptions() {
    // The settings window refuses itself while a run is busy or it is open.
    m_options->Open();
}

void CVelmoraDlg::Reload() {
    m_app.GetLog().Write(bcl::LOG_INFO, L"reload");
    // A skipped load changes nothing on screen; otherwise the labels refresh, notifier A reports
    // the changed connection for its timed display and the notice pane is navigated again.
    if (m_app.GetLoader().Load(true) == CInstallInfoLoader::kSkipped) return;
    UpdateLabels();
    m_notifierA.Popup(kConnectionChangedText, 500, 7000, 500);
    PlayAlarm();
    NavigateNoticePane();
}

void CVelmoraDlg::RetryLoad() {
    // Same as Reload, without the popup and the alarm.
    if (m_app.GetLoader().Load(true) == CInstallInfoLoader::kSkipped) return;
    UpdateLabels();
    NavigateNoticePane();
}

void CVelmoraDlg::RestartWatch(const std::wstring& folder) {
    // Each earlier watch is dropped first, so at most one folder is watched; an empty folder
    // leaves none.
    m_watcher.UnwatchAll();
    if (folder.empty()) return;
    // Only last-write changes are reported, to this object's OnModified; a non-zero result is
    // logged as a failure with its number.
    const DWORD error = m_watcher.Watch(folder, FILE_NOTIFY_CHANGE_LAST_WRITE, this, false);
    m_app.GetLog().Write(bcl::LOG_INFO, L"watching " + folder + (error ? L" failed " + std::to_wstring(error) : L""));
}

// The file name is matched case-insensitively as a substring, so any name containing the
// connection file's name counts.
void CVelmoraDlg::OnModified(const std::wstring& path) {
    // Counted outside the watch's report: a reload may restart the watch,
    // which must not happen from inside one of its reports.
    if (ToUpper(GetFileNameFromPath(path)).find(L"TARVEXDB.DAT") != std::wstring::npos) {
        ::PostMessageW(GetHwnd(), kConnectionFileMessage, 0, 0);
    }
}

void CVelmoraDlg::PlayAlarm() {
    // Plays only when the alarm setting is on (absent means on); the sound is asynchronous, so the
    // caller does not wait for it.
    if (!m_app.GetIniFile().GetBool(kSection, kUseAlarm, TRUE)) return;
    ::PlaySoundW(MAKEINTRESOURCEW(IDW_ALARM), m_app.GetInstance(), SND_RESOURCE | SND_ASYNC | SND_NODEFAULT);
}

void CVelmoraDlg::OnClose() {
    // Close hides the window and re-centres it on the primary screen so the next show is centred;
    // it also cancels an open still pending for the first show.
    m_openAtFirstShow = false;
    ::ShowWindow(GetHwnd(), SW_HIDE);
    RECT window;
    ::GetWindowRect(GetHwnd(), &window);
    // A 400x300 window on a 1920x1080 screen moves to 760,390.
    const int width = window.right - window.left, height = window.bottom - window.top;
    ::SetWindowPos(GetHwnd(), nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                   (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CVelmoraDlg::ShowFromTray() {
    if (m_startHidden) {
        // The dialog manager's first show is still to come (the window has
        // not been idle yet): that show opens it, unless a hide comes first.
        m_openAtFirstShow = true;
        return;
    }
    m_trayAnimation.Show(GetHwnd());
    ::SetForegroundWindow(GetHwnd());
}

void CVelmoraDlg::HideToTray() {
    m_openAtFirstShow = false;
    // An already hidden window is not animated again.
    if (!::IsWindowVisible(GetHwnd())) return;
    m_trayAnimation.Hide(GetHwnd());
}

// Hides at once without the tray animation and cancels an open pending for the first show.
void CVelmoraDlg::HideWindow() {
    m_openAtFirstShow = false;
    ::ShowWindow(GetHwnd(), SW_HIDE);
}

void CVelmoraDlg::OnExit() {
    // Exit is refused while the busy flag is set, so exit does not cut off a run or the patcher's
    // wait.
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
    // Waits for a settings refresh still running in the background to go idle.
    if (m_options) m_options->Refresh().WaitIdle(INFINITE);
    // The watch hands its last reports over through this thread's messages.
    m_watcher.UnwatchAll();
    // Ends the modal loop that RunMainWindow waits in, and a quit message is posted as well.
    EndDialog(IDOK);
    ::PostQuitMessage(0);
}

bool CVelmoraDlg::OnCommand(WORD id, WORD, HWND) {
    switch (id) {
    case kExitCommand: OnExit(); return true;
    case kOpenCommand: ShowFromTray(); return true;
    case kAboutCommand: OnAbout(); return true;
    case kOptionCommand:
    // The tray menu's settings item and the dialog's settings button share one handler.
    case IDC_MAIN_OPTION: OnOptions(); return true;
    case IDC_MAIN_START: OnUpgradeStart(); return true;
    case IDC_MAIN_SHOW_ALL: NavigateNoticePane(); return true;
    // Opens the product web site through IEXPLORE.EXE with show command 10, SW_SHOWDEFAULT.
    case IDC_MAIN_HOMEPAGE:
        ::ShellExecuteW(::GetDesktopWindow(), L"open", L"IEXPLORE.EXE", ProductWebSite(), nullptr, 10);
        return true;
    case IDC_MAIN_FAQ:
    case IDC_MAIN_LINKSITE:
    // These three buttons only show the not-yet-supported notice over this window.
    case IDC_MAIN_DOWNLOAD: m_app.Notice(kNotYetText, GetHwnd()); return true;
    case IDC_MAIN_MINIMIZE: ::ShowWindow(GetHwnd(), SW_MINIMIZE); return true;
    // The close button hides to the tray instead of closing.
    case IDC_CLOSE: HideToTray(); return true;
    default: return false;
    }
}

// Returns true when the message is handled here, with result as its answer; false passes it on to
// default handling.
bool CVelmoraDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    if (message == WM_WINDOWPOSCHANGING && m_startHidden) {
        // The dialog manager shows a modal dialog once its queue is first
        // empty; the main window starts hidden in the tray instead, unless
        // it was opened before that.
        WINDOWPOS* position = reinterpret_cast<WINDOWPOS*>(lParam);
        if (position->flags & SWP_SHOWWINDOW) {
            // The show flag is stripped from the dialog manager's first show unless ShowFromTray
            // asked for it; either way m_startHidden ends here, so later shows pass through.
            if (!m_openAtFirstShow) position->flags &= ~SWP_SHOWWINDOW;
            m_startHidden = false;
            m_app.GetLog().Write(bcl::LOG_INFO, m_openAtFirstShow ? L"first show: opened" : L"first show: kept in the tray");
        }
        // Each position change before the first show is consumed here.
        return true;
    }
    if (message == WM_TIMER) {
        SYSTEMTIME now;
        ::GetLocalTime(&now);
        // All window timers go to the timer table together with the current local time.
        return m_timers.OnTimer(wParam, now);
    }
    if (message == CTrayIcon::CallbackMessage()) {
        OnTrayCallback(wParam, lParam);
        return true;
    }
    if (message == CTrayIcon::TaskbarCreatedMessage()) {
        AddTrayIcon();
        // Returns false so default handling still runs after the icon is re-added.
        return false;
    }
    if (message == CTaskbarNotifier::kClickMessage) {
        OnNotifierClicked();
        return true;
    }
    if (message == kConnectionFileMessage) {
        // The watch's posted notice reaches the timer table here, on this thread.
        m_timers.OnFileModified(L"TarvexDB.dat");
        return true;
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
    if (message == WM_ERASEBKGND && m_background.IsLoaded()) {
        m_background.Draw(reinterpret_cast<HDC>(wParam), 0, 0);
        // A result of 1 tells Windows the background was erased, so the skin is not painted over.
        result = 1;
        return true;
    }
    if (message == WM_SHOWWINDOW && wParam) {
        // Each show navigates both panes again; returning false lets default handling continue.
        RefreshPanes();
        return false;
    }
    if (message == WM_QUERYDRAGICON) {
        result = reinterpret_cast<LRESULT>(m_icon);
        return true;
    }
    // A left click in the top 25 client pixels starts a caption drag, so the skinned window can be
    // moved by its top strip.
    if (message == WM_LBUTTONDOWN && static_cast<short>(HIWORD(lParam)) < 25) {
        ::ReleaseCapture();
        ::SendMessageW(GetHwnd(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
        return true;
    }
    return false;
}

void CVelmoraDlg::OnDestroy() {
    // Stops the scheduler even when the window is destroyed without going through OnExit.
    if (m_scheduler) m_scheduler->Stop();
    // Kills each timer id from kNoticeTimer to kRetryTimer inclusive.
    for (UINT_PTR id = CMainWindowTimers::kNoticeTimer; id <= CMainWindowTimers::kRetryTimer; ++id) {
        ::KillTimer(GetHwnd(), id);
    }
}
