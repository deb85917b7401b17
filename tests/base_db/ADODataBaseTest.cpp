#include <gtest/gtest.h>

#include "SqliteTestDatabase.h"
#include "base/db/ADODataBase.h"
#include "base/db/ADOException.h"
#include "base/db/ADORecordset.h"

using namespace bcl::database::access::ado;
using testsupport::CSqliteTestDatabase;

TEST(ADODataBaseTest, OpensWithCredentialsAndReconnectsWithTheStoredString) {
    CSqliteTestDatabase db;
    CADODataBase connection;
    EXPECT_FALSE(connection.IsOpen());
    ASSERT_TRUE(connection.Open(db.ConnectionString(), L"sa", L"s3cret;pw")) << connection.GetLastErrorString();
    EXPECT_TRUE(connection.IsOpen());
    EXPECT_EQ(db.ConnectionString(), connection.GetConnectionString());

    connection.Close();
    EXPECT_FALSE(connection.IsOpen());
    // An empty string reuses the stored one.
    ASSERT_TRUE(connection.Open(L"", L"sa", L"s3cret;pw")) << connection.GetLastErrorString();
    EXPECT_TRUE(connection.IsOpen());
    EXPECT_EQ(db.ConnectionString(), connection.GetConnectionString());
    // Opening again while open closes first and works.
    ASSERT_TRUE(connection.Open(L"", L"", L""));

    CADORecordset recordset(connection.GetConnection());
    EXPECT_TRUE(recordset.Open(L"SELECT 1 AS ONE", CADORecordset::kAny)) << recordset.GetLastErrorString();
    EXPECT_TRUE(recordset.IsOpen());
    // Closing the connection closes what the recordsets see.
    connection.Close();
    EXPECT_FALSE(recordset.IsOpen());
    EXPECT_FALSE(recordset.Open(L"SELECT 1 AS ONE", CADORecordset::kAny));
}

TEST(ADODataBaseTest, FailedOpenKeepsTheDriverErrorWithoutTheCredentials) {
    struct Case {
        const wchar_t* connection;
        const wchar_t* storedShown;  // what the error text shows of the string
    } cases[] = {
        // a database file in a folder that does not exist
        {L"Driver=SQLite3;Database=/nonexistent-velmora/dir/x.db;",
         L"Driver=SQLite3;Database=/nonexistent-velmora/dir/x.db;"},
        // a driver that is not installed here: the manager's own diagnostic
        {L"Driver={Velmora No Such Driver};Server=127.0.0.1,1;Database=x;PWD=inline-secret;",
         L"Driver={Velmora No Such Driver};Server=127.0.0.1,1;Database=x;PWD=********;"},
    };
    for (const Case& c : cases) {
        CADODataBase connection;
        EXPECT_FALSE(connection.Open(c.connection, L"velmora_user", L"Pa55-secret"));
        EXPECT_FALSE(connection.IsOpen());
        const std::wstring text = connection.GetLastErrorString();
        const std::wstring prefix = std::wstring(L"Connection String = ") + c.storedShown +
                                    L"\nCADODataBase Error\n\tCode = 80004005\n\tCode meaning = ";
        EXPECT_EQ(prefix, text.substr(0, prefix.size())) << text;
        EXPECT_NE(std::wstring::npos, text.find(L"\n\tSource = ")) << text;
        EXPECT_NE(std::wstring::npos, text.find(L"\n\tDescription = " + connection.GetLastErrorDescription() + L"\n"));
        EXPECT_FALSE(connection.GetLastErrorDescription().empty());
        EXPECT_EQ(static_cast<HRESULT>(0x80004005L), connection.GetLastErrorCode());
        EXPECT_EQ(std::wstring::npos, text.find(L"Pa55-secret")) << text;
        EXPECT_EQ(std::wstring::npos, text.find(L"velmora_user")) << text;
        EXPECT_EQ(std::wstring::npos, text.find(L"inline-secret")) << text;
        // The stored string is what the caller gave; the credentials never join it.
        EXPECT_EQ(c.connection, connection.GetConnectionString());
    }
}

TEST(ADODataBaseTest, ProviderStringsReachTheSqlServerDriver) {
    // Here no SQL Server ODBC driver is installed: the manager names the
    // driver that the translated string asked for.
    CADODataBase connection;
    EXPECT_FALSE(connection.Open(
        L"Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;Network Library=DBMSSOCN;Initial Catalog=TARVEX", L"sa", L"x"));
    EXPECT_NE(std::wstring::npos, connection.GetLastErrorDescription().find(L"SQL Server"))
        << connection.GetLastErrorString();
    EXPECT_NE(std::wstring::npos, connection.GetLastErrorString().find(
                                      L"Connection String = Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;"));
}

TEST(ADODataBaseTest, AFailureTravelsAsCADOExceptionWithTheRecordsetText) {
    CSqliteTestDatabase db;
    CADODataBase connection;
    ASSERT_TRUE(connection.Open(db.ConnectionString(), L"", L""));
    CADORecordset recordset(connection.GetConnection());
    ASSERT_FALSE(recordset.Open(L"SELECT * FROM SDBCFG_MISSING", CADORecordset::kAny));
    // As the database accessor raises it: code 0, its method, the recordset's text.
    try {
        throw CADOException(0, L"CUpdateDBAccessor::GetDBVersion", recordset.GetLastErrorString());
    } catch (const bcl::common::exception::CException& e) {
        EXPECT_EQ(L"CUpdateDBAccessor::GetDBVersion", e.GetSource());
        EXPECT_EQ(recordset.GetLastErrorString(), e.GetMessage());
        EXPECT_EQ(L"Exception - CUpdateDBAccessor::GetDBVersion " + recordset.GetLastErrorString(), e.ToString());
        const CADOException* ado = dynamic_cast<const CADOException*>(&e);
        ASSERT_NE(nullptr, ado);
        EXPECT_EQ(0, ado->GetCode());
        EXPECT_EQ(e.GetMessage(), ado->GetDescription());
        EXPECT_NE(std::wstring::npos, ado->GetDescription().find(L"no such table: SDBCFG_MISSING"));
    }
    const CADOException copy(-7, L"s", L"m");
    CADOException second(copy);
    EXPECT_EQ(-7, second.GetCode());
    EXPECT_EQ(L"m", second.GetDescription());
}
