/*
 * Tests CScriptHistory, which keeps the KTRDIARY table of applied scripts, through an ADO
 * connection to the test database m_db. The fixture opens the connection, builds one recordset,
 * and hands each new CScriptHistory that recordset, the memory log and m_modules, so tests set
 * m_modules before calling History. Results are read back with m_db.Query, whose rows come as
 * column values joined by '|'. Tests also check the statements m_db received and the logged lines
 * with their levels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "MemoryLog.h"
#include "StandInTestDatabase.h"
#include "base/db/ADODataBase.h"
#include "base/db/ADORecordset.h"
#include "engine/scripts/ScriptHistory.h"

using namespace bcl::database::access::ado;
using scripttest::CStandInTestDatabase;
using Lines = std::vector<std::wstring>;

namespace {

class ScriptHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The connection must be open before the recordset is built on it; a failure ends the test
        // here.
        ASSERT_TRUE(m_connection.Open(m_db.ConnectionString(), L"", L"")) << m_connection.GetLastErrorString();
        m_recordset.reset(new CADORecordset(m_connection.GetConnection()));
    }
    // Each call makes a new history bound to the shared recordset and log, with m_modules as it
    // stands at the call.
    std::unique_ptr<CScriptHistory> History(const wchar_t* solution) {
        return std::unique_ptr<CScriptHistory>(new CScriptHistory(*m_recordset, m_log.log, solution, m_modules));
    }
    std::wstring TableSql() {
        // sqlite_master holds the table's CREATE text, which the width checks search; no table
        // gives ''.
        Lines sql = m_db.Query(L"SELECT sql FROM sqlite_master WHERE name = 'KTRDIARY'");
        return sql.empty() ? L"" : sql[0];
    }
    // The values follow the column order MODULE_CD, UPGRADE_DT, VER_INFO, SOLUTION_CD, with 'X' as
    // the solution.
    void Insert(const wchar_t* module, const wchar_t* version, const wchar_t* at = L"2008-01-01 00:00:00") {
        ASSERT_TRUE(m_db.Execute(std::wstring(L"INSERT INTO KTRDIARY VALUES ('") + module + L"', '" + at + L"', '" +
                                 version + L"', 'X')"));
    }

    // Declared first, so the database is built before the connection and destroyed after it.
    CStandInTestDatabase m_db;
    CADODataBase m_connection;
    std::unique_ptr<CADORecordset> m_recordset;
    CMemoryLog m_log;
    std::vector<std::wstring> m_modules;
};

}  // namespace

// The cases fit a width of one more than the solution and first module codes together, at least 3:
// 'X' with 'A' gives 3, 'X' with 'AB' gives 4, and no modules still gives 3.
TEST_F(ScriptHistoryTest, CreatesTheTableWhenMissingWithTheCodeWidth) {
    struct Case {
        const wchar_t* solution;
        Lines modules;
        const wchar_t* width;
    } cases[] = {
        {L"X", {L"A"}, L"nvarchar(3)"},
        {L"X", {}, L"nvarchar(3)"},     // at least 3
        {L"X", {L"AB", L"C"}, L"nvarchar(4)"},  // the first module counts
    };
    for (const Case& c : cases) {
        // Dropping the table first makes every CheckTable call create it.
        m_db.Execute(L"DROP TABLE IF EXISTS KTRDIARY");
        m_modules = c.modules;
        auto history = History(c.solution);
        ASSERT_TRUE(history->CheckTable()) << history->GetErrorMessage();
        const std::wstring sql = TableSql();
        EXPECT_NE(std::wstring::npos, sql.find(std::wstring(L"MODULE_CD ") + c.width + L" NOT NULL")) << sql;
        EXPECT_NE(std::wstring::npos, sql.find(L"UPGRADE_DT datetime NOT NULL DEFAULT (getdate())")) << sql;
        EXPECT_NE(std::wstring::npos, sql.find(L"VER_INFO nvarchar(20) NOT NULL, SOLUTION_CD nvarchar(2) NULL"));
    }
    // An existing table is left as it is.
    Insert(L"XAT", L"20080301");
    ASSERT_TRUE(History(L"X")->CheckTable());
    EXPECT_EQ((Lines{L"XAT|20080301"}), m_db.Query(L"SELECT MODULE_CD, VER_INFO FROM KTRDIARY"));
    // The default stamps rows with the server's clock.
    ASSERT_TRUE(m_db.Execute(L"INSERT INTO KTRDIARY (MODULE_CD, VER_INFO) VALUES ('XAV', '1')"));
    // The insert left out UPGRADE_DT, so its value came from the default, and a current date is
    // later than '2020'.
    EXPECT_EQ(1u, m_db.Query(L"SELECT 1 FROM KTRDIARY WHERE MODULE_CD = 'XAV' AND UPGRADE_DT > '2020'").size());
}

// Applying the same script twice leaves one row, because ScriptUpdated deletes by module and
// version before it inserts. Setting the date to 2000 between the calls shows the remaining row is
// the second insert.
TEST_F(ScriptHistoryTest, RecordsOneRowPerAppliedScript) {
    m_modules = {L"A"};
    auto history = History(L"X");
    ASSERT_TRUE(history->CheckTable());
    // The folders are dropped; 'XAT20080301.SQL' gives code XAT and version 20080301.
    ASSERT_TRUE(history->ScriptUpdated(L"C:\\Temp\\Script\\XAT20080301.SQL")) << history->GetErrorMessage();
    ASSERT_TRUE(m_db.Execute(L"UPDATE KTRDIARY SET UPGRADE_DT = '2000-01-01 00:00:00'"));
    ASSERT_TRUE(history->ScriptUpdated(L"C:\\Temp\\Script\\XAT20080301.SQL"));
    EXPECT_EQ((Lines{L"XAT|20080301|X"}),
              m_db.Query(L"SELECT MODULE_CD, VER_INFO, SOLUTION_CD FROM KTRDIARY WHERE UPGRADE_DT > '2020'"));
    EXPECT_EQ(1u, m_db.Query(L"SELECT 1 FROM KTRDIARY").size());
    // The nvarchar columns get Unicode literals.
    const Lines sent = m_db.Statements();
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(),
                                    L"DELETE FROM KTRDIARY WHERE MODULE_CD = N'XAT' AND VER_INFO = N'20080301'"));
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(),
                                    L"INSERT INTO KTRDIARY (MODULE_CD, UPGRADE_DT, VER_INFO, SOLUTION_CD) VALUES "
                                    L"(N'XAT', GETDATE(), N'20080301', N'X')"));

    // The "S" manager's scripts are recorded with SOLUTION_CD 'X' too.
    auto second = History(L"S");
    ASSERT_TRUE(second->ScriptUpdated(L"SAT20080301.SQL"));
    EXPECT_EQ((Lines{L"SAT|20080301|X"}),
              m_db.Query(L"SELECT MODULE_CD, VER_INFO, SOLUTION_CD FROM KTRDIARY WHERE MODULE_CD = 'SAT'"));

    std::wstring code, version;
    m_modules = {};
    // In these cases the code is the text before the first digit and the version runs up to the
    // extension, even with forward slashes in the path.
    History(L"X")->SplitScriptName(L"c:/a/XT20080301.SQL", code, version);
    EXPECT_EQ(L"XT", code);
    EXPECT_EQ(L"20080301", version);
}

// Rows are limited to solution X and the registered modules, so XCT and SAT are left out; list
// items join code and version. The log lines have level 200.
TEST_F(ScriptHistoryTest, ReadsTheHistoryOfTheRegisteredModules) {
    m_modules = {L"A", L"B"};
    auto history = History(L"X");
    ASSERT_TRUE(history->CheckTable());
    Insert(L"XAT", L"20080301");
    Insert(L"XBV", L"20080302");
    Insert(L"XCT", L"20080303");  // module C is not registered
    Insert(L"SAT", L"20080304");  // another solution
    Lines list;
    ASSERT_TRUE(history->GetKTRDiaryList(list)) << history->GetErrorMessage();
    EXPECT_EQ((Lines{L"XAT20080301", L"XBV20080302"}), list);
    EXPECT_TRUE(m_log.Has(L"200 XAT : 20080301"));
    EXPECT_TRUE(m_log.Has(L"200 ********KTRDIARY INFO(TOTAL : 2)********"));

    // Without modules every row of the solution.
    m_modules.clear();
    list.clear();
    ASSERT_TRUE(History(L"X")->GetKTRDiaryList(list));
    // SAT stays out without modules too, since its solution differs.
    EXPECT_EQ((Lines{L"XAT20080301", L"XBV20080302", L"XCT20080303"}), list);
}

// Each result reads module|table|view|procedure|trigger|data. XAT has two rows, and the newest,
// 20080301, wins; the P kind fills the procedure column. Without modules the key is NOMOD and the
// row XT counts as a table date.
TEST_F(ScriptHistoryTest, FindsTheNewestDatePerModuleAndKind) {
    m_modules = {L"A"};
    ASSERT_TRUE(History(L"X")->CheckTable());
    Insert(L"XAT", L"20080301");
    Insert(L"XAT", L"20080215");
    Insert(L"XAP", L"20080110");
    Insert(L"XBV", L"20080401");
    Insert(L"XT", L"20070101");

    struct Case {
        Lines modules;
        Lines expected;  // MOD T V P R D
    } cases[] = {
        {{L"A"}, {L"A|20080301||20080110||"}},
        {{L"A", L"B", L"C"}, {L"A|20080301||20080110||", L"B||20080401|||", L"C|||||"}},
        {{}, {L"NOMOD|20070101||||"}},
    };
    for (const Case& c : cases) {
        m_modules = c.modules;
        CModuleTopDateMap top;
        // The stale entry is missing from every expected list, so GetTopDateModules clears the map
        // before filling it.
        top[L"stale"].reset(new CModuleTopDate());
        ASSERT_TRUE(History(L"X")->GetTopDateModules(top));
        Lines got;
        for (const auto& entry : top) {
            const CModuleTopDate& d = *entry.second;
            got.push_back(entry.first + L"|" + d.GetTable() + L"|" + d.GetView() + L"|" + d.GetProcedure() + L"|" +
                          d.GetTrigger() + L"|" + d.GetData());
        }
        EXPECT_EQ(c.expected, got);
    }
    EXPECT_TRUE(m_log.Has(L"200 MOD : TABLE : VIEW : PROCEDURE : TRIGGER : DATA"));
    EXPECT_TRUE(m_log.Has(L"200 B :  : 20080401 :  :  : "));
    // The separator line is 56 dashes.
    EXPECT_TRUE(m_log.Has(L"200 " + std::wstring(56, L'-')));
}

TEST_F(ScriptHistoryTest, CodesFromOutsideAreDataNotSql) {
    ASSERT_TRUE(History(L"X")->CheckTable());
    Insert(L"XAT", L"20080301");
    // A quote cannot end the literal, and LIKE wildcards match only themselves.
    m_modules = {L"'", L"%", L"_"};
    auto history = History(L"X");
    Lines list;
    ASSERT_TRUE(history->GetKTRDiaryList(list)) << history->GetErrorMessage();
    EXPECT_EQ(Lines{}, list);
    CModuleTopDateMap top;
    ASSERT_TRUE(history->GetTopDateModules(top)) << history->GetErrorMessage();
    EXPECT_EQ(3u, top.size());
    for (const auto& entry : top) EXPECT_EQ(L"", entry.second->GetTable()) << entry.first;
    // The quote splits the name into code "X'T" and the rest as version; both are stored as
    // written and the table survives.
    ASSERT_TRUE(history->ScriptUpdated(L"X'T2008'; DROP TABLE KTRDIARY; --.SQL")) << history->GetErrorMessage();
    EXPECT_EQ((Lines{L"XAT|20080301", L"X'T|2008'; DROP TABLE KTRDIARY; --"}),
              m_db.Query(L"SELECT MODULE_CD, VER_INFO FROM KTRDIARY ORDER BY rowid"));
}

// With no table every query fails. The history keeps the recordset's error text and a code, and
// logs a level-400 line named by method and step that ends in ') - ' plus that text.
TEST_F(ScriptHistoryTest, FailuresKeepTheSqlErrorAndLogIt) {
    auto history = History(L"X");  // no table yet
    Lines list;
    EXPECT_FALSE(history->GetKTRDiaryList(list));
    EXPECT_EQ(0x10011002u, history->GetErrorCode());
    EXPECT_NE(std::wstring::npos, history->GetErrorMessage().find(L"no such table: KTRDIARY"));
    EXPECT_EQ(m_recordset->GetLastErrorString(), history->GetErrorMessage());
    EXPECT_TRUE(m_log.HasPrefix(L"400 Error GetKTRDiaryList1(0x"));
    const std::wstring withText = L") - " + history->GetErrorMessage();
    bool logged = false;
    for (const std::wstring& line : m_log.appender.lines) {
        // 29 is the length of the prefix '400 Error GetKTRDiaryList1(0x'.
        logged |= line.compare(0, 29, L"400 Error GetKTRDiaryList1(0x") == 0 && line.size() > withText.size() &&
                  line.compare(line.size() - withText.size(), withText.size(), withText) == 0;
    }
    EXPECT_TRUE(logged) << "with the SQL error text";
    CModuleTopDateMap top;
    EXPECT_FALSE(history->GetTopDateModules(top));
    EXPECT_TRUE(m_log.HasPrefix(L"400 Error GetTopDateModules1(0x"));
    EXPECT_FALSE(history->ScriptUpdated(L"XAT20080301.SQL"));
    EXPECT_TRUE(m_log.HasPrefix(L"400 Error ScriptUpdated(0x"));
    bool found = false;
    for (const std::wstring& line : m_log.appender.lines)
        found |= line.find(L") - CADORecordset Error\r\nCode = ") != std::wstring::npos;
    EXPECT_TRUE(found);

    // Without SYSOBJECTS the existence query fails.
    ASSERT_TRUE(m_db.Execute(L"DROP VIEW SYSOBJECTS"));
    EXPECT_FALSE(history->CheckTable());
    EXPECT_TRUE(m_log.HasPrefix(L"400 Error CheckTable1(0x"));
}
