/*
 * Exercises CScriptRunner on a SQLite table. Each test writes script files into a temporary
 * folder, adds them to the runner in run order and calls Start. Start gets either the
 * CRunnerRecorder as listener, after which the test waits on it, or no listener, in which case the
 * run happens on the calling thread. As the expected lines show, the recorder keeps each report as
 * a line such as "progress NAME index/count percent", "error NAME", "stop" or "complete", and
 * keeps the error texts apart. The tests pin down splitting at GO lines, stopping on error, the
 * version check, the WITH ENCRYPTION rewrite, UTF-16 reading, Stop, the file list and single
 * batches.
 */
#include <gtest/gtest.h>

#include <memory>

#include "RunnerRecorder.h"
#include "ScriptFiles.h"
#include "SqliteTestDatabase.h"
#include "base/core/SafeDelete.h"
#include "engine/scripts/ScriptRunner.h"

using testsupport::CSqliteTestDatabase;
using testsupport::CTempDir;
using Lines = std::vector<std::wstring>;

namespace {

// Members are destroyed in reverse order of declaration, so the runner goes before the script
// folder and the database it is connected to.
class ScriptRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_db.Execute(L"CREATE TABLE LOG_T (ID INTEGER, NAME NVARCHAR(40))"));
        // The cast relies on CreateScriptRunner returning a CScriptRunner. The tests call
        // ParseScriptFile, ExecuteBatch and the setters through it.
        m_runner.reset(static_cast<CScriptRunner*>(CreateScriptRunner(m_db.ConnectionString(), L"", L"")));
        ASSERT_TRUE(m_runner);
    }
    // Writes the text byte for byte as an 8-bit script in the temporary folder and returns its
    // full path, so one call both creates and names a file for AddScriptFile.
    std::wstring Script(const std::wstring& name, const std::string& text) {
        std::wstring path = m_dir.File(name);
        scripttest::WriteAnsiScript(path, text);
        return path;
    }
    // Query returns one string per row with the columns joined by "|". With a single column this
    // is just the IDs in ascending order.
    Lines Ids() { return m_db.Query(L"SELECT ID FROM LOG_T ORDER BY ID"); }

    CSqliteTestDatabase m_db;
    CTempDir m_dir{L"scripts"};
    std::unique_ptr<CScriptRunner> m_runner;
    CRunnerRecorder m_recorder;
};

}  // namespace

TEST_F(ScriptRunnerTest, SplitsAtGoLinesAndReportsEveryBatch) {
    // "go" in any case and with blanks around it ends a batch; a file without a
    // final GO still runs its last batch; a file of GO lines and blanks has no batch.
    m_runner->AddScriptFile(Script(L"XAT20080301.SQL",
                                   "INSERT INTO LOG_T VALUES (1, 'a')\r\n  go  \r\nINSERT INTO LOG_T VALUES (2, 'b')\r\n"));
    // This file holds only GO lines and blanks. It yields no batch and so no progress line, yet it
    // still counts as file 2 of 3 in the totals below.
    m_runner->AddScriptFile(Script(L"XAV20080301.SQL", "GO\n\n  \nGo\n"));
    // This file gives three batches. The leading blank line and comment line stay with the first
    // INSERT, the statement split over two lines is one batch, and the second of two GO lines in a
    // row adds no empty batch.
    m_runner->AddScriptFile(Script(L"XAP20080301.SQL",
                                   "\n-- three\nINSERT INTO LOG_T VALUES (3, 'c')\nGO\nINSERT INTO LOG_T\n"
                                   "VALUES (4, 'd')\nGO\nGO\nUPDATE LOG_T SET NAME = 'x'\n  WHERE ID = 4;\nGO\n"));
    EXPECT_EQ(3, m_runner->GetScriptFileCount());
    ASSERT_EQ(1, m_runner->Start(&m_recorder));
    ASSERT_TRUE(m_recorder.Wait());
    // The percent is the batch index times 100 over the file's batch count, truncated: batches 1
    // and 2 of 3 give 33 and 66. The file index and the count refer to the whole list of three
    // files.
    EXPECT_EQ((Lines{L"progress XAT20080301.SQL 1/3 50", L"progress XAT20080301.SQL 1/3 100",
                     L"progress XAP20080301.SQL 3/3 33", L"progress XAP20080301.SQL 3/3 66",
                     L"progress XAP20080301.SQL 3/3 100", L"complete"}),
              m_recorder.Lines());
    EXPECT_EQ((Lines{L"1|a", L"2|b", L"3|c", L"4|x"}), m_db.Query(L"SELECT ID, NAME FROM LOG_T ORDER BY ID"));
    EXPECT_EQ(L"", m_runner->GetErrorMessage());
}

TEST_F(ScriptRunnerTest, TheFirstFailingBatchEndsTheRun) {
    m_runner->AddScriptFile(Script(L"XAT20080301.SQL", "INSERT INTO LOG_T VALUES (1, 'a')\nGO\n"
                                                       "INSERT INTO NO_SUCH_TABLE VALUES (2)\nGO\n"
                                                       "INSERT INTO LOG_T VALUES (3, 'c')\nGO\n"));
    m_runner->AddScriptFile(Script(L"XAT20080302.SQL", "INSERT INTO LOG_T VALUES (4, 'd')\n"));
    ASSERT_EQ(1, m_runner->Start(&m_recorder));
    ASSERT_TRUE(m_recorder.Wait());
    // Only the first of the three batches reports progress (33). The failing second batch gives
    // the error line instead, and no complete line follows.
    EXPECT_EQ((Lines{L"progress XAT20080301.SQL 1/2 33", L"error XAT20080301.SQL"}), m_recorder.Lines());
    // The batch before stays applied; nothing after it ran.
    EXPECT_EQ((Lines{L"1"}), Ids());
    ASSERT_EQ(1u, m_recorder.Errors().size());
    const std::wstring error = m_recorder.Errors()[0];
    // The message starts with the recordset error heading and carries SQLite's own text further
    // in. GetErrorMessage returns the same string the listener received.
    EXPECT_EQ(0u, error.find(L"CADORecordset Error\r\n")) << error;
    EXPECT_NE(std::wstring::npos, error.find(L"no such table: NO_SUCH_TABLE")) << error;
    EXPECT_EQ(error, m_runner->GetErrorMessage());
    EXPECT_EQ(0x10011002u, m_runner->GetErrorCode());

    // Without stop-on-error the failing batch is reported and the run goes on.
    m_recorder.Reset();
    // Empties the table so that Ids shows only the second run. The runner still holds both files
    // from the first run.
    m_db.Execute(L"DELETE FROM LOG_T");
    m_runner->SetStopOnError(false);
    EXPECT_EQ(1, m_runner->Start(nullptr));  // synchronous: no listener
    // Row 2's batch failed and was passed over, while the third batch and the second file still
    // ran, and Start still returned 1.
    EXPECT_EQ((Lines{L"1", L"3", L"4"}), Ids());
}

TEST_F(ScriptRunnerTest, MissingFilesAndVersionLinesFailBeforeAnyBatch) {
    const std::wstring missing = m_dir.File(L"XAT20080301.SQL");
    m_runner->AddScriptFile(missing);
    m_runner->AddScriptFile(Script(L"XAT20080302.SQL", "INSERT INTO LOG_T VALUES (1, 'a')\n"));
    ASSERT_EQ(1, m_runner->Start(&m_recorder));
    ASSERT_TRUE(m_recorder.Wait());
    // Only the error line is heard, with no progress and no completion. The valid second file
    // never runs, so the table stays empty.
    EXPECT_EQ((Lines{L"error XAT20080301.SQL"}), m_recorder.Lines());
    EXPECT_EQ((Lines{missing + L" : file open failed"}), m_recorder.Errors());
    EXPECT_EQ(0x10021002u, m_runner->GetErrorCode());
    EXPECT_EQ(Lines{}, Ids());

    // When matches is false, the check refuses the file and Start must fail before any batch. The
    // refused texts name a version date other than the file name's, or another module code. When
    // it is true, only the parse is checked. The accepted text matches both whatever the letter
    // case and blanks.
    struct Case {
        const char* text;
        bool matches;
    } cases[] = {
        {"SET @VER_INFO = '20080215'\n", false},
        {"SET @MODULE_CD = 'XBT'\n", false},
        {"  set @module_cd = 'xat'\nSET @VER_INFO = '20080301'\n", true},
        {"SET @VER_INFO='x'\n", true},  // 20 characters or fewer: not a version line
    };
    m_runner->SetCheckVersion(true);
    for (const Case& c : cases) {
        // Each case starts from an empty list, recorder and table. The same two file names are
        // rewritten with new text.
        m_runner->ClearScriptFiles();
        m_recorder.Reset();
        m_db.Execute(L"DELETE FROM LOG_T");
        // The version text sits in the second batch of the first file, after an INSERT. An empty
        // table after Start shows that the check reads the files before running even that first
        // batch.
        m_runner->AddScriptFile(Script(L"XAT20080301.SQL", std::string("INSERT INTO LOG_T VALUES (1, 'a')\nGO\n") +
                                                               c.text + "GO\nINSERT INTO LOG_T VALUES (2, 'b')\n"));
        m_runner->AddScriptFile(Script(L"XAT20080302.SQL", "INSERT INTO LOG_T VALUES (3, 'c')\n"));
        if (c.matches) {
            // The version lines themselves are batches here: SQLite refuses them,
            // so only the parse is looked at.
            std::vector<std::wstring> batches;
            EXPECT_TRUE(m_runner->ParseScriptFile(m_dir.File(L"XAT20080301.SQL"), batches)) << c.text;
            continue;
        }
        EXPECT_EQ(0, m_runner->Start(nullptr)) << c.text;
        EXPECT_EQ(L"Invalid Version Info in Script File", m_runner->GetErrorMessage());
        EXPECT_EQ(0x10031002u, m_runner->GetErrorCode());
        EXPECT_EQ(Lines{}, Ids()) << c.text;
    }
}

TEST_F(ScriptRunnerTest, EncryptionClausesAreRewritten) {
    const std::wstring path = Script(L"XAP20080301.SQL", "CREATE PROCEDURE dbo.P WITH ENCRYPTION AS\r\n"
                                                          "SELECT 1\r\nGO\r\nCREATE VIEW V\r\n  with encryption\r\nAS\r\n");
    std::vector<std::wstring> batches;
    // By default the clause is kept. The line that held it comes out upper-cased with the clause
    // cut out, followed by WITH ENCRYPTION on a line of its own and a blank line. The batch's
    // trailing line break is dropped.
    ASSERT_TRUE(m_runner->ParseScriptFile(path, batches));
    EXPECT_EQ((Lines{L"CREATE PROCEDURE DBO.P  AS\r\nWITH ENCRYPTION\r\n\r\nSELECT 1",
                     L"CREATE VIEW V\r\n\r\nWITH ENCRYPTION\r\n\r\nAS"}),
              batches);
    // With keeping off, the same place holds a -- comment line instead, so the object is created
    // without the clause.
    m_runner->SetKeepEncryption(false);
    batches.clear();
    ASSERT_TRUE(m_runner->ParseScriptFile(path, batches));
    EXPECT_EQ((Lines{L"CREATE PROCEDURE DBO.P  AS\r\n--WITH ENCRYPTION\r\n\r\nSELECT 1",
                     L"CREATE VIEW V\r\n\r\n--WITH ENCRYPTION\r\n\r\nAS"}),
              batches);
}

TEST_F(ScriptRunnerTest, ReadsUnicodeScriptsByTheirMark) {
    // This wide text has no single-byte form, so it survives only if the file is read as UTF-16.
    const std::wstring korean = L"\xD55C\xAE00 \xC2A4\xD06C\xB9BD\xD2B8";
    const std::wstring path = m_dir.File(L"XAD20080301.SQL");
    ASSERT_TRUE(scripttest::WriteUnicodeScript(
        path, L"INSERT INTO LOG_T VALUES (1, '" + korean + L"')\r\nGO\r\nINSERT INTO LOG_T VALUES (2, 'b')\r\n"));
    m_runner->AddScriptFile(path);
    EXPECT_EQ(1, m_runner->Start(nullptr));
    EXPECT_EQ((Lines{L"1|" + korean, L"2|b"}), m_db.Query(L"SELECT ID, NAME FROM LOG_T ORDER BY ID"));
}

TEST_F(ScriptRunnerTest, StopEndsTheRunAfterTheFileInHand) {
    m_runner->AddScriptFile(Script(L"XAT20080301.SQL", "INSERT INTO LOG_T VALUES (1, 'a')\nGO\n"
                                                       "INSERT INTO LOG_T VALUES (2, 'b')\n"));
    m_runner->AddScriptFile(Script(L"XAT20080302.SQL", "INSERT INTO LOG_T VALUES (3, 'c')\n"));
    CScriptRunner* runner = m_runner.get();
    // Progress arrives once per batch. Asking to stop at the first file's 50% still lets that file
    // finish.
    m_recorder.onProgress = [runner](const std::wstring&, long percent) {
        if (percent == 50) runner->Stop();  // during the first file
    };
    ASSERT_EQ(1, m_runner->Start(&m_recorder));
    ASSERT_TRUE(m_recorder.Wait());
    // After Stop, the file in hand runs to its end. The run then ends with a stop line instead of
    // moving on to the second file.
    EXPECT_EQ((Lines{L"progress XAT20080301.SQL 1/2 50", L"progress XAT20080301.SQL 1/2 100", L"stop"}),
              m_recorder.Lines());
    EXPECT_EQ((Lines{L"1", L"2"}), Ids());

    // A stop asked before the start is cleared by Start.
    m_recorder.Reset();
    m_recorder.onProgress = nullptr;
    // If this Stop carried over, the run would end at once. The complete line below shows that
    // Start resets it.
    m_runner->Stop();
    m_runner->RemoveScriptFile(m_dir.File(L"XAT20080301.SQL"));
    ASSERT_EQ(1, m_runner->Start(&m_recorder));
    ASSERT_TRUE(m_recorder.Wait());
    EXPECT_EQ((Lines{L"progress XAT20080302.SQL 1/1 100", L"complete"}), m_recorder.Lines());
}

TEST_F(ScriptRunnerTest, FileListAndConnectionFailures) {
    // With an empty list, Start returns 0 and no report comes, so a Wait given no time returns
    // false.
    EXPECT_EQ(0, m_runner->Start(&m_recorder));  // no files: nothing starts
    EXPECT_FALSE(m_recorder.Wait(0));
    EXPECT_TRUE(m_runner->AddScriptFile(L"C:\\a\\XAT20080301.SQL"));
    // A path already in the list is refused. The comparison is exact, so the lower-case spelling
    // counts as another file.
    EXPECT_FALSE(m_runner->AddScriptFile(L"C:\\a\\XAT20080301.SQL"));
    EXPECT_TRUE(m_runner->AddScriptFile(L"C:\\a\\xat20080301.sql"));  // letter case counts
    EXPECT_EQ(2, m_runner->GetScriptFileCount());
    EXPECT_TRUE(m_runner->RemoveScriptFile(L"C:\\a\\XAT20080301.SQL"));
    EXPECT_FALSE(m_runner->RemoveScriptFile(L"C:\\a\\XAT20080301.SQL"));
    EXPECT_EQ(1, m_runner->GetScriptFileCount());
    m_runner->ClearScriptFiles();
    EXPECT_EQ(0, m_runner->GetScriptFileCount());

    // ExecuteBatch runs one statement on the runner's connection without any file. A failure sets
    // SQLite's message, and the next success empties it again.
    EXPECT_TRUE(m_runner->ExecuteBatch(L"INSERT INTO LOG_T VALUES (9, 'z')"));
    EXPECT_FALSE(m_runner->ExecuteBatch(L"SELEC 1"));
    EXPECT_NE(std::wstring::npos, m_runner->GetErrorMessage().find(L"syntax error"));
    EXPECT_TRUE(m_runner->ExecuteBatch(L"SELECT 1"));
    EXPECT_EQ(L"", m_runner->GetErrorMessage());

    // A connection that cannot open makes the factory return null.
    IScriptRunner* none = CreateScriptRunner(L"Driver=SQLite3;Database=/nonexistent-velmora/x.db;", L"", L"");
    EXPECT_EQ(nullptr, none);
    SafeDelete(&none);
}
