// The product-database accessor against the SQL Server stand-in: its own
// statements reach the stand-in unchanged through the provider connection string.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "SqlServerStandIn.h"
#include "TestSupport.h"
#include "agent/accessors/UpdateDBAccessor.h"
#include "agent/accessors/UpdateDBAccessorFactory.h"
#include "base/db/ADOException.h"
#include "base/core/PathFunctions.h"
#include "base/core/SafeDelete.h"
#include "base/core/ScopedHandle.h"

using bcl::database::access::ado::CADOException;
using testsupport::CSqlServerStandIn;

namespace {

// kDb is also the prefix of the backup names that the accessor's statements look for, as in
// MWTARVEX(...).bak.
const wchar_t kDb[] = L"MWTARVEX";
// kNow is the server clock set in SetUp. Lock stamps and backup names are checked against it, as
// in the stamp 20260310120030.
const wchar_t kNow[] = L"2026-03-10 12:00:30";

class UpdateDBAccessorTest : public ::testing::Test {
protected:
    // The server is reset and kDb created with its clock set before the accessor exists, because
    // the tables the first test checks are already there after SetUp.
    void SetUp() override {
        ASSERT_TRUE(m_standIn.Available()) << "VELMORA_STANDIN_DIR is not set";
        m_standIn.ResetServer();
        m_standIn.CreateDatabase(kDb);
        m_standIn.SetClock(kDb, kNow);
        // A null accessor fails the fixture. The first test shows that an unknown database or an
        // empty connection string gives null.
        m_accessor = CUpdateDBAccessorFactory::CreateInstance(CSqlServerStandIn::ProviderConnectionString(kDb),
                                                             L"mwtarvex", L"pw");
        ASSERT_NE(nullptr, m_accessor);
    }
    void TearDown() override { SafeDelete(&m_accessor); }

    // The cast reaches GetBackFileName and SetConfigureCmdShell, which the tests call on
    // CUpdateDBAccessor rather than on the interface.
    CUpdateDBAccessor* Concrete() { return static_cast<CUpdateDBAccessor*>(m_accessor); }
    std::wstring Lock() { return m_standIn.Query(kDb, L"SELECT DB_FG, DBUPD_USER, DB_DT FROM SUPD_H")[0]; }
    // A match must be exact, so each expected statement below carries the accessor's text word for
    // word.
    bool Contains(const std::wstring& text) {
        for (const std::wstring& s : m_standIn.Statements())
            if (s == text) return true;
        return false;
    }
    // Sets both the configured and the running value of the two options, which gives the settings
    // the accessor finds before it changes them.
    void EnableAdvanced(int advanced, int shell) {
        m_standIn.Execute(kDb, L"UPDATE msdb.standin_configure SET config_value = " + std::to_wstring(advanced) +
                                   L", run_value = " + std::to_wstring(advanced) +
                                   L" WHERE name = 'show advanced options'");
        m_standIn.Execute(kDb, L"UPDATE msdb.standin_configure SET config_value = " + std::to_wstring(shell) +
                                   L", run_value = " + std::to_wstring(shell) + L" WHERE name = 'xp_cmdshell'");
    }
    // Rows come back as "name|config_value|run_value" sorted by name, for example
    // "xp_cmdshell|0|0".
    std::vector<std::wstring> Configuration() {
        return m_standIn.Query(kDb, L"SELECT name, config_value, run_value FROM msdb.standin_configure ORDER BY name");
    }
    // A backup file on the server's data folder and its history entry.
    void AddBackup(const std::wstring& name, bool history = true) {
        // The path is the server's. m_standIn.ServerFile maps it to the file written on this
        // machine.
        std::wstring path = L"D:\\MSSQL\\Data\\" + name;
        testsupport::WriteFileBytes(m_standIn.ServerFile(path), "backup");
        // With history, a media set row goes in first, and the family row points at the largest
        // MEDIA_SET_ID, which is the set just added.
        if (history)
            m_standIn.Execute(kDb, L"INSERT INTO msdb.BACKUPMEDIASET DEFAULT VALUES; ");
        if (history)
            m_standIn.Execute(kDb, L"INSERT INTO msdb.BACKUPMEDIAFAMILY VALUES ((SELECT MAX(MEDIA_SET_ID) FROM "
                                   L"msdb.BACKUPMEDIASET), 1, '" + path + L"')");
    }
    bool BackupExists(const std::wstring& name) {
        return testsupport::FileExists(m_standIn.ServerFile(L"D:\\MSSQL\\Data\\" + name));
    }

    CSqlServerStandIn m_standIn;
    IUpdateDBAccessor* m_accessor = nullptr;
};

}  // namespace

TEST_F(UpdateDBAccessorTest, CreatesItsTablesAndTriggerOnceOnly) {
    for (const wchar_t* name : {L"SUPD_H", L"SUPD_D", L"TU_SUPD_H"})
        EXPECT_EQ(1u, m_standIn.Query(kDb, std::wstring(L"SELECT 1 FROM SYSOBJECTS WHERE NAME = '") + name + L"'")
                          .size())
            << name;
    // The log is cleared so that the statements compared below are the second accessor's alone. It
    // only checks that the three objects exist and creates nothing.
    m_standIn.ClearLog();
    IUpdateDBAccessor* second =
        CUpdateDBAccessorFactory::CreateInstance(CSqlServerStandIn::ProviderConnectionString(kDb), L"", L"");
    ASSERT_NE(nullptr, second);
    SafeDelete(&second);
    EXPECT_EQ((std::vector<std::wstring>{L"SELECT 1 FROM SYSOBJECTS WHERE NAME = 'SUPD_H'",
                                         L"SELECT 1 FROM SYSOBJECTS WHERE NAME = 'SUPD_D'",
                                         L"SELECT 1 FROM SYSOBJECTS WHERE NAME = 'TU_SUPD_H'"}),
              m_standIn.Statements());
    EXPECT_EQ(nullptr, CUpdateDBAccessorFactory::CreateInstance(
                           CSqlServerStandIn::ProviderConnectionString(L"NOSUCHDB"), L"", L""));
    EXPECT_EQ(nullptr, CUpdateDBAccessorFactory::CreateInstance(L"", L"", L""));
}

TEST_F(UpdateDBAccessorTest, LockIsTakenByOneHolderAndExpiresAfterThirtyMinutes) {
    // GetUpdateState answers true only when a different holder has the lock.
    EXPECT_FALSE(m_accessor->GetUpdateState(L"DB", L"10.0.0.5"));  // first use inserts the row
    EXPECT_EQ(1u, m_standIn.Query(kDb, L"SELECT * FROM SUPD_H").size());
    EXPECT_FALSE(m_accessor->GetUpdateState(L"DB", L"10.0.0.5"));

    m_accessor->SetUpdateState(L"DB", L"10.0.0.5", true);
    EXPECT_EQ(std::wstring(L"1|10.0.0.5|") + kNow, Lock());  // stamped by the trigger
    EXPECT_FALSE(m_accessor->GetUpdateState(L"DB", L"10.0.0.5"));  // a machine never blocks itself
    EXPECT_TRUE(m_accessor->GetUpdateState(L"DB", L"10.0.0.7"));
    EXPECT_THROW(m_accessor->SetUpdateState(L"DB", L"10.0.0.7", true), CADOException);  // no second taker
    EXPECT_EQ(std::wstring(L"1|10.0.0.5|") + kNow, Lock());

    // Worked from the stamp 12:00:30: 12:30:59 is 30 minute boundaries later and still held,
    // 12:31:00 is 31 and expired, and 11:59:00 gives a negative difference, which also counts as
    // free.
    struct Case {
        const wchar_t* clock;
        bool busy;
    } cases[] = {
        {L"2026-03-10 12:30:59", true},   // 30 minutes
        {L"2026-03-10 12:31:00", false},  // 31 minutes: expired
        {L"2026-03-10 11:59:00", false},  // stamped in the future: free
    };
    for (const Case& c : cases) {
        m_standIn.SetClock(kDb, c.clock);
        EXPECT_EQ(c.busy, m_accessor->GetUpdateState(L"DB", L"10.0.0.7")) << c.clock;
    }
    // An expired lock is taken over in one statement.
    m_standIn.SetClock(kDb, L"2026-03-10 12:31:00");
    // Taking over rewrites flag, holder and stamp together, with the stamp taken from the new
    // clock.
    m_accessor->SetUpdateState(L"DB", L"10.0.0.7", true);
    EXPECT_EQ(L"1|10.0.0.7|2026-03-10 12:31:00", Lock());

    // The run whose lock expired releases nothing of the new holder's.
    m_accessor->SetUpdateState(L"DB", L"10.0.0.5", false);
    m_accessor->ClearUpdateState(L"DB", L"10.0.0.5");
    EXPECT_EQ(L"1|10.0.0.7|2026-03-10 12:31:00", Lock());
    m_accessor->SetUpdateState(L"DB", L"10.0.0.7", false);
    EXPECT_EQ(L"0|10.0.0.7|2026-03-10 12:31:00", Lock());  // releasing leaves the stamp

    // The web lock has its own columns.
    m_accessor->SetUpdateState(L"WS", L"10.0.0.9", true);
    EXPECT_TRUE(m_accessor->GetUpdateState(L"WS", L"10.0.0.7"));
    EXPECT_FALSE(m_accessor->GetUpdateState(L"DB", L"10.0.0.7"));
    m_accessor->ClearUpdateState(L"WS", L"10.0.0.9");
    EXPECT_FALSE(m_accessor->GetUpdateState(L"WS", L"10.0.0.7"));

    // Lock kinds are case-sensitive: "db" and "Db" make Get and Set throw.
    EXPECT_THROW(m_accessor->GetUpdateState(L"db", L"10.0.0.7"), CADOException);
    EXPECT_THROW(m_accessor->SetUpdateState(L"Db", L"10.0.0.7", true), CADOException);
    m_accessor->ClearUpdateState(L"db", L"10.0.0.7");  // nothing, no error
}

TEST_F(UpdateDBAccessorTest, ValuesReachTheStatementsAsQuotedLiterals) {
    // This call makes sure SUPD_H has its row before the lock is taken below.
    m_accessor->GetUpdateState(L"DB", L"h");
    // The URL carries quotes and a statement end, and it must come back unchanged.
    const std::wstring url = L"http://upd.example/it's/';DROP TABLE SUPD_H;--";
    m_accessor->SetUpdateUrl(url);
    EXPECT_EQ(url, m_accessor->GetUpdaetUrl());
    // Each quote in this holder is doubled inside an N'...' literal, as the expected UPDATE shows,
    // so the text never widens the WHERE clause.
    const std::wstring holder = L"x' OR '1'='1";
    m_standIn.ClearLog();
    m_accessor->SetUpdateState(L"DB", holder, true);
    EXPECT_EQ(L"1|" + holder + L"|" + kNow, Lock());
    // A clear by a different holder, also quoted, matches no row and leaves the lock as it was.
    m_accessor->ClearUpdateState(L"DB", L"nobody' OR '1'='1");
    EXPECT_EQ(L"1|" + holder + L"|" + kNow, Lock());
    // The taking statement changes the row when the lock is free, is already this holder's, or has
    // a stamp that is not 0 to 30 minutes old.
    EXPECT_TRUE(Contains(L"UPDATE SUPD_H SET DB_FG = 1, DBUPD_USER = N'x'' OR ''1''=''1' WHERE DB_FG = 0 OR "
                         L"DBUPD_USER = N'x'' OR ''1''=''1' OR DATEDIFF(minute, DB_DT, GETDATE()) NOT BETWEEN 0 AND 30"));
}

// The table is made here with 27 columns. GetSDBCFGField fills 26 texts and, last, CVT_CHK as an
// int.
TEST_F(UpdateDBAccessorTest, AnswersFromSdbcfgAndTheServer) {
    // No SDBCFG rows: empty texts and false.
    ASSERT_TRUE(m_standIn.Execute(
        kDb, L"CREATE TABLE SDBCFG (PRD_CD TEXT, CON_CD TEXT, DB_FG TEXT, VER_FG TEXT, SIN_FG TEXT, CUR_CD TEXT, "
             L"CUR_TY TEXT, SETUP_DT DATETIME, DUMMY1 TEXT, DUMMY2 TEXT, LEVEL_CD TEXT, TEMP_CD TEXT, SUMMTD_FG "
             L"TEXT, XP_FG TEXT, REG_NB TEXT, PASS_CD TEXT, CUST_CD TEXT, SUBLANG TEXT, FSTLANG TEXT, MOD_CNT INT, "
             L"MOD_CNT_ENC TEXT, KEY_LOCK_NB TEXT, KEY_LOCK_DT DATETIME, MOD_DT DATETIME, PATCH_VER_FG TEXT, "
             L"CUST_NM TEXT, CVT_CHK INT)"));
    // Outputs start as "keep" and check as -5. After the false read, only the result and two
    // getters are checked, not the outputs.
    std::vector<std::wstring> out(26, L"keep");
    int check = -5;
    auto read = [&] {
        return m_accessor->GetSDBCFGField(out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8],
                                          out[9], out[10], out[11], out[12], out[13], out[14], out[15], out[16],
                                          out[17], out[18], out[19], out[20], out[21], out[22], out[23], out[24],
                                          out[25], check);
    };
    EXPECT_FALSE(read());
    EXPECT_EQ(L"", m_accessor->GetCustomerName());
    EXPECT_FALSE(m_accessor->IsCHSMultiLang());

    ASSERT_TRUE(m_standIn.Execute(
        kDb, L"INSERT INTO SDBCFG VALUES ('P1', 'chs', 'D', 'V', 'S', 'KRW', 'T', '2008-03-01 14:05:09', 'd1', "
             L"'d2', 'L', 'TC', 'SM', 'XP', 'R-42', 'PC', 'C7', 'SUB', 'FST', 12, 'ENC', 'K-900', "
             L"'2009-01-02 03:04:05', '2010-05-06 07:08:09', 'PV', '고객', 3)"));
    ASSERT_TRUE(read());
    // Dates come back as "yyyy-mm-dd hh:mm:ss" text, and MOD_CNT 12 comes back as "12".
    EXPECT_EQ((std::vector<std::wstring>{L"P1", L"chs", L"D", L"V", L"S", L"KRW", L"T", L"2008-03-01 14:05:09",
                                         L"d1", L"d2", L"L", L"TC", L"SM", L"XP", L"R-42", L"PC", L"C7", L"SUB",
                                         L"FST", L"12", L"ENC", L"K-900", L"2009-01-02 03:04:05",
                                         L"2010-05-06 07:08:09", L"PV", L"고객"}),
              out);
    EXPECT_EQ(3, check);
    EXPECT_TRUE(m_accessor->IsCHSMultiLang());
    EXPECT_EQ(L"고객", m_accessor->GetCustomerName());
    // The number getters return PRD_CD, REG_NB and KEY_LOCK_NB of the row, and the customer name
    // returns CUST_NM.
    EXPECT_EQ(L"P1", m_accessor->GetProductNumber());
    EXPECT_EQ(L"R-42", m_accessor->GetRegNumber());
    EXPECT_EQ(L"K-900", m_accessor->GetKeyLockNumber());
    // The version text comes from the server, not from SDBCFG.
    EXPECT_EQ(L"8.00.2039(SP4-Standard Edition)", m_accessor->GetDBVersion());
}

TEST_F(UpdateDBAccessorTest, DatabaseSpaceAndItsFailures) {
    // SYSFILES: 2560 + 128 pages of 8 KB on D: = 21 MB; D: has 51200 MB free.
    int size = -1, free = -1;
    EXPECT_EQ(L"D", m_accessor->GetDatabaseSpace(&size, &free));
    EXPECT_EQ(21, size);
    EXPECT_EQ(51200, free);
    EXPECT_TRUE(m_accessor->IsEnoughDiskSpace());

    struct Case {
        int freeMb;  // -1: no figure for the drive
        bool enough;
    } cases[] = {{21, false}, {22, true}, {-1, true}};
    for (const Case& c : cases) {
        m_standIn.Execute(kDb, L"DELETE FROM msdb.standin_fixeddrives");
        if (c.freeMb >= 0)
            m_standIn.Execute(kDb, L"INSERT INTO msdb.standin_fixeddrives VALUES ('D', " + std::to_wstring(c.freeMb) + L")");
        EXPECT_EQ(c.enough, m_accessor->IsEnoughDiskSpace()) << c.freeMb;
    }

    // A failing extended procedure fails the first batch after #DRIVES exists;
    // the next call still works.
    m_standIn.Execute(kDb, L"ALTER TABLE msdb.standin_fixeddrives RENAME TO standin_fixeddrives_away");
    size = free = -1;
    // After the failure, the drive comes back empty, size stays at its -1, and IsEnoughDiskSpace
    // still answers true.
    EXPECT_EQ(L"", m_accessor->GetDatabaseSpace(&size, &free));
    EXPECT_EQ(-1, size);
    EXPECT_TRUE(m_accessor->IsEnoughDiskSpace());
    m_standIn.Execute(kDb, L"ALTER TABLE msdb.standin_fixeddrives_away RENAME TO standin_fixeddrives");
    // Once the table is back with 100 MB for D:, the next call reads it, so the failure left
    // nothing behind.
    m_standIn.Execute(kDb, L"INSERT INTO msdb.standin_fixeddrives VALUES ('D', 100)");
    EXPECT_EQ(L"D", m_accessor->GetDatabaseSpace(&size, &free));
    EXPECT_EQ(100, free);
}

// Taking the lock in a SUPD_H without its row says so, not that another machine holds it.
TEST_F(UpdateDBAccessorTest, TakingTheLockWithoutItsRowSaysWhatHappened) {
    // With the row deleted, taking the lock must throw its own message and must not insert a row.
    ASSERT_TRUE(m_standIn.Execute(kDb, L"DELETE FROM SUPD_H"));
    try {
        m_accessor->SetUpdateState(L"DB", L"10.0.0.5", true);
        ADD_FAILURE() << "the lock was taken without a row";
    } catch (const CADOException& e) {
        EXPECT_EQ(L"The update state table SUPD_H has no row to take the lock in", e.GetMessage());
    }
    EXPECT_TRUE(m_standIn.Query(kDb, L"SELECT * FROM SUPD_H").empty());
}

// The server's backup history holds the backups of every database; names
// without "(...)" or with ")" before "(" must not fail the query.
TEST_F(UpdateDBAccessorTest, BackupHistoryOfOtherNamesDoesNotFailTheQuery) {
    // Two of the three history names do not follow the rule, and the query's CHARINDEX and
    // SUBSTRING parts must get through them.
    AddBackup(L"OTHERDB.bak");
    AddBackup(L"x)y(z.bak");
    AddBackup(L"MWTARVEX(20260310120000).bak");
    // 30 minutes after the 12:00:00 stamp, inside the 60-minute interval, so the backup is not
    // due. At 13:01:00 it is 61 minutes old and due.
    m_standIn.SetClock(kDb, L"2026-03-10 12:30:00");
    bool due = true;
    EXPECT_NO_THROW(due = m_accessor->IsEnableBackupDatabase(kDb, 60));
    EXPECT_FALSE(due);  // the backup of 30 minutes ago counts
    m_standIn.SetClock(kDb, L"2026-03-10 13:01:00");
    EXPECT_NO_THROW(due = m_accessor->IsEnableBackupDatabase(kDb, 60));
    EXPECT_TRUE(due);
    // The other database's backup stays, because pruning only handles this database's names.
    EXPECT_TRUE(BackupExists(L"OTHERDB.bak"));
}

TEST_F(UpdateDBAccessorTest, BackupIsDueByTheIntervalAndNamedByTheServerClock) {
    // Never backed up: due, nothing pruned.
    EXPECT_TRUE(m_accessor->IsEnableBackupDatabase(kDb, 60));
    // The name is the database, then "(" with the server clock as yyyyMMddHHmmss, then ").bak", in
    // the folder of the database's files.
    EXPECT_EQ(L"D:\\MSSQL\\Data\\MWTARVEX(20260310120030).bak", Concrete()->GetBackFileName(kDb));

    m_standIn.ClearLog();
    m_accessor->BackupDatabase(kDb);
    EXPECT_TRUE(BackupExists(L"MWTARVEX(20260310120030).bak"));
    EXPECT_TRUE(Contains(L"BACKUP DATABASE [MWTARVEX] TO DISK = N'D:\\MSSQL\\Data\\MWTARVEX(20260310120030).bak'"));

    struct Case {
        const wchar_t* clock;
        bool due;
    } cases[] = {
        {L"2026-03-10 13:00:30", false},  // exactly 60 minutes
        {L"2026-03-10 13:01:30", true},   // 61 minutes
    };
    for (const Case& c : cases) {
        m_standIn.SetClock(kDb, c.clock);
        EXPECT_EQ(c.due, m_accessor->IsEnableBackupDatabase(kDb, 60)) << c.clock;
    }
    m_standIn.ClearLog();
    // The clock goes back to exactly 60 minutes so that the log holds this call's history query.
    m_standIn.SetClock(kDb, L"2026-03-10 13:00:30");
    m_accessor->IsEnableBackupDatabase(kDb, 60);
    // When ")" does not come after "(", the CASE gives a length of 0, so the name fails ISDATE
    // instead of making SUBSTRING fail on a negative length.
    EXPECT_TRUE(Contains(
        L"SELECT TOP 1 A.PHYSICAL_DEVICE_NAME AS FN FROM MSDB.DBO.BACKUPMEDIAFAMILY A INNER JOIN "
        L"MSDB.DBO.BACKUPMEDIASET B ON A.MEDIA_SET_ID = B.MEDIA_SET_ID WHERE A.PHYSICAL_DEVICE_NAME LIKE "
        L"N'%D:\\MSSQL\\Data\\MWTARVEX(%)%' AND ISDATE(SUBSTRING(SUBSTRING(A.PHYSICAL_DEVICE_NAME, "
        L"ISNULL(CHARINDEX('(', A.PHYSICAL_DEVICE_NAME), 0) + 1, CASE WHEN ISNULL(CHARINDEX(')', "
        L"A.PHYSICAL_DEVICE_NAME), 0) > ISNULL(CHARINDEX('(', A.PHYSICAL_DEVICE_NAME), 0) THEN "
        L"ISNULL(CHARINDEX(')', A.PHYSICAL_DEVICE_NAME), 0) - ISNULL(CHARINDEX('(', A.PHYSICAL_DEVICE_NAME), 0) - 1 "
        L"ELSE 0 END), 0, 9)) = 1 ORDER BY A.PHYSICAL_DEVICE_NAME DESC"));

    // A history entry whose name is longer than the rule makes it due.
    AddBackup(L"MWTARVEX(20260310125959-copy).bak");
    // This name sorts above the real backup in the descending order, so it is the one the history
    // query returns.
    EXPECT_TRUE(m_accessor->IsEnableBackupDatabase(kDb, 60));
}

TEST_F(UpdateDBAccessorTest, PruningKeepsTheNewestFiveOfThisDatabaseOnly) {
    EnableAdvanced(0, 0);
    // Seven backups a day apart with five kept, so the two oldest, indices 0 and 1, are deleted.
    const std::vector<std::wstring> own = {L"MWTARVEX(20260301000000).bak", L"MWTARVEX(20260302000000).bak",
                                           L"MWTARVEX(20260303000000).bak", L"MWTARVEX(20260304000000).bak",
                                           L"MWTARVEX(20260305000000).bak", L"MWTARVEX(20260306000000).bak",
                                           L"MWTARVEX(20260307000000).bak"};
    // Written newest first: the listing's order says nothing, the stamps do.
    for (auto it = own.rbegin(); it != own.rend(); ++it) AddBackup(*it);
    // These names share the prefix but do not have exactly 14 digits in parentheses. They have no
    // history entries and must survive.
    const std::vector<std::wstring> others = {L"MWTARVEX2(20260101000000).bak", L"MWTARVEX_OLD(20260101000000).bak",
                                              L"MWTARVEXcopy.bak"};
    for (const std::wstring& name : others) AddBackup(name, false);

    m_standIn.ClearLog();
    EXPECT_TRUE(m_accessor->IsEnableBackupDatabase(kDb, 60));  // newest is a week old
    for (size_t i = 0; i < own.size(); ++i) EXPECT_EQ(i >= 2, BackupExists(own[i])) << own[i];
    for (const std::wstring& name : others) EXPECT_TRUE(BackupExists(name)) << name;

    // dir /od lists by file date into #TT, but that order is not used: the SELECT sorts by the
    // last 19 characters, which are the 14-digit stamp, ")" and ".bak".
    EXPECT_TRUE(Contains(L"CREATE TABLE #TT (TT VARCHAR(256))\r\nINSERT #TT EXEC master..xp_cmdshell N'dir /b /od "
                         L"\"D:\\MSSQL\\Data\\MWTARVEX*.bak\"'"));
    EXPECT_TRUE(Contains(L"SELECT TT AS NAME FROM #TT WHERE TT LIKE "
                         L"N'MWTARVEX([0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]).bak' "
                         L"ORDER BY RIGHT(TT, 19)"));
    // Only the oldest deletion is checked by its text. The second is checked through the files
    // above.
    EXPECT_TRUE(Contains(L"EXEC master..xp_cmdshell N'del \"D:\\MSSQL\\Data\\MWTARVEX(20260301000000).bak\"'"));
    EXPECT_TRUE(Contains(L"DROP TABLE #TT"));
    // The server's settings are as they were found.
    EXPECT_EQ((std::vector<std::wstring>{L"show advanced options|0|0", L"xp_cmdshell|0|0"}), Configuration());
}

TEST_F(UpdateDBAccessorTest, CommandShellSettingsAreRestoredAsFound) {
    struct Case {
        int advanced, shell;
    } cases[] = {{0, 0}, {1, 0}, {1, 1}};
    for (const Case& c : cases) {
        EnableAdvanced(c.advanced, c.shell);
        Concrete()->SetConfigureCmdShell(true);
        EXPECT_EQ((std::vector<std::wstring>{L"show advanced options|1|1", L"xp_cmdshell|1|1"}), Configuration());
        Concrete()->SetConfigureCmdShell(false);
        std::wstring a = std::to_wstring(c.advanced), s = std::to_wstring(c.shell);
        EXPECT_EQ((std::vector<std::wstring>{L"show advanced options|" + a + L"|" + a, L"xp_cmdshell|" + s + L"|" + s}),
                  Configuration())
            << c.advanced << c.shell;
    }
}

TEST_F(UpdateDBAccessorTest, NamesWithQuotesAndPatternCharacters) {
    // The name holds a quote, an underscore and brackets, and it is put in braces in the
    // connection string. The later IsEnableBackupDatabase finds the backup only when the pattern
    // treats these characters as plain text.
    const std::wstring database = L"it's_[db]";
    m_standIn.CreateDatabase(database);
    m_standIn.SetClock(database, kNow);
    IUpdateDBAccessor* accessor = CUpdateDBAccessorFactory::CreateInstance(
        CSqlServerStandIn::ProviderConnectionString(L"{" + database + L"}"), L"", L"");
    ASSERT_NE(nullptr, accessor);
    EXPECT_TRUE(accessor->IsEnableBackupDatabase(database, 60));
    accessor->BackupDatabase(database);
    // 30 minutes after the stamp 12:00:30, so a backup that is found is not due.
    m_standIn.SetClock(database, L"2026-03-10 12:30:30");
    EXPECT_FALSE(accessor->IsEnableBackupDatabase(database, 60));  // found through the escaped pattern
    SafeDelete(&accessor);
}

namespace {

// Sets a server file's modification time to a day of March 2026.
void SetFileDay(const std::wstring& path, int day) {
    // Noon, local time, of the given day.
    ASSERT_TRUE(enginetest::SetLastWriteTime(path, enginetest::LocalTime(2026, 3, static_cast<WORD>(day), 12, 0)))
        << testsupport::ToUtf8(path);
}

}  // namespace

TEST_F(UpdateDBAccessorTest, PruningGoesByTheStampInTheNameNotByTheFileDate) {
    EnableAdvanced(0, 0);
    std::vector<std::wstring> own;
    for (int day = 1; day <= 7; ++day) {
        own.push_back(L"MWTARVEX(202603" + std::wstring(day < 10 ? L"0" : L"") + std::to_wstring(day) + L"000000).bak");
        AddBackup(own.back());
        // The newer the stamp, the older the file: the shell's date order is the reverse.
        SetFileDay(m_standIn.ServerFile(L"D:\\MSSQL\\Data\\" + own.back()), 20 - day);
    }
    // Pruning still deletes the stamps of the 1st and 2nd, although their files are the newest by
    // date (days 19 and 18).
    EXPECT_TRUE(m_accessor->IsEnableBackupDatabase(kDb, 60));
    for (size_t i = 0; i < own.size(); ++i) EXPECT_EQ(i >= 2, BackupExists(own[i])) << testsupport::ToUtf8(own[i]);
}

namespace {

// The file names in a folder of the server's disk, sorted.
std::vector<std::wstring> ServerFolderNames(const CSqlServerStandIn& standIn, const std::wstring& serverFolder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    CScopedFindHandle find(
        ::FindFirstFileW((testsupport::ReachablePath(standIn.ServerFile(serverFolder)) + L"\\*").c_str(), &data));
    // A folder that cannot be listed gives an empty list.
    if (!find) return names;
    do {
        // Directories are skipped, and the names are sorted to compare with the sorted expected
        // list.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
    } while (::FindNextFileW(find.Get(), &data));
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A double quote would end the quoted path of a shell command and a percent sign
// expands a variable there: pruning sends no command for such a database or
// folder and leaves its backups as they are.
TEST_F(UpdateDBAccessorTest, PruningSendsNoShellCommandForANameWithAQuoteOrPercentSign) {
    struct Case {
        const wchar_t* database;
        const wchar_t* folder;
        const wchar_t* odd;  // the text no shell command may carry
    } cases[] = {
        {L"MW\"TARVEX", L"D:\\MSSQL\\Data", L"MW\"TARVEX"},
        {L"MW%TEMP%X", L"D:\\MSSQL\\Data", L"MW%TEMP%X"},
        {L"MWFOLDER", L"D:\\MSSQL\\Da\"ta", L"Da\"ta"},
        {L"MWFOLDER", L"D:\\MSSQL\\%TEMP%", L"%TEMP%"},
    };
    for (const Case& c : cases) {
        const std::wstring database = c.database, folder = c.folder;
        SCOPED_TRACE(testsupport::ToUtf8(database + L" in " + folder));
        // Each case starts from a fresh server, so files and log lines from earlier cases do not
        // count.
        m_standIn.ResetServer();
        m_standIn.CreateDatabase(database);
        // The database's files in that folder; its first connection makes the folder.
        m_standIn.Execute(database, L"CREATE TABLE SYSFILES (FILENAME NCHAR(260), SIZE INT)");
        m_standIn.Execute(database, L"INSERT INTO SYSFILES VALUES ('" + folder + L"\\" + database +
                                        L"_Data.MDF', 2560), ('" + folder + L"\\" + database + L"_Log.LDF', 128)");
        IUpdateDBAccessor* accessor = CUpdateDBAccessorFactory::CreateInstance(
            CSqlServerStandIn::ProviderConnectionString(L"{" + database + L"}"), L"", L"");
        ASSERT_NE(nullptr, accessor);

        // Seven backups, a day apart, made by the server (Wine writes no name with a quote).
        std::vector<std::wstring> backups;
        for (int day = 1; day <= 7; ++day) {
            // The clock gives each backup its stamp, noon of days 1 to 7, and the expected names
            // are built the same way.
            m_standIn.SetClock(database, L"2026-03-0" + std::to_wstring(day) + L" 12:00:00");
            accessor->BackupDatabase(database);
            backups.push_back(database + L"(2026030" + std::to_wstring(day) + L"120000).bak");
        }
        std::sort(backups.begin(), backups.end());
        EXPECT_EQ(backups, ServerFolderNames(m_standIn, folder));

        m_standIn.SetClock(database, kNow);
        m_standIn.ClearLog();
        // The backup is due because the newest stamp, 7 March, is three days before kNow, so
        // pruning is reached but must send no shell command.
        EXPECT_TRUE(accessor->IsEnableBackupDatabase(database, 60));  // the newest is three days old
        SafeDelete(&accessor);

        EXPECT_TRUE(Contains(L"SELECT TOP 1 FILENAME FROM SYSFILES"));  // pruning reached the folder
        for (const std::wstring& statement : m_standIn.Statements()) {
            EXPECT_FALSE(statement.find(L"xp_cmdshell") != std::wstring::npos &&
                         statement.find(c.odd) != std::wstring::npos)
                << testsupport::ToUtf8(statement);
        }
        // All seven backups remain, because no deletion command was sent.
        EXPECT_EQ(backups, ServerFolderNames(m_standIn, folder));
        // The database is dropped before the next case resets the server.
        m_standIn.DeleteDatabase(database);
    }
}
