#pragma once
#include <windows.h>

// Minutes that must have passed since the last database backup before an
// update backs the database up again. The shell fills one from its backup
// option; the agent keeps its own copy.
class CBackupInterval {
public:
    CBackupInterval() = default;
    void Set(DWORD minutes) { m_minutes = minutes; }
    DWORD Get() const { return m_minutes; }

private:
    DWORD m_minutes = 60;
};
