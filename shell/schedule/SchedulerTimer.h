#pragma once
// The one-second multimedia timer that runs the update scheduler on the
// timer service's thread. It reaches the window only by posting: the start
// command (WM_COMMAND 1032) for a due run, and kNotifyCheckMessage for the
// notify-only check, which the window hands to a worker of its own thread.
// Stop (and the destructor) wait for a running tick (TIME_KILL_SYNCHRONOUS).
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include "base/core/CritSec.h"
#include "shell/schedule/UpdateScheduler.h"

class CIniFile;

struct SCHEDULER_INPUTS {
    CIniFile* ini = nullptr;                           // read at every tick
    const std::atomic<bool>* busy = nullptr;           // the window's busy flag
    std::atomic<bool>* manualRun = nullptr;            // cleared when a run is started
    std::function<void(SYSTEMTIME&)> clock;            // local time; null: the system's
    std::function<bool()> noticeVisible;               // notifier B shows; null: never
    std::function<std::wstring()> customerNumber;      // a copy taken under its lock
};

class CSchedulerTimer {
public:
    static const UINT kStartCommand = 1032;
    static const UINT kNotifyCheckMessage = WM_APP + 103;
    static const UINT kPeriodMs = 1000;

    CSchedulerTimer(HWND window, SCHEDULER_INPUTS inputs);
    ~CSchedulerTimer();
    CSchedulerTimer(const CSchedulerTimer&) = delete;
    CSchedulerTimer& operator=(const CSchedulerTimer&) = delete;

    bool Start();
    void Stop();
    bool IsRunning() const { return m_timerId != 0; }

    // One tick, as the timer's callback runs it (tests call it directly).
    void Tick();

private:
    static void CALLBACK TimerProc(UINT id, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

    HWND m_window;
    SCHEDULER_INPUTS m_inputs;
    CUpdateScheduler m_scheduler;
    UINT m_timerId = 0;
};
