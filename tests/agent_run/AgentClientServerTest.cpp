// Whole update runs in client/server mode with every peer real and local: the
// update server, the data-service double and the SQL Server stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AgentRunSupport.h"
#include "EngineTestSupport.h"
#include "ManagerTestSupport.h"
#include "SqlServerStandIn.h"
#include "TestSupport.h"
#include "agent/run/UpdateAgent.h"
#include "agent/run/UpdateAgentFactory.h"
#include "base/core/Exception.h"
#include "base/core/SafeDelete.h"
#include "base/core/ScopedHandle.h"

using namespace agenttest;
using testsupport::CSqlServerStandIn;
using testsupport::CTempDir;
using testsupport::FilesIn;
using Lines = std::vector<std::wstring>;

namespace {

const wchar_t* const kDb = kDatabase;
const FILETIME kStamp = enginetest::LocalTime(2008, 3, 14, 9, 5);

class AgentClientServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_standIn.Available()) << "VELMORA_STANDIN_DIR is not set";
        ASSERT_NO_FATAL_FAILURE(CreateProductDatabase(m_standIn));
        m_install.reset(new CTempDir(L"install"));
        m_temp.reset(new CTempDir(L"tmp"));
        m_oldTmp = testsupport::GetEnv(L"TMP");
        ::SetEnvironmentVariableW(L"TMP", m_temp->Path().c_str());
        SetProductRegistry(m_install->Path(), L"CS", L"");
        ResetDataService();
        ASSERT_TRUE(WriteProgramFolderWsdl());
        m_site = enginetest::NewSite(L"cs");
        PublishProduct();
        PublishScripts();
    }
    void TearDown() override {
        SafeDelete(&m_agent);
        ::SetEnvironmentVariableW(L"TMP", m_oldTmp.empty() ? nullptr : m_oldTmp.c_str());
    }

    void PublishProduct() {
        using enginetest::CatalogRow;
        const struct {
            const wchar_t* catalog;
            const wchar_t* name;
            const wchar_t* path;
        } files[] = {{L"A", L"a.txt", L""}, {L"B", L"b.txt", L"lib"}, {L"COMMON", L"common.txt", L""},
                     {L"PRIVATE", L"Private1.exe", L""}};
        for (const auto& f : files) {
            enginetest::PublishCatalog(m_site, f.catalog, {CatalogRow{f.name, L"0", f.path}});
            const std::wstring folder = *f.path ? std::wstring(f.path) + L"/" : std::wstring();
            enginetest::PublishProductFile(m_site, L"UserFolder/" + folder + f.name,
                                           testsupport::ToUtf8(std::wstring(L"content of ") + f.name), kStamp);
        }
    }
    void PublishScripts() {
        // Module A and the folded module L are the database's; B folds into L.
        const wchar_t* names[] = {L"XAT20080301.SQL", L"XLT20080302.SQL", L"XBT20080301.SQL"};
        std::string xml = "<?xml version=\"1.0\"?>\r\n<catalog>\r\n";
        for (const wchar_t* name : names)
            xml += "<fileinfo name=\"" + testsupport::ToUtf8(name) + "\"><folderType>60</folderType></fileinfo>\r\n";
        enginetest::Publish(m_site.folder + L"/Script.xml", xml + "</catalog>\r\n");
        enginetest::Publish(m_site.folder + L"/Script.ini", "[DATE]\r\n20080301=1\r\n20080302=1\r\n");
        PublishScript(L"XAT20080301.SQL", "CREATE TABLE PROD_A (ID INTEGER)\r\nGO\r\nINSERT INTO PROD_A VALUES (1)\r\n");
        PublishScript(L"XLT20080302.SQL", "CREATE TABLE PROD_L (ID INTEGER)\r\n");
        PublishScript(L"XBT20080301.SQL", "CREATE TABLE PROD_B (ID INTEGER)\r\n");
    }
    void PublishScript(const std::wstring& name, const std::string& text) {
        enginetest::Publish(m_site.folder + L"/SpecialFolder/60/Script/" + name, text);
    }

    IUpdateAgent* NewAgent() {
        CUpdateAgentFactory factory;
        IUpdateAgent* agent = factory.CreateUpdateAgent(m_site.url);
        EXPECT_NE(nullptr, agent);
        agent->Initialize();
        return agent;
    }
    // A searched agent in m_agent.
    void Searched() {
        m_agent = NewAgent();
        CSearchRecorder search;
        ASSERT_TRUE(m_agent->Search(&search));
        ASSERT_TRUE(search.Wait());
        ASSERT_EQ(Lines{L"complete"}, search.Endings()) << testing::PrintToString(search.Lines());
    }
    // Searched, then a whole update (download, backup) that completes.
    void Downloaded() {
        ASSERT_NO_FATAL_FAILURE(Searched());
        CUpdateRecorder update;
        ASSERT_TRUE(m_agent->Update(&update));
        ASSERT_TRUE(update.Wait());
        ASSERT_EQ(Lines{L"complete"}, update.Endings());
    }
    std::wstring LockRow() {
        const auto rows = m_standIn.Query(kDb, L"SELECT DB_FG, DBUPD_USER FROM SUPD_H");
        return rows.empty() ? L"<none>" : rows[0];
    }
    std::vector<std::wstring> ScriptHistory() {
        return m_standIn.Query(kDb, L"SELECT MODULE_CD || VER_INFO FROM KTRDIARY ORDER BY rowid");
    }
    // Every record the data service received since `mark` records.
    std::vector<std::string> HistorySince(size_t mark) {
        std::vector<std::string> all = HistoryRecords();
        return std::vector<std::string>(all.begin() + std::min(mark, all.size()), all.end());
    }
    std::vector<std::wstring> BackupFiles() {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data;
        CScopedFindHandle find(
            ::FindFirstFileW((m_standIn.ServerFile(L"D:\\MSSQL\\Data") + L"\\*.bak").c_str(), &data));
        if (!find) return names;
        do {
            names.push_back(data.cFileName);
        } while (::FindNextFileW(find.Get(), &data));
        return names;
    }

    CSqlServerStandIn m_standIn;
    std::unique_ptr<CTempDir> m_install;
    std::unique_ptr<CTempDir> m_temp;
    std::wstring m_oldTmp;
    enginetest::ServerSite m_site;
    IUpdateAgent* m_agent = nullptr;
};

// Keeps the thread of the first script report (the runner's) and notes, at
// each final report, whether that thread had ended by then.
class CRunnerWatch : public CInstallRecorder {
public:
    ~CRunnerWatch() {
        if (HANDLE runner = m_runner.load()) ::CloseHandle(runner);
    }
    void OnInstallProgress(const std::wstring& kind, const std::wstring& folder, const std::wstring& file,
                           DWORD total, DWORD index, int percent) override {
        HANDLE self = nullptr;
        if (kind == L"DB" && !m_runner.load() &&
            ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self,
                              SYNCHRONIZE, FALSE, 0)) {
            m_runner = self;
        }
        CInstallRecorder::OnInstallProgress(kind, folder, file, total, index, percent);
    }
    void OnInstallComplete() override {
        Note();
        CInstallRecorder::OnInstallComplete();
    }
    void OnInstallError(const std::wstring& text) override {
        Note();
        CInstallRecorder::OnInstallError(text);
    }
    void OnInstallStopped() override {
        Note();
        CInstallRecorder::OnInstallStopped();
    }
    HANDLE Runner() const { return m_runner.load(); }
    // One entry per final report: "runner ended" or "runner running".
    std::vector<std::wstring> RunnerAtEndings() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_atEndings;
    }

private:
    void Note() {
        HANDLE runner = m_runner.load();
        const bool ended = runner && ::WaitForSingleObject(runner, 0) == WAIT_OBJECT_0;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_atEndings.push_back(ended ? L"runner ended" : L"runner running");
    }

    std::atomic<HANDLE> m_runner{nullptr};
    std::mutex m_mutex;
    std::vector<std::wstring> m_atEndings;
};

bool ContainsInOrder(const std::vector<std::wstring>& statements, const std::vector<std::wstring>& prefixes,
                     std::wstring* missing) {
    size_t at = 0;
    for (const std::wstring& prefix : prefixes) {
        while (at < statements.size() && statements[at].compare(0, prefix.size(), prefix) != 0) ++at;
        if (at == statements.size()) {
            *missing = prefix;
            return false;
        }
        ++at;
    }
    return true;
}

}  // namespace

TEST_F(AgentClientServerTest, SearchUpdateInstallRunsWholeAndReportsTheHistory) {
    m_standIn.ClearLog();
    ASSERT_NO_FATAL_FAILURE(Searched());
    // The initialisation's and the search's statements, in order.
    std::wstring missing;
    EXPECT_TRUE(ContainsInOrder(m_standIn.Statements(),
                                {L"SELECT 1 FROM SYSOBJECTS WHERE NAME = 'SUPD_H'", L"SELECT SERVERPROPERTY",
                                 L"SELECT KEY_LOCK_NB FROM SDBCFG", L"SELECT * FROM SDBCFG",
                                 L"SELECT DB_FG AS ST_FG", L"UPDATE SUPD_H SET SRVR_NM"},
                                &missing))
        << testing::PrintToString(missing) << testing::PrintToString(m_standIn.Statements());
    // Scripts of the database first (in running order), then the product files.
    std::vector<std::wstring> items;
    for (const UPDATE_ITEM_RECORD& item : m_agent->GetUpdateList())
        items.push_back(std::wstring(item.Type) + L" " + item.Name);
    EXPECT_EQ((Lines{L"DB XAT20080301.SQL.zip", L"DB XLT20080302.SQL.zip", L"CLIENT a.txt.zip",
                     L"CLIENT b.txt.zip", L"CLIENT common.txt.zip", L"CLIENT Private1.exe.zip"}),
              items);
    EXPECT_EQ(6u, m_agent->GetUpdateList().size());  // rebuilt, not appended
    EXPECT_TRUE(m_agent->IsClientServerMode());
    EXPECT_EQ(L"127.0.0.1", m_agent->GetDatabaseServerName());
    EXPECT_FALSE(m_agent->GetLocalIPAddress().empty());
    // The holder is this machine's address, never loopback or none.
    EXPECT_NE(0u, m_agent->GetLocalIPAddress().find(L"127."));
    EXPECT_NE(L"0.0.0.0", m_agent->GetLocalIPAddress());
    EXPECT_EQ(L"0|", LockRow().substr(0, 2));

    const size_t mark = HistoryRecords().size();
    m_standIn.ClearLog();
    CUpdateRecorder update;
    std::unique_ptr<CInstallRecorder> install(new CInstallRecorder);
    ASSERT_TRUE(m_agent->Update(&update));
    ASSERT_TRUE(update.Wait());
    ASSERT_EQ(Lines{L"complete"}, update.Endings()) << testing::PrintToString(update.Lines());
    const Lines updateLines = update.Lines();
    ASSERT_GE(updateLines.size(), 3u);
    EXPECT_EQ(L"event 1000 데이터베이스를 백업합니다", updateLines[0]);
    EXPECT_EQ(L"event 1001 데이터베이스를 백업완료", updateLines[1]);
    EXPECT_TRUE(update.Has(L"progress DB XAT20080301.SQL.zip 1/6 100")) << testing::PrintToString(updateLines);
    EXPECT_TRUE(update.Has(L"progress DB XLT20080302.SQL.zip 2/6 100"));
    EXPECT_TRUE(update.Has(L"progress Client Private1.exe.zip 6/6 100"));
    EXPECT_EQ(1u, BackupFiles().size());
    EXPECT_EQ(L"1|" + m_agent->GetLocalIPAddress(), LockRow());

    ASSERT_TRUE(m_agent->Install(install.get()));
    ASSERT_TRUE(install->Wait());
    ASSERT_EQ(Lines{L"complete"}, install->Endings()) << testing::PrintToString(install->Lines());
    EXPECT_TRUE(install->Has(L"progress DB XAT20080301.SQL 1/6 100")) << testing::PrintToString(install->Lines());
    EXPECT_TRUE(install->Has(L"progress Client a.txt.zip 3/6 100"));
    EXPECT_EQ((Lines{L"XAT20080301", L"XLT20080302"}), ScriptHistory());
    EXPECT_EQ("content of a.txt", testsupport::ReadFileBytes(m_install->File(L"a.txt")));
    EXPECT_EQ("content of b.txt", testsupport::ReadFileBytes(m_install->File(L"lib\\b.txt")));
    EXPECT_EQ(L"0|" + m_agent->GetLocalIPAddress(), LockRow());

    // Record 1 with the configuration's customer and languages, record 3 per
    // script, record 2 per module in code order; record 1's key heads the others.
    const std::vector<std::string> history = HistorySince(mark);
    ASSERT_EQ(7u, history.size()) << testing::PrintToString(history);
    EXPECT_EQ(0u, history[0].find("SetUpgradeHistory1\tKL-1001|TARVEX|KR02|KOR|JPN|")) << history[0];
    EXPECT_NE(std::string::npos, history[0].find("|127.0.0.1,3433|Microsoft SQL Server|")) << history[0];
    EXPECT_NE(std::string::npos, history[0].find("|8.00.2039(SP4-Standard Edition)|")) << history[0];
    char key[16];
    std::snprintf(key, sizeof(key), "H%06zu", mark + 1);
    const std::string k = key;
    EXPECT_EQ("SetUpgradeHistory3\t" + k + "|KL-1001|TARVEX|A|XAT20080301.SQL", history[1]);
    EXPECT_EQ("SetUpgradeHistory3\t" + k + "|KL-1001|TARVEX|L|XLT20080302.SQL", history[2]);
    EXPECT_EQ("SetUpgradeHistory2\t" + k + "|KL-1001|TARVEX|A|1|1", history[3]);
    EXPECT_EQ("SetUpgradeHistory2\t" + k + "|KL-1001|TARVEX|B|0|1", history[4]);
    EXPECT_EQ("SetUpgradeHistory2\t" + k + "|KL-1001|TARVEX|COMMON|0|1", history[5]);
    EXPECT_EQ("SetUpgradeHistory2\t" + k + "|KL-1001|TARVEX|L|1|0", history[6]);

    // The accessor's statements of the update and the install, in order.
    EXPECT_TRUE(ContainsInOrder(m_standIn.Statements(),
                                {L"SELECT DB_FG AS ST_FG", L"UPDATE SUPD_H SET DB_FG = 1", L"BACKUP DATABASE",
                                 L"UPDATE SUPD_H SET DB_FG = 0"},
                                &missing))
        << testing::PrintToString(missing) << testing::PrintToString(m_standIn.Statements());
}

// The hourly notify-only check searches without a listener and is deleted:
// it took no lock, so it releases none (here: the run of this same machine).
TEST_F(AgentClientServerTest, AnAgentThatTookNoLockReleasesNone) {
    IUpdateAgent* check = NewAgent();
    const std::wstring holder = check->GetLocalIPAddress();
    ASSERT_TRUE(m_standIn.Execute(kDb, L"INSERT INTO SUPD_H (SRVR_NM, WS_FG, DB_FG, WSUPD_USER, DBUPD_USER) "
                                       L"VALUES ('', 0, 1, '', '" + holder + L"')"));
    EXPECT_TRUE(check->Search(nullptr));
    SafeDelete(&check);
    EXPECT_EQ(L"1|" + holder, LockRow());
}

// Another machine's lock: the search reports it, the update stops, and that
// lock stays as it was.
TEST_F(AgentClientServerTest, AnotherMachinesLockStopsTheRunAndStays) {
    ASSERT_NO_FATAL_FAILURE(Searched());
    m_standIn.SetClock(kDb, L"2008-03-14 10:00:00");
    ASSERT_TRUE(m_standIn.Execute(kDb, L"UPDATE SUPD_H SET DB_FG = 1, DBUPD_USER = '10.9.9.9', "
                                       L"DB_DT = '2008-03-14 09:50:00'"));
    CSearchRecorder search;
    ASSERT_TRUE(m_agent->Search(&search));
    ASSERT_TRUE(search.Wait());
    EXPECT_EQ(Lines{L"error: 다른 사용자가 업데이트중입니다."}, search.Endings());
    CUpdateRecorder update;
    ASSERT_TRUE(m_agent->Update(&update));
    ASSERT_TRUE(update.Wait());
    EXPECT_EQ(Lines{L"error: 다른 사용자가 업데이트중입니다."}, update.Endings());
    SafeDelete(&m_agent);
    EXPECT_EQ(L"1|10.9.9.9", LockRow());
    EXPECT_TRUE(BackupFiles().empty());
}

// A cancel before the engine's download starts (here while the backup runs)
// stops the run with the lock released; none of the scripts is fetched.
TEST_F(AgentClientServerTest, CancelDuringTheBackupStopsTheRun) {
    ASSERT_NO_FATAL_FAILURE(Searched());
    CUpdateRecorder update;
    update.onEvent = [this](int code) {
        if (code == 1000) m_agent->CancelUpdate();
    };
    const size_t mark = enginetest::Requests().size();
    ASSERT_TRUE(m_agent->Update(&update));
    ASSERT_TRUE(update.Wait());
    EXPECT_EQ(Lines{L"stopped"}, update.Endings()) << testing::PrintToString(update.Lines());
    EXPECT_EQ(std::string::npos, enginetest::Requests().find("XAT20080301.SQL.zip", mark));
    EXPECT_EQ(L"0|" + m_agent->GetLocalIPAddress(), LockRow());
}

TEST_F(AgentClientServerTest, CancelDuringTheDownloadAndDuringTheInstall) {
    ASSERT_NO_FATAL_FAILURE(Searched());
    {
        CUpdateRecorder update;
        update.onProgress = [this](const std::wstring&, DWORD index) {
            if (index == 1) m_agent->CancelUpdate();
        };
        ASSERT_TRUE(m_agent->Update(&update));
        ASSERT_TRUE(update.Wait());
        EXPECT_EQ(Lines{L"stopped"}, update.Endings()) << testing::PrintToString(update.Lines());
        EXPECT_EQ(L"0|" + m_agent->GetLocalIPAddress(), LockRow());
    }
    {
        CUpdateRecorder update;
        ASSERT_TRUE(m_agent->Update(&update));
        ASSERT_TRUE(update.Wait());
        ASSERT_EQ(Lines{L"complete"}, update.Endings()) << testing::PrintToString(update.Lines());
        CInstallRecorder install;
        install.onProgress = [this](const std::wstring&, DWORD index) {
            if (index == 1) m_agent->CancelInstall();
        };
        ASSERT_TRUE(m_agent->Install(&install));
        ASSERT_TRUE(install.Wait());
        EXPECT_EQ(Lines{L"stopped"}, install.Endings()) << testing::PrintToString(install.Lines());
        EXPECT_EQ(L"0|" + m_agent->GetLocalIPAddress(), LockRow());
        EXPECT_FALSE(testsupport::FileExists(m_install->File(L"a.txt")));
    }
}

// A failing script: the lock is released, the install reports the error and
// no module record follows.
TEST_F(AgentClientServerTest, AFailingScriptEndsTheInstallWithTheLockReleased) {
    PublishScript(L"XLT20080302.SQL", "CREATE TABLE PROD_L (ID INTEGER\r\n");
    ASSERT_NO_FATAL_FAILURE(Downloaded());
    const size_t mark = HistoryRecords().size();
    CInstallRecorder install;
    ASSERT_TRUE(m_agent->Install(&install));
    ASSERT_TRUE(install.Wait());
    const Lines endings = install.Endings();
    ASSERT_EQ(1u, endings.size());
    EXPECT_EQ(0u, endings[0].find(L"error: file name : XLT20080302.SQL\r\n")) << endings[0];
    EXPECT_EQ(L"0|" + m_agent->GetLocalIPAddress(), LockRow());
    for (const std::string& record : HistorySince(mark))
        EXPECT_NE(0u, record.find("SetUpgradeHistory2")) << record;
    EXPECT_FALSE(testsupport::FileExists(m_install->File(L"a.txt")));
}

// The database refuses the history row of a script that ran (a trigger here):
// the install ends once, with that script's error, after the runner's thread
// has ended; no later script runs, no product file is installed, the lock
// goes back and the scripts' and the archives' files are deleted.
TEST_F(AgentClientServerTest, ARefusedHistoryRowEndsTheInstallOnce) {
    const struct {
        const wchar_t* refused;  // the script whose row is refused
        Lines tables;            // the product tables the scripts made
        Lines history;           // the rows written
    } cases[] = {
        {L"XAT20080301", {L"PROD_A"}, {}},
        {L"XLT20080302", {L"PROD_A", L"PROD_L"}, {L"XAT20080301"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testsupport::ToUtf8(c.refused));
        SafeDelete(&m_agent);
        ASSERT_NO_FATAL_FAILURE(CreateProductDatabase(m_standIn));
        ASSERT_NO_FATAL_FAILURE(Downloaded());
        ASSERT_TRUE(m_standIn.Execute(kDb, std::wstring(L"CREATE TRIGGER REFUSE_ROW BEFORE INSERT ON KTRDIARY ") +
                                               L"WHEN NEW.MODULE_CD || NEW.VER_INFO = '" + c.refused +
                                               L"' BEGIN SELECT RAISE(ABORT, 'history row refused'); END"));
        const size_t mark = HistoryRecords().size();
        CRunnerWatch install;
        ASSERT_TRUE(m_agent->Install(&install));
        ASSERT_TRUE(install.Wait());
        ASSERT_NE(nullptr, install.Runner()) << testing::PrintToString(install.Lines());
        // Whatever the run still reports comes before its runner's end.
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(install.Runner(), 60000));
        EXPECT_EQ(Lines{L"runner ended"}, install.RunnerAtEndings()) << testing::PrintToString(install.Lines());
        const Lines endings = install.Endings();
        ASSERT_EQ(1u, endings.size()) << testing::PrintToString(install.Lines());
        EXPECT_EQ(0u, endings[0].find(L"error: file name : " + std::wstring(c.refused) + L"\r\n")) << endings[0];
        EXPECT_NE(std::wstring::npos, endings[0].find(L"history row refused")) << endings[0];
        EXPECT_EQ(c.tables,
                  m_standIn.Query(kDb, L"SELECT name FROM sqlite_master WHERE name GLOB 'PROD_*' ORDER BY name"));
        EXPECT_EQ(c.history, ScriptHistory());
        EXPECT_EQ(L"0|" + m_agent->GetLocalIPAddress(), LockRow());
        EXPECT_EQ(Lines{}, FilesIn(m_temp->Path() + L"\\Script"));
        // Only the connection settings stay: no product file, no archive.
        EXPECT_EQ(Lines{L"TarvexDB.dat"}, FilesIn(m_install->Path()));
        EXPECT_EQ(Lines{}, FilesIn(m_install->File(L"lib")));
        for (const std::string& record : HistorySince(mark))
            EXPECT_NE(0u, record.find("SetUpgradeHistory2")) << record;
        // The run is over: a new Install is taken.
        CInstallRecorder again;
        EXPECT_TRUE(m_agent->Install(&again)) << testing::PrintToString(m_agent->GetExtraText());
        EXPECT_TRUE(again.Wait());
    }
}

// A runner that still runs after the script error (held here in its progress
// report, after the error was reported on its thread, as the script manager
// does): the wait for it goes past its notice time into the updater's daily
// log; until the runner has ended nothing is cleared, released or reported, and
// an Install is refused without a word to its listener.
TEST_F(AgentClientServerTest, AFailedRunWaitsForItsRunnerAndTakesNoInstall) {
    ASSERT_NO_FATAL_FAILURE(Downloaded());
    CUpdateAgent* agent = dynamic_cast<CUpdateAgent*>(m_agent);
    ASSERT_NE(nullptr, agent);
    CAgentInstallProcess& process = agent->GetInstallProcess();
    process.SetRunnerWaitNotice(100);
    const std::wstring script = m_temp->Path() + L"\\Script\\XAT20080301.SQL";
    CScopedKernelHandle held(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CScopedKernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CRunnerWatch install;
    install.onProgress = [&](const std::wstring& kind, DWORD) {
        if (kind != L"DB" || ::WaitForSingleObject(held.Get(), 0) == WAIT_OBJECT_0) return;
        process.OnScriptInstallError(script, L"held by the test");
        ::SetEvent(held.Get());
        ::WaitForSingleObject(release.Get(), 60000);
    };
    const size_t logMark = enginetest::LogMark();
    ASSERT_TRUE(m_agent->Install(&install));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(held.Get(), 60000)) << testing::PrintToString(install.Lines());
    const bool noticed = WaitForLogText(
        logMark, "[CUpdateAgent][warning] the script runner still runs 100 ms after the script error : "
                 "the clean-up waits for its end");
    CInstallRecorder second;
    const bool refused = !m_agent->Install(&second);
    const std::wstring why = m_agent->GetExtraText();
    const std::wstring lockWhileHeld = LockRow();
    const Lines scriptsWhileHeld = FilesIn(m_temp->Path() + L"\\Script");
    const Lines endingsWhileHeld = install.Endings();
    ::SetEvent(release.Get());
    EXPECT_TRUE(noticed) << enginetest::LogSince(logMark);
    EXPECT_TRUE(refused);
    EXPECT_EQ(L"설치가 이미 진행중입니다.", why);
    EXPECT_EQ(L"1|" + m_agent->GetLocalIPAddress(), lockWhileHeld);
    EXPECT_NE(Lines{}, scriptsWhileHeld);
    EXPECT_EQ(Lines{}, endingsWhileHeld);
    ASSERT_TRUE(install.Wait());
    // The run ends once the runner has: cleared, released, reported once.
    EXPECT_EQ(Lines{L"runner ended"}, install.RunnerAtEndings()) << testing::PrintToString(install.Lines());
    EXPECT_EQ(Lines{L"error: file name : XAT20080301.SQL\r\nheld by the test"}, install.Endings());
    EXPECT_EQ(L"0|" + m_agent->GetLocalIPAddress(), LockRow());
    EXPECT_EQ(Lines{}, FilesIn(m_temp->Path() + L"\\Script"));
    EXPECT_NE(std::string::npos,
              enginetest::LogSince(logMark).find("[CUpdateAgent][warning] the script runner has ended : "
                                                 "the clean-up goes on"));
    EXPECT_TRUE(second.Lines().empty()) << testing::PrintToString(second.Lines());
}

// A listener that starts the next Install from its error report still has
// the failed run's text, and the new run reports to its own listener only.
TEST_F(AgentClientServerTest, AnInstallFromTheErrorReportKeepsTheRunsApart) {
    PublishScript(L"XLT20080302.SQL", "CREATE TABLE PROD_L (ID INTEGER\r\n");
    ASSERT_NO_FATAL_FAILURE(Downloaded());
    class CRestarting : public CInstallRecorder {
    public:
        void OnInstallError(const std::wstring& text) override {
            restarted = agent->Install(&next);
            CInstallRecorder::OnInstallError(text);
        }
        IUpdateAgent* agent = nullptr;
        CInstallRecorder next;
        bool restarted = false;
    } install;
    install.agent = m_agent;
    ASSERT_TRUE(m_agent->Install(&install));
    ASSERT_TRUE(install.Wait());
    EXPECT_TRUE(install.restarted) << testing::PrintToString(m_agent->GetExtraText());
    ASSERT_TRUE(install.next.Wait());
    const std::wstring failure = L"error: file name : XLT20080302.SQL\r\n";
    const Lines endings = install.Endings();
    ASSERT_EQ(1u, endings.size()) << testing::PrintToString(install.Lines());
    EXPECT_EQ(0u, endings[0].find(failure)) << endings[0];
    EXPECT_LT(failure.size(), endings[0].size()) << "without the runner's text";
    // The failed run cleared its scripts: the new one fails on its first.
    const Lines next = install.next.Endings();
    ASSERT_EQ(1u, next.size()) << testing::PrintToString(install.next.Lines());
    EXPECT_EQ(0u, next[0].find(L"error: file name : XAT20080301.SQL\r\n")) << next[0];
}

// A product file that cannot be installed is reported as the install's error.
TEST_F(AgentClientServerTest, AFailingFileInstallIsReported) {
    ASSERT_NO_FATAL_FAILURE(Downloaded());
    // A folder where the file should go makes its installation fail.
    ASSERT_TRUE(::CreateDirectoryW(m_install->File(L"a.txt").c_str(), nullptr));
    CInstallRecorder install;
    ASSERT_TRUE(m_agent->Install(&install));
    ASSERT_TRUE(install.Wait(120000));
    bool error = false;
    for (const std::wstring& line : install.Lines()) error = error || line.find(L"error: ") == 0;
    EXPECT_TRUE(error) << testing::PrintToString(install.Lines());
}

// An Install while one runs is refused before it touches the running one: no
// second history record 1; the listener and the totals stay.
TEST_F(AgentClientServerTest, AnInstallWhileOneRunsIsRefusedAndChangesNothing) {
    PublishScripts();
    enginetest::Publish(m_site.folder + L"/Script.xml", "<?xml version=\"1.0\"?>\r\n<catalog>\r\n</catalog>\r\n");
    ASSERT_NO_FATAL_FAILURE(Searched());
    ASSERT_EQ(4u, m_agent->GetUpdateList().size());
    CUpdateRecorder update;
    ASSERT_TRUE(m_agent->Update(&update));
    ASSERT_TRUE(update.Wait());
    ASSERT_EQ(Lines{L"complete"}, update.Endings());
    const size_t mark = HistoryRecords().size();
    CInstallRecorder second;
    CInstallRecorder first;
    bool refused = false;
    std::wstring why;
    first.onProgress = [&](const std::wstring&, DWORD index) {
        if (index != 1 || refused) return;
        refused = !m_agent->Install(&second);
        why = m_agent->GetExtraText();
    };
    ASSERT_TRUE(m_agent->Install(&first));
    ASSERT_TRUE(first.Wait());
    EXPECT_TRUE(refused);
    EXPECT_EQ(L"설치가 이미 진행중입니다.", why);
    EXPECT_EQ(Lines{L"complete"}, first.Endings()) << testing::PrintToString(first.Lines());
    EXPECT_TRUE(second.Lines().empty()) << testing::PrintToString(second.Lines());
    size_t starts = 0;
    for (const std::string& record : HistorySince(mark)) starts += record.find("SetUpgradeHistory1\t") == 0 ? 1 : 0;
    EXPECT_EQ(1u, starts);
    // The running install's count went on from where it was: one report per
    // file, each a step further, up to the whole.
    long last = 0;
    for (const std::wstring& line : first.Lines()) {
        const size_t slash = line.rfind(L'/');
        if (line.compare(0, 9, L"progress ") != 0 || slash == std::wstring::npos) continue;
        const long index = std::wcstol(line.c_str() + line.rfind(L' ', slash) + 1, nullptr, 10);
        EXPECT_EQ(last + 1, index) << testing::PrintToString(first.Lines());
        last = index;
    }
    EXPECT_EQ(4, last) << testing::PrintToString(first.Lines());
}

// A data service that does not answer ends the initialisation.
TEST_F(AgentClientServerTest, ADataServiceThatDoesNotAnswerEndsTheInitialisation) {
    HttpCall(PeerBaseUrl(L"ostra") + L"/_control/mode", "POST", "notfound 0");
    CUpdateAgentFactory factory;
    IUpdateAgent* agent = factory.CreateUpdateAgent(m_site.url);
    try {
        agent->Initialize();
        ADD_FAILURE() << "Initialize succeeded";
    } catch (const bcl::common::exception::CException& e) {
        EXPECT_EQ(L"Ostra 접속 실패", e.GetMessage());
    }
    SafeDelete(&agent);
    ResetDataService();
}

// With SDBCFG unreadable the data service's configuration stays in the
// history record, not empty texts.
TEST_F(AgentClientServerTest, AnUnreadableConfigurationKeepsTheDataServiceValues) {
    ASSERT_TRUE(m_standIn.Execute(kDb, L"DELETE FROM SDBCFG"));
    ASSERT_NO_FATAL_FAILURE(Downloaded());
    const size_t mark = HistoryRecords().size();
    CInstallRecorder install;
    ASSERT_TRUE(m_agent->Install(&install));
    ASSERT_TRUE(install.Wait());
    const std::vector<std::string> history = HistorySince(mark);
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(0u, history[0].find("SetUpgradeHistory1\t|TARVEX|KR01|KOR|ENG|")) << history[0];
}

// Module codes and private file names that are no plain names are not taken.
TEST_F(AgentClientServerTest, ModuleCodesAndPrivateNamesFromTheDataServiceAreChecked) {
    ResetDataService(
        "{\"modules\": [[[\"MODULE_CD\", \"A\"]], [[\"MODULE_CD\", \"..\\\\up\"]], [[\"MODULE_CD\", \"B/C\"]]],"
        " \"menu\": [[[\"EXE_NM\", \"..\\\\..\\\\evil.exe\"]], [[\"EXE_NM\", \"Private1.exe\"]]]}");
    const size_t mark = enginetest::Requests().size();
    ASSERT_NO_FATAL_FAILURE(Searched());
    const std::string requests = enginetest::Requests().substr(mark);
    EXPECT_EQ(std::string::npos, requests.find("up.xml")) << requests;
    EXPECT_EQ(std::string::npos, requests.find("B/C")) << requests;
    EXPECT_EQ(std::string::npos, requests.find("evil")) << requests;
    std::vector<std::wstring> names;
    for (const UPDATE_ITEM_RECORD& item : m_agent->GetUpdateList())
        if (std::wstring(item.Type) == L"CLIENT") names.push_back(item.Name);
    EXPECT_EQ((Lines{L"a.txt.zip", L"common.txt.zip", L"Private1.exe.zip"}), names);
    ResetDataService();
}

// Upgrade-history reports that fail do not stop the installation.
TEST_F(AgentClientServerTest, HistoryFailuresDoNotStopTheInstall) {
    ASSERT_NO_FATAL_FAILURE(Downloaded());
    HttpCall(PeerBaseUrl(L"ostra") + L"/_control/mode", "POST", "fault 0");
    CInstallRecorder install;
    ASSERT_TRUE(m_agent->Install(&install));
    ASSERT_TRUE(install.Wait());
    ResetDataService();
    EXPECT_EQ(Lines{L"complete"}, install.Endings()) << testing::PrintToString(install.Lines());
    EXPECT_EQ((Lines{L"XAT20080301", L"XLT20080302"}), ScriptHistory());
    EXPECT_EQ("content of a.txt", testsupport::ReadFileBytes(m_install->File(L"a.txt")));
}

// Product 510 also runs the multi-language scripts ("S"): downloaded and run
// after the "X" scripts, before the product files, each recorded.
TEST_F(AgentClientServerTest, MultiLanguageScriptsFollowTheOthers) {
    ResetDataService("{\"product\": [[\"PJT_CD\", \"510\"], [\"PRD_CD\", \"015\"], [\"CON_CD\", \"KR01\"], "
                     "[\"FSTLANG\", \"KOR\"], [\"SUBLANG\", \"ENG\"]]}");
    std::string xml = "<?xml version=\"1.0\"?>\r\n<catalog>\r\n";
    for (const char* name : {"XAT20080301.SQL", "XLT20080302.SQL", "SAT20080301.SQL"})
        xml += std::string("<fileinfo name=\"") + name + "\"><folderType>60</folderType></fileinfo>\r\n";
    enginetest::Publish(m_site.folder + L"/Script.xml", xml + "</catalog>\r\n");
    PublishScript(L"SAT20080301.SQL", "CREATE TABLE PROD_S (ID INTEGER)\r\n");
    ASSERT_NO_FATAL_FAILURE(Searched());
    std::vector<std::wstring> items;
    for (const UPDATE_ITEM_RECORD& item : m_agent->GetUpdateList())
        if (std::wstring(item.Type) == L"DB") items.push_back(item.Name);
    EXPECT_EQ((Lines{L"XAT20080301.SQL.zip", L"XLT20080302.SQL.zip", L"SAT20080301.SQL.zip"}), items);

    CUpdateRecorder update;
    ASSERT_TRUE(m_agent->Update(&update));
    ASSERT_TRUE(update.Wait());
    ASSERT_EQ(Lines{L"complete"}, update.Endings()) << testing::PrintToString(update.Lines());
    EXPECT_TRUE(update.Has(L"progress DB SAT20080301.SQL.zip 3/7 100")) << testing::PrintToString(update.Lines());
    EXPECT_TRUE(update.Has(L"progress Client a.txt.zip 4/7 100"));
    const size_t mark = HistoryRecords().size();
    CInstallRecorder install;
    ASSERT_TRUE(m_agent->Install(&install));
    ASSERT_TRUE(install.Wait());
    ASSERT_EQ(Lines{L"complete"}, install.Endings()) << testing::PrintToString(install.Lines());
    EXPECT_TRUE(install.Has(L"progress DB SAT20080301.SQL 3/7 100")) << testing::PrintToString(install.Lines());
    EXPECT_EQ((Lines{L"XAT20080301", L"XLT20080302", L"SAT20080301"}), ScriptHistory());
    EXPECT_EQ(L"0|" + m_agent->GetLocalIPAddress(), LockRow());
    EXPECT_EQ("content of a.txt", testsupport::ReadFileBytes(m_install->File(L"a.txt")));
    const std::vector<std::string> history = HistorySince(mark);
    ASSERT_GE(history.size(), 4u);
    EXPECT_NE(std::string::npos, history[3].find("|KL-1001|510|A|SAT20080301.SQL")) << history[3];
}

// A cancel from the caller's thread while the scripts download: the run
// stops, and the lock is released once, by the thread that ends the run.
TEST_F(AgentClientServerTest, CancelFromTheCallersThread) {
    ASSERT_NO_FATAL_FAILURE(Searched());
    CUpdateRecorder update;
    HANDLE progressed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    update.onProgress = [progressed](const std::wstring&, DWORD) { ::SetEvent(progressed); };
    m_standIn.ClearLog();
    ASSERT_TRUE(m_agent->Update(&update));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(progressed, 60000));
    m_agent->CancelUpdate();
    ASSERT_TRUE(update.Wait());
    ::CloseHandle(progressed);
    const Lines endings = update.Endings();
    ASSERT_EQ(1u, endings.size());
    // A download that finished before the cancel counts as complete.
    if (endings[0] == L"stopped") {
        EXPECT_EQ(L"0|" + m_agent->GetLocalIPAddress(), LockRow());
        size_t releases = 0;
        for (const std::wstring& s : m_standIn.Statements())
            releases += s.compare(0, 27, L"UPDATE SUPD_H SET DB_FG = 0") == 0 ? 1 : 0;
        EXPECT_EQ(1u, releases);
    } else {
        EXPECT_EQ(L"complete", endings[0]);
    }
}
