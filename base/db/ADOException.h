#pragma once
#include <windows.h>

#include "base/core/Exception.h"

namespace bcl { namespace database { namespace access { namespace ado {

// A database failure that callers raise to let it travel up: the code, the
// raising Class::Method and the error text. The wrappers never raise it.
class CADOException : public common::exception::CException {
public:
    CADOException(long code, const std::wstring& source, const std::wstring& message);

    long GetCode() const { return m_code; }
    // A copy of the message (the provider's text that the caller passed).
    const std::wstring& GetDescription() const { return m_description; }

private:
    long m_code;
    std::wstring m_description;
};

}}}}  // namespace bcl::database::access::ado
