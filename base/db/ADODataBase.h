#pragma once
#include <windows.h>

#include <string>

#include "base/db/ADOConnection.h"

namespace bcl { namespace database { namespace access { namespace ado {

// One connection to the product database. Callers give the connection
// strings they always built (OLE DB style, see ConnectionString.h) or an ODBC
// string; the user and the password go only to the connect call. Failures
// are kept as the last error text and give false. One thread at a time.
class CADODataBase {
public:
    CADODataBase();
    virtual ~CADODataBase();
    CADODataBase(const CADODataBase&) = delete;
    CADODataBase& operator=(const CADODataBase&) = delete;

    // Closes an open connection, stores a non-empty string (an empty one
    // reuses the stored one) and connects. On failure the last error text is
    // "Connection String = <string>\n" and the error block.
    bool Open(const std::wstring& connectionString, const std::wstring& user, const std::wstring& password);
    // Raises bcl::xml::ms::CComException (E_POINTER) when there is no connection object.
    bool IsOpen() const;
    void Close();
    std::wstring GetConnectionString() const { return m_connectionString; }

    std::wstring GetLastErrorString() const { return m_lastError; }
    std::wstring GetLastErrorDescription() const { return m_lastDescription; }
    HRESULT GetLastErrorCode() const { return m_lastCode; }
    // Seconds allowed for connecting; 0 is the driver's default.
    void SetConnectionTimeout(long seconds) { m_connectionTimeout = seconds; }

    // The connection that recordsets are made on.
    const CADOConnectionPtr& GetConnection() const { return m_connection; }

private:
    CADOConnectionPtr m_connection;
    std::wstring m_connectionString;
    std::wstring m_lastError;
    std::wstring m_lastDescription;
    HRESULT m_lastCode = S_OK;
    long m_connectionTimeout = 0;
};

}}}}  // namespace bcl::database::access::ado
