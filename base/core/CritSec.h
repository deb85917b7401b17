#pragma once
#include <windows.h>

namespace bcl {

// A critical section, initialised with the object and deleted with it.
class CCritSec {
public:
    CCritSec() { ::InitializeCriticalSection(&m_section); }
    ~CCritSec() { ::DeleteCriticalSection(&m_section); }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock() { ::EnterCriticalSection(&m_section); }
    void Unlock() { ::LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

}  // namespace bcl
