#pragma once
// The named mutex that keeps the updater to one instance per session.
#include <windows.h>

#include <string>

#include "base/core/ScopedHandle.h"

class CSingleInstanceMutex {
public:
    // Creates the mutex (not owned). When it already existed the handle is
    // let go at once and this is not the first instance.
    explicit CSingleInstanceMutex(const std::wstring& name);

    bool IsFirstInstance() const { return m_first; }
    bool IsCreated() const { return m_created; }
    void Close() { m_mutex.Reset(); }
    HANDLE GetHandle() const { return m_mutex.Get(); }

private:
    CScopedKernelHandle m_mutex;
    bool m_first = true;
    bool m_created = false;
};
