// The stand-in itself, reached as the product reaches SQL Server: through the
// database wrappers with the provider connection string.
#include <gtest/gtest.h>

#include "SqlServerStandIn.h"
#include "TestSupport.h"
#include "base/db/ADODataBase.h"
#include "base/db/ADORecordset.h"

using namespace bcl::database::access::ado;
using testsupport::CSqlServerStandIn;

namespace {

const wchar_t kDatabase[] = L"STANDINDB";

class SqlServerStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_standIn.Available()) << "VELMORA_STANDIN_DIR is not set";
        m_standIn.ResetServer();
        m_standIn.CreateDatabase(kDatabase);
        ASSERT_TRUE(m_db.Open(CSqlServerStandIn::ProviderConnectionString(kDatabase), L"sa", L"secret"))
            << m_db.GetLastErrorString();
    }

    // The first column of the first row, as text; "<error: ...>" when the statement fails.
    std::wstring First(const std::wstring& sql) {
        CADORecordset rs(m_db.GetConnection());
        if (!rs.Open(sql, CADORecordset::kAny)) return L"<error: " + rs.GetLastErrorString() + L">";
        if (!rs.IsOpen() || rs.IsEof()) return L"<no row>";
        // The first column's name is not known here: every statement names it V.
        std::wstring value;
        if (!rs.GetFieldValue(L"V", value, L"")) return L"<unreadable>";
        return value;
    }

    bool Run(const std::wstring& sql, std::wstring* error = nullptr) {
        CADORecordset rs(m_db.GetConnection());
        bool ok = rs.Open(sql, CADORecordset::kAny);
        if (error) *error = rs.GetLastErrorString();
        return ok;
    }

    CSqlServerStandIn m_standIn;
    CADODataBase m_db;
};

}  // namespace

TEST_F(SqlServerStandInTest, LogsEveryBatchAsReceivedAndRefusesUnknownDatabases) {
    m_standIn.ClearLog();
    const std::wstring batch = L"CREATE TABLE #X (A INT)\nINSERT #X VALUES (N'7')";
    ASSERT_TRUE(Run(batch));
    EXPECT_EQ(L"7", First(L"SELECT TOP 1 A AS V FROM #X"));
    EXPECT_EQ((std::vector<std::wstring>{batch, L"SELECT TOP 1 A AS V FROM #X"}), m_standIn.Statements());

    // Line breaks before a SELECT that belongs to the statement do not split it.
    ASSERT_TRUE(Run(L"CREATE VIEW W AS\nSELECT 5 AS V"));
    ASSERT_TRUE(Run(L"CREATE TABLE Y (V INT)\nINSERT INTO Y\nSELECT V FROM W\nUNION ALL\nSELECT 6"));
    EXPECT_EQ(L"6", First(L"SELECT MAX(V) AS V FROM Y"));

    CADODataBase other;
    EXPECT_FALSE(other.Open(CSqlServerStandIn::ProviderConnectionString(L"NOSUCHDB"), L"sa", L"secret"));
    EXPECT_NE(std::wstring::npos, other.GetLastErrorString().find(L"NOSUCHDB"));
}

TEST_F(SqlServerStandInTest, TranslatesTheTransactSqlFormsOfTheRuleTable) {
    m_standIn.SetClock(kDatabase, L"2026-03-10 12:00:30");
    ASSERT_TRUE(Run(L"CREATE TABLE [dbo].T ([N] nvarchar(20) NOT NULL DEFAULT (''), D datetime NOT NULL)"));
    ASSERT_TRUE(Run(L"INSERT INTO T VALUES (N'b''q', '2026-03-10 11:29:59')"));
    ASSERT_TRUE(Run(L"INSERT T VALUES (N'a_x', '2026-03-10 11:30:00')"));
    struct Case {
        const wchar_t* sql;
        const wchar_t* expected;
    } cases[] = {
        {L"SELECT TOP 1 N AS V FROM [dbo].T ORDER BY N DESC", L"b'q"},
        {L"SELECT COUNT(*) AS V FROM (SELECT TOP 1 N FROM T) X", L"1"},
        {L"SELECT CONVERT(VARCHAR(50), GETDATE(), 120) AS V", L"2026-03-10 12:00:30"},
        {L"SELECT CONVERT(VARCHAR(4), GETDATE(), 112) AS V", L"2026"},
        // DATEDIFF counts boundaries: 11:29:59 to 12:00:30 crosses 31 minutes.
        {L"SELECT DATEDIFF(minute, D, GETDATE()) AS V FROM T WHERE N = N'b''q'", L"31"},
        {L"SELECT DATEDIFF(minute, '', '1900-01-01 00:02:00') AS V", L"2"},
        {L"SELECT ISDATE('201312') AS V", L"0"},
        {L"SELECT ISDATE('20131231') AS V", L"1"},
        {L"SELECT ISDATE('130228') AS V", L"1"},
        {L"SELECT COUNT(*) AS V FROM T WHERE N LIKE N'a[_]x'", L"1"},
        {L"SELECT COUNT(*) AS V FROM T WHERE N LIKE N'A_X'", L"1"},
        {L"SELECT COUNT(*) AS V FROM T WHERE N LIKE N'[^a]%'", L"1"},
        {L"SELECT ISNULL(CHARINDEX('(', 'db(2)'), 0) AS V", L"3"},
        {L"SELECT RIGHT('abc(20260310120000).bak', 19) AS V", L"20260310120000).bak"},
        {L"SELECT SUBSTRING('20260310', 0, 7) AS V", L"202603"},
        {L"SELECT SERVERPROPERTY('productversion') AS V", L"8.00.2039"},
        {L"SELECT COUNT(*) AS V FROM MSDB.DBO.BACKUPMEDIAFAMILY", L"0"},
        {L"SELECT COUNT(*) AS V FROM SYSOBJECTS WHERE NAME = 'T'", L"1"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, First(c.sql)) << c.sql;
}

TEST_F(SqlServerStandInTest, BackupCopiesTheDatabaseAndRecordsItsHistory) {
    ASSERT_TRUE(Run(L"CREATE TABLE T (A INT)"));
    const std::wstring path = L"D:\\MSSQL\\Data\\STANDINDB(20260310120000).bak";
    ASSERT_TRUE(Run(L"BACKUP DATABASE [STANDINDB] TO DISK = N'" + path + L"'"));
    EXPECT_TRUE(testsupport::FileExists(m_standIn.ServerFile(path)));
    // A second backup to the same file within the same second does not fail.
    ASSERT_TRUE(Run(L"BACKUP DATABASE [STANDINDB] TO DISK = N'" + path + L"'"));
    EXPECT_EQ(path, First(L"SELECT TOP 1 A.PHYSICAL_DEVICE_NAME AS V FROM MSDB.DBO.BACKUPMEDIAFAMILY A INNER JOIN "
                          L"MSDB.DBO.BACKUPMEDIASET B ON A.MEDIA_SET_ID = B.MEDIA_SET_ID"));

    std::wstring error;
    EXPECT_FALSE(Run(L"BACKUP DATABASE [STANDINDB] TO DISK = N'E:\\nowhere\\x.bak'", &error));
    EXPECT_NE(std::wstring::npos, error.find(L"Cannot open backup device")) << error;
    EXPECT_FALSE(Run(L"BACKUP DATABASE [OTHERDB] TO DISK = N'" + path + L"'"));
}

TEST_F(SqlServerStandInTest, CommandShellIsGatedByItsConfigurationAndRunsOnlyDirAndDel) {
    std::wstring error;
    const std::wstring dir = L"EXEC master..xp_cmdshell N'dir /b /od \"D:\\MSSQL\\Data\\*.bak\"'";
    EXPECT_FALSE(Run(dir, &error));
    EXPECT_NE(std::wstring::npos, error.find(L"xp_cmdshell")) << error;
    // xp_cmdshell is an advanced option.
    EXPECT_FALSE(Run(L"sp_configure 'xp_cmdshell', 1"));
    ASSERT_TRUE(Run(L"sp_configure 'show advanced options', 1"));
    ASSERT_TRUE(Run(L"RECONFIGURE"));
    ASSERT_TRUE(Run(L"sp_configure 'xp_cmdshell', 1", &error)) << error;
    EXPECT_EQ(L"0", m_standIn.Query(kDatabase, L"SELECT run_value FROM msdb.standin_configure WHERE name = "
                                               L"'xp_cmdshell'")[0]);
    ASSERT_TRUE(Run(L"RECONFIGURE"));

    ASSERT_TRUE(Run(L"BACKUP DATABASE [STANDINDB] TO DISK = N'D:\\MSSQL\\Data\\STANDINDB(1).bak'"));
    ASSERT_TRUE(Run(L"CREATE TABLE #TT (TT VARCHAR(256))\nINSERT #TT EXEC master..xp_cmdshell N'dir /b /od "
                    L"\"D:\\MSSQL\\Data\\*.bak\"'"));
    EXPECT_EQ(L"STANDINDB(1).bak", First(L"SELECT TT AS V FROM #TT WHERE TT IS NOT NULL"));
    ASSERT_TRUE(Run(L"EXEC master..xp_cmdshell N'del \"D:\\MSSQL\\Data\\STANDINDB(1).bak\"'"));
    EXPECT_FALSE(testsupport::FileExists(m_standIn.ServerFile(L"D:\\MSSQL\\Data\\STANDINDB(1).bak")));
    EXPECT_FALSE(Run(L"EXEC master..xp_cmdshell N'del \"D:\\MSSQL\\Data\\STANDINDB_Data.MDF\"'"));
    EXPECT_FALSE(Run(L"EXEC master..xp_cmdshell N'echo hello'", &error));
    EXPECT_NE(std::wstring::npos, error.find(L"only dir and del")) << error;
}

// SUBSTRING and LEFT refuse a negative length as the server does, also on a
// row that another condition of the same WHERE rules out.
TEST_F(SqlServerStandInTest, ANegativeLengthInSubstringOrLeftFailsTheStatement) {
    struct Case {
        const wchar_t* sql;
        const wchar_t* expected;  // nullptr: the statement fails with the server's text
    } cases[] = {
        {L"SELECT SUBSTRING(N'abcdef', 2, 3) AS V", L"bcd"},
        {L"SELECT SUBSTRING(N'abc', 0, 9) AS V", L"abc"},
        {L"SELECT SUBSTRING(N'abc', -1, 3) AS V", L"a"},
        {L"SELECT SUBSTRING(N'품목 하나', 2, 2) AS V", L"목 "},
        {L"SELECT LEFT(N'품목', 1) AS V", L"품"},
        {L"SELECT SUBSTRING(N'abc', 1, -1) AS V", nullptr},
        {L"SELECT LEFT(N'abc', -2) AS V", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::ToUtf8(c.sql));
        const std::wstring got = First(c.sql);
        if (c.expected) {
            EXPECT_EQ(c.expected, got);
        } else {
            EXPECT_NE(std::wstring::npos,
                      got.find(L"Invalid length parameter passed to the LEFT or SUBSTRING function."))
                << testsupport::ToUtf8(got);
        }
    }
    ASSERT_TRUE(Run(L"CREATE TABLE F (NAME NVARCHAR(50))"));
    ASSERT_TRUE(Run(L"INSERT INTO F VALUES (N'D:\\x(20260310).bak')"));
    ASSERT_TRUE(Run(L"INSERT INTO F VALUES (N'D:\\other.bak')"));
    // The LIKE keeps only the first row, yet the second row's length fails the statement.
    const std::wstring got = First(
        L"SELECT NAME AS V FROM F WHERE NAME LIKE N'%(%)%' AND SUBSTRING(NAME, CHARINDEX('(', NAME) + 1, "
        L"CHARINDEX(')', NAME) - CHARINDEX('(', NAME) - 1) <> N''");
    EXPECT_NE(std::wstring::npos, got.find(L"Invalid length parameter")) << testsupport::ToUtf8(got);
    EXPECT_EQ(L"D:\\x(20260310).bak",
              First(L"SELECT NAME AS V FROM F WHERE NAME LIKE N'%(%)%' AND NAME BETWEEN N'A' AND N'Z' AND "
                    L"LEFT(NAME, 2) = N'D:'"));
}

// A batch of several statements gives its results one by one; the database
// wrapper walks them all, so a later statement's failure fails the call, also
// after a statement that returned rows.
TEST_F(SqlServerStandInTest, ABatchFailsWhenALaterStatementOfItFails) {
    ASSERT_TRUE(Run(L"CREATE TABLE B (V INT)"));
    std::wstring error;
    EXPECT_FALSE(Run(L"INSERT INTO B VALUES (1); SELECT V FROM B; SELECT 2 AS V\nINSERT INTO NOSUCH VALUES (2)",
                     &error));
    EXPECT_NE(std::wstring::npos, error.find(L"NOSUCH")) << testsupport::ToUtf8(error);
    EXPECT_FALSE(Run(L"SELECT 1 AS V; SELECT 2 AS V; SELECT SUBSTRING(N'x', 1, -1) AS V", &error));
    EXPECT_NE(std::wstring::npos, error.find(L"Invalid length parameter")) << testsupport::ToUtf8(error);
    // The statements before the failing one ran; the first row set is the result.
    EXPECT_EQ(L"1", First(L"SELECT COUNT(*) AS V FROM B"));
    EXPECT_EQ(L"1", First(L"SELECT 1 AS V; UPDATE B SET V = 5 WHERE V = 99; SELECT 2 AS V"));
    EXPECT_EQ(L"5", First(L"UPDATE B SET V = 5; SELECT V FROM B"));
}

// Hangul reaches the database and comes back whole through the wide entry
// points, every time.
TEST_F(SqlServerStandInTest, HangulMakesTheRoundTripEveryTime) {
    ASSERT_TRUE(Run(L"CREATE TABLE H (ID INT, NAME NVARCHAR(50))"));
    const std::wstring name = L"품목 하나";
    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(Run(L"INSERT INTO H VALUES (" + std::to_wstring(round) + L", N'" + name + L"')")) << round;
        ASSERT_EQ(name, First(L"SELECT NAME AS V FROM H WHERE ID = " + std::to_wstring(round) + L" AND NAME = N'" +
                              name + L"'"))
            << round;
    }
    // As stored: UTF-8 bytes, not the low bytes of the UTF-16 units.
    EXPECT_EQ((std::vector<std::wstring>{L"200"}),
              m_standIn.Query(kDatabase, L"SELECT COUNT(*) FROM H WHERE hex(NAME) = 'ED9288EBAAA920ED9598EB8298'"));
}
