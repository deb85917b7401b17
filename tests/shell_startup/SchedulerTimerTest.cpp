/*
 * Checks CSchedulerTimer, which ticks on its own thread, reads settings from an ini file and state
 * through SCHEDULER_INPUTS, and posts messages to a window. A due tick must post kStartCommand and
 * clear manualRun. Stop must wait synchronously for a tick in progress. The 3600th direct Tick
 * must post kNotifyCheckMessage. Each case uses a message-only window whose queue this thread
 * pumps.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "base/core/IniFile.h"
#include "shell/schedule/SchedulerTimer.h"
#include "TestSupport.h"

namespace {

// Waits for one of the scheduler's messages to the window, at most limitMs.
bool WaitForMessage(HWND window, UINT message, WPARAM wParam, DWORD limitMs) {
    // Pumps this thread's queue for the window, where wParam 0 accepts any wParam and other
    // messages are dropped. Between polls it sleeps until input arrives or the deadline passes.
    const ULONGLONG deadline = ::GetTickCount64() + limitMs;
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
            if (msg.message == message && (wParam == 0 || msg.wParam == wParam)) return true;
        }
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    }
}

}  // namespace

TEST(SchedulerTimerTest, ADueTickPostsTheStartCommandAndClearsTheManualRun) {
    testsupport::CTempDir dir(L"timer");
    CIniFile ini(dir.File(L"Velmora.ini").c_str());
    // Automatic update is on with fixed time 9, and the clock below always reports hour 9, so the
    // first tick is due.
    ini.WriteString(L"Velmora", L"UseUpdateAuto", L"1");
    ini.WriteString(L"Velmora", L"UpdateFixedTime", L"9");
    // A message-only window of a built-in class, created on this thread, so posted messages land
    // in the queue WaitForMessage pumps.
    HWND window = ::CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    std::atomic<bool> busy{false};
    std::atomic<bool> manualRun{true};
    std::atomic<int> ticks{0};
    SCHEDULER_INPUTS inputs;
    inputs.ini = &ini;
    inputs.busy = &busy;
    inputs.manualRun = &manualRun;
    // Counts its calls, so the case can tell whether ticks go on after Stop.
    inputs.clock = [&ticks](SYSTEMTIME& now) {
        ++ticks;
        now = SYSTEMTIME();
        now.wYear = 2024;
        now.wMonth = 3;
        now.wDay = 5;
        now.wHour = 9;
    };
    inputs.customerNumber = [] { return std::wstring(L"MWS00001-0001"); };
    {
        CSchedulerTimer timer(window, inputs);
        ASSERT_TRUE(timer.Start());
        EXPECT_TRUE(WaitForMessage(window, WM_COMMAND, MAKEWPARAM(CSchedulerTimer::kStartCommand, 0), 30000));
        EXPECT_FALSE(manualRun.load());
        timer.Stop();
        EXPECT_FALSE(timer.IsRunning());
        // Stopped synchronously: no tick runs after Stop returned.
        const int after = ticks.load();
        ::Sleep(0);
        // Once Stop has returned no tick may run, so the count stays put across a yield.
        EXPECT_EQ(after, ticks.load());
    }
    ::DestroyWindow(window);
}

// Stop waits for a tick that runs on the timer's thread: the window's members
// that a tick reads may go as soon as Stop returned.
TEST(SchedulerTimerTest, StopWaitsForARunningTick) {
    testsupport::CTempDir dir(L"timer");
    CIniFile ini(dir.File(L"Velmora.ini").c_str());
    HWND window = ::CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    // Manual-reset events: once the first tick sets inTick it stays set, which is how later ticks
    // know to return at once.
    HANDLE inTick = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> tickEnded{false};
    SCHEDULER_INPUTS inputs;
    inputs.ini = &ini;
    // The first tick holds the timer's thread until the test lets it go.
    inputs.clock = [&](SYSTEMTIME& now) {
        ::GetLocalTime(&now);
        if (::WaitForSingleObject(inTick, 0) == WAIT_OBJECT_0) return;
        ::SetEvent(inTick);
        ::WaitForSingleObject(release, 30000);
        tickEnded = true;
    };
    CSchedulerTimer timer(window, inputs);
    ASSERT_TRUE(timer.Start());
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(inTick, 30000));

    struct Stopper {
        CSchedulerTimer* timer;
        std::atomic<bool>* tickEnded;
        bool endedWhenStopped;
    } stopper = {&timer, &tickEnded, false};
    // Stop runs on a second thread, because here it would block on the held tick before this
    // thread could release it.
    HANDLE thread = ::CreateThread(
        nullptr, 0,
        [](void* param) -> DWORD {
            Stopper& s = *static_cast<Stopper*>(param);
            s.timer->Stop();
            s.endedWhenStopped = s.tickEnded->load();
            return 0;
        },
        &stopper, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // A Stop that does not wait comes back meanwhile; one that waits cannot.
    ::WaitForSingleObject(thread, 2000);
    ::SetEvent(release);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread, 30000));
    // endedWhenStopped was read right after Stop returned, so it is true only if Stop waited for
    // the held tick to finish.
    EXPECT_TRUE(stopper.endedWhenStopped) << "Stop returned while a tick still ran";
    EXPECT_FALSE(timer.IsRunning());
    ::CloseHandle(thread);
    ::CloseHandle(release);
    ::CloseHandle(inTick);
    ::DestroyWindow(window);
}

TEST(SchedulerTimerTest, TheNotifyOnlyCheckIsHandedToTheWindow) {
    HWND window = ::CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    testsupport::CTempDir dir(L"timer");
    CIniFile ini(dir.File(L"Velmora.ini").c_str());
    SCHEDULER_INPUTS inputs;
    inputs.ini = &ini;
    CSchedulerTimer timer(window, inputs);
    // Tick is called directly on this thread, without Start. With an empty ini, 3599 calls post
    // nothing and the 3600th posts kNotifyCheckMessage.
    for (int i = 0; i < 3599; ++i) timer.Tick();
    MSG msg;
    EXPECT_FALSE(::PeekMessageW(&msg, window, CSchedulerTimer::kNotifyCheckMessage,
                                CSchedulerTimer::kNotifyCheckMessage, PM_REMOVE));
    timer.Tick();
    EXPECT_TRUE(::PeekMessageW(&msg, window, CSchedulerTimer::kNotifyCheckMessage,
                               CSchedulerTimer::kNotifyCheckMessage, PM_REMOVE));
    ::DestroyWindow(window);
}
