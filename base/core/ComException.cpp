/*
 * Builds and throws the exception for failed XML DOM calls, adding the HRESULT to the source and
 * message the base exception keeps.
 */
#include "base/core/ComException.h"

namespace bcl { namespace xml { namespace ms {

CComException::CComException(const std::wstring& source, const std::wstring& message, HRESULT hr)
    : CException(source, message), m_hr(hr) {}

void ThrowComException(const wchar_t* source, const wchar_t* message, HRESULT hr) {
    throw CComException(source, message, hr);
}

}}}  // namespace bcl::xml::ms
