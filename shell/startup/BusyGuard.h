#pragma once
// Holds a busy flag for the life of the object, when nobody held it before:
// of several threads that try at once, exactly one gets it. A guard that did
// not get the flag leaves it alone.
#include <atomic>

class CBusyGuard {
public:
    explicit CBusyGuard(std::atomic<bool>& flag) : m_flag(flag), m_entered(TryBegin(flag)) {}
    ~CBusyGuard() {
        if (m_entered) m_flag = false;
    }
    CBusyGuard(const CBusyGuard&) = delete;
    CBusyGuard& operator=(const CBusyGuard&) = delete;

    bool Entered() const { return m_entered; }

    // Sets the flag when it was clear; true for the caller that set it.
    static bool TryBegin(std::atomic<bool>& flag);

private:
    std::atomic<bool>& m_flag;
    const bool m_entered;
};
