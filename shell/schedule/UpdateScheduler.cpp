/*
 * Reads the schedule settings from the ini file and decides, one tick at a time, whether to start
 * update runs or only run the notify check. The tick counter and the last fixed hour persist in
 * the scheduler between ticks, while settings, time and flags come fresh with each call. With
 * automatic update on, the cyclic period and the fixed hour may each add a start; with it off,
 * every hourly tick asks for the notify check.
 */
#include "shell/schedule/UpdateScheduler.h"

#include <climits>

#include "base/core/IniFile.h"

#include "shell/settings/VelmoraIniKeys.h"

using namespace velmora_ini;

namespace {
const int kTicksPerHour = 3600;
}  // namespace

SCHEDULE_SETTINGS SCHEDULE_SETTINGS::Read(const CIniFile& ini) {
    SCHEDULE_SETTINGS s;
    s.useUpdateAuto = ini.GetBool(kSection, kUseUpdateAuto, FALSE) != FALSE;
    s.cyclic = ini.GetBool(kSection, kCheckedUpdateCyclic, FALSE) != FALSE;
    s.cyclicIndex = ini.GetUInt(kSection, kUpdateCyclicTime, 0);
    s.fixed = ini.GetBool(kSection, kCheckedUpdateFixed, TRUE) != FALSE;
    s.fixedDay = ini.GetUInt(kSection, kUpdateFixedDay, 0);
    s.fixedHour = ini.GetUInt(kSection, kUpdateFixedTime, 0);
    return s;
}

bool IsBuiltInCustomer(const std::wstring& customerNumber) {
    return customerNumber == L"MWS80412-0001" || customerNumber == L"MWS80977-0001";
}

unsigned long long CUpdateScheduler::CyclicPeriod(UINT cyclicIndex) {
    // In 64 bits: an index of 0xFFFFFFFF (a stored -1) must not wrap to a period of 0.
    return (static_cast<unsigned long long>(cyclicIndex) + 1) * kTicksPerHour;
}

bool CUpdateScheduler::FixedHourDue(const SCHEDULE_SETTINGS& settings, const SYSTEMTIME& localTime) {
    // fixedDay 1 to 7 matches wDayOfWeek 0 to 6, so 1 is Sunday; 0 matches any day.
    const bool dayMatches = settings.fixedDay == 0 || settings.fixedDay == localTime.wDayOfWeek + 1u;
    if (!dayMatches || localTime.wHour != settings.fixedHour || localTime.wMinute != 0) return false;
    // The key packs year, month, day and hour as decimal digit groups, so it differs for every
    // calendar hour and all of minute 0 of one hour yields a single start.
    const unsigned long long hourKey = ((static_cast<unsigned long long>(localTime.wYear) * 100 +
                                         localTime.wMonth) * 100 + localTime.wDay) * 100 + localTime.wHour;
    if (hourKey == m_lastFixedHour) return false;
    m_lastFixedHour = hourKey;
    return true;
}

SCHEDULE_DECISION CUpdateScheduler::Tick(const SCHEDULE_SETTINGS& settings, const SYSTEMTIME& localTime,
                                         bool busy, bool noticeVisible, const std::wstring& customerNumber) {
    SCHEDULE_DECISION decision;
    // Built-in customer numbers skip everything, including the counter, which stays where it was.
    if (IsBuiltInCustomer(customerNumber)) return decision;

    // The counter wraps to 0 at INT_MAX instead of overflowing, and a negative value from
    // SetTickCounter is reset to 0.
    m_tickCounter = m_tickCounter == INT_MAX ? 0 : m_tickCounter + 1;
    if (m_tickCounter < 0) m_tickCounter = 0;
    const unsigned long long counter = static_cast<unsigned long long>(m_tickCounter);

    if (settings.useUpdateAuto) {
        // With index 0 the period is 3600, so a run is due at counter 3600. Busy at that tick
        // leaves the counter running, and no run starts until 7200.
        if (settings.cyclic && !busy && counter % CyclicPeriod(settings.cyclicIndex) == 0) {
            m_tickCounter = 0;
            ++decision.startRuns;
        }
        // FixedHourDue runs before the busy test, so a busy due tick still records the hour and
        // that hour's start is lost.
        if (settings.fixed && FixedHourDue(settings, localTime) && !busy) {
            ++decision.startRuns;
        }
        return decision;
    }

    // Here the counter resets every hour even when busy or a notice shows, so a skipped check
    // waits a full hour.
    if (counter % kTicksPerHour != 0) return decision;
    m_tickCounter = 0;
    if (busy || noticeVisible) return decision;
    decision.notifyCheck = true;
    return decision;
}
