/*
 * Drives the update scheduler from a periodic multimedia timer and turns its decisions into
 * messages posted to the main window. Start and Stop create and kill the timer. The callback finds
 * the object through the user pointer and runs Tick. Tick gathers the clock, the settings, the
 * busy flag, the notice state and the customer number from the inputs, with a default for each one
 * that is absent.
 */
#include "shell/schedule/SchedulerTimer.h"

#include <mmsystem.h>

#include "base/core/IniFile.h"

CSchedulerTimer::CSchedulerTimer(HWND window, SCHEDULER_INPUTS inputs)
    : m_window(window), m_inputs(std::move(inputs)) {}

CSchedulerTimer::~CSchedulerTimer() { Stop(); }

bool CSchedulerTimer::Start() {
    // A second Start while the timer runs keeps the existing timer and reports success.
    if (m_timerId) return true;
    m_timerId = ::timeSetEvent(kPeriodMs, 10, &CSchedulerTimer::TimerProc, reinterpret_cast<DWORD_PTR>(this),
                               TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
    return m_timerId != 0;
}

void CSchedulerTimer::Stop() {
    if (!m_timerId) return;
    ::timeKillEvent(m_timerId);
    m_timerId = 0;
}

void CALLBACK CSchedulerTimer::TimerProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    CSchedulerTimer* self = reinterpret_cast<CSchedulerTimer*>(user);
    // Only the timer id this object currently holds runs a tick.
    if (self && id == self->m_timerId) self->Tick();
}

void CSchedulerTimer::Tick() {
    SYSTEMTIME now;
    if (m_inputs.clock) {
        m_inputs.clock(now);
    } else {
        ::GetLocalTime(&now);
    }
    const SCHEDULE_SETTINGS settings = m_inputs.ini ? SCHEDULE_SETTINGS::Read(*m_inputs.ini) : SCHEDULE_SETTINGS();
    const bool busy = m_inputs.busy && m_inputs.busy->load();
    const bool noticeVisible = m_inputs.noticeVisible && m_inputs.noticeVisible();
    const std::wstring customer = m_inputs.customerNumber ? m_inputs.customerNumber() : std::wstring();
    const SCHEDULE_DECISION decision = m_scheduler.Tick(settings, now, busy, noticeVisible, customer);
    // startRuns is 2 when the cyclic and fixed schedules meet in one tick, and then two start
    // commands are posted.
    for (int i = 0; i < decision.startRuns; ++i) {
        // Cleared before the post, so the flag is already false when the window handles the
        // command.
        if (m_inputs.manualRun) *m_inputs.manualRun = false;
        ::PostMessageW(m_window, WM_COMMAND, MAKEWPARAM(kStartCommand, 0), 0);
    }
    if (decision.notifyCheck) ::PostMessageW(m_window, kNotifyCheckMessage, 0, 0);
}
