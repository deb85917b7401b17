#pragma once
#include <windows.h>

namespace bcl {

// Owner of one Win32 handle; INVALID_HANDLE_VALUE means none. Base of CThread.
class CWin32Handle {
public:
    CWin32Handle() = default;
    virtual ~CWin32Handle();
    CWin32Handle(const CWin32Handle&) = delete;
    CWin32Handle& operator=(const CWin32Handle&) = delete;

    HANDLE GetHandle() const { return m_handle; }
    bool IsNone() const { return m_handle == INVALID_HANDLE_VALUE; }

protected:
    void CloseHandle();
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

}  // namespace bcl
