/*
 * Owns one ODBC environment and one connection handle, both made in the constructor. Connect and
 * Disconnect move the connection between connected and not connected, tracked by m_connected.
 * Disconnect and the destructor therefore call SQLDisconnect only after a successful connect.
 */
#include "base/db/ADOConnection.h"

#include <sqlext.h>

#include <vector>

namespace bcl { namespace database { namespace access { namespace ado {

CADOConnection::CADOConnection() {
    // The ODBC version must be set on the environment before a connection handle is made on it. If
    // any step fails, m_dbc stays empty and IsValid is false.
    if (!SQL_SUCCEEDED(::SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, m_env.Receive()))) return;
    ::SQLSetEnvAttr(m_env.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ::SQLAllocHandle(SQL_HANDLE_DBC, m_env.Get(), m_dbc.Receive());
}

CADOConnection::~CADOConnection() { Disconnect(); }

bool CADOConnection::Connect(const std::wstring& odbc, long loginTimeout, const std::wstring& secret,
                             ADO_ERROR& error) {
    if (!IsValid()) {
        error = MakeAdoError(E_POINTER, L"CADOConnection", L"The ODBC driver manager gave no connection handle.");
        return false;
    }
    Disconnect();
    // Zero leaves the driver's own login timeout in place.
    if (loginTimeout != 0)
        ::SQLSetConnectAttrW(m_dbc.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                             reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeout)), 0);
    std::vector<SQLWCHAR> text(odbc.begin(), odbc.end());
    text.push_back(0);
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    // With no window and SQL_DRIVER_NOPROMPT, the driver never asks the user for missing values.
    SQLRETURN rc = ::SQLDriverConnectW(m_dbc.Get(), nullptr, text.data(), SQL_NTS, out, 1024, &outLength,
                                       SQL_DRIVER_NOPROMPT);
    // The completed string may carry the password: wipe it.
    ::SecureZeroMemory(out, sizeof(out));
    ::SecureZeroMemory(text.data(), text.size() * sizeof(SQLWCHAR));
    if (!SQL_SUCCEEDED(rc)) {
        error = GetOdbcError(SQL_HANDLE_DBC, m_dbc.Get(), secret);
        return false;
    }
    m_connected = true;
    return true;
}

void CADOConnection::Disconnect() {
    if (m_connected) {
        ::SQLDisconnect(m_dbc.Get());
        m_connected = false;
    }
}

}}}}  // namespace bcl::database::access::ado
