#include "SqlServerStandIn.h"

#include <windows.h>

#include <cwctype>

#include "RawOdbcConnection.h"
#include "TestSupport.h"
#include "base/core/PathFunctions.h"
#include "base/db/SqlText.h"

namespace testsupport {

namespace {

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// A database's file name: the name in lower case, with '%' and ';' written as
// %25 and %3b (a ';' would end the path in SQLite's connection string). The
// driver names the files the same way.
std::wstring FileName(const std::wstring& database) {
    std::wstring name;
    // Example: "A;b%" becomes "a%3bb%25.db".
    for (wchar_t c : database) {
        if (c == L'%') name += L"%25";
        else if (c == L';') name += L"%3b";
        else name += static_cast<wchar_t>(std::towlower(c));
    }
    return name + L".db";
}

}  // namespace

CSqlServerStandIn::CSqlServerStandIn() {
    // The variable holds a Unix path, turned into the Windows form the program works with. When it
    // is unset or empty, m_folder stays empty, and Available then reports false.
    std::wstring unix = GetEnv(L"VELMORA_STANDIN_DIR");
    if (unix.empty()) return;
    m_folder = WindowsPath(ToUtf8(unix));
    while (!m_folder.empty() && m_folder.back() == L'\\') m_folder.pop_back();
    // Trailing backslashes are stripped first, so the folder plus "\\name" never doubles a
    // separator.
    CreateDirectoryPath(m_folder);
}

std::wstring CSqlServerStandIn::DatabaseFile(const std::wstring& database) const {
    return m_folder + L"\\" + FileName(database);
}

std::wstring CSqlServerStandIn::UnixDatabaseFile(const std::wstring& database) const {
    // The SQLite3 driver runs on the Unix side, so its Database= takes the Unix form of the same
    // file.
    return FromUtf8(UnixPath(m_folder)) + L"/" + FileName(database);
}

void CSqlServerStandIn::CreateDatabase(const std::wstring& name) const {
    // Deleting first means an old database's tables never carry over into the new one.
    DeleteDatabase(name);
    // A name that Wine refuses in a path (a double quote) is made by SQLite itself.
    if (!WriteFileBytes(DatabaseFile(name), ""))
        CRawOdbcConnection(L"Driver=SQLite3;Database=" + UnixDatabaseFile(name) + L";").Run(L"SELECT 1", nullptr);
}

void CSqlServerStandIn::DeleteDatabase(const std::wstring& name) const {
    ::DeleteFileW(ReachablePath(DatabaseFile(name)).c_str());
}

void CSqlServerStandIn::ResetServer() const {
    ::DeleteFileW((m_folder + L"\\msdb.db").c_str());
    RemoveTree(m_folder + L"\\drives");
    ClearLog();
}

std::wstring CSqlServerStandIn::OdbcConnectionString(const std::wstring& database) {
    return L"Driver={SQL Server};Server=127.0.0.1,1433;Database=" + database + L";";
}

std::wstring CSqlServerStandIn::ProviderConnectionString(const std::wstring& database) {
    return L"Provider=SQLOLEDB.1;Data Source=127.0.0.1,1433;Network Library=DBMSSOCN;Initial Catalog=" + database;
}

bool CSqlServerStandIn::Execute(const std::wstring& database, const std::wstring& sql, std::wstring* error) const {
    CRawOdbcConnection connection(L"Driver=SQLite3;Database=" + UnixDatabaseFile(database) +
                                  L";LoadExt=" + FromUtf8(VELMORA_STANDIN_EXTENSIONS) + L";Timeout=10000;");
    // msdb is attached first so statements can reach msdb tables. Because of the &&, a failed
    // attach leaves the statement unrun and returns false.
    bool ok = connection.Run(L"ATTACH DATABASE " + SqlLiteral(FromUtf8(UnixPath(m_folder + L"\\msdb.db"))) +
                                 L" AS msdb",
                             nullptr) &&
              connection.Run(sql, nullptr);
    // The connection's error text is handed back whether or not the run failed.
    if (error) *error = connection.Error();
    return ok;
}

std::vector<std::wstring> CSqlServerStandIn::Query(const std::wstring& database, const std::wstring& sql) const {
    std::vector<std::wstring> rows;
    CRawOdbcConnection connection(L"Driver=SQLite3;Database=" + UnixDatabaseFile(database) +
                                  L";LoadExt=" + FromUtf8(VELMORA_STANDIN_EXTENSIONS) + L";Timeout=10000;");
    // A failed attach returns no rows rather than an error.
    if (connection.Run(L"ATTACH DATABASE " + SqlLiteral(FromUtf8(UnixPath(m_folder + L"\\msdb.db"))) + L" AS msdb",
                       nullptr))
        connection.Run(sql, &rows);
    return rows;
}

void CSqlServerStandIn::SetClock(const std::wstring& database, const std::wstring& now) const {
    // The table is created here too, since SetClock may run before any driver connection has made
    // it.
    Execute(database, L"CREATE TABLE IF NOT EXISTS msdb.standin_clock (now TEXT)");
    Execute(database, L"DELETE FROM msdb.standin_clock");
    // An empty time leaves the table empty, which unpins the clock.
    if (!now.empty()) Execute(database, L"INSERT INTO msdb.standin_clock VALUES (" + SqlLiteral(now) + L")");
}

std::vector<std::wstring> CSqlServerStandIn::Statements() const {
    std::wstring log = FromUtf8(ReadFileBytes(m_folder + L"\\statements.log"));
    std::vector<std::wstring> statements;
    // Each batch ends with this separator as the driver writes it, so "A\nGO\nB\nGO\n" gives {"A",
    // "B"}. Text after the last separator is not returned.
    const std::wstring separator = L"\nGO\n";
    size_t at = 0;
    for (;;) {
        size_t end = log.find(separator, at);
        if (end == std::wstring::npos) break;
        statements.push_back(log.substr(at, end - at));
        at = end + separator.size();
    }
    return statements;
}

void CSqlServerStandIn::ClearLog() const {
    ::DeleteFileW((m_folder + L"\\statements.log").c_str());
    ::DeleteFileW((m_folder + L"\\standin.log").c_str());
}

std::wstring CSqlServerStandIn::ServerFile(const std::wstring& serverPath) const {
    // A drive letter and colon are required. Only the drive letter is lowered and the rest is
    // kept, so "D:\MSSQL\Data\x.bak" becomes <folder>\drives\d\MSSQL\Data\x.bak, the same place
    // the driver's mapping uses.
    if (serverPath.size() < 3 || serverPath[1] != L':') return std::wstring();
    return m_folder + L"\\drives\\" + Lower(serverPath.substr(0, 1)) + serverPath.substr(2);
}

}  // namespace testsupport
