/*
 * Creates an empty SQLite file in a temporary directory and runs each statement or query over a
 * new raw ODBC connection, so calls share nothing but the file.
 */
#include "SqliteTestDatabase.h"

#include "RawOdbcConnection.h"

namespace testsupport {

CSqliteTestDatabase::CSqliteTestDatabase() : m_dir(L"sqlitedb") {
    m_file = m_dir.File(L"product.db");
    WriteFileBytes(m_file, "");
    // The driver is given a host-style path; the view then maps sqlite_master types to the
    // one-letter XTYPE codes.
    m_unixFile = UnixPath(m_file);
    Execute(L"CREATE VIEW SYSOBJECTS AS SELECT name AS NAME, "
            L"CASE type WHEN 'table' THEN 'U' WHEN 'view' THEN 'V' ELSE type END AS XTYPE FROM sqlite_master");
}

std::string CSqliteTestDatabase::ExtensionPath() { return VELMORA_SQLITE_EXT_PATH; }

std::wstring CSqliteTestDatabase::ConnectionString() const {
    return L"Driver=SQLite3;Database=" + FromUtf8(m_unixFile) + L";LoadExt=" + FromUtf8(ExtensionPath()) + L";";
}

bool CSqliteTestDatabase::Execute(const std::wstring& sql, std::wstring* error) const {
    CRawOdbcConnection connection(ConnectionString());
    bool ok = connection.Run(sql, nullptr);
    if (error) *error = connection.Error();
    return ok;
}

std::vector<std::wstring> CSqliteTestDatabase::Query(const std::wstring& sql) const {
    std::vector<std::wstring> rows;
    CRawOdbcConnection connection(ConnectionString());
    // A failed query gives no rows.
    connection.Run(sql, &rows);
    return rows;
}

}  // namespace testsupport
