#pragma once
#include <windows.h>

#include "base/core/Exception.h"

namespace bcl { namespace common { namespace exception {

// A CException whose message is the system's text for a Win32 error code.
class CWin32Exception : public CException {
public:
    CWin32Exception(const std::wstring& source, DWORD errorCode);
    DWORD GetErrorCode() const { return m_errorCode; }

    // The system's message text for a code (line end included); empty when there is none.
    static std::wstring SystemErrorText(DWORD errorCode);
    // The same text without the fallback: false, text untouched, when the system has none.
    static bool FindSystemText(DWORD errorCode, std::wstring& text);

private:
    DWORD m_errorCode;
};

}}}  // namespace bcl::common::exception
