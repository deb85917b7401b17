#pragma once
// Where a catalog check spends its time, for the benchmark's breakdown. In
// the engine built with VELMORA_CHECK_PHASES (bench/ only) a scope charges
// the time spent inside it, less its inner scopes, to its phase; in every
// other build the scopes are empty. One thread at a time.
#ifdef VELMORA_CHECK_PHASES
#include <windows.h>
#endif

enum CheckPhase {
    kPhaseOther,       // whatever no scope names
    kPhaseSetUp,       // making and destroying the manager
    kPhaseExclusions,  // DownExceptPath.ini
    kPhaseFetch,       // catalog archives: download and unpacking
    kPhaseLoad,        // catalog documents
    kPhaseRead,        // the entries' texts out of the document
    kPhaseFiles,       // local file times
    kPhaseEvaluate,    // the rest of each entry's evaluation
    kPhaseCount
};

#ifdef VELMORA_CHECK_PHASES

class CCheckPhaseScope {
public:
    explicit CCheckPhaseScope(CheckPhase phase) : m_outer(Current()) { Switch(phase); }
    ~CCheckPhaseScope() { Switch(m_outer); }
    CCheckPhaseScope(const CCheckPhaseScope&) = delete;
    CCheckPhaseScope& operator=(const CCheckPhaseScope&) = delete;

    // Milliseconds per phase since the last Reset.
    static double* Times() {
        static double times[kPhaseCount];
        return times;
    }
    static void Reset() {
        for (int i = 0; i < kPhaseCount; ++i) Times()[i] = 0;
        Current() = kPhaseOther;
        Last() = Now();
    }
    static const wchar_t* Name(int phase) {
        static const wchar_t* const names[kPhaseCount] = {L"other", L"set-up", L"exclusions", L"fetch",
                                                          L"load",  L"read",   L"files",      L"evaluate"};
        return names[phase];
    }

private:
    static double Now() {
        LARGE_INTEGER frequency, counter;
        ::QueryPerformanceFrequency(&frequency);
        ::QueryPerformanceCounter(&counter);
        return counter.QuadPart * 1000.0 / frequency.QuadPart;
    }
    static CheckPhase& Current() {
        static CheckPhase current = kPhaseOther;
        return current;
    }
    static double& Last() {
        static double last = Now();
        return last;
    }
    static void Switch(CheckPhase phase) {
        const double now = Now();
        Times()[Current()] += now - Last();
        Last() = now;
        Current() = phase;
    }

    CheckPhase m_outer;
};

#else

class CCheckPhaseScope {
public:
    explicit CCheckPhaseScope(CheckPhase) {}
};

#endif
