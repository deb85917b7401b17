#pragma once
// What an ODBC driver reported about a failed call, in the shape of a COM
// error (HRESULT, source, description) as the database wrappers store it.
#include <windows.h>
#include <sql.h>

#include <string>

namespace bcl { namespace database { namespace access { namespace ado {

struct ADO_ERROR {
    HRESULT code = E_FAIL;
    std::wstring source;
    std::wstring description;
};

// Reads every diagnostic record of the handle. The source is the component
// chain of the first record ("[vendor][driver]") with its SQLSTATE and native
// error; the description is each record's message without that chain, one
// per line. The HRESULT follows the SQLSTATE class of the first record.
// Any occurrence of `secret` (when not empty) is masked in the texts.
ADO_ERROR GetOdbcError(SQLSMALLINT handleType, SQLHANDLE handle, const std::wstring& secret = L"");

// An error raised by the wrappers themselves (no driver involved).
ADO_ERROR MakeAdoError(HRESULT code, const std::wstring& source, const std::wstring& description);

// The system's text for an HRESULT, or "Unknown error 0x%08lX" when it has none.
std::wstring HResultMeaning(HRESULT code);

}}}}  // namespace bcl::database::access::ado
