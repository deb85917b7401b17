#pragma once
// The SQL Server stand-in as a test program sees it (README.md). The program
// runs with ODBCSYSINI and VELMORA_STANDIN_DIR set (velmora_use_sqlserver_standin
// in CMake); the product then reaches a database of the stand-in folder with its
// own connection strings, and the test prepares fixtures and reads what the
// product sent through this class.
#include <string>
#include <vector>

namespace testsupport {

class CSqlServerStandIn {
public:
    CSqlServerStandIn();

    // False when the program was started without the stand-in's environment.
    bool Available() const { return !m_folder.empty(); }
    // The stand-in folder (Windows path, no trailing backslash).
    const std::wstring& Folder() const { return m_folder; }

    // A new empty database of that name (an old one is deleted); the stand-in adds
    // its fixtures (SYSOBJECTS, SYSFILES on D:\MSSQL\Data) at the first connection.
    void CreateDatabase(const std::wstring& name) const;
    void DeleteDatabase(const std::wstring& name) const;
    // A fresh server: msdb (backup history, sp_configure values, fixed drives,
    // clock), the server's drives with their backups, and the logs.
    void ResetServer() const;

    // "Driver={SQL Server};Server=127.0.0.1,1433;Database=<name>;"
    static std::wstring OdbcConnectionString(const std::wstring& database);
    // "Provider=SQLOLEDB.1;Data Source=127.0.0.1,1433;Network Library=DBMSSOCN;Initial Catalog=<name>",
    // the form the agent builds.
    static std::wstring ProviderConnectionString(const std::wstring& database);

    // Statements straight on the SQLite file behind a database, with msdb attached
    // (not logged, not translated: SQLite syntax). False with the text in `error`.
    bool Execute(const std::wstring& database, const std::wstring& sql, std::wstring* error = nullptr) const;
    // The rows of a query, columns as text ("" for NULL) joined by "|".
    std::vector<std::wstring> Query(const std::wstring& database, const std::wstring& sql) const;

    // Pins the server's GETDATE() to "yyyy-mm-dd hh:mm:ss"; empty: the real clock.
    // Needs a database for the connection.
    void SetClock(const std::wstring& database, const std::wstring& now) const;

    // Every batch received since the last ClearLog, as sent, in order.
    std::vector<std::wstring> Statements() const;
    void ClearLog() const;
    // The local file that stands for a path on the server ("D:\MSSQL\Data\x.bak").
    std::wstring ServerFile(const std::wstring& serverPath) const;

private:
    std::wstring DatabaseFile(const std::wstring& database) const;
    std::wstring UnixDatabaseFile(const std::wstring& database) const;

    std::wstring m_folder;
};

}  // namespace testsupport
