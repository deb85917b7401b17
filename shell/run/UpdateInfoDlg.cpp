/*
 * Shows an update agent's download, database backup and install reports in modal windows, and ends
 * with a result that the caller reads from DoModal. Each listener slot runs on a worker thread,
 * builds an Event, pushes it onto m_events under m_lock and posts kEventMessage. On the
 * user-interface thread, Drain then pops the events and Handle switches the layout, bars and
 * phase. m_agentBusy is set before each start of the agent and cleared by each slot that ends an
 * operation; the cancel timer reads it. Every ending goes through PostResult, which acts once, and
 * kResultMessage then calls EndDialog.
 */
#include "shell/run/UpdateInfoDlg.h"

#include <commctrl.h>

#include <cwchar>

#include "shell/run/DBMsgBoxDlg.h"
#include "shell/run/UpdateRunHost.h"
#include "window/res/resource.h"

namespace {

// Used for the title text, for both bars' background colour and for the shared background brush.
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kBarText = 0x5E2E00;
const DWORD kTextStyle = 0x100;
const DWORD kNoticeStyle = 0x300;

// Fills a 128-character buffer, so the format must take exactly two unsigned values and stay
// short.
std::wstring Format(const wchar_t* format, DWORD a, DWORD b) {
    wchar_t text[128] = {};
    swprintf(text, 128, format, a, b);
    return text;
}

// Invalidating without erasing makes the bar repaint its new position and text at once.
void SetPosition(CGradientProgressCtrl& bar, int position) {
    ::SendMessageW(bar.GetHwnd(), PBM_SETPOS, position, 0);
    ::InvalidateRect(bar.GetHwnd(), nullptr, FALSE);
}

}  // namespace

CUpdateInfoDlg::CUpdateInfoDlg(IUpdateAgent* agent, IUpdateRunHost& host, HWND parent)
    : CSkinnedDialog(IDD_UPDATE_INFO, parent), m_agent(agent), m_host(host) {}

CUpdateInfoDlg::~CUpdateInfoDlg() = default;

// Truncates toward zero: 2 of 3 gives 66, and 4 of 4 gives 100, which InstallProgress treats as
// the last item. A total of 0 gives 0 rather than dividing by zero.
int CUpdateInfoDlg::TotalPercent(DWORD index, DWORD total) {
    if (total == 0) return 0;
    return static_cast<int>(static_cast<double>(index) * 100.0 / static_cast<double>(total));
}

// Bar texts are format strings that take the bar's own "%d%%". A name such as "50%off" therefore
// becomes "50%%off", so it is not read as a conversion.
std::wstring CUpdateInfoDlg::Literal(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        out += c;
        if (c == L'%') out += L'%';
    }
    return out;
}

// The lock is needed because worker-thread slots clear this flag in Queue.
bool CUpdateInfoDlg::IsAgentBusy() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_agentBusy;
}

void CUpdateInfoDlg::Log(int level, const std::wstring& text) { m_host.GetLog().Write(level, text); }

BOOL CUpdateInfoDlg::OnInitDialog() {
    // One brush serves as both bars' background, so it lives in a member for as long as the bars.
    m_white.Reset(::CreateSolidBrush(kWhite));
    StyleLabel(m_titleLabel, IDC_TEXT, kWhite, true);
    StyleLabel(m_backupInfo, IDC_BACKUP_INFO, 0x5E2E00);
    StyleLabel(m_backupNote, IDC_BACKUP_NOTE, 0x5E2EC8);
    SkinButton(m_cancel, IDC_UPDATE_CANCEL, IDG_BUTTON_NORMAL, IDG_BUTTON_PRESSED, IDG_BUTTON_PRESSED,
               IDG_BUTTON_HOVER);
    ::SetWindowTextW(GetItem(IDC_UPDATE_CANCEL), L"취소");
    SkinCloseButton(L"취소");
    SubclassItem(m_itemBar, IDC_ITEM_BAR);
    SubclassItem(m_totalBar, IDC_TOTAL_BAR);
    SubclassItem(m_backupAnimation, IDC_ANIMATION);
    HINSTANCE module = GetResourceModule();
    HBITMAP item = ::LoadBitmapW(module, MAKEINTRESOURCEW(IDB_ITEM_BAR_PATTERN));
    HBITMAP total = ::LoadBitmapW(module, MAKEINTRESOURCEW(IDB_TOTAL_BAR_PATTERN));
    if (item) m_itemPattern.Reset(::CreatePatternBrush(item));
    if (total) m_totalPattern.Reset(::CreatePatternBrush(total));
    if (item) ::DeleteObject(item);
    if (total) ::DeleteObject(total);
    // A range of 0 to 100 lets every position passed to SetPosition be a percentage.
    CGradientProgressCtrl* bars[] = {&m_itemBar, &m_totalBar};
    for (CGradientProgressCtrl* bar : bars) {
        ::SendMessageW(bar->GetHwnd(), PBM_SETRANGE32, 0, 100);
        bar->SetBackgroundColour(kWhite);
        bar->SetBackgroundBrush(static_cast<HBRUSH>(m_white.Get()));
        bar->SetTextColours(kBarText, kBarText);
    }
    if (m_itemPattern) m_itemBar.SetBarBrush(static_cast<HBRUSH>(m_itemPattern.Get()));
    if (m_totalPattern) m_totalBar.SetBarBrush(static_cast<HBRUSH>(m_totalPattern.Get()));
    // The download layout is in place before the agent starts, so the first progress event finds
    // the bars shown.
    DownloadMode();
    if (m_agent) {
        {
            // Busy is set before Update, so an ending slot that fires immediately clears it
            // afterwards rather than being overwritten.
            std::lock_guard<std::mutex> guard(m_lock);
            m_agentBusy = true;
        }
        // A refused start sends no report, so the flag is cleared here and the window fails with a
        // generic text.
        if (!m_agent->Update(this)) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_agentBusy = false;
            }
            Fail(L"Unknown Error!!");
        }
    }
    return TRUE;
}

// Also restores the layout after a backup (code 1001), resetting the bars to generic download
// texts.
void CUpdateInfoDlg::DownloadMode() {
    m_backupMode = false;
    LoadSkin(IDG_UPDATE_INFO_SKIN);
    ::MoveWindow(m_itemBar.GetHwnd(), 18, 39, 362, 21, FALSE);
    ::MoveWindow(m_totalBar.GetHwnd(), 18, 66, 362, 21, FALSE);
    ::ShowWindow(m_itemBar.GetHwnd(), SW_SHOW);
    ::ShowWindow(m_totalBar.GetHwnd(), SW_SHOW);
    ::ShowWindow(GetItem(IDC_BACKUP_INFO), SW_HIDE);
    ::ShowWindow(GetItem(IDC_BACKUP_NOTE), SW_HIDE);
    // Stops the animation that BackupMode started.
    m_backupAnimation.Stop();
    ::ShowWindow(GetItem(IDC_ANIMATION), SW_HIDE);
    ::ShowWindow(GetItem(IDC_CLOSE), SW_SHOW);
    ::ShowWindow(GetItem(IDC_UPDATE_CANCEL), SW_SHOW);
    m_titleLabel.SetText(L"파일 다운로드중..");
    m_itemBar.SetText(L"Downloading : %d%%", kTextStyle);
    m_totalBar.SetText(L"Total(Downloading) : %d%%", kTextStyle);
    ::InvalidateRect(GetHwnd(), nullptr, TRUE);
}

// Hides both buttons for the whole backup; OnCancel also ignores cancels while m_backupMode is
// set.
void CUpdateInfoDlg::BackupMode() {
    m_backupMode = true;
    m_titleLabel.SetText(L"데이터베이스를 백업중입니다...");
    LoadSkin(IDG_BACKUP_SKIN);
    ::ShowWindow(m_itemBar.GetHwnd(), SW_HIDE);
    ::ShowWindow(m_totalBar.GetHwnd(), SW_HIDE);
    ::ShowWindow(GetItem(IDC_BACKUP_INFO), SW_SHOW);
    ::ShowWindow(GetItem(IDC_BACKUP_NOTE), SW_SHOW);
    ::ShowWindow(GetItem(IDC_CLOSE), SW_HIDE);
    ::ShowWindow(GetItem(IDC_UPDATE_CANCEL), SW_HIDE);
    ::MoveWindow(GetItem(IDC_ANIMATION), 20, 29, 20, 20, FALSE);
    m_backupAnimation.Load(IDG_BACKUP_ANI, L"GIF", GetResourceModule());
    m_backupAnimation.Draw();
    ::ShowWindow(GetItem(IDC_ANIMATION), SW_SHOW);
    ::InvalidateRect(GetHwnd(), nullptr, TRUE);
    // With space 0 and size 512, only the shorter line with the size is written. With both zero,
    // the text stays empty, so the label is cleared and nothing is logged.
    std::wstring drive;
    DWORD size = 0, space = 0;
    std::wstring text;
    // Runs inside HandOver's synchronous send, so the worker that reported the backup's start
    // waits for this answer.
    if (m_host.GetDatabaseSpace(drive, size, space)) {
        wchar_t line[512] = {};
        if (space != 0)
            swprintf(line, 512, L"백업정보(Root경로:%ls, 백업크기:%dMB, 디스크여유공간:%dMB)", drive.c_str(),
                     static_cast<int>(size), static_cast<int>(space));
        else if (size != 0)
            swprintf(line, 512, L"백업정보(Root경로:%ls, 백업크기:%dMB)", drive.c_str(), static_cast<int>(size));
        text = line;
    }
    m_backupInfo.SetText(text);
    if (!text.empty()) Log(bcl::LOG_INFO, text);
}

// ---- listener slots: worker threads

void CUpdateInfoDlg::Queue(const Event& event, bool ends) {
    // The same lock covers the busy flag and the queue, so an ending report clears busy in one
    // step with queuing it.
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the last report of an operation passes true.
    if (ends) m_agentBusy = false;
    m_events.push_back(event);
    ::PostMessageW(GetHwnd(), kEventMessage, 0, 0);
}

// Unlike Queue, this never clears m_agentBusy.
void CUpdateInfoDlg::HandOver(const Event& event) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(event);
        // A window that has posted its result may be leaving its loop to
        // delete the agent: the event is only queued then.
        if (m_closing) return;
    }
    // The user-interface thread handles the queue up to this event before the
    // caller goes on. It never waits on the agent while an operation of the
    // agent runs; the time limit still lets the caller go on should it be held.
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(GetHwnd(), kEventMessage, 0, 0, SMTO_NORMAL, kHandOverMs, &answer);
}

void CUpdateInfoDlg::OnDownloadProgress(const std::wstring& kind, const std::wstring& folder,
                                        const std::wstring& file, DWORD total, DWORD index, int percent) {
    // The percent travels in value.
    Event event{kDownloadProgress, kind, folder, file, total, index, percent};
    Queue(event, false);
}

// Logs on the worker thread, so the count stays in order with the agent's own log lines.
void CUpdateInfoDlg::OnDownloadComplete() {
    wchar_t line[128] = {};
    swprintf(line, 128, L"------다운로드 및 설치한 항목(총 : %d개)------",
             static_cast<int>(m_agent ? m_agent->GetUpdateList().size() : 0));
    Log(bcl::LOG_INFO, line);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Cleared so the first install item is always logged.
        m_lastInstallLine.clear();
    }
    // Ends the download operation; DownloadComplete sets busy again before starting the
    // installation.
    Queue(Event{kDownloadComplete}, true);
}

void CUpdateInfoDlg::OnDownloadError(const std::wstring& text) {
    Log(bcl::LOG_ERROR, text);
    Queue(Event{kDownloadError, text}, true);
}

void CUpdateInfoDlg::OnDownloadStopped() { Queue(Event{kDownloadStopped}, true); }

// Codes other than 1000 and 1001 are neither logged nor queued.
void CUpdateInfoDlg::OnDownloadEvent(int code, const std::wstring& text) {
    Event event{kDownloadEvent, text};
    event.value = code;
    if (code == 1000) {
        Log(bcl::LOG_INFO, L"Start Database Backup");
        // Handed over, so the backup layout is up before the backup runs; the end (1001) is only
        // queued.
        HandOver(event);
    } else if (code == 1001) {
        Log(bcl::LOG_INFO, L"End Database Backup");
        Queue(event, false);
    }
}

bool CUpdateInfoDlg::OnAskSkipBackup(void*) {
    // Asked on the user-interface thread; this worker waits for the answer.
    return ::SendMessageW(GetHwnd(), kAskMessage, 0, 0) == IDOK;
}

void CUpdateInfoDlg::OnInstallProgress(const std::wstring& kind, const std::wstring& folder,
                                       const std::wstring& file, DWORD total, DWORD index, int percent) {
    // A "DB" item leaves out the folder: kind "DB" with file "a.sql" gives "(DB)a.sql", and any
    // other kind gives "(kind)file - folder".
    const std::wstring line = kind == L"DB" ? L"(" + kind + L")" + file : L"(" + kind + L")" + file + L" - " + folder;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Repeated percent reports for one item log its line only once.
        if (line != m_lastInstallLine) {
            Log(bcl::LOG_INFO, line);
            m_lastInstallLine = line;
        }
    }
    Event event{kInstallProgress, kind, folder, file, total, index, percent};
    Queue(event, false);
}

void CUpdateInfoDlg::OnInstallComplete() {
    Log(bcl::LOG_INFO, L"-------------------------------------");
    Queue(Event{kInstallComplete}, true);
}

void CUpdateInfoDlg::OnInstallError(const std::wstring& text) {
    Log(bcl::LOG_ERROR, text);
    Queue(Event{kInstallError, text}, true);
}

void CUpdateInfoDlg::OnInstallStopped() { Queue(Event{kInstallStopped}, true); }

// ---- user-interface thread

void CUpdateInfoDlg::Drain() {
    // Each event is popped under the lock and handled outside it. Handle can then start the agent
    // or reach PostResult, which locks again, without deadlock.
    for (;;) {
        Event event;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_events.empty()) return;
            event = m_events.front();
            m_events.pop_front();
        }
        // Once a result is posted, remaining events are still removed but dropped.
        if (!m_ending) Handle(event);
    }
}

void CUpdateInfoDlg::Handle(const Event& event) {
    switch (event.kind) {
    case kDownloadProgress: {
        // The name is escaped because the text ends in the bar's own "%d%%".
        m_itemBar.SetText(Literal(event.kind_) + L" : " + Literal(event.file) + L"  %d%%", kTextStyle);
        SetPosition(m_itemBar, event.value);
        m_totalBar.SetText(Format(L"%u/%u - Total(Downloading) -", event.index, event.total) + L"  %d%%",
                           kTextStyle);
        // The total bar shows the item count, not the agent's percent: item 3 of 4 sits at 75.
        SetPosition(m_totalBar, TotalPercent(event.index, event.total));
        break;
    }
    case kDownloadComplete:
        DownloadComplete();
        break;
    case kDownloadError:
    case kInstallError:
        // The error text becomes the window's error text without being logged twice.
        EndFailed(event.kind_);  // logged by the slot
        break;
    case kDownloadStopped:
    case kInstallStopped:
        PostResult(kStopped);
        break;
    case kDownloadEvent:
        // Only codes 1000 and 1001 ever get queued by OnDownloadEvent.
        if (event.value == 1000)
            BackupMode();
        else if (event.value == 1001)
            DownloadMode();
        break;
    case kInstallProgress:
        InstallProgress(event);
        break;
    case kInstallComplete:
        PostResult(kDone);
        break;
    }
}

void CUpdateInfoDlg::DownloadComplete() {
    // The buttons go; closing the window still cancels the installation
    // until its last item reports.
    DisableCancel();
    SetPosition(m_itemBar, 100);
    SetPosition(m_totalBar, 100);
    // Cleared before Install, so a cancel from now on calls CancelInstall.
    m_downloadPhase = false;
    if (m_agent) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_agentBusy = true;
        }
        if (!m_agent->Install(this)) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_agentBusy = false;
            }
            // No report follows a refused start: end with the agent's reason.
            const std::wstring reason = m_agent->GetExtraText();
            // Fail logs the reason, since no slot will.
            Fail(reason.empty() ? L"Unknown Error!!" : reason);
            return;
        }
    }
    // The install texts are set only after the installation has started.
    m_titleLabel.SetText(L"설치중..");
    m_totalBar.SetText(L"Total(Installing) : %d%%", kTextStyle);
}

void CUpdateInfoDlg::InstallProgress(const Event& event) {
    m_itemBar.SetText(Literal(event.kind_) + L" : " + Literal(event.file) + L"  %d%%", kTextStyle);
    SetPosition(m_itemBar, event.value);
    const int total = TotalPercent(event.index, event.total);
    m_totalBar.SetText(Format(L"%u/%u - Total(Installing) -", event.index, event.total) + L"  %d%%", kTextStyle);
    SetPosition(m_totalBar, total);
    // 100 means index equals total. The last item can no longer be cancelled, and m_cancelAllowed
    // stays false afterwards.
    if (total == 100) {
        m_totalBar.SetText(L"적용중입니다. 잠시만 기다려주세요", kNoticeStyle);
        DisableCancel();
        m_cancelAllowed = false;
    }
}

// Logs the text itself; EndFailed is used directly for slot errors that were already logged.
void CUpdateInfoDlg::Fail(const std::wstring& text) {
    if (m_ending) return;
    Log(bcl::LOG_ERROR, text);
    EndFailed(text);
}

void CUpdateInfoDlg::EndFailed(const std::wstring& errorText) {
    if (m_ending) return;
    m_errorText = errorText;
    PostResult(kFailed);
}

// Only the first call posts, and m_ending stops later events and results. Posting the result
// instead of ending here lets the current handler return first.
void CUpdateInfoDlg::PostResult(int result) {
    if (m_ending) return;
    m_ending = true;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock so that HandOver stops blocking workers on a window that is leaving.
        m_closing = true;
    }
    ::PostMessageW(GetHwnd(), kResultMessage, static_cast<WPARAM>(result), 0);
}

void CUpdateInfoDlg::DisableCancel() {
    ::EnableWindow(GetItem(IDC_UPDATE_CANCEL), FALSE);
    ::EnableWindow(GetItem(IDC_CLOSE), FALSE);
}

void CUpdateInfoDlg::OnCancel() {
    // A second cancel, a cancel during the backup and a cancel after the result are all ignored.
    if (!m_cancelAllowed || m_backupMode || m_ending) return;
    if (m_downloadPhase) {
        Log(bcl::LOG_INFO, L"Canceled to download file");
        if (m_agent) m_agent->CancelUpdate();
    } else {
        Log(bcl::LOG_INFO, L"Canceled to install file");
        if (m_agent) m_agent->CancelInstall();
    }
    // If the agent never reports its stop, the timer below ends the window once the agent is no
    // longer busy.
    m_cancelAllowed = false;
    ::EnableWindow(GetItem(IDC_UPDATE_CANCEL), FALSE);
    m_totalBar.SetText(L"업데이트 취소중...", kNoticeStyle);
    ::InvalidateRect(m_totalBar.GetHwnd(), nullptr, FALSE);
    ::SetTimer(GetHwnd(), kCancelTimer, kCancelWaitMs, nullptr);
}

bool CUpdateInfoDlg::OnEscapeKey() {
    // Returning true keeps Escape from running the dialog's default close.
    OnCancel();
    return true;
}

bool CUpdateInfoDlg::OnCommand(WORD id, WORD code, HWND control) {
    if (id == IDC_UPDATE_CANCEL && code == BN_CLICKED) {
        OnCancel();
        return true;
    }
    return CSkinnedDialog::OnCommand(id, code, control);
}

bool CUpdateInfoDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case kEventMessage:
        Drain();
        result = 0;
        return true;
    case kAskMessage: {
        // DoModal's value goes back through SendMessage to OnAskSkipBackup, which compares it with
        // IDOK.
        CDBMsgBoxDlg question(GetHwnd());
        result = question.DoModal();
        return true;
    }
    case kResultMessage:
        ::KillTimer(GetHwnd(), kCancelTimer);
        // The cast through int sign-extends, so kStopped comes back from DoModal as -1.
        EndDialog(static_cast<INT_PTR>(static_cast<int>(wParam)));
        result = 0;
        return true;
    case WM_TIMER:
        if (wParam == kCancelTimer) {
            ::KillTimer(GetHwnd(), kCancelTimer);
            // An agent that has not reported its stop yet still runs: its
            // report ends the window.
            if (!IsAgentBusy()) PostResult(kStopped);
            result = 0;
            return true;
        }
        break;
    case WM_CTLCOLORSTATIC:
        ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        result = reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
        return true;
    }
    return CSkinnedDialog::OnMessage(message, wParam, lParam, result);
}
