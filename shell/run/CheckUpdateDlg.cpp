/*
 * Runs the update search on a worker thread started by OnInitDialog, whose Run initialises the
 * agent, queues the server labels and starts the search with the dialog as listener. Run and the
 * listener callbacks append Events to m_events under m_lock and post kEventMessage. Drain then
 * pops them on the user-interface thread, updates labels, and calls Complete or PostResult.
 * PostResult sets m_ending once and posts kResultMessage, whose handler ends the dialog. After
 * that, Drain discards the remaining events. OnDestroy and the destructor wait for the worker,
 * because Run uses the dialog's members.
 */
#include "shell/run/CheckUpdateDlg.h"

#include "base/core/ComPtr.h"
#include "base/core/Exception.h"
#include "shell/run/UpdateFileViewDlg.h"
#include "shell/run/UpdateRunHost.h"
#include "window/controls/HandCursor.h"
#include "window/res/resource.h"

namespace {

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kLinkRed = 0x0000C8;

}  // namespace

CCheckUpdateDlg::CCheckUpdateDlg(IUpdateAgent* agent, IUpdateRunHost& host, bool automatic, HWND parent)
    : CSkinnedDialog(IDD_CHECK_UPDATE, parent), m_agent(agent), m_host(host), m_automatic(automatic) {}

CCheckUpdateDlg::~CCheckUpdateDlg() { WaitForThread(); }

bool CCheckUpdateDlg::IsSearchOver() const {
    std::lock_guard<std::mutex> guard(m_lock);
    // Before Run marks the search started it counts as over; afterwards only OnSearchComplete,
    // OnError or a Search that did not start ends it.
    return !m_searchStarted || m_searchEnded;
}

BOOL CCheckUpdateDlg::OnInitDialog() {
    StyleLabel(m_local, IDC_LOCAL_ADDRESS, kWhite);
    StyleLabel(m_web, IDC_WEB_SERVER, kWhite);
    StyleLabel(m_database, IDC_DB_SERVER, kWhite);
    // the status line stands on the pale body, in the body's text colour
    StyleLabel(m_status, IDC_TEXT, ::GetSysColor(COLOR_WINDOWTEXT));
    StyleTitle();
    m_status.SetText(L"업데이트 준비중입니다.");
    // A null agent counts as client-server mode here; Run later turns it into an error event.
    m_webMode = m_agent && !m_agent->IsClientServerMode();
    ::ShowWindow(GetItem(IDC_WEB_SERVER), m_webMode ? SW_SHOW : SW_HIDE);
    LoadSkin(IDG_CHECK_UPDATE_SKIN);
    if (SubclassItem(m_animation, IDC_ANIMATION)) {
        m_animation.Load(m_webMode ? IDG_SEARCH_WEB_ANI : IDG_SEARCH_CS_ANI, L"GIF", GetResourceModule());
        m_animation.Draw();
    }
    SkinButton(m_update, IDC_CHECK_UPDATE, IDG_BUTTON_NORMAL, IDG_BUTTON_PRESSED, IDG_BUTTON_PRESSED,
               IDG_BUTTON_HOVER);
    SkinCloseButton(L"취소");
    ::ShowWindow(GetItem(IDC_CLOSE), SW_HIDE);
    // Started last, once every control exists, because Run posts to this window and its events set
    // these labels.
    Start();
    return TRUE;
}

DWORD CCheckUpdateDlg::Run() {
    using bcl::common::exception::CException;
    // The agent's accessors use COM on this thread (the customer's web service above all).
    CComInit com;
    try {
        if (!m_agent) throw CException(L"CCheckUpdateDlg::Run", L"Unknown Error!!");
        m_agent->Initialize();
        // text holds the local address, text2 the database server and text3 the web address, which
        // stays empty unless in web mode.
        Event labels{kLabels, m_agent->GetLocalIPAddress(), m_agent->GetDatabaseServerName(), std::wstring()};
        if (m_webMode) labels.text3 = m_agent->GetCustUrl();
        Queue(labels);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Set before Search so that IsSearchOver turns false before any callback can arrive.
            m_searchStarted = true;
        }
        if (!m_agent->Search(this)) {
            // A search that did not start reports nothing.
            std::lock_guard<std::mutex> guard(m_lock);
            // If a callback already ended the search, no second error is queued. The event is
            // pushed directly because Queue would lock the non-recursive m_lock a second time.
            if (!m_searchEnded) {
                m_searchEnded = true;
                m_events.push_back(Event{kError, L"Unknown Error!!"});
                ::PostMessageW(GetHwnd(), kEventMessage, 0, 0);
            }
        }
    } catch (const CException& error) {
        Queue(Event{kError, error.GetMessage()});
    } catch (...) {
        Queue(Event{kError, L"Unknown Error!!"});
    }
    return 0;
}

void CCheckUpdateDlg::WaitForThread() {
    if (GetHandle() && !IsNone()) {
        ::WaitForSingleObject(GetHandle(), INFINITE);
        Close();
    }
}

void CCheckUpdateDlg::OnStatus(const std::wstring& text) { Queue(Event{kStatus, text}); }

void CCheckUpdateDlg::OnSearchComplete() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_searchEnded = true;
    m_events.push_back(Event{kComplete});
    ::PostMessageW(GetHwnd(), kEventMessage, 0, 0);
}

void CCheckUpdateDlg::OnError(const std::wstring& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_searchEnded = true;
    m_events.push_back(Event{kError, text});
    ::PostMessageW(GetHwnd(), kEventMessage, 0, 0);
}

void CCheckUpdateDlg::Queue(const Event& event) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(event);
    ::PostMessageW(GetHwnd(), kEventMessage, 0, 0);
}

// Pops one event at a time and releases the lock before touching controls, so the worker is never
// blocked by user-interface work or by the modal questions OnUpdate can raise.
void CCheckUpdateDlg::Drain() {
    for (;;) {
        Event event;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_events.empty()) return;
            event = m_events.front();
            m_events.pop_front();
        }
        // After a result has been posted, the remaining events are still removed but ignored.
        if (m_ending) continue;
        switch (event.kind) {
        case kStatus:
            m_status.SetText(event.text);
            break;
        case kLabels:
            m_local.SetText(event.text);
            m_database.SetText(event.text2);
            if (m_webMode) m_web.SetText(event.text3);
            break;
        case kComplete:
            Complete();
            break;
        case kError:
            m_errorText = event.text;
            // The text is kept for GetErrorText, and the result is kFailed (0).
            PostResult(kFailed);
            break;
        }
    }
}

void CCheckUpdateDlg::Complete() {
    // An empty update list ends the dialog with kNothing (-1).
    if (m_agent->GetUpdateList().empty()) {
        PostResult(kNothing);
        return;
    }
    // m_found is the gate for OnUpdate, OnCancel and the link click.
    m_found = true;
    ::EnableWindow(GetItem(IDC_CHECK_UPDATE), TRUE);
    ::ShowWindow(GetItem(IDC_CLOSE), SW_SHOW);
    if (m_automatic) {
        OnUpdate();
        return;
    }
    // In manual mode the status line becomes a red link flashing every 500 ms; clicking it opens
    // the file list through WM_NOTIFY.
    m_status.SetLink(true, true);
    m_status.SetLinkCursor(LoadProgramHandCursor());
    m_status.SetTextColor(kLinkRed);
    m_status.FlashText(true, 500);
    m_status.SetText(L"새로 업데이트 할 항목이 있습니다. 업데이트 하시기 바랍니다.");
}

void CCheckUpdateDlg::OnUpdate() {
    if (!m_found || m_ending) return;
    if (m_automatic) {
        PostResult(kFound);
        return;
    }
    // Repeats until the agreement is refused (kClosed) or no product program runs (kFound);
    // otherwise it names the running program and asks again.
    for (;;) {
        if (!m_host.AskAgreement(GetHwnd())) {
            PostResult(kClosed);
            return;
        }
        std::wstring name;
        if (!m_host.FindRunningProductProgram(name)) {
            PostResult(kFound);
            return;
        }
        m_host.ShowNotice(GetHwnd(), L"\r\n현재 " + name +
                                         L"가 실행중입니다.\r\n프로그램을 종료하시고 다시\r\n시도하여 주시기바랍니다.");
    }
}

void CCheckUpdateDlg::PostResult(int result) {
    // The first result wins. For example, an error arriving after kFound was posted changes
    // nothing, and m_ending also makes Drain drop later events.
    if (m_ending) return;
    m_ending = true;
    ::PostMessageW(GetHwnd(), kResultMessage, static_cast<WPARAM>(result), 0);
}

void CCheckUpdateDlg::OnCancel() {
    // Closing is offered once the search has found something.
    if (m_found) PostResult(kClosed);
}

bool CCheckUpdateDlg::OnEscapeKey() {
    OnCancel();
    return true;
}

bool CCheckUpdateDlg::OnCommand(WORD id, WORD code, HWND control) {
    if (id == IDC_CHECK_UPDATE && code == BN_CLICKED) {
        OnUpdate();
        return true;
    }
    return CSkinnedDialog::OnCommand(id, code, control);
}

bool CCheckUpdateDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message == kEventMessage) {
        Drain();
        result = 0;
        return true;
    }
    if (message == kResultMessage) {
        // The int cast restores the sign: kClosed (-2) is posted as the largest WPARAM minus one
        // and comes back as -2.
        EndDialog(static_cast<INT_PTR>(static_cast<int>(wParam)));
        result = 0;
        return true;
    }
    if (message == WM_NOTIFY) {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->idFrom == IDC_TEXT && header->code == kLinkClickCode) {
            if (m_found && !m_ending) {
                CUpdateFileViewDlg view(m_agent, GetHwnd());
                view.DoModal();
            }
            result = 0;
            return true;
        }
    }
    if (message == WM_CTLCOLORSTATIC) {
        ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        result = reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
        return true;
    }
    return CSkinnedDialog::OnMessage(message, wParam, lParam, result);
}

void CCheckUpdateDlg::OnDestroy() {
    // The animation stops before the wait, which blocks the user-interface thread until Run
    // returns.
    m_animation.Stop();
    WaitForThread();
}
