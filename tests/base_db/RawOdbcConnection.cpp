/*
 * Wraps one ODBC environment and connection for test setup. The constructor connects without
 * prompting and keeps the first diagnostic on failure. Run executes a statement and can collect
 * its rows as text, and the destructor releases everything.
 */
#include "RawOdbcConnection.h"

#include <sqlext.h>

namespace testsupport {

CRawOdbcConnection::CRawOdbcConnection(const std::wstring& connection) {
    ::SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
    ::SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ::SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
    // SQLDriverConnectW takes a non-const buffer, hence the copy.
    std::wstring text = connection;
    SQLRETURN rc = ::SQLDriverConnectW(m_dbc, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS, nullptr, 0,
                                       nullptr, SQL_DRIVER_NOPROMPT);
    m_connected = SQL_SUCCEEDED(rc);
    if (!m_connected) m_error = Diagnostics(SQL_HANDLE_DBC, m_dbc);
}

CRawOdbcConnection::~CRawOdbcConnection() {
    // Disconnect only after a successful connect; the connection handle is freed before the
    // environment it was allocated from.
    if (m_connected) ::SQLDisconnect(m_dbc);
    ::SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    ::SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

std::wstring CRawOdbcConnection::Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    // Only the message of the first diagnostic record is returned, and the zeroed buffer yields an
    // empty text when there is none.
    SQLWCHAR state[6] = {}, text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    ::SQLGetDiagRecW(type, handle, 1, state, &native, text, 1024, &length);
    return reinterpret_cast<wchar_t*>(text);
}

bool CRawOdbcConnection::Run(const std::wstring& sql, std::vector<std::wstring>* rows) {
    if (!m_connected) return false;
    SQLHSTMT stmt = SQL_NULL_HANDLE;
    ::SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt);
    std::wstring text = sql;
    SQLRETURN rc = ::SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS);
    // SQL_NO_DATA counts as success, as for an UPDATE or DELETE that matches no row.
    bool ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    if (!ok) m_error = Diagnostics(SQL_HANDLE_STMT, stmt);
    SQLSMALLINT columns = 0;
    // Rows are collected only when asked for and only when the statement produced result columns,
    // so non-queries leave rows untouched.
    if (ok && rows && SQL_SUCCEEDED(::SQLNumResultCols(stmt, &columns)) && columns > 0) {
        while (SQL_SUCCEEDED(::SQLFetch(stmt))) {
            std::wstring row;
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                SQLWCHAR value[2048] = {};
                SQLLEN indicator = 0;
                ::SQLGetData(stmt, c, SQL_C_WCHAR, value, sizeof(value), &indicator);
                if (c > 1) row += L"|";
                if (indicator != SQL_NULL_DATA) row += reinterpret_cast<wchar_t*>(value);
            }
            rows->push_back(row);
        }
    }
    ::SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
}

}  // namespace testsupport
