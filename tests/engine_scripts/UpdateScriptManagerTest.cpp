/*
 * Drives CUpdateScriptManager from the catalog check to the recorded run, against the test HTTP
 * server and a CStandInTestDatabase. Each test publishes Script.xml, Script.ini and scripts under
 * its own area and makes a manager for a solution code and modules. It then calls CheckUpdate,
 * which fetches the catalogs, reads the KTRDIARY history and returns the number of new scripts, or
 * -1. BuildDownloadList turns that choice into archive names and URLs. StartDownload fetches the
 * archives and unpacks them into the script folder. ExecuteScripts runs the scripts and records
 * each one in KTRDIARY. Reports go to CDownloadRecorder and CInstallRecorder; StartDownload
 * without a listener works on the calling thread.
 */
#include <gtest/gtest.h>

#include <memory>

#include "EngineTestSupport.h"
#include "ManagerRecorder.h"
#include "ManagerTestSupport.h"
#include "ScriptFiles.h"
#include "StandInTestDatabase.h"
#include "TestSupport.h"
#include "base/core/PathFunctions.h"
#include "base/core/SafeDelete.h"
#include "engine/files/SpecialFolder.h"
#include "engine/scripts/UpdateScriptManager.h"

using scripttest::CStandInTestDatabase;
using Lines = std::vector<std::wstring>;

namespace {

// Wide text placed in a UTF-16 script; it must reach PROD_A unchanged.
const wchar_t kKorean[] = L"\xD55C\xAE00";

class UpdateScriptManagerTest : public ::testing::Test {
protected:
    // Naming the area after the running test keeps each test's published files apart from every
    // other test's.
    void SetUp() override {
        // Every test has its own script area on the server.
        m_area = testsupport::FromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name());
        m_base = testsupport::ServerBaseUrl() + L"/" + m_area;
        // An empty object drops any throttle that an earlier test left on the server.
        enginetest::SetFaults("{}");
        // A temporary folder of the test's own, so that its script folder is
        // shared with no other test program running at the same time.
        m_temp.reset(new testsupport::CTempDir(L"tmp"));
        // TMP is saved so that TearDown can put it back. The script folder is derived from TMP, as
        // the assertion below checks.
        m_oldTmp = testsupport::GetEnv(L"TMP");
        ::SetEnvironmentVariableW(L"TMP", m_temp->Path().c_str());
        ASSERT_EQ(m_temp->Path() + L"\\Script", CUpdateScriptManager::GetScriptFolder());
    }
    // Restores TMP before the folder it pointed at is deleted. Passing null removes the variable
    // when the saved value was empty.
    void TearDown() override {
        ::SetEnvironmentVariableW(L"TMP", m_oldTmp.empty() ? nullptr : m_oldTmp.c_str());
        m_temp.reset();
    }
    static std::wstring InScriptFolder(const std::wstring& name) {
        return CUpdateScriptManager::GetScriptFolder() + L"\\" + name;
    }
    // Creates a manager for this test's area and database and adds each module, checking every
    // step. It returns null after the EXPECT has recorded a failed creation.
    std::unique_ptr<IUpdateScriptManager> Manager(const wchar_t* solution, std::vector<const wchar_t*> modules) {
        std::unique_ptr<IUpdateScriptManager> manager(
            CreateUpdateScriptManager(m_base.c_str(), solution, m_db.ConnectionString().c_str(), L"", L""));
        EXPECT_TRUE(manager);
        if (manager) {
            for (const wchar_t* module : modules) EXPECT_TRUE(manager->AddModule(module));
        }
        return manager;
    }
    // Script.xml naming the files, and Script.ini with the dates of section DATE.
    void PublishCatalog(const std::vector<const wchar_t*>& names, const std::vector<const wchar_t*>& dates) {
        // Every entry carries folder type 60, which places its archive under
        // SpecialFolder/60/Script/. PublishScript uses that path, and the download URLs below
        // expect it.
        std::string xml = "<?xml version=\"1.0\"?>\r\n<catalog>\r\n";
        for (const wchar_t* name : names)
            xml += "<fileinfo name=\"" + testsupport::ToUtf8(name) + "\"><folderType>60</folderType></fileinfo>\r\n";
        enginetest::Publish(m_area + L"/Script.xml", xml + "</catalog>\r\n");
        // Each date becomes a key of section DATE, and their order here becomes the date-group
        // order of the sort keys.
        std::string ini = "[DATE]\r\n";
        for (const wchar_t* date : dates) ini += testsupport::ToUtf8(date) + "=1\r\n";
        enginetest::Publish(m_area + L"/Script.ini", ini);
    }
    void PublishScript(const std::wstring& name, const std::string& text) {
        enginetest::Publish(m_area + L"/SpecialFolder/60/Script/" + name, text);
    }
    // Returns one string per recorded script in insert order, with module code, version and
    // solution code run together. A T script of module A for solution X reads XAT, then its date,
    // then X.
    Lines History() { return m_db.Query(L"SELECT MODULE_CD || VER_INFO || SOLUTION_CD FROM KTRDIARY ORDER BY rowid"); }

    // Declared first, so the database is made before, and destroyed after, the other members that
    // use it.
    CStandInTestDatabase m_db;
    std::unique_ptr<testsupport::CTempDir> m_temp;
    std::wstring m_oldTmp;
    std::wstring m_area;
    std::wstring m_base;
};

}  // namespace

TEST_F(UpdateScriptManagerTest, ChecksDownloadsRunsAndRecordsTheNewScripts) {
    // Of the seven entries, four are chosen: the lower-case name is taken upper-cased. The others
    // drop out because module C is not added, the S name belongs to another solution and one date
    // is not all digits.
    PublishCatalog({L"XBT20080301.SQL", L"XAD20080305.SQL", L"XAV20080301.SQL", L"XCT20080301.SQL",
                    L"xat20080301.sql", L"SAT20080301.SQL", L"XAT2008030A.SQL"},
                   {L"20080301", L"20080305"});
    PublishScript(L"XAT20080301.SQL", "CREATE TABLE PROD_A (ID INTEGER, NAME NVARCHAR(20))\r\nGO\r\n"
                                      "INSERT INTO PROD_A VALUES (1, 'one')\r\nGO\r\n");
    PublishScript(L"XAV20080301.SQL", "CREATE VIEW PROD_A_V AS SELECT ID FROM PROD_A\r\n");
    PublishScript(L"XBT20080301.SQL", "CREATE TABLE PROD_B (ID INTEGER)\r\n");
    PublishScript(L"XAD20080305.SQL",
                  scripttest::UnicodeScriptBytes(std::wstring(L"INSERT INTO PROD_A VALUES (2, '") + kKorean + L"')\r\n"));

    // The solution code and module b are given in lower case and still match upper-case names.
    auto manager = Manager(L"x", {L"A", L"b"});
    // The first check also creates the KTRDIARY table, as the next line verifies.
    ASSERT_EQ(4, manager->CheckUpdate()) << manager->GetErrorMessage();
    EXPECT_EQ(1u, m_db.Query(L"SELECT 1 FROM sqlite_master WHERE name = 'KTRDIARY'").size());

    const std::vector<SCRIPT_DOWNLOAD_RECORD>& list = manager->BuildDownloadList();
    Lines names;
    for (const SCRIPT_DOWNLOAD_RECORD& record : list) {
        names.push_back(record.fileName);
        EXPECT_EQ(CUpdateScriptManager::GetScriptFolder(), record.folder);
        EXPECT_EQ(m_base + L"/SpecialFolder/60/Script/" + std::wstring(record.fileName), record.url);
    }
    // The first date group holds A's T and V and B's T: A comes before B because it was added
    // first, and T comes before V. The D script belongs to the second date group and comes last.
    // Each name gains a .zip suffix.
    EXPECT_EQ((Lines{L"XAT20080301.SQL.zip", L"XAV20080301.SQL.zip", L"XBT20080301.SQL.zip",
                     L"XAD20080305.SQL.zip"}),
              names);

    CDownloadRecorder download;
    // With a listener, each progress line names an archive with its index and the total.
    ASSERT_TRUE(manager->StartDownload(&download));
    ASSERT_TRUE(download.Wait());
    EXPECT_EQ(L"complete", download.Lines().back());
    EXPECT_EQ(L"progress XAT20080301.SQL.zip 1/4", download.Lines().front());
    EXPECT_FALSE(download.LinesStartingWith(L"progress XAD20080305.SQL.zip 4/4").empty());
    // After a full download each script is unpacked and its archive is gone.
    for (const wchar_t* name : {L"XAT20080301.SQL", L"XAV20080301.SQL", L"XBT20080301.SQL", L"XAD20080305.SQL"}) {
        EXPECT_TRUE(testsupport::FileExists(InScriptFolder(name))) << name;
        EXPECT_FALSE(testsupport::FileExists(InScriptFolder(std::wstring(name) + L".zip"))) << name;
    }

    CInstallRecorder install;
    // Passing true asks for the manager's files to be deleted after a run that ends without error.
    ASSERT_TRUE(manager->ExecuteScripts(&install, true));
    ASSERT_TRUE(install.Wait());
    // Progress is reported per batch, as in CScriptRunner. The first script's two GO-split batches
    // give 50 and 100; single-batch files give 100.
    EXPECT_EQ((Lines{L"progress XAT20080301.SQL 1/4 50", L"progress XAT20080301.SQL 1/4 100",
                     L"progress XAV20080301.SQL 2/4 100", L"progress XBT20080301.SQL 3/4 100",
                     L"progress XAD20080305.SQL 4/4 100", L"complete"}),
              install.Lines());
    EXPECT_EQ((Lines{L"1|one", std::wstring(L"2|") + kKorean}), m_db.Query(L"SELECT ID, NAME FROM PROD_A ORDER BY ID"));
    // Each script is recorded, in run order, with the solution code X.
    EXPECT_EQ((Lines{L"XAT20080301X", L"XAV20080301X", L"XBT20080301X", L"XAD20080305X"}), History());
    // The run cleared the manager's files.
    for (const wchar_t* name : {L"XAT20080301.SQL", L"XAD20080305.SQL"})
        EXPECT_FALSE(testsupport::FileExists(InScriptFolder(name))) << name;

    // A second check finds nothing new.
    EXPECT_EQ(0, manager->CheckUpdate());
    // The list is empty because the check returned 0, the history now holding all four scripts.
    EXPECT_TRUE(manager->BuildDownloadList().empty());

    // The catalogs are deleted with the manager.
    const std::wstring catalogs = GetCatalogWorkFolder() + L"Script_X\\";
    // The catalogs stay in a Script_<solution> folder of the catalog work folder until the manager
    // is destroyed.
    EXPECT_TRUE(testsupport::FileExists(catalogs + L"Script.xml"));
    manager.reset();
    EXPECT_FALSE(testsupport::FileExists(catalogs + L"Script.xml"));
    EXPECT_FALSE(testsupport::FileExists(catalogs + L"Script.ini"));
}

// The managers of the two solution codes live side by side in the agent: each
// fetches, reads and deletes its own catalogs, so neither's check nor its
// destruction takes away what the other is about to load.
TEST_F(UpdateScriptManagerTest, TheTwoSolutionCodesKeepTheirCatalogsApart) {
    // The S manager reads another area's catalogs, which list one more script.
    const std::wstring area = m_area;
    // Points PublishCatalog at a second area for the S catalogs and then back again. The S manager
    // gets that area's base URL.
    m_area = area + L"S";
    PublishCatalog({L"SAT20080301.SQL", L"SAT20080302.SQL"}, {L"20080301", L"20080302"});
    const std::wstring baseS = testsupport::ServerBaseUrl() + L"/" + m_area;
    m_area = area;
    PublishCatalog({L"XAT20080301.SQL"}, {L"20080301"});

    auto x = Manager(L"X", {L"A"});
    std::unique_ptr<IUpdateScriptManager> s(
        CreateUpdateScriptManager(baseS.c_str(), L"S", m_db.ConnectionString().c_str(), L"", L""));
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->AddModule(L"A"));
    const std::wstring work = GetCatalogWorkFolder();
    // The checks are interleaved twice over. Each manager's count stays its own, so neither check
    // overwrote or deleted the other's catalogs.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(1, x->CheckUpdate()) << x->GetErrorMessage();
        EXPECT_EQ(2, s->CheckUpdate()) << s->GetErrorMessage();
        EXPECT_EQ(1, x->CheckUpdate()) << x->GetErrorMessage();
    }
    // Each catalog file holds its own solution's entries, including the one that only S lists.
    EXPECT_NE(std::string::npos, testsupport::ReadFileBytes(work + L"Script_X\\Script.xml").find("XAT20080301.SQL"));
    EXPECT_NE(std::string::npos, testsupport::ReadFileBytes(work + L"Script_S\\Script.xml").find("SAT20080302.SQL"));
    EXPECT_NE(std::string::npos, testsupport::ReadFileBytes(work + L"Script_S\\Script.ini").find("20080302"));

    // The X manager goes; the S manager's catalogs stay and its next check reads them.
    x.reset();
    EXPECT_FALSE(testsupport::FileExists(work + L"Script_X\\Script.xml"));
    EXPECT_TRUE(testsupport::FileExists(work + L"Script_S\\Script.xml"));
    EXPECT_TRUE(testsupport::FileExists(work + L"Script_S\\Script.ini"));
    // S still finds its two scripts after X's catalogs are gone.
    EXPECT_EQ(2, s->CheckUpdate()) << s->GetErrorMessage();
    s.reset();
    EXPECT_FALSE(testsupport::FileExists(work + L"Script_S\\Script.xml"));
}

TEST_F(UpdateScriptManagerTest, TheFirstFailingBatchEndsTheRunWithoutRecordingItsScript) {
    PublishCatalog({L"XAT20080301.SQL", L"XAV20080301.SQL", L"XAP20080301.SQL"}, {L"20080301"});
    PublishScript(L"XAT20080301.SQL", "CREATE TABLE PROD_A (ID INTEGER)\r\n");
    // The view is created and then the second batch fails, so this file is neither finished nor
    // recorded.
    PublishScript(L"XAV20080301.SQL", "CREATE VIEW PROD_V AS SELECT ID FROM PROD_A\r\nGO\r\n"
                                      "INSERT INTO NO_SUCH_TABLE VALUES (1)\r\nGO\r\n");
    // This script comes after the failure and must never run.
    PublishScript(L"XAP20080301.SQL", "CREATE TABLE NEVER (ID INTEGER)\r\n");
    auto manager = Manager(L"X", {L"A"});
    ASSERT_EQ(3, manager->CheckUpdate());
    ASSERT_TRUE(manager->StartDownload(nullptr)) << manager->GetErrorMessage();  // on this thread
    CInstallRecorder install;
    ASSERT_TRUE(manager->ExecuteScripts(&install, true));
    ASSERT_TRUE(install.Wait());
    // The failing file reports its first batch (50) and then the error, with no complete line.
    EXPECT_EQ((Lines{L"progress XAT20080301.SQL 1/3 100", L"progress XAV20080301.SQL 2/3 50",
                     L"error XAV20080301.SQL"}),
              install.Lines());
    ASSERT_EQ(1u, install.Errors().size());
    EXPECT_NE(std::wstring::npos, install.Errors()[0].find(L"no such table: NO_SUCH_TABLE")) << install.Errors()[0];
    // Only the first script, which ran in full, is recorded.
    EXPECT_EQ((Lines{L"XAT20080301X"}), History());
    EXPECT_TRUE(m_db.Query(L"SELECT 1 FROM sqlite_master WHERE name = 'NEVER'").empty());
    // Nothing was cleared after an error.
    EXPECT_TRUE(testsupport::FileExists(InScriptFolder(L"XAV20080301.SQL")));

    // The next check offers the failed script again, and the one after it.
    EXPECT_EQ(2, manager->CheckUpdate());
}

TEST_F(UpdateScriptManagerTest, TheSolutionManagersShareTheScriptFolderWithoutClearingEachOther) {
    PublishCatalog({L"XAT20080301.SQL", L"SAT20080301.SQL"}, {L"20080301"});
    PublishScript(L"XAT20080301.SQL", "CREATE TABLE PROD_X (ID INTEGER)\r\n");
    PublishScript(L"SAT20080301.SQL", "CREATE TABLE PROD_S (ID INTEGER)\r\n");
    auto x = Manager(L"X", {L"A"});
    auto s = Manager(L"S", {L"A"});
    // Each check selects only its own solution's script from the shared catalog.
    ASSERT_EQ(1, x->CheckUpdate());
    ASSERT_EQ(1, s->CheckUpdate());
    // Both archives unpack into the one script folder.
    ASSERT_TRUE(x->StartDownload(nullptr));
    ASSERT_TRUE(s->StartDownload(nullptr));
    // A stray file of another program stays too.
    testsupport::WriteFileBytes(InScriptFolder(L"readme.txt"), "x");

    CInstallRecorder first;
    // X's run clears only X's script, leaving S's unpacked file for S's run.
    ASSERT_TRUE(x->ExecuteScripts(&first, true));
    ASSERT_TRUE(first.Wait());
    EXPECT_EQ(L"complete", first.Lines().back());
    EXPECT_FALSE(testsupport::FileExists(InScriptFolder(L"XAT20080301.SQL")));
    EXPECT_TRUE(testsupport::FileExists(InScriptFolder(L"SAT20080301.SQL")));

    CInstallRecorder second;
    ASSERT_TRUE(s->ExecuteScripts(&second, true));
    ASSERT_TRUE(second.Wait());
    EXPECT_EQ((Lines{L"progress SAT20080301.SQL 1/1 100", L"complete"}), second.Lines());
    // Both runs land in the same KTRDIARY, in run order.
    EXPECT_EQ((Lines{L"XAT20080301X", L"SAT20080301X"}), History());
    EXPECT_FALSE(testsupport::FileExists(InScriptFolder(L"SAT20080301.SQL")));
    // A file named for neither solution is not deleted.
    EXPECT_TRUE(testsupport::FileExists(InScriptFolder(L"readme.txt")));

    // ClearTempFolder keeps the other manager's archives as well.
    testsupport::WriteFileBytes(InScriptFolder(L"XAT20080302.SQL.zip"), "x");
    testsupport::WriteFileBytes(InScriptFolder(L"SAT20080302.SQL.zip"), "x");
    // S removes the archive named for its solution, although that archive was never in S's list,
    // and keeps X's.
    s->ClearTempFolder();
    EXPECT_TRUE(testsupport::FileExists(InScriptFolder(L"XAT20080302.SQL.zip")));
    EXPECT_FALSE(testsupport::FileExists(InScriptFolder(L"SAT20080302.SQL.zip")));
}

TEST_F(UpdateScriptManagerTest, AnArchiveThatDoesNotUnpackIsAFailedFetch) {
    PublishCatalog({L"XAT20080301.SQL", L"XAV20080301.SQL", L"XAP20080301.SQL"}, {L"20080301"});
    // A .zip.json publish describes the archive itself rather than a script. Here it has one entry
    // with a damaged checksum; the next publish has no entries.
    enginetest::Publish(m_area + L"/SpecialFolder/60/Script/XAT20080301.SQL.zip.json",
                        R"j({"entries": [{"name": "XAT20080301.SQL", "text": "CREATE TABLE A (ID INTEGER)"}],
                              "damage": "crc"})j");
    enginetest::Publish(m_area + L"/SpecialFolder/60/Script/XAV20080301.SQL.zip.json", R"({"entries": []})");
    PublishScript(L"XAP20080301.SQL", "CREATE TABLE P (ID INTEGER)\r\n");
    auto manager = Manager(L"X", {L"A"});
    ASSERT_EQ(3, manager->CheckUpdate());

    // With a listener: an error, not a completion, and the files after it are not fetched.
    CDownloadRecorder download;
    ASSERT_TRUE(manager->StartDownload(&download));
    ASSERT_TRUE(download.Wait());
    const std::string requests = enginetest::Requests();
    // No request for XAP appears, so the download ended at the first archive that failed to
    // unpack.
    EXPECT_EQ(std::string::npos, requests.find(testsupport::ToUtf8(m_area) + "/SpecialFolder/60/Script/XAP"));
    const std::wstring last = download.Lines().back();
    // The listener's last line is the error, carrying the archive's local path.
    EXPECT_EQ(L"error failed to extract file : " + InScriptFolder(L"XAT20080301.SQL.zip"), last);
    EXPECT_TRUE(download.LinesStartingWith(L"complete").empty());

    // On the caller's thread: false with the extraction error.
    EXPECT_FALSE(manager->StartDownload(nullptr));
    EXPECT_EQ(SCRIPT_ERROR_EXTRACT, manager->GetErrorCode());
    EXPECT_EQ(L"failed to extract file : " + InScriptFolder(L"XAT20080301.SQL.zip"), manager->GetErrorMessage());

    // An archive without entries fails the same way.
    EXPECT_FALSE(manager->DownloadScriptFile(m_base + L"/SpecialFolder/60/Script/XAV20080301.SQL.zip",
                                             CUpdateScriptManager::GetScriptFolder(), L""));
    EXPECT_EQ(SCRIPT_ERROR_EXTRACT, manager->GetErrorCode());
    // DownloadScriptFile fetches and unpacks one archive into the given folder; the good archive
    // yields its .SQL file.
    EXPECT_TRUE(manager->DownloadScriptFile(m_base + L"/SpecialFolder/60/Script/XAP20080301.SQL.zip",
                                            CUpdateScriptManager::GetScriptFolder(), L""));
    EXPECT_TRUE(testsupport::FileExists(InScriptFolder(L"XAP20080301.SQL")));
}

TEST_F(UpdateScriptManagerTest, CheckFailuresLeaveTheirMessage) {
    auto manager = Manager(L"X", {L"A"});
    // No catalogs at all: both folders fail.
    EXPECT_EQ(-1, manager->CheckUpdate());
    // The message begins with the first URL that failed: Script.xml's archive under the base URL.
    EXPECT_EQ(SCRIPT_ERROR_DOWNLOAD, manager->GetErrorCode());
    EXPECT_EQ(0u, manager->GetErrorMessage().find(L"failed to download file : " + m_base + L"/Script.xml.zip"))
        << manager->GetErrorMessage();

    // Script.xml but no Script.ini.
    PublishCatalog({L"XAT20080301.SQL"}, {});
    // Only Script.ini is removed, so the check gets past Script.xml and fails on the second
    // catalog.
    enginetest::Unpublish(m_area + L"/Script.ini");
    EXPECT_EQ(-1, manager->CheckUpdate());
    EXPECT_EQ(SCRIPT_ERROR_DOWNLOAD, manager->GetErrorCode());
    EXPECT_EQ(0u, manager->GetErrorMessage().find(L"failed to download file : " + m_base + L"/Script.ini.zip"))
        << manager->GetErrorMessage();

    // A catalog that is not XML.
    PublishCatalog({}, {});
    // A truncated catalog downloads but does not parse, giving the load-catalog error and its
    // fixed message.
    enginetest::Publish(m_area + L"/Script.xml", "<catalog><fileinfo");
    EXPECT_EQ(-1, manager->CheckUpdate());
    EXPECT_EQ(SCRIPT_ERROR_LOAD_CATALOG, manager->GetErrorCode());
    EXPECT_EQ(L"Failed to load Script.xml file", manager->GetErrorMessage());

    // A history table that cannot be read.
    PublishCatalog({L"XAT20080301.SQL"}, {L"20080301"});
    // The table exists but lacks the history columns, so the history query fails with SQLite's
    // message and the SQL error code.
    ASSERT_TRUE(m_db.Execute(L"DROP TABLE KTRDIARY"));
    ASSERT_TRUE(m_db.Execute(L"CREATE TABLE KTRDIARY (OTHER INTEGER)"));
    EXPECT_EQ(-1, manager->CheckUpdate());
    EXPECT_EQ(SCRIPT_ERROR_SQL, manager->GetErrorCode());
    EXPECT_NE(std::wstring::npos, manager->GetErrorMessage().find(L"no such column")) << manager->GetErrorMessage();
}

TEST_F(UpdateScriptManagerTest, AFailedRecordingIsReportedAndTheRunGoesOn) {
    PublishCatalog({L"XAT20080301.SQL", L"XAV20080301.SQL"}, {L"20080301"});
    // This script drops KTRDIARY, so recording it, and every script after it, fails.
    PublishScript(L"XAT20080301.SQL", "DROP TABLE KTRDIARY\r\n");
    PublishScript(L"XAV20080301.SQL", "CREATE VIEW V1 AS SELECT 1 AS A\r\n");
    auto manager = Manager(L"X", {L"A"});
    ASSERT_EQ(2, manager->CheckUpdate());
    ASSERT_TRUE(manager->StartDownload(nullptr));
    CInstallRecorder install;
    install.finalErrors = false;
    // Passing false keeps the files, as the end of the test checks.
    ASSERT_TRUE(manager->ExecuteScripts(&install, false));
    ASSERT_TRUE(install.Wait());
    // Recording errors name the script without .SQL. Each error is reported and the run still
    // completes.
    EXPECT_EQ((Lines{L"error XAT20080301", L"error XAV20080301", L"complete"}), install.Lines());
    ASSERT_EQ(2u, install.Errors().size());
    EXPECT_NE(std::wstring::npos, install.Errors()[0].find(L"no such table: KTRDIARY")) << install.Errors()[0];
    // The second script ran even though recording the first one had failed.
    EXPECT_EQ(1u, m_db.Query(L"SELECT 1 FROM sqlite_master WHERE name = 'V1'").size());
    // The last error stays on the manager after the run.
    EXPECT_EQ(SCRIPT_ERROR_SQL, manager->GetErrorCode());
    // Without clear-after-run the files stay.
    EXPECT_TRUE(testsupport::FileExists(InScriptFolder(L"XAT20080301.SQL")));
}

TEST_F(UpdateScriptManagerTest, StopAndCancelEndWithTheirReports) {
    PublishCatalog({L"XAT20080301.SQL", L"XAV20080301.SQL"}, {L"20080301"});
    PublishScript(L"XAT20080301.SQL", "CREATE TABLE T1 (ID INTEGER)\r\nGO\r\nCREATE TABLE T2 (ID INTEGER)\r\n");
    // A slow archive to cancel in: about 40 KB sent 4 KB at a time.
    std::string big = "CREATE TABLE T3 (ID INTEGER)\r\n/*";
    const std::string noise = enginetest::NoiseBytes(40000);
    for (char c : noise) big += static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
    PublishScript(L"XAV20080301.SQL", big + "*/\r\n");
    // Throttles this one archive to 4096 bytes per 0.1 seconds, for one request only.
    enginetest::SetFaults(testsupport::ToUtf8(L"{\"/" + m_area +
                                              L"/SpecialFolder/60/Script/XAV20080301.SQL.zip\": "
                                              L"{\"throttle\": {\"chunk\": 4096, \"delay\": 0.1}, \"times\": 1}}"));
    auto manager = Manager(L"X", {L"A"});
    ASSERT_EQ(2, manager->CheckUpdate());

    CDownloadRecorder cancelled;
    IUpdateScriptManager* raw = manager.get();
    // Cancels as soon as progress for the second archive has been heard, while the throttle is
    // still holding it back.
    cancelled.onProgress = [raw, &cancelled]() {
        if (!cancelled.LinesStartingWith(L"progress XAV20080301.SQL.zip").empty()) raw->Cancel();
    };
    ASSERT_TRUE(manager->StartDownload(&cancelled));
    ASSERT_TRUE(cancelled.Wait());
    // A cancelled download ends with stopped, not complete.
    EXPECT_EQ(L"stopped", cancelled.Lines().back());

    ASSERT_TRUE(manager->StartDownload(nullptr));  // the fault applied once
    CInstallRecorder install;
    // Stopping at the first script's 50% lets that script finish and be recorded; the second
    // script never runs.
    install.onProgress = [raw](long percent) {
        if (percent == 50) raw->StopScripts();
    };
    ASSERT_TRUE(manager->ExecuteScripts(&install, true));
    ASSERT_TRUE(install.Wait());
    EXPECT_EQ((Lines{L"progress XAT20080301.SQL 1/2 50", L"progress XAT20080301.SQL 1/2 100", L"stopped"}),
              install.Lines());
    EXPECT_EQ((Lines{L"XAT20080301X"}), History());
    // A stopped run does not clear the files.
    EXPECT_TRUE(testsupport::FileExists(InScriptFolder(L"XAV20080301.SQL")));
}

// A check while the manager's own download runs would clear the lists the
// download thread walks: it is refused, and the download ends whole.
TEST_F(UpdateScriptManagerTest, ACheckWhileItsDownloadRunsIsRefused) {
    PublishCatalog({L"XAT20080301.SQL", L"XAV20080301.SQL"}, {L"20080301"});
    PublishScript(L"XAT20080301.SQL", "CREATE TABLE T1 (ID INTEGER)\r\n");
    // A 20000-character comment makes the second archive slow under the throttle below.
    PublishScript(L"XAV20080301.SQL", "CREATE TABLE T3 (ID INTEGER)\r\n/*" + std::string(20000, 'a') + "*/\r\n");
    enginetest::SetFaults(testsupport::ToUtf8(L"{\"/" + m_area +
                                              L"/SpecialFolder/60/Script/XAV20080301.SQL.zip\": "
                                              L"{\"throttle\": {\"chunk\": 2048, \"delay\": 0.05}, \"times\": 1}}"));
    auto manager = Manager(L"X", {L"A"});
    ASSERT_EQ(2, manager->CheckUpdate());

    CDownloadRecorder download;
    IUpdateScriptManager* raw = manager.get();
    long checked = 0;
    bool asked = false;
    // Asks only once, from the first progress report, while the download is under way.
    download.onProgress = [&]() {
        if (asked) return;
        asked = true;
        checked = raw->CheckUpdate();
    };
    ASSERT_TRUE(manager->StartDownload(&download));
    ASSERT_TRUE(download.Wait());
    EXPECT_TRUE(asked);
    // The refused check returns -1 and leaves the lists alone, so the download goes on to file 2
    // of 2 and completes.
    EXPECT_EQ(-1, checked);
    EXPECT_EQ(L"complete", download.Lines().back());
    EXPECT_FALSE(download.LinesStartingWith(L"progress XAV20080301.SQL.zip 2/2").empty());
    // Both scripts are still selected after the refused check.
    EXPECT_EQ(2, manager->GetScriptFileCount());
    EXPECT_TRUE(testsupport::FileExists(InScriptFolder(L"XAV20080301.SQL")));
    // Once the download has ended, a check runs again.
    EXPECT_EQ(2, manager->CheckUpdate()) << manager->GetErrorMessage();
}

TEST_F(UpdateScriptManagerTest, SingleFilesOnTheCallersThread) {
    auto manager = Manager(L"X", {L"A"});
    PublishCatalog({}, {});
    ASSERT_NE(-1, manager->CheckUpdate());  // creates the history table
    testsupport::CTempDir dir(L"single");
    const std::wstring good = dir.File(L"XAT20080301.SQL");
    scripttest::WriteAnsiScript(good, "CREATE TABLE ONE (ID INTEGER)\r\n");
    // Passing true deletes the script after it runs without error. The history entry is taken from
    // the file name.
    EXPECT_TRUE(manager->ExecuteScriptFile(good, true));
    EXPECT_FALSE(testsupport::FileExists(good));
    EXPECT_EQ((Lines{L"XAT20080301X"}), History());

    const std::wstring bad = dir.File(L"XAV20080301.SQL");
    scripttest::WriteAnsiScript(bad, "INSERT INTO NO_SUCH_TABLE VALUES (1)\r\n");
    // With a failing batch the file is kept, the error code names the single-file run, and nothing
    // is recorded.
    EXPECT_FALSE(manager->ExecuteScriptFile(bad, false));
    EXPECT_EQ(SCRIPT_ERROR_EXECUTE_FILE, manager->GetErrorCode());
    EXPECT_NE(std::wstring::npos, manager->GetErrorMessage().find(L"no such table")) << manager->GetErrorMessage();
    EXPECT_TRUE(testsupport::FileExists(bad));
    EXPECT_EQ((Lines{L"XAT20080301X"}), History());
}

TEST_F(UpdateScriptManagerTest, CatalogsFallBackToTheProgramFolder) {
    PublishCatalog({L"XAT20080301.SQL"}, {L"20080301"});
    // A folder in the way of the archive: the fetch into Temporary Internet Files fails.
    ::CreateDirectoryW((GetCatalogWorkFolder() + L"Script_X").c_str(), nullptr);
    const std::wstring blocked = GetCatalogWorkFolder() + L"Script_X\\Script.xml.zip";
    // A folder at the archive's path makes the fetch into the work folder fail, so the manager
    // falls back to the program folder.
    ASSERT_TRUE(::CreateDirectoryW(blocked.c_str(), nullptr));
    std::wstring program = GetModuleFolder();
    AppendBackslash(program);
    program += L"Script_X\\";
    {
        auto manager = Manager(L"X", {L"A"});
        EXPECT_EQ(1, manager->CheckUpdate()) << manager->GetErrorMessage();
        EXPECT_TRUE(testsupport::FileExists(program + L"Script.xml"));
        EXPECT_TRUE(testsupport::FileExists(program + L"Script.ini"));
        // Script.ini also came through the fallback: it is not in the work folder.
        EXPECT_FALSE(testsupport::FileExists(GetCatalogWorkFolder() + L"Script_X\\Script.ini"));
    }
    ::RemoveDirectoryW(blocked.c_str());
    ::RemoveDirectoryW((GetCatalogWorkFolder() + L"Script_X").c_str());
    // Destruction deletes them where they were fetched.
    EXPECT_FALSE(testsupport::FileExists(program + L"Script.xml"));
    EXPECT_FALSE(testsupport::FileExists(program + L"Script.ini"));
}

TEST_F(UpdateScriptManagerTest, DiaryOnlyChoosesWhatTheHistoryLacks) {
    PublishCatalog({L"XAT20080301.SQL", L"XAT20080310.SQL"}, {L"20080301", L"20080310"});
    auto manager = Manager(L"X", {L"A"});
    // Both scripts are new before anything has been recorded.
    ASSERT_EQ(2, manager->CheckUpdate());
    // Records module A's T script at the later date, written straight into the table.
    ASSERT_TRUE(m_db.Execute(L"INSERT INTO KTRDIARY VALUES ('XAT', '2008-03-10', '20080310', 'X')"));
    EXPECT_EQ(0, manager->CheckUpdate());  // a later date of the same kind is recorded
    EXPECT_TRUE(manager->SetDiaryOnlyCheck(true));
    // Diary-only asks only whether the history holds each script, so the earlier script is chosen
    // again.
    EXPECT_EQ(1, manager->CheckUpdate());
    EXPECT_EQ(std::wstring(L"XAT20080301.SQL.zip"), manager->BuildDownloadList()[0].fileName);
}

TEST_F(UpdateScriptManagerTest, ListsAndFactory) {
    auto manager = Manager(L"X", {L"A"});
    // Module names are upper-cased before the duplicate check, so a matches A, and the code and
    // message are set.
    EXPECT_FALSE(manager->AddModule(L"a"));
    EXPECT_EQ(SCRIPT_ERROR_MODULE_EXISTS, manager->GetErrorCode());
    EXPECT_EQ(L"The Module Name exist already", manager->GetErrorMessage());
    EXPECT_TRUE(manager->AddModule(L"h"));
    EXPECT_EQ(2, manager->GetModuleCount());
    // The list keeps insertion order and upper-cased names.
    EXPECT_EQ(std::wstring(L"H"), manager->GetModuleList()[1].name);
    EXPECT_TRUE(manager->RemoveModule(L"a"));
    EXPECT_FALSE(manager->RemoveModule(L"A"));
    EXPECT_EQ(SCRIPT_ERROR_MODULE_MISSING, manager->GetErrorCode());
    EXPECT_EQ(L"The Module Name not exist", manager->GetErrorMessage());
    manager->ClearModules();
    EXPECT_EQ(0, manager->GetModuleCount());

    EXPECT_TRUE(manager->AddScriptFile(L"XAT20080301.SQL"));
    EXPECT_TRUE(manager->AddScriptFile(L"xat20080301.sql"));  // letter case counts
    // An exact duplicate is refused with its own code.
    EXPECT_FALSE(manager->AddScriptFile(L"XAT20080301.SQL"));
    EXPECT_EQ(SCRIPT_ERROR_FILE_EXISTS, manager->GetErrorCode());
    EXPECT_TRUE(manager->RemoveScriptFile(L"xat20080301.sql"));
    EXPECT_FALSE(manager->RemoveScriptFile(L"xat20080301.sql"));
    EXPECT_EQ(SCRIPT_ERROR_FILE_MISSING, manager->GetErrorCode());
    EXPECT_EQ(1, manager->GetScriptFileCount());
    manager->ClearScriptFiles();

    // Nothing selected: both return true and no listener hears anything.
    CDownloadRecorder download;
    CInstallRecorder install;
    // With no scripts selected, both calls succeed at once and neither listener is called.
    EXPECT_TRUE(manager->StartDownload(&download));
    EXPECT_TRUE(manager->ExecuteScripts(&install, true));
    EXPECT_FALSE(download.Wait(200));
    EXPECT_FALSE(install.Wait(0));
    EXPECT_TRUE(download.Lines().empty());

    const std::wstring connection = m_db.ConnectionString();
    // The factory returns null for a null URL, solution or connection string, and for a connection
    // that cannot open.
    EXPECT_EQ(nullptr, CreateUpdateScriptManager(nullptr, L"X", connection.c_str(), L"", L""));
    EXPECT_EQ(nullptr, CreateUpdateScriptManager(m_base.c_str(), nullptr, connection.c_str(), L"", L""));
    EXPECT_EQ(nullptr, CreateUpdateScriptManager(m_base.c_str(), L"X", nullptr, L"", L""));
    EXPECT_EQ(nullptr, CreateUpdateScriptManager(m_base.c_str(), L"X",
                                                 L"Driver=SQLite3;Database=/nonexistent-velmora/x.db;", L"", L""));
}

TEST_F(UpdateScriptManagerTest, TheCheckIsLoggedUnderTheManagersName) {
    // Marks the log's current end so that only this test's lines are searched.
    const size_t mark = enginetest::LogMark();
    PublishCatalog({L"XAV20080301.SQL", L"XAT20080301.SQL"}, {L"20080301"});
    // Module a is logged upper-cased.
    auto manager = Manager(L"X", {L"a"});
    ASSERT_EQ(2, manager->CheckUpdate()) << manager->GetErrorMessage();
    enginetest::Publish(m_area + L"/Script.xml", "<catalog><fileinfo");
    ASSERT_EQ(-1, manager->CheckUpdate());

    const std::string log = enginetest::LogSince(mark);
    const char* expected[] = {
        "[CUpdateScriptManager][info] AddModule  = A\r\n",
        "[CUpdateScriptManager][info] Start CheckUpdate\r\n",
        "[CUpdateScriptManager][info] **********KTRDIARY INFO.**********\r\n",
        "[CUpdateScriptManager][info] #######ScriptFile Detail Info(Total : 2)#######\r\n",
        "[CUpdateScriptManager][info] New Update File List Count : 2\r\n",
        "[CUpdateScriptManager][info] XAT20080301.SQL.zip)\r\n",
        "[CUpdateScriptManager][info] XAV20080301.SQL.zip)\r\n",
        "[CUpdateScriptManager][info] End CheckUpdate\r\n",
        "[CUpdateScriptManager][info] Start CheckUpdate\r\n",
        "[CUpdateScriptManager][error] Failed to load Script.xml file(errcode = 0x",
        "[CUpdateScriptManager][info] End CheckUpdate\r\n",
    };
    // In this order.
    size_t at = 0;
    // Each line is searched from just past the previous match, so the repeated Start and End
    // CheckUpdate lines must appear as separate entries in this order. Other lines may come in
    // between.
    for (const char* line : expected) {
        const size_t found = log.find(line, at);
        ASSERT_NE(std::string::npos, found) << line << "\n" << log;
        at = found + 1;
    }
}

// The X and S managers each read their own catalogs: after X checks and S
// checks, X's next check and its download list hold only what X's catalog
// selects, not the X script that S's catalog happens to list.
TEST_F(UpdateScriptManagerTest, EachSolutionSelectsFromItsOwnCatalog) {
    const std::wstring area = m_area;
    m_area = area + L"S";
    // S's catalog lists an X script and X's catalog lists an S script; each manager must pass over
    // the other solution's entry.
    PublishCatalog({L"SAT20080301.SQL", L"XAT20080302.SQL"}, {L"20080301", L"20080302"});
    const std::wstring baseS = testsupport::ServerBaseUrl() + L"/" + m_area;
    m_area = area;
    PublishCatalog({L"XAT20080301.SQL", L"XBT20080301.SQL", L"SAT20080303.SQL"}, {L"20080301"});

    auto x = Manager(L"X", {L"A", L"B"});
    std::unique_ptr<IUpdateScriptManager> s(
        CreateUpdateScriptManager(baseS.c_str(), L"S", m_db.ConnectionString().c_str(), L"", L""));
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->AddModule(L"A"));
    // Collects the archive names that BuildDownloadList yields for a manager.
    auto names = [](IUpdateScriptManager& manager) {
        Lines list;
        for (const SCRIPT_DOWNLOAD_RECORD& record : manager.BuildDownloadList()) list.push_back(record.fileName);
        return list;
    };
    const Lines ownX = {L"XAT20080301.SQL.zip", L"XBT20080301.SQL.zip"};
    ASSERT_EQ(2, x->CheckUpdate()) << x->GetErrorMessage();
    EXPECT_EQ(ownX, names(*x));
    ASSERT_EQ(1, s->CheckUpdate()) << s->GetErrorMessage();
    EXPECT_EQ(Lines{L"SAT20080301.SQL.zip"}, names(*s));
    // S's check changed nothing in X's list.
    EXPECT_EQ(ownX, names(*x));
    // Checking X again after S still gives only X's two scripts.
    EXPECT_EQ(2, x->CheckUpdate()) << x->GetErrorMessage();
    EXPECT_EQ(ownX, names(*x));
    EXPECT_EQ(Lines{L"SAT20080301.SQL.zip"}, names(*s));
}
