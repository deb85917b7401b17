/*
 * Drives the modal settings dialog against scratch registry hives, a temporary ini file, in-memory
 * connection files and recording prompts. Each test seeds stored values, calls Run with a script
 * that clicks and types into the open window, and then checks the dialog's result, the prompts
 * shown and what reached storage. Snapshot joins the ini text, eight registry values and the count
 * of connection-file writes into one string. Comparing it before and after proves that a cancelled
 * or refused dialog wrote nothing to those places. SetUp writes the baseline ini that every test
 * starts from.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ReadabilityCheck.h"
#include "SettingsTestSupport.h"
#include "SettingsWindowSupport.h"
#include "base/core/PathFunctions.h"
#include "base/core/ScopedHandle.h"
#include "shell/settingswindow/OptionDlg.h"
#include "shell/settingswindow/OptionPage.h"
#include "shell/settingswindow/OptionServerDlg.h"
#include "shell/settings/OptionStore.h"
#include "window/res/resource.h"

using namespace settingswindow;
using settingstest::CConnectionRecord;
using settingstest::CMemoryConnectionFiles;
using settingstest::CScratchHives;
using settingstest::CTestHost;

namespace {

const wchar_t* const kSection = L"Velmora";
const wchar_t* const kProduct = L"Software\\MerrowPell\\TARVEX";
const wchar_t* const kUpdate = L"Software\\MerrowPell\\TARVEX\\Update";
// This is the subkey that kLocked makes impossible to create, because its CurrentVersion parent is
// made volatile.
const wchar_t* const kRun = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// The settings window with a signal once it is set up.
class CTestOptionDlg : public COptionDlg {
public:
    using COptionDlg::COptionDlg;
    // A manual-reset event that starts unsignalled and is set once the dialog has initialised. The
    // script is driven only after that point.
    CScopedKernelHandle shown{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};

protected:
    // The base runs first so every page and control exists before the driver is signalled.
    BOOL OnInitDialog() override {
        const BOOL result = COptionDlg::OnInitDialog();
        ::SetEvent(shown.Get());
        return result;
    }
};

class OptionDlgTest : public ::testing::Test {
protected:
    // The ini path comes from m_dir, which is declared before m_host and so is built first.
    // m_hives is declared first of all, so the registry is redirected before anything reads it.
    OptionDlgTest() : m_host(m_dir.File(L"Velmora.ini")) {}
    void SetUp() override {
        ASSERT_TRUE(m_hives.Ready());
        m_folder = m_dir.File(L"Tarvex");
        // CreateDirectoryW fails on an existing folder; each test gets a fresh temporary
        // directory, so the assertion holds.
        ASSERT_TRUE(::CreateDirectoryW(m_folder.c_str(), nullptr));
        CIniFile& ini = m_host.GetIniFile();
        // A file as start-up leaves it.
        ini.WriteString(kSection, L"Server", L"http://update.example/MwUpdate/Tarvex");
        ini.WriteBool(kSection, L"UseStartProgram", TRUE);
        ini.WriteBool(kSection, L"UseAlarm", TRUE);
        ini.WriteUInt(kSection, L"DBBackup1", 1);
        ini.WriteBool(kSection, L"DBBackup2", FALSE);
    }
    // Registry values that cannot be read appear as "<absent>". Only the number of connection-file
    // writes is included, not the record contents.
    std::wstring Snapshot() {
        std::wstring s = testsupport::FromUtf8(testsupport::ReadFileBytes(m_dir.File(L"Velmora.ini")));
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            s += L"|" + CScratchHives::Peek(hive, kProduct, L"ExecuteDir");
            s += L"|" + CScratchHives::Peek(hive, kUpdate, L"CustUrl");
            s += L"|" + CScratchHives::Peek(hive, kUpdate, L"LastConType");
            s += L"|" + CScratchHives::Peek(hive, kRun, L"Velmora");
        }
        return s + L"|" + std::to_wstring(m_files.writes.size());
    }
    std::wstring Ini(const wchar_t* key) { return m_host.GetIniFile().GetString(kSection, key, L"<absent>"); }
    // Opens the window and runs the script against it.
    INT_PTR Run(const std::function<void(CTestOptionDlg&, HWND)>& script) {
        m_dialog = std::make_unique<CTestOptionDlg>(m_host, m_files, m_prompts, m_informer, nullptr);
        CTestOptionDlg& dialog = *m_dialog;
        return DriveModal(
            dialog.shown.Get(), [&] { return dialog.GetHwnd(); }, [&] { return dialog.Open(); },
            [&](HWND window) { script(dialog, window); });
    }

    CScratchHives m_hives;
    testsupport::CTempDir m_dir{L"optdlg"};
    CTestHost m_host;
    CMemoryConnectionFiles m_files;
    CRecordingPrompts m_prompts;
    CSameCustomer m_informer;
    std::unique_ptr<CTestOptionDlg> m_dialog;
    std::wstring m_folder;
};

// Tab pages are separate child windows, so controls must be looked up under the page and not under
// the dialog.
HWND Page(CTestOptionDlg& dialog, OptionPage page) { return dialog.PageWindow(page); }

TEST_F(OptionDlgTest, OpensWithTheStoredValuesAndTheTabsSwitchPages) {
    CIniFile& ini = m_host.GetIniFile();
    ini.WriteBool(kSection, L"UseStartUpdate", TRUE);
    ini.WriteUInt(kSection, L"DBBackup1", 5);
    ini.WriteBool(kSection, L"UseUpdateAuto", TRUE);
    ini.WriteBool(kSection, L"CheckedUpdateCyclic", TRUE);
    ini.WriteUInt(kSection, L"UpdateCyclicTime", 2);
    ini.WriteUInt(kSection, L"UpdateFixedDay", 7);
    ini.WriteUInt(kSection, L"UpdateFixedTime", 13);
    ini.WriteBool(kSection, L"UseAuto", FALSE);
    CScratchHives::Put(HKEY_CURRENT_USER, kProduct, L"ExecuteDir", m_folder);
    CScratchHives::Put(HKEY_CURRENT_USER, kUpdate, L"LastConType", L"CS");
    CScratchHives::Put(HKEY_CURRENT_USER, kUpdate, L"CustUrl", L"http://customer.example");
    // A Run value in the machine hive is what makes the log-on box start ticked.
    CScratchHives::Put(HKEY_LOCAL_MACHINE, kRun, L"Velmora", L"\"C:\\x\\Tolvane.exe\"");
    // Without a record for this folder, Open returns nullptr and the connection fields could not
    // be filled.
    m_files.files[m_folder] = {L"db.example", 1433, L"sa", L"secret"};
    const std::wstring before = Snapshot();

    const INT_PTR result = Run([&](CTestOptionDlg& d, HWND w) {
        HWND general = Page(d, OptionPage::General);
        EXPECT_TRUE(::IsWindowVisible(general));
        // The button of the active tab is disabled, so its state shows which page is current.
        EXPECT_FALSE(Enabled(w, IDC_TAB_GENERAL));
        EXPECT_TRUE(Checked(general, IDC_RUN_AT_LOGON));
        EXPECT_TRUE(Checked(general, IDC_SEARCH_AT_START));
        EXPECT_TRUE(Checked(general, IDC_USE_ALARM));
        EXPECT_FALSE(Checked(general, IDC_EXECUTE_TARVEX));
        EXPECT_EQ(L"http://update.example/MwUpdate/Tarvex", Text(general, IDC_UPDATE_SERVER));
        Settle(w);
        ExpectReadable(w, "settings_general");
        // The page is drawn: mostly its white.
        EXPECT_LT(COptionPage::kWidth * COptionPage::kHeight / 3, Screenshot("settings_general", general, RGB(255, 255, 255)));

        Click(w, IDC_TAB_DATABASE);
        HWND database = Page(d, OptionPage::Database);
        EXPECT_EQ(OptionPage::Database, d.CurrentPage());
        EXPECT_TRUE(::IsWindowVisible(database));
        EXPECT_FALSE(::IsWindowVisible(general));
        EXPECT_FALSE(Enabled(w, IDC_TAB_DATABASE));
        EXPECT_TRUE(Enabled(w, IDC_TAB_GENERAL));
        EXPECT_TRUE(Checked(database, IDC_BACKUP_1H));  // 5 is none of the listed intervals
        EXPECT_TRUE(Checked(database, IDC_PERIODIC_OFF));
        EXPECT_FALSE(Enabled(database, IDC_PERIODIC_DAILY));
        Settle(w);
        ExpectReadable(w, "settings_database");
        // The page is drawn: mostly its white.
        EXPECT_LT(COptionPage::kWidth * COptionPage::kHeight / 3, Screenshot("settings_database", database, RGB(255, 255, 255)));

        Click(w, IDC_TAB_UPDATE);
        HWND update = Page(d, OptionPage::Update);
        EXPECT_TRUE(::IsWindowVisible(update));
        EXPECT_TRUE(Checked(update, IDC_UPDATE_AUTO));
        EXPECT_FALSE(Checked(update, IDC_UPDATE_NOTIFY));
        EXPECT_TRUE(Checked(update, IDC_UPDATE_CYCLIC));
        EXPECT_TRUE(Checked(update, IDC_UPDATE_FIXED));
        EXPECT_EQ(2, Selected(update, IDC_CYCLIC_LIST));
        // The stored numbers serve as row indexes: UpdateFixedDay 7 selects row 7 and
        // UpdateFixedTime 13 selects row 13 of 24 hourly rows.
        EXPECT_EQ(7, Selected(update, IDC_FIXED_DAY_LIST));
        EXPECT_EQ(13, Selected(update, IDC_FIXED_TIME_LIST));
        EXPECT_EQ(11, ::SendMessageW(::GetDlgItem(update, IDC_CYCLIC_LIST), CB_GETCOUNT, 0, 0));
        EXPECT_EQ(24, ::SendMessageW(::GetDlgItem(update, IDC_FIXED_TIME_LIST), CB_GETCOUNT, 0, 0));
        EXPECT_EQ(L"오후 01:00에 실행", [&] {
            wchar_t row[64] = {};
            ::SendMessageW(::GetDlgItem(update, IDC_FIXED_TIME_LIST), CB_GETLBTEXT, 13, reinterpret_cast<LPARAM>(row));
            return std::wstring(row);
        }());
        EXPECT_TRUE(Enabled(update, IDC_CYCLIC_LIST));
        Settle(w);
        ExpectReadable(w, "settings_update");
        // The page is drawn: mostly its white.
        EXPECT_LT(COptionPage::kWidth * COptionPage::kHeight / 3, Screenshot("settings_update", update, RGB(255, 255, 255)));

        Click(w, IDC_TAB_CONNECTION);
        HWND server = Page(d, OptionPage::Connection);
        EXPECT_TRUE(::IsWindowVisible(server));
        EXPECT_FALSE(::IsWindowVisible(update));
        // UseAuto FALSE gives manual mode, and LastConType "CS" picks the client-server choice.
        EXPECT_TRUE(Checked(server, IDC_CONNECT_MANUAL));
        EXPECT_TRUE(Checked(server, IDC_CONNECT_CS));
        EXPECT_EQ(L"db.example", Text(server, IDC_DB_SERVER_EDIT));
        EXPECT_EQ(L"1433", Text(server, IDC_DB_PORT_EDIT));
        EXPECT_EQ(L"sa", Text(server, IDC_DB_USER_EDIT));
        EXPECT_EQ(L"secret", Text(server, IDC_DB_PASSWORD_EDIT));
        EXPECT_EQ(L"http://customer.example", Text(server, IDC_WEB_SERVER_EDIT));
        EXPECT_EQ(m_folder, Text(server, IDC_INSTALL_DIR_EDIT));
        EXPECT_TRUE(Enabled(server, IDC_DB_SERVER_EDIT));
        // In client-server mode the web address is greyed. The proxy button stays disabled until
        // the proxy box is ticked.
        EXPECT_FALSE(Enabled(server, IDC_WEB_SERVER_EDIT));
        EXPECT_FALSE(Enabled(server, IDC_PROXY_SETTINGS));
        Settle(w);
        ExpectReadable(w, "settings_connection");
        // The page is drawn: mostly its white.
        EXPECT_LT(COptionPage::kWidth * COptionPage::kHeight / 3, Screenshot("settings_connection", server, RGB(255, 255, 255)));
        Click(w, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, result);
    // Cancel must leave the ini, all eight registry values and the write count exactly as seeded.
    EXPECT_EQ(before, Snapshot());
    EXPECT_TRUE(m_prompts.notices.empty());
}

TEST_F(OptionDlgTest, OkWritesWhatTheUserChose) {
    const INT_PTR result = Run([&](CTestOptionDlg& d, HWND w) {
        HWND general = Page(d, OptionPage::General);
        Click(general, IDC_RUN_AT_LOGON);
        Click(general, IDC_USE_ALARM);
        Click(general, IDC_SHOW_FILE_LIST);
        SetText(general, IDC_UPDATE_SERVER, L"http://typed.example/Tarvex");
        Click(w, IDC_TAB_DATABASE);
        Click(Page(d, OptionPage::Database), IDC_BACKUP_24H);
        Click(w, IDC_TAB_UPDATE);
        HWND update = Page(d, OptionPage::Update);
        EXPECT_FALSE(Enabled(update, IDC_UPDATE_CYCLIC));
        // Turning on automatic updates asks for agreement once, which enables the schedule boxes;
        // agreements is checked for 1 below.
        Click(update, IDC_UPDATE_AUTO);
        EXPECT_TRUE(Enabled(update, IDC_UPDATE_CYCLIC));
        Click(update, IDC_UPDATE_CYCLIC);
        Select(update, IDC_CYCLIC_LIST, 3);
        Select(update, IDC_FIXED_DAY_LIST, 1);
        Select(update, IDC_FIXED_TIME_LIST, 22);
        Click(w, IDC_TAB_CONNECTION);
        Click(Page(d, OptionPage::Connection), IDC_USE_PROXY);
        EXPECT_TRUE(Enabled(Page(d, OptionPage::Connection), IDC_PROXY_SETTINGS));
        Click(w, IDOK);
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(1, m_prompts.agreements);
    EXPECT_TRUE(m_prompts.notices.empty());
    const std::vector<std::pair<const wchar_t*, const wchar_t*>> expected = {
        {L"UseAuto", L"1"}, {L"UseProxyServer", L"1"}, {L"UseUpdateAuto", L"1"}, {L"CheckedUpdateCyclic", L"1"},
        {L"CheckedUpdateFixed", L"1"}, {L"CheckedUpdatePGStart", L"0"}, {L"UpdateCyclicTime", L"3"},
        {L"UpdateFixedDay", L"1"}, {L"UpdateFixedTime", L"22"}, {L"Server", L"http://typed.example/Tarvex"},
        {L"UseExecuteTarvex", L"0"}, {L"UseUpdateListView", L"1"}, {L"UseAlarm", L"0"}, {L"UseStartUpdate", L"0"},
        {L"DBBackup1", L"24"}, {L"DBBackup2", L"0"}};
    for (const auto& kv : expected) EXPECT_EQ(kv.second, Ini(kv.first)) << kv.first;
    // The Run value becomes the quoted path of the executable in GetModuleFolder's folder.
    EXPECT_EQ(L"\"" + GetModuleFolder() + L"\\Tolvane.exe\"",
              CScratchHives::Peek(HKEY_LOCAL_MACHINE, kRun, L"Velmora"));
    // The refresh ran once OK was pressed.
    ASSERT_TRUE(m_dialog->Refresh().WaitIdle(kLimit));
    EXPECT_EQ(1, m_informer.calls);
}

TEST_F(OptionDlgTest, ManualClientServerWritesTheModeAndTheConnectionFile) {
    // A default record lets the chosen folder open; the edits below then overwrite its fields.
    m_files.files[m_folder] = CConnectionRecord();
    // The browse prompt returns this folder, so the install-folder edit is filled without typing.
    m_prompts.folderToPick = m_folder;
    const INT_PTR result = Run([&](CTestOptionDlg& d, HWND w) {
        Click(w, IDC_TAB_CONNECTION);
        HWND server = Page(d, OptionPage::Connection);
        // In automatic mode the folder button is disabled; choosing manual enables it.
        EXPECT_FALSE(Enabled(server, IDC_BROWSE_FOLDER));
        Click(server, IDC_CONNECT_MANUAL);
        EXPECT_TRUE(Enabled(server, IDC_BROWSE_FOLDER));
        Click(server, IDC_CONNECT_WEB);
        EXPECT_TRUE(Enabled(server, IDC_WEB_SERVER_EDIT));
        EXPECT_FALSE(Enabled(server, IDC_DB_SERVER_EDIT));
        Click(server, IDC_CONNECT_CS);
        EXPECT_FALSE(Enabled(server, IDC_WEB_SERVER_EDIT));
        Click(server, IDC_BROWSE_FOLDER);
        EXPECT_EQ(m_folder, Text(server, IDC_INSTALL_DIR_EDIT));
        SetText(server, IDC_DB_SERVER_EDIT, L"db.example");
        SetText(server, IDC_DB_PORT_EDIT, L"1433");
        SetText(server, IDC_DB_USER_EDIT, L"sa");
        SetText(server, IDC_DB_PASSWORD_EDIT, L"pw");
        Click(w, IDOK);
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(L"Tarvex 클라이언트 설치 폴더선택", m_prompts.pickTitle);
    EXPECT_EQ(L"CS", CScratchHives::Peek(HKEY_CURRENT_USER, kUpdate, L"LastConType"));
    EXPECT_EQ(m_folder, CScratchHives::Peek(HKEY_CURRENT_USER, kProduct, L"ExecuteDir"));
    // Choosing manual writes UseAuto as 0 next to the registry mode and folder.
    EXPECT_EQ(L"0", Ini(L"UseAuto"));
    const CConnectionRecord& file = m_files.files[m_folder];
    EXPECT_EQ(L"db.example", file.server);
    EXPECT_EQ(1433, file.port);
    EXPECT_EQ(L"sa", file.userId);
    EXPECT_EQ(L"pw", file.password);
}

TEST_F(OptionDlgTest, EditColoursFollowTheConnection) {
    Run([&](CTestOptionDlg& d, HWND w) {
        Click(w, IDC_TAB_CONNECTION);
        HWND server = Page(d, OptionPage::Connection);
        auto* page = static_cast<COptionServerDlg*>(CDialogBase::FromHandle(server));
        ASSERT_NE(nullptr, page);
        const int edits[] = {IDC_DB_SERVER_EDIT, IDC_DB_PORT_EDIT, IDC_DB_USER_EDIT, IDC_DB_PASSWORD_EDIT,
                             IDC_WEB_SERVER_EDIT, IDC_INSTALL_DIR_EDIT};
        // The expected colours come from the mode: automatic greys all six edits; client-server
        // whitens all but the web address; web whitens only the web address and install folder.
        for (int id : edits) EXPECT_FALSE(page->IsEditWhite(id)) << id;  // automatic: all grey
        Click(server, IDC_CONNECT_MANUAL);
        Click(server, IDC_CONNECT_CS);
        for (int id : edits) EXPECT_EQ(id != IDC_WEB_SERVER_EDIT, page->IsEditWhite(id)) << id;
        Click(server, IDC_CONNECT_WEB);
        for (int id : edits)
            EXPECT_EQ(id == IDC_WEB_SERVER_EDIT || id == IDC_INSTALL_DIR_EDIT, page->IsEditWhite(id)) << id;
        Click(w, IDCANCEL);
    });
}

TEST_F(OptionDlgTest, RefusalsKeepEveryEntryAndWriteNothing) {
    // Each case enters one invalid state, then presses OK and expects the dialog to refuse. It
    // must stay open on the offending page, keep what was typed, show one notice and write
    // nothing.
    struct Case {
        const char* name;
        std::function<void(CTestOptionDlg&, HWND)> enter;
        OptionRefusal refusal;
        OptionPage page;
    };
    const std::vector<Case> cases = {
        {"automatic without schedule",
         [](CTestOptionDlg& d, HWND w) {
             Click(w, IDC_TAB_UPDATE);
             HWND update = Page(d, OptionPage::Update);
             Click(update, IDC_UPDATE_AUTO);
             Click(update, IDC_UPDATE_FIXED);  // was on: now none is ticked
             Click(w, IDC_TAB_GENERAL);
         },
         OptionRefusal::NoAutoChoice, OptionPage::Update},
        {"manual without install folder",
         [](CTestOptionDlg& d, HWND w) {
             Click(w, IDC_TAB_CONNECTION);
             HWND server = Page(d, OptionPage::Connection);
             Click(server, IDC_CONNECT_MANUAL);
             // A web address is typed but the install folder stays empty, so the refusal is for
             // the folder.
             SetText(server, IDC_WEB_SERVER_EDIT, L"http://w.example");
             Click(w, IDC_TAB_GENERAL);
         },
         OptionRefusal::NoInstallFolder, OptionPage::Connection},
        {"manual web without address",
         [this](CTestOptionDlg& d, HWND w) {
             Click(w, IDC_TAB_CONNECTION);
             HWND server = Page(d, OptionPage::Connection);
             Click(server, IDC_CONNECT_MANUAL);
             Click(server, IDC_CONNECT_WEB);
             SetText(server, IDC_INSTALL_DIR_EDIT, m_folder);
             SetText(server, IDC_WEB_SERVER_EDIT, L"");
             Click(w, IDC_TAB_DATABASE);
         },
         OptionRefusal::NoWebServer, OptionPage::Connection},
        {"an update run started meanwhile",
         [this](CTestOptionDlg&, HWND) { m_host.busy = true; },
         OptionRefusal::UpdateBusy, OptionPage::General},
    };
    for (const Case& c : cases) {
        // The busy case sets the flag, so it is cleared before each case. Clearing the notices
        // makes the one-notice check below apply to each case on its own.
        m_host.busy = false;
        m_prompts.notices.clear();
        const std::wstring before = Snapshot();
        std::wstring generalServer, typedWeb;
        const INT_PTR result = Run([&](CTestOptionDlg& d, HWND w) {
            SetText(Page(d, OptionPage::General), IDC_UPDATE_SERVER, L"http://typed-not-saved.example");
            c.enter(d, w);
            Click(w, IDOK);
            // A refused OK returns control to the script with the window still there, so Cancel
            // must close it.
            EXPECT_TRUE(::IsWindow(w)) << c.name;  // still open
            EXPECT_EQ(c.page, d.CurrentPage()) << c.name;
            // Every entry as typed.
            EXPECT_EQ(L"http://typed-not-saved.example", Text(Page(d, OptionPage::General), IDC_UPDATE_SERVER))
                << c.name;
            // The refused schedule keeps automatic chosen rather than falling back.
            if (c.refusal == OptionRefusal::NoAutoChoice) {
                EXPECT_TRUE(Checked(Page(d, OptionPage::Update), IDC_UPDATE_AUTO));
            }
            if (c.refusal == OptionRefusal::NoInstallFolder) {
                EXPECT_EQ(L"http://w.example", Text(Page(d, OptionPage::Connection), IDC_WEB_SERVER_EDIT));
            }
            Click(w, IDCANCEL);
        });
        EXPECT_EQ(IDCANCEL, result) << c.name;
        ASSERT_EQ(1u, m_prompts.notices.size()) << c.name;
        EXPECT_EQ(RefusalText(c.refusal), m_prompts.notices[0]) << c.name;
        EXPECT_EQ(before, Snapshot()) << c.name;
    }
    // Cleared again because the last case leaves the host busy.
    m_host.busy = false;
}

TEST_F(OptionDlgTest, RefusingTheAgreementReturnsToNotifyOnly) {
    // The recording prompts refuse, so ticking automatic must fall back to notify-only with the
    // schedule controls disabled.
    m_prompts.agree = false;
    Run([&](CTestOptionDlg& d, HWND w) {
        Click(w, IDC_TAB_UPDATE);
        HWND update = Page(d, OptionPage::Update);
        Click(update, IDC_UPDATE_AUTO);
        EXPECT_FALSE(Checked(update, IDC_UPDATE_AUTO));
        EXPECT_TRUE(Checked(update, IDC_UPDATE_NOTIFY));
        for (int id : {IDC_CYCLIC_LIST, IDC_FIXED_DAY_LIST, IDC_FIXED_TIME_LIST, IDC_UPDATE_CYCLIC, IDC_UPDATE_FIXED,
                       IDC_UPDATE_AT_START}) {
            EXPECT_FALSE(Enabled(update, id)) << id;
        }
        Click(w, IDCANCEL);
    });
    EXPECT_EQ(1, m_prompts.agreements);
}

TEST_F(OptionDlgTest, CancelCloseBoxAndCloseWriteNothing) {
    // Cancel, the close button and WM_CLOSE are tried in turn; each must return IDCANCEL and leave
    // the snapshot unchanged.
    for (int way = 0; way < 3; ++way) {
        const std::wstring before = Snapshot();
        const INT_PTR result = Run([&](CTestOptionDlg& d, HWND w) {
            HWND general = Page(d, OptionPage::General);
            Click(general, IDC_RUN_AT_LOGON);
            Click(general, IDC_USE_ALARM);
            SetText(general, IDC_UPDATE_SERVER, L"http://never.example");
            if (way == 0) Click(w, IDCANCEL);
            if (way == 1) Click(w, IDC_CLOSE);
            if (way == 2) ::SendMessageW(w, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(IDCANCEL, result) << way;
        EXPECT_EQ(before, Snapshot()) << way;
    }
    // No close path ran the refresh, so the informer was never called.
    EXPECT_EQ(0, m_informer.calls);
}

TEST_F(OptionDlgTest, CannotBeOpenedWhileAnUpdateRunIsBusy) {
    m_host.busy = true;
    bool shown = false;
    // The script never runs because the window is refused before it is shown; the call still
    // returns IDCANCEL.
    EXPECT_EQ(IDCANCEL, Run([&](CTestOptionDlg&, HWND) { shown = true; }));
    EXPECT_FALSE(shown);
    ASSERT_EQ(1u, m_prompts.notices.size());
    EXPECT_EQ(kOptionsBusyText, m_prompts.notices[0]);
}

}  // namespace

namespace {

TEST_F(OptionDlgTest, LogOnStartThatCannotBeWrittenIsReported) {
    // Built while the fixture's hives are active, so its root lands under the fixture's scratch
    // user key. From here to the end of the test, both hives point at its keys, and the machine
    // key's Run path cannot be created.
    CScratchHives locked(CScratchHives::kLocked);
    ASSERT_TRUE(locked.Ready());
    const INT_PTR result = Run([&](CTestOptionDlg& d, HWND w) {
        HWND general = Page(d, OptionPage::General);
        // The new machine hive has no Run value, so the box starts unticked.
        EXPECT_FALSE(Checked(general, IDC_RUN_AT_LOGON));
        Click(general, IDC_RUN_AT_LOGON);
        Click(general, IDC_USE_ALARM);
        Click(w, IDOK);
    });
    EXPECT_EQ(IDOK, result);
    ASSERT_EQ(1u, m_prompts.notices.size());
    // The failed Run write is reported in a notice, yet OK still closes the dialog with IDOK.
    EXPECT_EQ(kRunValueFailedText, m_prompts.notices[0]);
    EXPECT_EQ(L"<absent>", CScratchHives::Peek(HKEY_LOCAL_MACHINE, kRun, L"Velmora"));
    EXPECT_EQ(L"0", Ini(L"UseAlarm"));  // everything else is saved
}

}  // namespace
