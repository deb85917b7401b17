#pragma once
// How one update run goes, decided once when it starts. The scheduler's
// timer thread clears the application's manual-run flag whenever a schedule
// falls due, also while a run goes on; the run itself never reads the flag
// again, so that it can neither skip the agreement owed to a user who started
// it by hand nor stop an unattended run at a question.
#include <string>

class IUpdateRunHost;

class CRunMode {
public:
    CRunMode(bool scheduled, bool automatic) : m_scheduled(scheduled), m_automatic(automatic) {}

    // Reads UseUpdateAuto, the manual-run flag and the arguments, each once.
    static CRunMode Read(IUpdateRunHost& host);

    // UseUpdateAuto set and the manual-run flag clear: the running-product
    // check before the search and the tray balloon.
    bool IsScheduled() const { return m_scheduled; }
    // Scheduled, or "auto" in the arguments: the search window goes on
    // without waiting at its notice and without the agreement.
    bool IsAutomatic() const { return m_automatic; }

private:
    bool m_scheduled;
    bool m_automatic;
};
