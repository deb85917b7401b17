#pragma once
// The update scheduler's decision: called once a second (on the multimedia
// timer's thread) with what it reads at that moment; it answers what the main
// window must do. Not shared between threads: one caller at a time.
#include <windows.h>

#include <string>

class CIniFile;

// What one tick reads from Velmora.ini (section "Velmora").
struct SCHEDULE_SETTINGS {
    bool useUpdateAuto = false;   // UseUpdateAuto: run updates; otherwise only tell the user
    bool cyclic = false;          // CheckedUpdateCyclic
    UINT cyclicIndex = 0;         // UpdateCyclicTime: every index + 1 hours
    bool fixed = true;            // CheckedUpdateFixed
    UINT fixedDay = 0;            // UpdateFixedDay: 0 every day, 1 Sunday .. 7 Saturday
    UINT fixedHour = 0;           // UpdateFixedTime: 0 .. 23

    static SCHEDULE_SETTINGS Read(const CIniFile& ini);
};

// What the main window does after a tick.
struct SCHEDULE_DECISION {
    int startRuns = 0;            // how many start commands (1032) to post: cyclic and fixed may meet
    bool notifyCheck = false;     // run the notify-only check (hand it to a worker)
};

// The customer numbers that never get a scheduled run nor an hourly notice:
// the maker's development server and the LumaERP server.
bool IsBuiltInCustomer(const std::wstring& customerNumber);

class CUpdateScheduler {
public:
    CUpdateScheduler() = default;

    // One tick. The counter counts first, so with "every hour" the first run
    // starts at tick 3600. A fixed hour fires once at the first tick of minute
    // 0 of that hour (second 0 when the timer keeps time), even when the
    // exact second was skipped; busy at that tick loses that hour's start.
    SCHEDULE_DECISION Tick(const SCHEDULE_SETTINGS& settings, const SYSTEMTIME& localTime, bool busy,
                           bool noticeVisible, const std::wstring& customerNumber);

    int GetTickCounter() const { return m_tickCounter; }
    void SetTickCounter(int counter) { m_tickCounter = counter; }

    // Ticks between two cyclic runs; never zero, whatever the index.
    static unsigned long long CyclicPeriod(UINT cyclicIndex);

private:
    bool FixedHourDue(const SCHEDULE_SETTINGS& settings, const SYSTEMTIME& localTime);

    int m_tickCounter = 0;
    // Year, month, day and hour of the last fixed-hour moment seen; 0 before any.
    unsigned long long m_lastFixedHour = 0;
};
