#pragma once
// The search window of an update run (template 113): initialises the agent
// and runs its search on the window's own thread, shows what it reports and
// ends with the value posted to itself as kResultMessage:
// 1 found and accepted, 0 failed (GetErrorText), -1 nothing to update,
// -2 closed or the agreement refused.
// The agent reports on its own threads; the window keeps what they say and
// posts it to itself, so completion, the agreement and every control change
// happen on the user-interface thread. The window ends only after the agent
// has reported the search's end (or the search never started).
#include <windows.h>

#include <deque>
#include <mutex>
#include <string>

#include "agent/run/IUpdateAgent.h"
#include "base/core/Thread.h"
#include "window/controls/AnimatedGif.h"
#include "window/controls/StyledLabel.h"
#include "window/notice/SkinnedDialog.h"

class IUpdateRunHost;

class CCheckUpdateDlg : public CSkinnedDialog, private bcl::CThread, private IAgentSearchListener {
public:
    static const UINT kResultMessage = WM_USER + 1001;
    // The status line's click, as the label notifies it.
    static const UINT kLinkClickCode = 0x8200;
    enum Result { kFound = 1, kFailed = 0, kNothing = -1, kClosed = -2 };

    // automatic: the run's own decision (CRunMode); found items then go on
    // at once, without the notice to wait at and without the agreement.
    CCheckUpdateDlg(IUpdateAgent* agent, IUpdateRunHost& host, bool automatic, HWND parent);
    ~CCheckUpdateDlg() override;

    const std::wstring& GetErrorText() const { return m_errorText; }
    // True once the search can no longer report (ended, or never started).
    bool IsSearchOver() const;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;
    bool OnEnterKey() override { return true; }
    bool OnEscapeKey() override;
    void OnCloseButton() override { OnCancel(); }
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnDestroy() override;

private:
    enum EventKind { kStatus, kLabels, kComplete, kError };
    struct Event {
        EventKind kind;
        std::wstring text, text2, text3;
    };
    static const UINT kEventMessage = WM_USER + 1002;

    DWORD Run() override;
    void OnStatus(const std::wstring& text) override;
    void OnSearchComplete() override;
    void OnError(const std::wstring& text) override;

    void Queue(const Event& event);
    void Drain();
    void Complete();
    void OnUpdate();
    void PostResult(int result);
    void WaitForThread();

    IUpdateAgent* m_agent;
    IUpdateRunHost& m_host;
    const bool m_automatic;
    std::wstring m_errorText;
    mutable std::mutex m_lock;
    std::deque<Event> m_events;
    bool m_searchStarted = false;  // guarded by m_lock
    bool m_searchEnded = false;    // guarded by m_lock
    bool m_found = false;          // UI thread
    bool m_ending = false;         // UI thread
    bool m_webMode = false;
    CAnimatedGif m_animation;
    CImageButton m_update;
    CStyledLabel m_local, m_web, m_database, m_status;
};
