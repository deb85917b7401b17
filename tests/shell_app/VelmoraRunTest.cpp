// Whole update runs of the real Velmora.exe with the real agent against the
// local peers: the update server, the data-service double, the customer
// web-service double and the SQL Server stand-in. The test drives the
// program's windows as a user would; stand-ins of the product programs in the
// install folder record their start. Screenshots go to
// <build>/screenshots/shell_app.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AgentRunSupport.h"
#include "EngineTestSupport.h"
#include "ManagerTestSupport.h"
#include "SqlServerStandIn.h"
#include "StandInRecorder.h"
#include "TestSupport.h"
#include "VelmoraDriver.h"
#include "base/core/PathFunctions.h"
#include "base/core/RegistryFunctions.h"
#include "base/core/ScopedHandle.h"

using namespace agenttest;
using namespace testsupport;
using namespace velmoratest;
using Lines = std::vector<std::wstring>;

namespace {

const FILETIME kStamp = enginetest::LocalTime(2008, 3, 14, 9, 5);
const DWORD kLimit = 60000;

// Controls and titles of the run's windows.
const int kStartButton = 1032;          // main window; "업데이트" in the search window
const int kLocalAddress = 1034;         // search window
const int kWebServer = 1035;            // search window, web mode only
const int kDatabaseServer = 1036;       // search window
const int kStatusLine = 1024;           // search window's status line and link
const int kCancel = 1048;               // progress window
const int kBackupInfo = 1071;           // progress window, backup mode
const int kAgreementText = 1044;        // agreement
const int kFailureCause = 1047;         // failure box
const int kDiskSpaceNote = 1087;        // backup disk-space question
const int kFileList = 1072;             // file list window (a label of the progress window too)
const int kCloseButton = 1055;
const int kExitCommand = 32773;
const wchar_t kNoticeTitle[] = L"알림창";
const wchar_t kFoundText[] = L"새로 업데이트 할 항목이 있습니다. 업데이트 하시기 바랍니다.";

// Every line, from `from` on, found in the text in this order.
bool InOrder(const std::string& text, size_t from, const std::vector<std::string>& lines, std::string* missing) {
    size_t at = from;
    for (const std::string& line : lines) {
        at = text.find(line, at);
        if (at == std::string::npos) {
            *missing = line;
            return false;
        }
        at += line.size();
    }
    return true;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

size_t CountPrefixed(const std::vector<std::string>& records, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& r : records) n += r.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}

// A Notepad window of any process whose title names the file.
HWND FindEditorOn(const std::wstring& fileName) {
    struct Found {
        const std::wstring* name;
        HWND window;
    } found = {&fileName, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            Found& f = *reinterpret_cast<Found*>(param);
            wchar_t name[64] = {}, title[512] = {};
            ::GetClassNameW(window, name, 64);
            ::GetWindowTextW(window, title, 512);
            if (wcscmp(name, L"Notepad") != 0 || std::wstring(title).find(*f.name) == std::wstring::npos) return TRUE;
            f.window = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.window;
}

class VelmoraRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_standIn.Available()) << "VELMORA_STANDIN_DIR is not set";
        ASSERT_NO_FATAL_FAILURE(CreateProductDatabase(m_standIn));
        ResetDataService();
        ASSERT_TRUE(WriteProgramFolderWsdl());
        const std::wstring bin = WindowsPath(VELMORA_BIN_DIR);
        ASSERT_TRUE(CopyFileTo(GetModuleFolder() + L"\\OstraDataService.wsdl", m_program.File(L"OstraDataService.wsdl")));
        ASSERT_TRUE(CopyFileTo(bin + L"\\Velmora.exe", m_program.File(L"Velmora.exe")));
        ASSERT_TRUE(CopyFileTo(bin + L"\\velmora_standin.exe", m_program.File(L"Sandrel.exe")));
        for (const wchar_t* product : {L"Tarvex.exe", L"TarvexR35.exe"})
            ASSERT_TRUE(CopyFileTo(bin + L"\\velmora_standin.exe", m_install.File(product)));
        m_site = enginetest::NewSite(L"app");
        // The update server of the site, kept from the load routine; no self-patcher.
        for (const auto& value : std::vector<std::pair<const wchar_t*, std::wstring>>{
                 {L"Server", m_site.url}, {L"UseManualServer", L"1"}, {L"UsePatcher", L"0"},
                 {L"UseExecuteTarvex", L"1"}, {L"UseAlarm", L"0"}})
            ::WritePrivateProfileStringW(L"Velmora", value.first, value.second.c_str(),
                                         m_program.File(L"Velmora.ini").c_str());
    }
    void TearDown() override {
        if (m_velmora) {
            if (::WaitForSingleObject(m_velmora, 0) == WAIT_TIMEOUT) ::TerminateProcess(m_velmora, 1);
            ::WaitForSingleObject(m_velmora, 10000);
            ::CloseHandle(m_velmora);
        }
    }

    void SetInstallType(const wchar_t* value) {
        ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, L"SOFTWARE\\MERROWPELL\\TARVEX", L"InstallType", value));
    }
    void PublishFile(const wchar_t* catalog, const wchar_t* name, const wchar_t* path) {
        enginetest::PublishCatalog(m_site, catalog, {enginetest::CatalogRow{name, L"0", path}});
        const std::wstring folder = *path ? std::wstring(path) + L"/" : std::wstring();
        enginetest::PublishProductFile(m_site, L"UserFolder/" + folder + name,
                                       ToUtf8(std::wstring(L"content of ") + name), kStamp);
    }
    // Client/server mode: four modules' files and two scripts of the database.
    void PublishClientServerSite() {
        SetProductRegistry(m_install.Path(), L"CS", L"");
        ASSERT_NO_FATAL_FAILURE(SetInstallType(L"R33"));
        PublishFile(L"A", L"a.txt", L"");
        PublishFile(L"B", L"b.txt", L"lib");
        PublishFile(L"COMMON", L"common.txt", L"");
        PublishFile(L"PRIVATE", L"Private1.exe", L"");
        const wchar_t* scripts[] = {L"XAT20080301.SQL", L"XLT20080302.SQL", L"XBT20080301.SQL"};
        std::string xml = "<?xml version=\"1.0\"?>\r\n<catalog>\r\n";
        for (const wchar_t* name : scripts)
            xml += "<fileinfo name=\"" + ToUtf8(name) + "\"><folderType>60</folderType></fileinfo>\r\n";
        enginetest::Publish(m_site.folder + L"/Script.xml", xml + "</catalog>\r\n");
        enginetest::Publish(m_site.folder + L"/Script.ini", "[DATE]\r\n20080301=1\r\n20080302=1\r\n");
        enginetest::Publish(m_site.folder + L"/SpecialFolder/60/Script/XAT20080301.SQL",
                            "CREATE TABLE PROD_A (ID INTEGER)\r\nGO\r\nINSERT INTO PROD_A VALUES (1)\r\n");
        enginetest::Publish(m_site.folder + L"/SpecialFolder/60/Script/XLT20080302.SQL", "CREATE TABLE PROD_L (ID INTEGER)\r\n");
        enginetest::Publish(m_site.folder + L"/SpecialFolder/60/Script/XBT20080301.SQL", "CREATE TABLE PROD_B (ID INTEGER)\r\n");
    }
    // The request path of a file below the site.
    std::string SitePath(const std::wstring& relative) { return "/" + ToUtf8(m_site.folder + L"/" + relative); }

    // Starts the program with the arguments and waits for its main window.
    void StartVelmora(const std::wstring& arguments) {
        m_velmora = StartProcess(L"\"" + m_program.File(L"Velmora.exe") + L"\"" + arguments, m_program.Path());
        ASSERT_NE(nullptr, m_velmora);
        m_pid = ::GetProcessId(m_velmora);
        ASSERT_TRUE(PumpUntil([&] { return (m_main = FindTitled(m_pid, L"Tarvex Updater")) != nullptr ||
                                           (m_main = ::FindWindowW(nullptr, L"Tarvex Updater")) != nullptr; },
                              kLimit));
    }
    std::string Log() { return DailyLog(m_program.Path()); }
    HWND WaitFor(int controlId, int without = 0) {
        HWND dialog = nullptr;
        PumpUntil([&] { return (dialog = FindDialogWith(m_pid, controlId, without)) != nullptr; }, kLimit);
        return dialog;
    }
    HWND WaitForTitled(const std::wstring& title) {
        HWND dialog = nullptr;
        PumpUntil([&] { return (dialog = FindTitled(m_pid, title)) != nullptr; }, kLimit);
        return dialog;
    }
    // A run has begun: its tray animation runs and the start button is off.
    bool RunBegan() {
        return PumpUntil([&] { return TrayAnimationRuns() && !ItemEnabled(m_main, kStartButton); }, kLimit);
    }
    // The run is over: no window of it is left, the animation is removed and
    // the start button is on again.
    bool RunEnded(DWORD limit = kLimit) {
        return PumpUntil(
            [&] {
                return !TrayAnimationRuns() && ItemEnabled(m_main, kStartButton) &&
                       !FindDialogWith(m_pid, kLocalAddress) && !FindDialogWith(m_pid, kCancel);
            },
            limit);
    }
    std::wstring LockRow() {
        const auto rows = m_standIn.Query(kDatabase, L"SELECT DB_FG, DBUPD_USER FROM SUPD_H");
        return rows.empty() ? L"<none>" : rows[0];
    }
    Lines ScriptHistory() { return m_standIn.Query(kDatabase, L"SELECT MODULE_CD || VER_INFO FROM KTRDIARY ORDER BY rowid"); }
    Lines BackupFiles() { return FilesIn(m_standIn.ServerFile(L"D:\\MSSQL\\Data")); }
    Lines UpdatedFileLists() { return FilesIn(m_program.File(L"dev_log2")); }
    std::string ScreenshotFolder() { return VELMORA_SCREENSHOT_DIR; }

    CSqlServerStandIn m_standIn;
    CTempDir m_install{L"install"};
    CTempDir m_program{L"velmora run"};
    enginetest::ServerSite m_site;
    HANDLE m_velmora = nullptr;
    DWORD m_pid = 0;
    HWND m_main = nullptr;
};

}  // namespace

// Client/server mode, started with /auto: no agreement; a cancel during the
// download; then a whole run (backup, scripts, files, history, dev_log2, the
// product started); then the backup disk-space question answered both ways.
TEST_F(VelmoraRunTest, AnAutomaticStartInClientServerModeCancelsRunsWholeAndAsksForDiskSpace) {
    ASSERT_NO_FATAL_FAILURE(PublishClientServerSite());
    // The server's clock stands still: both runs' backups get the same name.
    m_standIn.SetClock(kDatabase, L"2026-12-17 10:00:00");
    // The first catalog waits a little (time for the search window's picture);
    // the first product file comes slowly (time to cancel its download).
    enginetest::SetFaults("{\"" + SitePath(L"A.xml.zip") + "\": {\"hold\": 3, \"times\": 1}, \"" +
                          SitePath(L"UserFolder/a.txt.zip") + "\": {\"throttle\": {\"chunk\": 4, \"delay\": 0.4}}}");
    CStandInRecorder recorder(m_program.Path());
    ASSERT_NO_FATAL_FAILURE(StartVelmora(L" /auto"));

    // 1. The run of /auto: the search window with this machine's and the
    // database server's address; no agreement; cancelled during the download.
    HWND search = WaitFor(kLocalAddress);
    ASSERT_NE(nullptr, search);
    EXPECT_TRUE(PumpUntil([&] { return !ItemText(search, kLocalAddress).empty(); }, kLimit));
    EXPECT_EQ(L"127.0.0.1", ItemText(search, kDatabaseServer));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(search, kWebServer))) << "client/server mode";
    EXPECT_TRUE(TrayAnimationRuns());
    EXPECT_FALSE(ItemEnabled(m_main, kStartButton));
    EXPECT_TRUE(Screenshot(ScreenshotFolder(), "run_search_window"));
    HWND progress = WaitFor(kCancel);
    ASSERT_NE(nullptr, progress);
    ASSERT_TRUE(PumpUntil([&] { return enginetest::Requests().find(SitePath(L"UserFolder/a.txt.zip") + " 200") !=
                                       std::string::npos; }, kLimit));
    EXPECT_TRUE(Screenshot(ScreenshotFolder(), "run_progress_window"));
    EXPECT_EQ(nullptr, FindDialogWith(m_pid, kAgreementText)) << "no agreement with /auto";
    EXPECT_EQ(L"1|", LockRow().substr(0, 2)) << "the run holds the lock: " << LockRow();
    ClickButton(progress, kCancel);
    // The window ends once the agent reported its stop, at the latest after the cancel's time-out.
    EXPECT_TRUE(RunEnded(15000));
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Canceled to download file")) << log;
    EXPECT_EQ(L"0|", LockRow().substr(0, 2)) << "lock released: " << LockRow();
    EXPECT_TRUE(ScriptHistory().empty()) << "no script applied";
    EXPECT_FALSE(FileExists(m_install.File(L"a.txt")));
    EXPECT_FALSE(FileExists(m_install.File(L"lib\\b.txt")));
    EXPECT_TRUE(UpdatedFileLists().empty());
    EXPECT_TRUE(recorder.Starts().empty()) << "no product started";

    // 2. The same again, whole: backup (due again), download, install,
    // history, lock released, the list in dev_log2 and the product started.
    // Meanwhile another start command and the exit command do nothing.
    enginetest::SetFaults("{}");
    ASSERT_TRUE(m_standIn.Execute(kDatabase, L"DELETE FROM msdb.BACKUPMEDIAFAMILY"));
    const size_t historyMark = HistoryRecords().size();
    const size_t logMark = Log().size();
    ::PostMessageW(m_main, WM_COMMAND, kStartButton, 0);
    ASSERT_TRUE(RunBegan());
    progress = WaitFor(kCancel);
    ASSERT_NE(nullptr, progress);
    ::PostMessageW(m_main, WM_COMMAND, kStartButton, 0);
    ::PostMessageW(m_main, WM_COMMAND, kExitCommand, 0);
    ASSERT_TRUE(recorder.WaitForLines(1, kLimit)) << Log().substr(logMark);
    ASSERT_TRUE(RunEnded());
    log = Log();
    std::string missing;
    EXPECT_TRUE(InOrder(log, logMark,
                        {"update run asked for (manual)", "Start Database Backup",
                         "백업정보(Root경로:D, 백업크기:21MB, 디스크여유공간:51200MB)", "End Database Backup",
                         "------다운로드 및 설치한 항목(총 : 6개)------", "(DB)XAT20080301.SQL",
                         "(DB)XLT20080302.SQL", "(Client)a.txt.zip - ", "-------------------------------------"},
                        &missing))
        << missing << "\n" << log.substr(logMark);
    // Each installed file: the engine's line, then the window's.
    EXPECT_TRUE(InOrder(log, logMark,
                        {"------다운로드 및 설치한 항목(총 : 6개)------", "] " + ToUtf8(m_install.File(L"a.txt")) + "\r\n",
                         "] (Client)a.txt.zip - ", "] " + ToUtf8(m_install.File(L"lib\\b.txt")) + "\r\n",
                         "] (Client)b.txt.zip - ", "] " + std::string(43, '*') + "\r\n",
                         "] -------------------------------------\r\n"},
                        &missing))
        << missing << "\n" << log.substr(logMark);
    EXPECT_NE(std::string::npos, log.find("exit refused: an update run is busy", logMark)) << log.substr(logMark);
    EXPECT_EQ(2u, Count(log.substr(logMark), "update run asked for")) << "the second start asked, but started nothing";
    EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(m_velmora, 0));
    // One backup taken, into the first run's file (same one-second stamp).
    const Lines taken = m_standIn.Query(kDatabase, L"SELECT PHYSICAL_DEVICE_NAME FROM msdb.BACKUPMEDIAFAMILY");
    EXPECT_EQ(1u, taken.size());
    for (const std::wstring& file : taken) EXPECT_TRUE(FileExists(m_standIn.ServerFile(file))) << file;
    EXPECT_EQ((Lines{L"XAT20080301", L"XLT20080302"}), ScriptHistory());
    EXPECT_EQ("content of a.txt", ReadFileBytes(m_install.File(L"a.txt")));
    EXPECT_EQ("content of b.txt", ReadFileBytes(m_install.File(L"lib\\b.txt")));
    EXPECT_EQ(L"0|", LockRow().substr(0, 2)) << LockRow();
    const std::vector<std::string> all = HistoryRecords();
    const std::vector<std::string> history(all.begin() + std::min(historyMark, all.size()), all.end());
    EXPECT_EQ(7u, history.size()) << testing::PrintToString(history);
    EXPECT_EQ(1u, CountPrefixed(history, "SetUpgradeHistory1\tKL-1001|TARVEX|")) << testing::PrintToString(history);
    EXPECT_EQ(2u, CountPrefixed(history, "SetUpgradeHistory3\t"));
    EXPECT_EQ(4u, CountPrefixed(history, "SetUpgradeHistory2\t"));
    const Lines lists = UpdatedFileLists();
    ASSERT_EQ(1u, lists.size());
    const std::string list = ReadFileBytes(m_program.File(L"dev_log2\\" + lists[0]));
    EXPECT_TRUE(InOrder(list, 0,
                        {"***********Updated File List(Total : 6)***********", "DB : XAT20080301.SQL.zip (",
                         "DB : XLT20080302.SQL.zip (", "CLIENT : a.txt.zip (" + ToUtf8(m_install.Path()),
                         "CLIENT : Private1.exe.zip (", "**************************************************"},
                        &missing))
        << missing << "\n" << list;
    ASSERT_EQ(1u, recorder.Starts().size());
    EXPECT_EQ(L"\"" + m_install.File(L"Tarvex.exe") + L"\"", recorder.Starts()[0].commandLine);
    EXPECT_FALSE(::IsWindowVisible(m_main));

    // 3. Everything is current now: the notice says so and the run ends.
    ::PostMessageW(m_main, WM_COMMAND, kStartButton, 0);
    HWND nothing = WaitForTitled(kNoticeTitle);
    ASSERT_NE(nullptr, nothing);
    EXPECT_EQ(L"\r\n\r\n업데이트 할 목록이 없습니다.", ItemText(nothing, kStatusLine));
    EXPECT_TRUE(TrayAnimationRuns());
    ClickButton(nothing, IDOK);
    ASSERT_TRUE(RunEnded());

    // 4. The backup disk-space question, answered both ways: "계속" goes on
    // without a backup; "취소" ends the run with the failure box and the lock
    // released.
    const struct {
        int answer;
        bool installed;
    } answers[] = {{IDOK, true}, {IDCANCEL, false}};
    for (const auto& c : answers) {
        SCOPED_TRACE(c.answer == IDOK ? "계속" : "취소");
        ASSERT_TRUE(m_standIn.Execute(kDatabase, L"DELETE FROM KTRDIARY"));
        ASSERT_TRUE(m_standIn.Execute(kDatabase, L"DROP TABLE IF EXISTS PROD_A"));
        ASSERT_TRUE(m_standIn.Execute(kDatabase, L"DROP TABLE IF EXISTS PROD_L"));
        ASSERT_TRUE(m_standIn.Execute(kDatabase, L"DELETE FROM msdb.BACKUPMEDIAFAMILY"));
        ASSERT_TRUE(m_standIn.Execute(kDatabase, L"UPDATE msdb.standin_fixeddrives SET \"MB free\" = 1"));
        const size_t backups = BackupFiles().size();
        const size_t starts = recorder.Starts().size();
        ::PostMessageW(m_main, WM_COMMAND, kStartButton, 0);
        HWND question = WaitFor(kDiskSpaceNote);
        ASSERT_NE(nullptr, question);
        ClickButton(question, c.answer);
        if (!c.installed) {
            HWND failure = WaitFor(kFailureCause);
            ASSERT_NE(nullptr, failure);
            EXPECT_EQ(L"☞ 원인 : 데이터베이스 서버에 데이터를 백업하기 위한 하드디스크 용량이 부족합니다. 용량을 "
                      L"확보한 후 다시 시도하여 주시기 바랍니다.",
                      ItemText(failure, kFailureCause));
            ClickButton(failure, IDOK);
        } else {
            ASSERT_TRUE(recorder.WaitForLines(1, kLimit))
                << ToUtf8(ItemText(FindDialogWith(m_pid, kFailureCause), kFailureCause)) << "\n" << Log();
        }
        ASSERT_TRUE(RunEnded());
        EXPECT_EQ(backups, BackupFiles().size()) << "no backup";
        EXPECT_EQ(c.installed ? (Lines{L"XAT20080301", L"XLT20080302"}) : Lines{}, ScriptHistory());
        EXPECT_EQ(starts + (c.installed ? 1 : 0), recorder.Starts().size());
        EXPECT_EQ(L"0|", LockRow().substr(0, 2)) << LockRow();
    }

    ::PostMessageW(m_main, WM_COMMAND, kExitCommand, 0);
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(m_velmora, kLimit));
}

// Web mode with install type "8". A run by hand: the search window shows the
// customer's web server and the link to the new files; the agreement is asked
// again while a product program runs; the run installs through the customer's
// service, releases its locks and starts TarvexR35.exe. Then a start with
// /auto runs the same without asking.
TEST_F(VelmoraRunTest, WebModeByHandWithTheAgreementAndTheFileListThenWithAuto) {
    const std::wstring service = PeerBaseUrl(L"ws");
    ASSERT_EQ(200, HttpCall(service + L"/_control/reset", "POST", ""));
    SetProductRegistry(m_install.Path(), L"Web", service.substr(7));
    ASSERT_NO_FATAL_FAILURE(SetInstallType(L"r35"));
    PublishFile(L"A", L"a.txt", L"");
    enginetest::PublishCatalog(m_site, L"B", {});
    enginetest::PublishCatalog(m_site, L"COMMON", {});
    enginetest::PublishCatalog(m_site, L"PRIVATE", {});
    auto row = [](const char* type, const char* name, const char* folder) {
        return std::string("<Table><Type>") + type + "</Type><RPath>http://updates.example/" + name +
               "</RPath><LPath>" + folder + "</LPath><Name>" + name + "</Name></Table>";
    };
    ASSERT_EQ(200, HttpCall(service + L"/_control/config", "POST",
                            "{\"answers\": {\"IsEnableBackupDatabase\": \"true\", \"CheckUpdate:DB\": \"<NewDataSet>" +
                                row("DB", "XAT20080301.SQL.zip", "D:\\\\WebUpdate\\\\DB") +
                                "</NewDataSet>\", \"CheckUpdate:Web\": \"<NewDataSet>" +
                                row("WEBBIN", "Main.dll.zip", "D:\\\\Web\\\\bin") + "</NewDataSet>\"}, "
                                "\"delays\": {\"BackupDatabase\": 2000, \"DownloadFile\": 1000}}"));
    // Backups a day apart: the agent hands the interval to the service.
    ::WritePrivateProfileStringW(L"Velmora", L"DBBackup1", L"24", m_program.File(L"Velmora.ini").c_str());
    CStandInRecorder recorder(m_program.Path());
    // A product program runs before the run.
    HANDLE running = StartProcess(L"\"" + m_install.File(L"Tarvex.exe") + L"\"", m_install.Path());
    ASSERT_NE(nullptr, running);
    ASSERT_TRUE(recorder.WaitForLines(1, kLimit));
    ASSERT_NO_FATAL_FAILURE(StartVelmora(L""));
    const size_t historyMark = HistoryRecords().size();

    ::PostMessageW(m_main, WM_COMMAND, kStartButton, 0);
    HWND search = WaitFor(kLocalAddress);
    ASSERT_NE(nullptr, search) << WindowsOf(m_pid) << "pid " << m_pid << " ended "
                               << (::WaitForSingleObject(m_velmora, 0) == WAIT_OBJECT_0) << "\n" << Log();
    ASSERT_TRUE(PumpUntil([&] { return ItemText(search, kStatusLine) == kFoundText; }, kLimit))
        << ToUtf8(ItemText(search, kStatusLine)) << " / "
        << ToUtf8(ItemText(FindDialogWith(m_pid, kFailureCause), kFailureCause)) << "\n" << Log();
    EXPECT_EQ(service.substr(7), ItemText(search, kWebServer));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(search, kWebServer)));
    EXPECT_TRUE(ItemEnabled(search, kStartButton));
    EXPECT_TRUE(Screenshot(ScreenshotFolder(), "run_search_window_web"));

    // The link opens the list of the new files.
    ::PostMessageW(::GetDlgItem(search, kStatusLine), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ::PostMessageW(::GetDlgItem(search, kStatusLine), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    HWND files = WaitFor(kFileList, kCancel);
    ASSERT_NE(nullptr, files);
    EXPECT_EQ((Lines{L"XAT20080301.SQL\tDB", L"Main.dll\tWEBBIN", L"a.txt\tCLIENT"}),
              ListViewRows(::GetDlgItem(files, kFileList)));
    EXPECT_TRUE(Screenshot(ScreenshotFolder(), "run_file_list_window"));
    ClickButton(files, kCloseButton);
    ASSERT_TRUE(PumpUntil([&] { return !FindDialogWith(m_pid, kFileList, kCancel); }, kLimit));

    // "업데이트": the agreement; accepted while Tarvex.exe runs, the notice names
    // it and the agreement comes again; once it is closed the run goes on.
    ClickButton(search, kStartButton);
    HWND agreement = WaitFor(kAgreementText);
    ASSERT_NE(nullptr, agreement);
    EXPECT_TRUE(Screenshot(ScreenshotFolder(), "run_agreement"));
    ClickButton(agreement, IDOK);
    HWND notice = WaitForTitled(kNoticeTitle);
    ASSERT_NE(nullptr, notice);
    EXPECT_EQ(L"\r\n현재 Tarvex.exe가 실행중입니다.\r\n프로그램을 종료하시고 다시\r\n시도하여 주시기바랍니다.",
              ItemText(notice, kStatusLine));
    recorder.Quit();
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(running, kLimit));
    ::CloseHandle(running);
    ClickButton(notice, IDOK);
    agreement = WaitFor(kAgreementText);
    ASSERT_NE(nullptr, agreement);
    ClickButton(agreement, IDOK);

    // The service's backup takes a while: the progress window shows the
    // backup's line and offers neither cancel nor close; afterwards the
    // downloads can be cancelled again.
    HWND progress = WaitFor(kCancel);
    ASSERT_NE(nullptr, progress);
    // The backup's line is the backup mode's last step: once it shows, the mode is whole.
    const std::wstring backupLine = L"백업정보(Root경로:E, 백업크기:300MB, 디스크여유공간:9000MB)";
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(::GetDlgItem(progress, kBackupInfo)) != FALSE &&
                                       ItemText(progress, kBackupInfo) == backupLine; }, kLimit))
        << ToUtf8(ItemText(progress, kBackupInfo));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(progress, kCancel)));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(progress, kCloseButton)));
    EXPECT_TRUE(Screenshot(ScreenshotFolder(), "run_backup_window"));
    EXPECT_TRUE(PumpUntil([&] { return ::IsWindowVisible(::GetDlgItem(progress, kCancel)) != FALSE; }, kLimit));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(progress, kBackupInfo)));

    ASSERT_TRUE(recorder.WaitForLines(1, kLimit)) << Log();
    ASSERT_TRUE(RunEnded());
    const auto starts = recorder.Starts();
    ASSERT_EQ(2u, starts.size());
    EXPECT_EQ(L"\"" + m_install.File(L"TarvexR35.exe") + L"\"", starts[1].commandLine);
    EXPECT_EQ("content of a.txt", ReadFileBytes(m_install.File(L"a.txt")));
    std::string calls;
    HttpCall(service + L"/_control/calls", "GET", "", &calls);
    EXPECT_NE(std::string::npos, calls.find("IsEnableBackupDatabase\tinterval=1440")) << calls;
    // The window asked the database space before the backup began.
    const size_t spaceAt = calls.find("\nGetDatabaseSpace\n");
    EXPECT_NE(std::string::npos, spaceAt) << calls;
    EXPECT_LT(spaceAt, calls.find("\nBackupDatabase\n")) << calls;
    EXPECT_NE(std::string::npos, calls.find("InstallFile\ttype=DB\ttargetPath=D:\\WebUpdate\\DB\\XAT20080301.SQL")) << calls;
    EXPECT_NE(std::string::npos, calls.find("InstallFile\ttype=WEBBIN\ttargetPath=D:\\Web\\bin\\Main.dll")) << calls;
    std::string locks;
    HttpCall(service + L"/_control/locks", "GET", "", &locks);
    EXPECT_EQ(std::string::npos, locks.find("\t1\t")) << "every lock released: " << locks;
    const std::vector<std::string> all = HistoryRecords();
    const std::vector<std::string> history(all.begin() + std::min(historyMark, all.size()), all.end());
    EXPECT_EQ(1u, CountPrefixed(history, "SetUpgradeHistory1\t")) << testing::PrintToString(history);
    EXPECT_LE(1u, CountPrefixed(history, "SetUpgradeHistory2\t")) << testing::PrintToString(history);
    const std::string log = Log();
    std::string missing;
    EXPECT_TRUE(InOrder(log, 0,
                        {"update run asked for (manual)", "Start Database Backup", "End Database Backup",
                         "------다운로드 및 설치한 항목(총 : 3개)------", "(DB)XAT20080301.SQL",
                         "-------------------------------------"},
                        &missing))
        << missing << "\n" << log;
    const Lines lists = UpdatedFileLists();
    ASSERT_EQ(1u, lists.size());
    EXPECT_TRUE(InOrder(ReadFileBytes(m_program.File(L"dev_log2\\" + lists[0])), 0,
                        {"***********Updated File List(Total : 3)***********", "DB : XAT20080301.SQL.zip (",
                         "WEBBIN : Main.dll.zip (", "CLIENT : a.txt.zip ("},
                        &missing))
        << missing;

    ::PostMessageW(m_main, WM_COMMAND, kExitCommand, 0);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(m_velmora, kLimit));
    ::CloseHandle(m_velmora);
    m_velmora = nullptr;

    // Started with /auto: the service's items again (the file is installed
    // already), no agreement, the locks released, the product started, and
    // the list shown in the system's Notepad.
    ::WritePrivateProfileStringW(L"Velmora", L"UseUpdateListView", L"1", m_program.File(L"Velmora.ini").c_str());
    ASSERT_EQ(200, HttpCall(service + L"/_control/config", "POST",
                            "{\"delays\": {\"BackupDatabase\": 0, \"DownloadFile\": 0}}"));
    std::string before;
    HttpCall(service + L"/_control/calls", "GET", "", &before);
    const size_t logMark = Log().size();
    ASSERT_NO_FATAL_FAILURE(StartVelmora(L" /auto"));
    ASSERT_TRUE(recorder.WaitForLines(1, kLimit)) << Log().substr(logMark);
    ASSERT_TRUE(RunEnded());
    EXPECT_EQ(L"\"" + m_install.File(L"TarvexR35.exe") + L"\"", recorder.Starts().back().commandLine);
    EXPECT_EQ(std::string::npos, Log().find("update run asked for (manual)", logMark));
    calls.clear();
    HttpCall(service + L"/_control/calls", "GET", "", &calls);
    calls = calls.substr(std::min(before.size(), calls.size()));
    EXPECT_NE(std::string::npos, calls.find("InstallFile\ttype=WEBBIN\ttargetPath=D:\\Web\\bin\\Main.dll")) << calls;
    locks.clear();
    HttpCall(service + L"/_control/locks", "GET", "", &locks);
    EXPECT_EQ(std::string::npos, locks.find("\t1\t")) << locks;
    EXPECT_TRUE(InOrder(Log(), logMark,
                        {"update run asked for (automatic)", "------다운로드 및 설치한 항목(총 : 2개)------",
                         "-------------------------------------"},
                        &missing))
        << missing << "\n" << Log().substr(logMark);
    const Lines bothLists = UpdatedFileLists();
    ASSERT_EQ(2u, bothLists.size());
    HWND notepad = nullptr;
    EXPECT_TRUE(PumpUntil([&] { return (notepad = FindEditorOn(bothLists[1])) != nullptr; }, kLimit))
        << ToUtf8(bothLists[1]);
    if (notepad) ::PostMessageW(notepad, WM_CLOSE, 0, 0);
    ::PostMessageW(m_main, WM_COMMAND, kExitCommand, 0);
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(m_velmora, kLimit));
}

// A run the program starts by itself (UseUpdateAuto with CheckedUpdatePGStart)
// while a product program runs: no search, the notify-only check instead, and
// the next start command is one by hand again.
TEST_F(VelmoraRunTest, AnAutomaticRunBesideARunningProductOnlyChecks) {
    ASSERT_NO_FATAL_FAILURE(PublishClientServerSite());
    for (const wchar_t* key : {L"UseUpdateAuto", L"CheckedUpdatePGStart"})
        ::WritePrivateProfileStringW(L"Velmora", key, L"1", m_program.File(L"Velmora.ini").c_str());
    CStandInRecorder recorder(m_program.Path());
    HANDLE running = StartProcess(L"\"" + m_install.File(L"Tarvex.exe") + L"\"", m_install.Path());
    ASSERT_NE(nullptr, running);
    ASSERT_TRUE(recorder.WaitForLines(1, kLimit));
    const size_t historyMark = HistoryRecords().size();
    ASSERT_NO_FATAL_FAILURE(StartVelmora(L""));
    ASSERT_TRUE(PumpUntil([&] { return Log().find("notify-only check: new updates") != std::string::npos; }, kLimit))
        << Log();
    const std::string log = Log();
    std::string missing;
    EXPECT_TRUE(InOrder(log, 0, {"update run asked for (automatic)", "notify-only check: new updates"}, &missing))
        << missing << "\n" << log;
    EXPECT_EQ(std::string::npos, log.find("다운로드 및 설치한 항목")) << log;
    EXPECT_EQ(historyMark, HistoryRecords().size());
    EXPECT_TRUE(ScriptHistory().empty());
    EXPECT_FALSE(TrayAnimationRuns());
    EXPECT_TRUE(ItemEnabled(m_main, kStartButton));

    // The manual-run flag is set again: the next start is a run by hand,
    // whose search window waits with the link; closed, the run ends.
    ::PostMessageW(m_main, WM_COMMAND, kStartButton, 0);
    HWND search = WaitFor(kLocalAddress);
    ASSERT_NE(nullptr, search);
    ASSERT_TRUE(PumpUntil([&] { return ItemText(search, kStatusLine) == kFoundText; }, kLimit));
    ClickButton(search, kCloseButton);
    EXPECT_TRUE(RunEnded());
    EXPECT_NE(std::string::npos, Log().find("update run asked for (manual)"));
    EXPECT_EQ(historyMark, HistoryRecords().size());
    recorder.Quit();
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(running, kLimit));
    ::CloseHandle(running);
    ::PostMessageW(m_main, WM_COMMAND, kExitCommand, 0);
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(m_velmora, kLimit));
}
