/*
 * Tests for COptionStore, which gathers option values from one INI section, from registry values
 * under two hives and from the install folder's connection file, checks them for refusals and
 * writes them back. Each test gets fresh scratch hives, a temporary directory holding the INI
 * file, and an install folder created in SetUp. CMemoryConnectionFiles records which folders were
 * opened and which setters ran, so the tests can see every file access. The tests follow the order
 * the dialog uses: Load, change fields, Check, then Save. Snapshot joins everything a Save may
 * touch into one string, so a test can show that nothing else changed.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "SettingsTestSupport.h"
#include "base/core/PathFunctions.h"
#include "shell/settings/OptionStore.h"

using settingstest::CConnectionRecord;
using settingstest::CMemoryConnectionFiles;
using settingstest::CScratchHives;
using settingstest::CTestHost;

namespace {

// Every INI key the store reads or writes lives in this section.
const wchar_t* const kSection = L"Velmora";
const wchar_t* const kProduct = L"Software\\MerrowPell\\TARVEX";
const wchar_t* const kUpdate = L"Software\\MerrowPell\\TARVEX\\Update";
// The log-on start value is stored under this Run key; the tests read it in both hives to see
// which one Save used.
const wchar_t* const kRun = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Members are built in declaration order, so m_host can use m_dir and m_store can use m_host and
// m_files; reordering the declarations would hand the constructors unbuilt objects.
class OptionStoreTest : public ::testing::Test {
protected:
    OptionStoreTest() : m_host(m_dir.File(L"Velmora.ini")), m_store(m_host, m_files) {}
    void SetUp() override {
        // Stops the test when the scratch hives could not be prepared, before any registry value
        // is read or written.
        ASSERT_TRUE(m_hives.Ready());
        m_folder = m_dir.File(L"Tarvex");
        // CreateDirectoryW fails when the folder already exists, so this depends on each fixture
        // getting its own fresh temporary directory.
        ASSERT_TRUE(::CreateDirectoryW(m_folder.c_str(), nullptr));
    }
    CIniFile& Ini() { return m_host.GetIniFile(); }
    std::string IniBytes() { return testsupport::ReadFileBytes(m_dir.File(L"Velmora.ini")); }
    // Key names come back in file order, which is how the tests check the order Save writes them
    // in.
    std::vector<std::wstring> IniKeys() {
        std::vector<std::wstring> keys;
        Ini().GetKeyNames(kSection, &keys);
        return keys;
    }
    // Everything OK may change, as one text.
    std::wstring Snapshot() {
        // The INI text comes first, so a caller can strip it by its length and compare only the
        // registry part and the write count.
        std::wstring s = testsupport::FromUtf8(IniBytes());
        // Both hives are read because the settings are split between them: for example, web mode
        // writes CustUrl to the machine hive, while ExecuteDir and LastConType go to the user
        // hive.
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            s += L"|" + CScratchHives::Peek(hive, kProduct, L"ExecuteDir");
            s += L"|" + CScratchHives::Peek(hive, kUpdate, L"CustUrl");
            s += L"|" + CScratchHives::Peek(hive, kUpdate, L"LastConType");
            s += L"|" + CScratchHives::Peek(hive, kRun, L"Velmora");
        }
        // The number of connection-file writes is added, so a Save that rewrote the file changes
        // the snapshot even when the stored values look the same.
        s += L"|" + std::to_wstring(m_files.writes.size());
        return s;
    }
    // Values of a stored file-less start, changed by the test.
    COptionValues Manual(bool clientServer) {
        // Starting from Load keeps every field that is not set below at its stored or default
        // value.
        COptionValues v = m_store.Load();
        v.autoConnect = false;
        v.clientServer = clientServer;
        v.installFolder = m_folder;
        // A web address is set too, so Check passes in either connection mode.
        v.webServer = L"http://customer.example";
        return v;
    }

    CScratchHives m_hives;
    testsupport::CTempDir m_dir{L"optstore"};
    CTestHost m_host;
    CMemoryConnectionFiles m_files;
    COptionStore m_store;
    std::wstring m_folder;
};

TEST_F(OptionStoreTest, OpensWithTheStoredValues) {
    CIniFile& ini = Ini();
    ini.WriteBool(kSection, L"UseStartUpdate", TRUE);
    ini.WriteBool(kSection, L"UseAlarm", FALSE);
    ini.WriteBool(kSection, L"UseExecuteTarvex", TRUE);
    ini.WriteBool(kSection, L"UseUpdateListView", TRUE);
    ini.WriteString(kSection, L"Server", L"http://mine.example/MwUpdate/Tarvex");
    ini.WriteUInt(kSection, L"DBBackup1", 24);
    ini.WriteBool(kSection, L"UseUpdateAuto", TRUE);
    ini.WriteBool(kSection, L"CheckedUpdateCyclic", TRUE);
    ini.WriteBool(kSection, L"CheckedUpdateFixed", FALSE);
    ini.WriteBool(kSection, L"CheckedUpdatePGStart", TRUE);
    ini.WriteUInt(kSection, L"UpdateCyclicTime", 5);
    ini.WriteUInt(kSection, L"UpdateFixedDay", 3);
    ini.WriteUInt(kSection, L"UpdateFixedTime", 17);
    ini.WriteBool(kSection, L"UseAuto", FALSE);
    ini.WriteBool(kSection, L"UseProxyServer", TRUE);
    // The stored values are spread over both hives and the file; Load has to gather all of them to
    // fill one COptionValues.
    CScratchHives::Put(HKEY_LOCAL_MACHINE, kProduct, L"ExecuteDir", m_folder);
    CScratchHives::Put(HKEY_CURRENT_USER, kUpdate, L"CustUrl", L"http://customer.example");
    CScratchHives::Put(HKEY_CURRENT_USER, kUpdate, L"LastConType", L"Web");
    CScratchHives::Put(HKEY_LOCAL_MACHINE, kRun, L"Velmora", L"\"C:\\x\\Tolvane.exe\"");
    // The port 65535 is the largest value an unsigned 16-bit port can hold, and the test expects
    // it to load unchanged.
    m_files.files[m_folder] = {L"db.example", 65535, L"sa", L"pw"};

    const COptionValues v = m_store.Load();
    EXPECT_TRUE(v.runAtLogOn);
    EXPECT_TRUE(v.searchAtStart);
    EXPECT_FALSE(v.alarm);
    EXPECT_TRUE(v.startProduct);
    EXPECT_TRUE(v.fileList);
    EXPECT_EQ(L"http://mine.example/MwUpdate/Tarvex", v.server);
    EXPECT_EQ(24u, v.backupHours);
    EXPECT_TRUE(v.automatic);
    EXPECT_TRUE(v.cyclic);
    EXPECT_FALSE(v.fixedTime);
    EXPECT_TRUE(v.atStart);
    EXPECT_EQ(5, v.cyclicIndex);
    EXPECT_EQ(3, v.dayIndex);
    EXPECT_EQ(17, v.hourIndex);
    EXPECT_FALSE(v.autoConnect);
    EXPECT_FALSE(v.clientServer);
    EXPECT_EQ(L"db.example", v.dbServer);
    EXPECT_EQ(65535, v.port);
    EXPECT_EQ(L"sa", v.userId);
    EXPECT_EQ(L"pw", v.password);
    EXPECT_EQ(L"http://customer.example", v.webServer);
    EXPECT_EQ(m_folder, v.installFolder);
    EXPECT_TRUE(v.useProxy);
    // Load opens the connection file of the stored folder exactly once, and opens no other file.
    EXPECT_EQ(std::vector<std::wstring>{m_folder}, m_files.opened);
}

TEST_F(OptionStoreTest, OpensWithTheDefaultsWhenNothingIsStored) {
    const COptionValues v = m_store.Load();
    EXPECT_FALSE(v.runAtLogOn);
    EXPECT_FALSE(v.searchAtStart);
    EXPECT_TRUE(v.alarm);
    // With no Server key, the address falls back to the host's built-in server.
    EXPECT_EQ(m_host.GetBuiltInServer(), v.server);
    EXPECT_EQ(1u, v.backupHours);
    EXPECT_FALSE(v.automatic);
    EXPECT_TRUE(v.fixedTime);
    EXPECT_TRUE(v.autoConnect);
    EXPECT_TRUE(v.clientServer);
    EXPECT_EQ(L"", v.installFolder);
    EXPECT_EQ(L"", v.dbServer);
    EXPECT_FALSE(v.useProxy);
    // The defaults checked here include a one-hour backup, fixed-time scheduling, automatic
    // connection and client/server mode.
    EXPECT_TRUE(m_files.opened.empty());  // no ExecuteDir: no file to open
}

// Only 1, 2, 3, 4 and 24 hours load as themselves; 5, 0, 25, text, an empty value and the 32-bit
// maximum all load as 1. Save then writes the value that was shown, so a stored "25" becomes "1"
// in the file.
TEST_F(OptionStoreTest, BackupIntervalOutsideTheListOpensAndIsWrittenAsOneHour) {
    const struct {
        const wchar_t* stored;
        unsigned shown;
    } cases[] = {{L"1", 1}, {L"2", 2}, {L"3", 3}, {L"4", 4}, {L"24", 24}, {L"5", 1},
                 {L"0", 1}, {L"25", 1}, {L"abc", 1}, {L"", 1}, {L"4294967295", 1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Ini().WriteString(kSection, L"DBBackup1", c.stored));
        COptionValues v = m_store.Load();
        EXPECT_EQ(c.shown, v.backupHours) << c.stored;
        m_store.Save(v);
        EXPECT_EQ(std::to_wstring(c.shown), Ini().GetString(kSection, L"DBBackup1")) << c.stored;
    }
}

// The INI starts empty and Load writes nothing, so the key order read back is the order Save wrote
// the keys in.
TEST_F(OptionStoreTest, OkWritesExactlyTheSettingsInTheirOrder) {
    COptionValues v = m_store.Load();
    v.runAtLogOn = false;
    v.searchAtStart = true;
    v.alarm = false;
    v.startProduct = true;
    v.fileList = false;
    v.server = L"http://typed.example/x";
    v.backupHours = 3;
    v.automatic = true;
    v.cyclic = true;
    v.fixedTime = false;
    v.atStart = true;
    v.cyclicIndex = 10;
    // A day index of -1 is written as its unsigned 32-bit form, 4294967295, as the expected values
    // show.
    v.dayIndex = -1;
    v.hourIndex = 23;
    v.useProxy = true;
    v.installFolder = L"";  // ignored with the automatic connection
    v.webServer = L"";
    // Check accepts an empty folder and an empty web address while the automatic connection is
    // chosen.
    ASSERT_EQ(OptionRefusal::None, m_store.Check(v));
    // Only the registry part and the file-write count are kept; the INI part is expected to
    // change.
    const std::wstring registryBefore = Snapshot().substr(testsupport::FromUtf8(IniBytes()).size());
    // runValueWritten is true here even though log-on start is off and no Run value existed
    // before.
    EXPECT_TRUE(m_store.Save(v).runValueWritten);

    const std::vector<std::wstring> order = {
        L"UseAuto", L"UseProxyServer", L"UseUpdateAuto", L"CheckedUpdateCyclic", L"CheckedUpdateFixed",
        L"CheckedUpdatePGStart", L"UpdateCyclicTime", L"UpdateFixedDay", L"UpdateFixedTime", L"Server",
        L"UseExecuteTarvex", L"UseUpdateListView", L"UseAlarm", L"UseStartUpdate", L"DBBackup1", L"DBBackup2"};
    EXPECT_EQ(order, IniKeys());
    // DBBackup2 is written as "0" even though no field for it is set in this test.
    const std::vector<std::pair<const wchar_t*, const wchar_t*>> values = {
        {L"UseAuto", L"1"}, {L"UseProxyServer", L"1"}, {L"UseUpdateAuto", L"1"}, {L"CheckedUpdateCyclic", L"1"},
        {L"CheckedUpdateFixed", L"0"}, {L"CheckedUpdatePGStart", L"1"}, {L"UpdateCyclicTime", L"10"},
        {L"UpdateFixedDay", L"4294967295"}, {L"UpdateFixedTime", L"23"}, {L"Server", L"http://typed.example/x"},
        {L"UseExecuteTarvex", L"1"}, {L"UseUpdateListView", L"0"}, {L"UseAlarm", L"0"},
        {L"UseStartUpdate", L"1"}, {L"DBBackup1", L"3"}, {L"DBBackup2", L"0"}};
    for (const auto& kv : values) EXPECT_EQ(kv.second, Ini().GetString(kSection, kv.first)) << kv.first;
    // The automatic connection writes nothing of the connection but UseAuto.
    EXPECT_EQ(registryBefore, Snapshot().substr(testsupport::FromUtf8(IniBytes()).size()));
    EXPECT_TRUE(m_files.opened.empty());
}

TEST_F(OptionStoreTest, ManualClientServerWritesTheModeTheFolderAndAChangedFile) {
    // A default record gives the folder a connection file, so Save may open and write it.
    m_files.files[m_folder] = CConnectionRecord();
    CScratchHives::Put(HKEY_CURRENT_USER, kUpdate, L"CustUrl", L"http://kept.example");
    COptionValues v = Manual(true);
    v.dbServer = L"db.example";
    v.port = 1433;
    v.userId = L"sa";
    v.password = L"pw";
    ASSERT_EQ(OptionRefusal::None, m_store.Check(v));
    m_store.Save(v);
    // Client/server mode writes "CS" and the folder to the user hive, and leaves the stored
    // CustUrl as it was.
    EXPECT_EQ(L"CS", CScratchHives::Peek(HKEY_CURRENT_USER, kUpdate, L"LastConType"));
    EXPECT_EQ(m_folder, CScratchHives::Peek(HKEY_CURRENT_USER, kProduct, L"ExecuteDir"));
    EXPECT_EQ(L"http://kept.example", CScratchHives::Peek(HKEY_CURRENT_USER, kUpdate, L"CustUrl"));
    EXPECT_EQ(L"0", Ini().GetString(kSection, L"UseAuto"));
    // The four setters run in this fixed order: server, port, user, password.
    const std::vector<std::wstring> writes = {L"SetServer " + m_folder, L"SetPort " + m_folder,
                                              L"SetUserID " + m_folder, L"SetPassword " + m_folder};
    EXPECT_EQ(writes, m_files.writes);
    const CConnectionRecord& file = m_files.files[m_folder];
    EXPECT_EQ(L"db.example", file.server);
    EXPECT_EQ(1433, file.port);
    EXPECT_EQ(L"sa", file.userId);
    EXPECT_EQ(L"pw", file.password);

    // The same values again: the file is not rewritten.
    m_files.writes.clear();
    // Save compares the typed values with the file's current ones and writes nothing when all four
    // match.
    m_store.Save(v);
    EXPECT_TRUE(m_files.writes.empty());
    // Any one of the four changed: all four are set again, in their order.
    v.port = 1434;
    m_store.Save(v);
    EXPECT_EQ(4u, m_files.writes.size());
}

TEST_F(OptionStoreTest, TypedFolderIsOnlyAPathAndAFolderWithoutAFileChangesNothing) {
    // Keys the stand-in would open if it were asked: only real full folders are.
    const std::wstring missing = m_dir.File(L"NoSuchFolder");
    // The folders are an empty existing directory, a missing full path, a relative name, the
    // current directory and a drive-relative path.
    const std::vector<std::wstring> folders = {m_dir.File(L"Empty"), missing, L"Tarvex", L".", L"C:Tarvex"};
    ASSERT_TRUE(::CreateDirectoryW(folders[0].c_str(), nullptr));
    // Starting at index 1 leaves the empty directory without a file record; every other folder
    // gets one.
    for (size_t i = 1; i < folders.size(); ++i) m_files.files[folders[i]] = CConnectionRecord();
    for (const std::wstring& folder : folders) {
        COptionValues v = Manual(true);
        v.installFolder = folder;
        v.dbServer = L"typed.example";
        ASSERT_EQ(OptionRefusal::None, m_store.Check(v)) << folder;
        m_files.opened.clear();
        m_store.Save(v);
        EXPECT_TRUE(m_files.writes.empty()) << folder;
        EXPECT_EQ(L"127.0.0.1", m_files.files[missing].server) << folder;
        // Whatever the folder, the typed text itself is still stored as ExecuteDir.
        EXPECT_EQ(folder, CScratchHives::Peek(HKEY_CURRENT_USER, kProduct, L"ExecuteDir"));
    }
}

TEST_F(OptionStoreTest, ManualWebWritesTheModeTheAddressAndTheFolder) {
    m_files.files[m_folder] = CConnectionRecord();
    CScratchHives::Put(HKEY_LOCAL_MACHINE, kUpdate, L"CustUrl", L"http://old.example");
    COptionValues v = Manual(false);
    v.webServer = L"http://new.example";
    // In web mode the typed database server is not used: the connection file is neither opened nor
    // written.
    v.dbServer = L"ignored.example";
    m_store.Save(v);
    EXPECT_EQ(L"Web", CScratchHives::Peek(HKEY_CURRENT_USER, kUpdate, L"LastConType"));
    // Written where the installer keeps it.
    EXPECT_EQ(L"http://new.example", CScratchHives::Peek(HKEY_LOCAL_MACHINE, kUpdate, L"CustUrl"));
    EXPECT_EQ(m_folder, CScratchHives::Peek(HKEY_CURRENT_USER, kProduct, L"ExecuteDir"));
    EXPECT_TRUE(m_files.opened.empty());
    EXPECT_TRUE(m_files.writes.empty());
}

// The cases show the order of the checks: a busy update run; then an automatic update with none of
// cyclic, fixed time or at-start chosen; then a missing folder in manual mode; then a missing web
// address, which only web mode needs. "no schedule first" reports the schedule even though its
// folder is missing too.
TEST_F(OptionStoreTest, RefusalsNameTheirPageAndText) {
    const struct {
        const char* name;
        bool busy;
        bool automatic, cyclic, fixedTime, atStart;
        bool autoConnect, clientServer;
        const wchar_t* folder;
        const wchar_t* web;
        OptionRefusal refusal;
    } cases[] = {
        {"accepted", false, true, false, true, false, true, true, L"", L"", OptionRefusal::None},
        {"notify only", false, false, false, false, false, true, true, L"", L"", OptionRefusal::None},
        {"at start only", false, true, false, false, true, true, true, L"", L"", OptionRefusal::None},
        {"busy", true, false, false, true, false, true, true, L"", L"", OptionRefusal::UpdateBusy},
        {"no schedule", false, true, false, false, false, true, true, L"", L"", OptionRefusal::NoAutoChoice},
        {"no schedule first", false, true, false, false, false, false, false, L"", L"",
         OptionRefusal::NoAutoChoice},
        {"cs no folder", false, false, false, true, false, false, true, L"", L"w", OptionRefusal::NoInstallFolder},
        {"web no folder", false, false, false, true, false, false, false, L"", L"", OptionRefusal::NoInstallFolder},
        {"web no address", false, false, false, true, false, false, false, L"C:\\x", L"",
         OptionRefusal::NoWebServer},
        {"cs no address", false, false, false, true, false, false, true, L"C:\\x", L"", OptionRefusal::None},
        {"web", false, false, false, true, false, false, false, L"C:\\x", L"w", OptionRefusal::None},
    };
    for (const auto& c : cases) {
        m_host.busy = c.busy;
        // A default-built COptionValues is used, so only the listed fields decide the result.
        COptionValues v;
        v.automatic = c.automatic;
        v.cyclic = c.cyclic;
        v.fixedTime = c.fixedTime;
        v.atStart = c.atStart;
        v.autoConnect = c.autoConnect;
        v.clientServer = c.clientServer;
        v.installFolder = c.folder;
        v.webServer = c.web;
        EXPECT_EQ(c.refusal, m_store.Check(v)) << c.name;
    }
    m_host.busy = false;
    EXPECT_EQ(OptionPage::Update, PageOfRefusal(OptionRefusal::NoAutoChoice));
    EXPECT_EQ(OptionPage::Connection, PageOfRefusal(OptionRefusal::NoInstallFolder));
    EXPECT_EQ(OptionPage::Connection, PageOfRefusal(OptionRefusal::NoWebServer));
    // The exact message texts for each refusal are checked here.
    EXPECT_STREQ(L"업데이트탭의 자동설치 옵션 선택시는 한개 이상을 체크하셔야 합니다.",
                 RefusalText(OptionRefusal::NoAutoChoice));
    EXPECT_STREQ(L"설치 경로는 반드시 입력하셔야 합니다.", RefusalText(OptionRefusal::NoInstallFolder));
    EXPECT_STREQ(L"웹서버 아이피는 반드시 입력하셔야 합니다.", RefusalText(OptionRefusal::NoWebServer));
}

TEST_F(OptionStoreTest, LogOnStartIsTheQuotedLauncherInTheMachineHive) {
    COptionValues v = m_store.Load();
    v.runAtLogOn = true;
    EXPECT_TRUE(m_store.Save(v).runValueWritten);
    // The value is the launcher's path inside the module folder, wrapped in double quotes.
    const std::wstring expected = L"\"" + GetModuleFolder() + L"\\Tolvane.exe\"";
    EXPECT_EQ(expected, CScratchHives::Peek(HKEY_LOCAL_MACHINE, kRun, L"Velmora"));
    // The user hive's Run key is never given the value.
    EXPECT_EQ(L"<absent>", CScratchHives::Peek(HKEY_CURRENT_USER, kRun, L"Velmora"));
    EXPECT_TRUE(m_store.Load().runAtLogOn);

    v.runAtLogOn = false;
    EXPECT_TRUE(m_store.Save(v).runValueWritten);
    EXPECT_EQ(L"<absent>", CScratchHives::Peek(HKEY_LOCAL_MACHINE, kRun, L"Velmora"));
    // Turning log-on start off removes the value, and Load then reads it as off.
    EXPECT_FALSE(m_store.Load().runAtLogOn);
    // Already gone: nothing to report.
    EXPECT_TRUE(m_store.Save(v).runValueWritten);
}

// The fixture cannot be used here, because the hives must be made in locked mode so the machine
// hive refuses writes.
TEST(OptionStoreRunValueTest, MachineHiveThatCannotBeWrittenIsReported) {
    CScratchHives hives(CScratchHives::kLocked);
    ASSERT_TRUE(hives.Ready());
    testsupport::CTempDir dir(L"optrun");
    CTestHost host(dir.File(L"Velmora.ini"));
    CMemoryConnectionFiles files;
    COptionStore store(host, files);
    COptionValues v = store.Load();
    v.runAtLogOn = true;
    v.alarm = false;
    // The failed Run write is reported through runValueWritten, and no value is left behind.
    EXPECT_FALSE(store.Save(v).runValueWritten);
    EXPECT_EQ(L"<absent>", CScratchHives::Peek(HKEY_LOCAL_MACHINE, kRun, L"Velmora"));
    // The other settings are still written.
    EXPECT_EQ(L"0", host.GetIniFile().GetString(kSection, L"UseAlarm"));
}

}  // namespace
