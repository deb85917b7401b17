#pragma once
#include <windows.h>

#include "base/core/Exception.h"

namespace bcl { namespace xml { namespace ms {

// Failure of an XML DOM call: the wrapper method, the failed call and its HRESULT.
class CComException : public common::exception::CException {
public:
    CComException(const std::wstring& source, const std::wstring& message, HRESULT hr);
    HRESULT GetHResult() const { return m_hr; }

private:
    HRESULT m_hr;
};

// Builds a CComException and throws it by value.
[[noreturn]] void ThrowComException(const wchar_t* source, const wchar_t* message, HRESULT hr);

}}}  // namespace bcl::xml::ms
