/*
 * Drives CUpdateScheduler one Tick at a time with hand-built SCHEDULE_SETTINGS and clock readings.
 * It pins what each tick decides: how many automatic runs start, whether a notify-only check is
 * due, and where the scheduler's tick counter stands. Each Tick call stands for one timer tick, so
 * a loop of n calls is n steps of the counter. The cases cover cyclic periods counted in ticks,
 * fixed hours matched in the first minute of the hour, busy windows, a visible notice, the
 * excluded customer numbers, and reading the settings from an ini file with defaults.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/core/IniFile.h"
#include "shell/schedule/UpdateScheduler.h"
#include "TestSupport.h"

namespace {

// 2024-03-03 was a Sunday (day of week 0).
SYSTEMTIME At(WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME t = {};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = day;
    // The test calendar puts day 3 on a Sunday, so day minus 3 modulo 7 gives the weekday: day 4
    // is Monday (1) and day 9 is Saturday (6). Only days from 3 on are used.
    t.wDayOfWeek = static_cast<WORD>((day - 3) % 7);
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

// Turns automatic updates on and sets the cyclic and fixed switches separately, so one case can
// enable either schedule or both. With the defaults, day 0 means every day and hour 0 means
// midnight.
SCHEDULE_SETTINGS Auto(bool cyclic, UINT index, bool fixed, UINT day = 0, UINT hour = 0) {
    SCHEDULE_SETTINGS s;
    s.useUpdateAuto = true;
    s.cyclic = cyclic;
    s.cyclicIndex = index;
    s.fixed = fixed;
    s.fixedDay = day;
    s.fixedHour = hour;
    return s;
}

// Only the master switch is set; every other field keeps what SCHEDULE_SETTINGS starts with.
SCHEDULE_SETTINGS NotifyOnly() {
    SCHEDULE_SETTINGS s;
    s.useUpdateAuto = false;
    return s;
}

// Ticks from a fresh scheduler at a time that never meets a fixed hour;
// returns the tick numbers (1-based) at which runs were started.
std::vector<int> CyclicStarts(const SCHEDULE_SETTINGS& settings, int ticks, int busyTicks = 0) {
    // A fresh scheduler on each call, so its counter starts from zero and the tick numbers
    // returned are counted from the first call.
    CUpdateScheduler scheduler;
    std::vector<int> starts;
    // Minute 30, second 15 lies outside the first minute of any hour, so no fixed-hour start can
    // mix into the counts and only the tick counter decides.
    const SYSTEMTIME noon = At(4, 12, 30, 15);
    for (int i = 1; i <= ticks; ++i) {
        // The first busyTicks ticks report the window as busy, and the rest report it free.
        const bool busy = i <= busyTicks;
        if (scheduler.Tick(settings, noon, busy, false, L"MWS00001-0001").startRuns) starts.push_back(i);
    }
    return starts;
}

}  // namespace

// The cases fix the period at (index + 1) hours of ticks. Index 0 starts at ticks 3600 and 7200,
// and index 2 starts at 10800 and 21600. Index 10 needs 39600 ticks, so 39599 ticks start nothing.
TEST(UpdateSchedulerTest, CyclicRunsCountFromTheStartAndFromTheLastRun) {
    struct Case {
        UINT index;
        int ticks;
        std::vector<int> starts;
    } cases[] = {
        {0, 7300, {3600, 7200}},
        {2, 21700, {10800, 21600}},
        {10, 39599, {}},
        {10, 39600, {39600}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.starts, CyclicStarts(Auto(true, c.index, false), c.ticks)) << "index " << c.index;
    }
}

TEST(UpdateSchedulerTest, BusySkipsTheCyclicMomentAndTheCounterRunsOnToTheNextMultiple) {
    // Busy through tick 3600 loses that start without resetting the counter, which runs on and
    // starts at 7200, the next multiple of 3600.
    EXPECT_EQ(std::vector<int>({7200}), CyclicStarts(Auto(true, 0, false), 7300, 3600));
}

TEST(UpdateSchedulerTest, AStoredMinusOneIntervalNeitherStartsEveryTickNorFails) {
    // 0xFFFFFFFF is how a stored -1 reads back. The period must not be 0, or the counter would
    // meet it on every tick; 4000 ticks must also start nothing.
    EXPECT_NE(0ull, CUpdateScheduler::CyclicPeriod(0xFFFFFFFFu));
    EXPECT_EQ(3600ull, CUpdateScheduler::CyclicPeriod(0));
    EXPECT_EQ(std::vector<int>(), CyclicStarts(Auto(true, 0xFFFFFFFFu, false), 4000));
}

// Fixed day 0 means every day, and days 1 to 7 run Sunday to Saturday. They are checked on days 3
// (Sunday), 4 (Monday) and 9 (Saturday) of the test calendar. Only ticks in minute 0 of the set
// hour start a run, and being busy at that tick gives none.
TEST(UpdateSchedulerTest, FixedHourTable) {
    struct Case {
        const char* name;
        UINT day, hour;
        SYSTEMTIME now;
        bool busy;
        int runs;
    } cases[] = {
        {"every day at 9, 09:00:00", 0, 9, At(5, 9, 0, 0), false, 1},
        {"every day at 9, 09:00:01 without a tick at :00", 0, 9, At(5, 9, 0, 1), false, 1},
        {"every day at 9, 09:01:00", 0, 9, At(5, 9, 1, 0), false, 0},
        {"every day at 9, 10:00:00", 0, 9, At(5, 10, 0, 0), false, 0},
        {"Sunday at 9 on Sunday", 1, 9, At(3, 9, 0, 0), false, 1},
        {"Sunday at 9 on Monday", 1, 9, At(4, 9, 0, 0), false, 0},
        {"Saturday at 0 on Saturday", 7, 0, At(9, 0, 0, 0), false, 1},
        {"busy at the moment", 0, 9, At(5, 9, 0, 0), true, 0},
    };
    for (const Case& c : cases) {
        // A fresh scheduler per case, so no earlier start in the same hour can hold this one back.
        CUpdateScheduler scheduler;
        EXPECT_EQ(c.runs, scheduler.Tick(Auto(false, 0, true, c.day, c.hour), c.now, c.busy, false, L"X").startRuns)
            << c.name;
    }
}

TEST(UpdateSchedulerTest, FixedHourFiresOncePerHourAndAgainTheNextDay) {
    CUpdateScheduler scheduler;
    const SCHEDULE_SETTINGS settings = Auto(false, 0, true, 0, 9);
    int runs = 0;
    // A timer running late: the ticks of 09:00 fall on :00.6 and :01.6 and
    // both read second 0 and 1; then the rest of the minute.
    for (WORD second = 0; second < 60; ++second) runs += scheduler.Tick(settings, At(5, 9, 0, second), false, false, L"X").startRuns;
    // Sixty ticks through the first minute of 09:00 start exactly one run: the tick at second 0
    // fires, and the later ticks find the hour already served.
    EXPECT_EQ(1, runs);
    runs += scheduler.Tick(settings, At(5, 9, 0, 0), false, false, L"X").startRuns;
    EXPECT_EQ(1, runs) << "the same second read twice";
    // The next day's 09:00 is a new hour. Its first tick reads second 2 and still starts a run,
    // because the decision falls on the first tick inside minute 0, whichever second it shows.
    runs += scheduler.Tick(settings, At(6, 9, 0, 2), false, false, L"X").startRuns;
    EXPECT_EQ(2, runs) << "the next day, second 0 skipped";
    // Busy at the first tick of the hour loses that hour, as the window is then running a run.
    runs += scheduler.Tick(settings, At(7, 9, 0, 0), true, false, L"X").startRuns;
    // The tick at second 1 comes after the busy first tick of that hour, which already decided the
    // hour, so nothing starts.
    runs += scheduler.Tick(settings, At(7, 9, 0, 1), false, false, L"X").startRuns;
    EXPECT_EQ(2, runs);
    // 60 + 1 + 1 + 2 = 64 ticks, all counted; none of the fixed starts reset the counter.
    EXPECT_EQ(64, scheduler.GetTickCounter()) << "a fixed start does not touch the counter";
}

TEST(UpdateSchedulerTest, CyclicAndFixedMeetingInOneTickStartTwice) {
    CUpdateScheduler scheduler;
    // 3599 plus this tick reaches the 3600-tick period, while 09:00:00 meets the fixed hour. Both
    // schedules fire in the same tick, and the cyclic start resets the counter to 0.
    scheduler.SetTickCounter(3599);
    EXPECT_EQ(2, scheduler.Tick(Auto(true, 0, true, 0, 9), At(5, 9, 0, 0), false, false, L"X").startRuns);
    EXPECT_EQ(0, scheduler.GetTickCounter());
}

TEST(UpdateSchedulerTest, NotifyOnlyChecksOnceAnHourUnlessBusyOrANoticeShows) {
    struct Case {
        const char* name;
        bool busy, noticeVisible;
        bool check;
    } cases[] = {
        {"free", false, false, true},
        {"busy", true, false, false},
        {"notice showing", false, true, false},
    };
    for (const Case& c : cases) {
        CUpdateScheduler scheduler;
        int checks = 0, at = 0;
        // 3600 ticks span exactly one notify period.
        for (int i = 1; i <= 3600; ++i) {
            const SCHEDULE_DECISION d = scheduler.Tick(NotifyOnly(), At(5, 9, 0, 0), c.busy, c.noticeVisible, L"X");
            // The notify-only mode never starts runs itself; it only asks for a check.
            EXPECT_EQ(0, d.startRuns);
            if (d.notifyCheck) { ++checks; at = i; }
        }
        EXPECT_EQ(c.check ? 1 : 0, checks) << c.name;
        if (c.check) {
            // The single check comes on tick 3600, the end of the hour.
            EXPECT_EQ(3600, at) << c.name;
        }
        EXPECT_EQ(0, scheduler.GetTickCounter()) << c.name << ": the hour restarts even when skipped";
    }
}

TEST(UpdateSchedulerTest, BuiltInCustomersGetNothing) {
    for (const wchar_t* number : {L"MWS80412-0001", L"MWS80977-0001"}) {
        CUpdateScheduler scheduler;
        // A counter one tick short of the period would make any normal scheduler start on the next
        // tick.
        scheduler.SetTickCounter(3599);
        EXPECT_EQ(0, scheduler.Tick(Auto(true, 0, true, 0, 9), At(5, 9, 0, 0), false, false, number).startRuns);
        EXPECT_FALSE(scheduler.Tick(NotifyOnly(), At(5, 9, 0, 0), false, false, number).notifyCheck);
        // The excluded numbers leave the counter at 3599 through both ticks, so for them Tick does
        // not advance it at all.
        EXPECT_EQ(3599, scheduler.GetTickCounter());
    }
    EXPECT_TRUE(IsBuiltInCustomer(L"MWS80412-0001"));
    // Only the full number is excluded; the same prefix with another suffix is not.
    EXPECT_FALSE(IsBuiltInCustomer(L"MWS80412-0002"));
}

TEST(UpdateSchedulerTest, ANegativeCounterStartsAgainFromZero) {
    CUpdateScheduler scheduler;
    scheduler.SetTickCounter(-5);
    scheduler.Tick(NotifyOnly(), At(5, 9, 0, 0), false, false, L"X");
    // A negative stored counter is put back to 0 by the tick itself, not counted up from below
    // zero.
    EXPECT_EQ(0, scheduler.GetTickCounter());
}

TEST(UpdateSchedulerTest, SettingsReadWithTheirDefaults) {
    testsupport::CTempDir dir(L"sched");
    CIniFile ini(dir.File(L"Velmora.ini").c_str());
    // A file with no keys gives automatic updates off, cyclic off, fixed on, and interval index 0.
    SCHEDULE_SETTINGS s = SCHEDULE_SETTINGS::Read(ini);
    EXPECT_FALSE(s.useUpdateAuto);
    EXPECT_FALSE(s.cyclic);
    EXPECT_TRUE(s.fixed);
    EXPECT_EQ(0u, s.cyclicIndex);
    ini.WriteString(L"Velmora", L"UseUpdateAuto", L"1");
    // The largest 32-bit value is kept as read, not clamped; the scheduler copes with it, as the
    // -1 interval test shows.
    ini.WriteString(L"Velmora", L"UpdateCyclicTime", L"4294967295");
    ini.WriteString(L"Velmora", L"UpdateFixedDay", L"3");
    ini.WriteString(L"Velmora", L"UpdateFixedTime", L"22");
    // CheckedUpdateFixed set to "0" switches the fixed schedule off.
    ini.WriteString(L"Velmora", L"CheckedUpdateFixed", L"0");
    s = SCHEDULE_SETTINGS::Read(ini);
    EXPECT_TRUE(s.useUpdateAuto);
    EXPECT_EQ(0xFFFFFFFFu, s.cyclicIndex);
    EXPECT_EQ(3u, s.fixedDay);
    EXPECT_EQ(22u, s.fixedHour);
    EXPECT_FALSE(s.fixed);
}
