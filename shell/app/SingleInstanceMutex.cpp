/*
 * Tells the first instance from later ones by whether the named mutex already existed.
 */
#include "shell/app/SingleInstanceMutex.h"

CSingleInstanceMutex::CSingleInstanceMutex(const std::wstring& name) {
    m_mutex.Reset(::CreateMutexW(nullptr, FALSE, name.c_str()));
    // The last error is read straight after the call, since ERROR_ALREADY_EXISTS comes with a
    // valid handle.
    const DWORD error = ::GetLastError();
    m_created = m_mutex.IsValid();
    if (m_created && error == ERROR_ALREADY_EXISTS) {
        m_mutex.Reset();
        m_first = false;
    }
}
