/*
 * Closes the owned handle at most once, since the member returns to INVALID_HANDLE_VALUE.
 */
#include "base/core/Win32Handle.h"

namespace bcl {

CWin32Handle::~CWin32Handle() { CloseHandle(); }

void CWin32Handle::CloseHandle() {
    if (m_handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }
}

}  // namespace bcl
