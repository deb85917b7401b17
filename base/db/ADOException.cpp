/*
 * Stores the code and a second copy of the message beside the CException source and message.
 */
#include "base/db/ADOException.h"

namespace bcl { namespace database { namespace access { namespace ado {

CADOException::CADOException(long code, const std::wstring& source, const std::wstring& message)
    : CException(source, message), m_code(code), m_description(message) {}

}}}}  // namespace bcl::database::access::ado
