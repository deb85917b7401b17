/*
 * Adapts the product's connection strings to the ODBC connection in CADOConnection. Open rewrites
 * the stored string, appends the credentials and connects; on failure it keeps a text block, the
 * description and the code for the getters. The connection object is made once in the constructor
 * and shared through GetConnection, so recordsets keep using it across reconnects.
 */
#include "base/db/ADODataBase.h"

#include <objbase.h>

#include "base/core/ComException.h"
#include "base/db/ConnectionString.h"

namespace bcl { namespace database { namespace access { namespace ado {

CADODataBase::CADODataBase() {
    // Callers rely on COM being initialised on the thread that makes a connection.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    m_connection = std::make_shared<CADOConnection>();
    // Without handles there is no connection object: Open then fails with E_POINTER and IsOpen
    // throws.
    if (!m_connection->IsValid()) m_connection.reset();
}

CADODataBase::~CADODataBase() { Close(); }

bool CADODataBase::Open(const std::wstring& connectionString, const std::wstring& user,
                        const std::wstring& password) {
    if (m_connection) m_connection->Disconnect();
    if (!connectionString.empty()) m_connectionString = connectionString;
    ADO_ERROR error;
    bool ok = false;
    if (!m_connection) {
        error = MakeAdoError(E_POINTER, L"CADODataBase", L"No connection object.");
    } else {
        std::wstring odbc = AppendOdbcCredentials(ToOdbcConnectionString(m_connectionString), user, password);
        // The password is passed again so that the error texts can mask it.
        ok = m_connection->Connect(odbc, m_connectionTimeout, password, error);
        ::SecureZeroMemory(&odbc[0], odbc.size() * sizeof(wchar_t));
    }
    if (ok) return true;
    wchar_t code[16];
    // The code as eight hex digits: E_FAIL gives "80004005".
    swprintf(code, 16, L"%08lx", static_cast<unsigned long>(error.code));
    m_lastError = L"Connection String = " + MaskConnectionString(m_connectionString) + L"\n" +
                  L"CADODataBase Error\n\tCode = " + code + L"\n\tCode meaning = " + HResultMeaning(error.code) +
                  L"\n\tSource = " + error.source + L"\n\tDescription = " + error.description + L"\n";
    m_lastDescription = error.description;
    m_lastCode = error.code;
    return false;
}

bool CADODataBase::IsOpen() const {
    if (!m_connection) xml::ms::ThrowComException(L"CADODataBase::IsOpen()", L"No connection object.", E_POINTER);
    return m_connection->IsConnected();
}

void CADODataBase::Close() {
    if (m_connection) m_connection->Disconnect();
}

}}}}  // namespace bcl::database::access::ado
