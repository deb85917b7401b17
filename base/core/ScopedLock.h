#pragma once
#include "base/core/CritSec.h"

namespace bcl {

// Holds a CCritSec for its own lifetime.
class CScopedLock {
public:
    explicit CScopedLock(CCritSec& section) : m_section(section) { m_section.Lock(); }
    ~CScopedLock() { m_section.Unlock(); }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    CCritSec& m_section;
};

}  // namespace bcl
