#pragma once
#include <windows.h>

// HRESULT of the calling thread's last Win32 error; never a success code.
inline HRESULT HResultFromLastError() {
    const DWORD code = ::GetLastError();
    return code != NO_ERROR ? HRESULT_FROM_WIN32(code) : E_FAIL;
}
