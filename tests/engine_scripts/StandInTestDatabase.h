#pragma once
// A fresh database of the SQL Server stand-in for the script engine's tests:
// the engine's statements reach it as they reach the server (Unicode
// literals, T-SQL forms); the test's own fixtures and checks run straight on
// its SQLite file.
#include <string>
#include <vector>

#include "SqlServerStandIn.h"

namespace scripttest {

class CStandInTestDatabase {
public:
    // The statement log starts empty: a log of an earlier run holds nothing of this one.
    CStandInTestDatabase() {
        m_standIn.ClearLog();
        m_standIn.CreateDatabase(kName);
    }
    CStandInTestDatabase(const CStandInTestDatabase&) = delete;
    CStandInTestDatabase& operator=(const CStandInTestDatabase&) = delete;

    std::wstring ConnectionString() const { return testsupport::CSqlServerStandIn::ProviderConnectionString(kName); }
    bool Execute(const std::wstring& sql, std::wstring* error = nullptr) const {
        return m_standIn.Execute(kName, sql, error);
    }
    std::vector<std::wstring> Query(const std::wstring& sql) const { return m_standIn.Query(kName, sql); }
    // Every batch the engine sent since the database was made.
    std::vector<std::wstring> Statements() const { return m_standIn.Statements(); }

private:
    static constexpr const wchar_t* kName = L"SCRIPTDB";
    testsupport::CSqlServerStandIn m_standIn;
};

}  // namespace scripttest
