/*
 * Builds exceptions whose message is the system text for a Win32 error code, looked up through
 * FormatMessageW before the base CException is constructed.
 */
#include "base/core/Win32Exception.h"

namespace bcl { namespace common { namespace exception {

bool CWin32Exception::FindSystemText(DWORD code, std::wstring& text) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text with LocalAlloc and writes
    // its address through the buffer argument, hence the cast and the LocalFree below.
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                               reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0 || !buffer) return false;
    text.assign(buffer, n);
    ::LocalFree(buffer);
    return true;
}

std::wstring CWin32Exception::SystemErrorText(DWORD errorCode) {
    std::wstring text;
    if (FindSystemText(errorCode, text)) return text;
    // The lookup itself failed: describe why it failed instead.
    if (FindSystemText(::GetLastError(), text)) return text;
    return L"";
}

CWin32Exception::CWin32Exception(const std::wstring& source, DWORD errorCode)
    : CException(source, SystemErrorText(errorCode)), m_errorCode(errorCode) {}

}}}  // namespace bcl::common::exception
