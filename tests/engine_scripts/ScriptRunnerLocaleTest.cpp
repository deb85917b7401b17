// Runs under a Korean user locale (LC_ALL=ko_KR.UTF-8 for Wine): 8-bit
// scripts are then read in code page 949.
#include <gtest/gtest.h>

#include <memory>

#include "ScriptFiles.h"
#include "SqliteTestDatabase.h"
#include "base/core/TextFile.h"
#include "engine/scripts/ScriptRunner.h"

using testsupport::CSqliteTestDatabase;

// Both rows must end up with the same wide text. The 8-bit bytes in row 1 come out right only if
// the runner decodes them with the locale's code page.
TEST(ScriptRunnerLocaleTest, ReadsEightBitScriptsInTheUserLocaleCodePage) {
    // Under any other locale the comparison below would test a different code page, so the test
    // stops here rather than failing later with a misleading difference.
    ASSERT_EQ(949, CTextFile::GetCurrentLocaleCodePage()) << "the test must run with LC_ALL=ko_KR.UTF-8";
    CSqliteTestDatabase db;
    ASSERT_TRUE(db.Execute(L"CREATE TABLE LOG_T (ID INTEGER, NAME NVARCHAR(40))"));
    std::unique_ptr<IScriptRunner> runner(CreateScriptRunner(db.ConnectionString(), L"", L""));
    ASSERT_TRUE(runner);
    testsupport::CTempDir dir(L"scripts");
    // "가한글" in code page 949, then a UTF-16 script beside it.
    ASSERT_TRUE(scripttest::WriteAnsiScript(dir.File(L"XAD20080301.SQL"),
                                            "INSERT INTO LOG_T VALUES (1, '\xB0\xA1\xC7\xD1\xB1\xDB')\r\nGO\r\n"));
    ASSERT_TRUE(scripttest::WriteUnicodeScript(dir.File(L"XAD20080302.SQL"),
                                               L"INSERT INTO LOG_T VALUES (2, '\xAC00\xD55C\xAE00')\r\n"));
    runner->AddScriptFile(dir.File(L"XAD20080301.SQL"));
    runner->AddScriptFile(dir.File(L"XAD20080302.SQL"));
    // With a null listener, Start runs the files on this thread, so the table can be read as soon
    // as it returns. The runner's message is printed if Start does not return 1.
    EXPECT_EQ(1, runner->Start(nullptr)) << runner->GetErrorMessage();
    // Row 2 comes from the UTF-16 file, so equal text in both rows shows that the two ways of
    // reading agree.
    EXPECT_EQ((std::vector<std::wstring>{L"1|\xAC00\xD55C\xAE00", L"2|\xAC00\xD55C\xAE00"}),
              db.Query(L"SELECT ID, NAME FROM LOG_T ORDER BY ID"));
}
