#pragma once
// A raw ODBC connection of the tests, independent of the wrappers under test:
// statements run one after the other on the same connection.
#include <windows.h>
#include <sql.h>

#include <string>
#include <vector>

namespace testsupport {

class CRawOdbcConnection {
public:
    explicit CRawOdbcConnection(const std::wstring& connection);
    ~CRawOdbcConnection();
    CRawOdbcConnection(const CRawOdbcConnection&) = delete;
    CRawOdbcConnection& operator=(const CRawOdbcConnection&) = delete;

    bool Connected() const { return m_connected; }
    // Runs the statement; rows (when asked) are collected as texts joined by "|" ("" for NULL).
    bool Run(const std::wstring& sql, std::vector<std::wstring>* rows);
    // The driver's text of the last failure.
    const std::wstring& Error() const { return m_error; }

private:
    static std::wstring Diagnostics(SQLSMALLINT type, SQLHANDLE handle);

    SQLHENV m_env = SQL_NULL_HANDLE;
    SQLHDBC m_dbc = SQL_NULL_HANDLE;
    bool m_connected = false;
    std::wstring m_error;
};

}  // namespace testsupport
