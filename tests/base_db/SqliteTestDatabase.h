#pragma once
// A fresh SQLite database file reached through Wine's odbc32 and the host's
// SQLite3 ODBC driver, with the test extension loaded (GETDATE()) and a
// SYSOBJECTS view over the schema, so that the system's statements run unchanged.
#include <string>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

class CSqliteTestDatabase {
public:
    CSqliteTestDatabase();
    CSqliteTestDatabase(const CSqliteTestDatabase&) = delete;
    CSqliteTestDatabase& operator=(const CSqliteTestDatabase&) = delete;

    // "Driver=SQLite3;Database=<unix path>;LoadExt=<extension>;"
    std::wstring ConnectionString() const;
    const std::wstring& WindowsFile() const { return m_file; }
    const std::string& UnixFile() const { return m_unixFile; }

    // Runs one statement on a connection of its own; false with the text in `error`.
    bool Execute(const std::wstring& sql, std::wstring* error = nullptr) const;
    // The rows of a query, each column read as text ("" for NULL), joined by "|".
    std::vector<std::wstring> Query(const std::wstring& sql) const;

    // The host path of the SQLite extension.
    static std::string ExtensionPath();

private:
    CTempDir m_dir;
    std::wstring m_file;
    std::string m_unixFile;
};

}  // namespace testsupport
