// A whole start of Velmora.exe against the data-service double and the SQL
// Server stand-in: the load routine learns the customer, the update-server
// address and the patch address, and the self-patcher gets that address.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AgentRunSupport.h"
#include "EngineTestSupport.h"
#include "ManagerTestSupport.h"
#include "SqlServerStandIn.h"
#include "StandInRecorder.h"
#include "TestSupport.h"
#include "VelmoraDriver.h"
#include "base/core/ComPtr.h"
#include "base/core/IniFile.h"
#include "base/core/PathFunctions.h"
#include "base/core/RegistryFunctions.h"
#include "shell/app/InformerSource.h"
#include "shell/app/ServiceNotice.h"
#include "shell/startup/InstallInfoLoader.h"

using namespace agenttest;
using namespace testsupport;
using namespace velmoratest;

namespace {

// The program folder of a whole start: the updater, the data service's WSDL
// and a stand-in self-patcher that records its start.
bool LayOutProgramFolder(const CTempDir& program) {
    const std::wstring bin = WindowsPath(VELMORA_BIN_DIR);
    return WriteProgramFolderWsdl() &&
           CopyFileTo(GetModuleFolder() + L"\\OstraDataService.wsdl", program.File(L"OstraDataService.wsdl")) &&
           CopyFileTo(bin + L"\\Velmora.exe", program.File(L"Velmora.exe")) &&
           CopyFileTo(bin + L"\\velmora_standin.exe", program.File(L"Sandrel.exe"));
}

}  // namespace

TEST(VelmoraPeersTest, AStartLoadsTheInstallationAndPatchesFromTheServicesAddress) {
    CSqlServerStandIn standIn;
    ASSERT_TRUE(standIn.Available()) << "VELMORA_STANDIN_DIR is not set";
    ASSERT_NO_FATAL_FAILURE(CreateProductDatabase(standIn));
    CTempDir install(L"install");
    CTempDir program(L"program");
    SetProductRegistry(install.Path(), L"CS", L"");
    // The R35 build: the notice board of install type 8.
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, L"SOFTWARE\\MERROWPELL\\TARVEX", L"InstallType", L"r35"));
    ResetDataService();
    ASSERT_TRUE(LayOutProgramFolder(program));

    CStandInRecorder recorder(program.Path());
    HANDLE velmora = StartProcess(L"\"" + program.File(L"Velmora.exe") + L"\"", program.Path());
    ASSERT_NE(nullptr, velmora);
    ASSERT_TRUE(recorder.WaitForLines(1, 120000));
    const auto starts = recorder.Starts();
    ASSERT_EQ(1u, starts.size());
    EXPECT_EQ(L"\"" + program.File(L"Sandrel.exe") + L"\" " + PeerBaseUrl(L"ostra") + L"/MwUpdate/Tarvex/Patch&",
              starts[0].commandLine);
    recorder.Quit();

    HWND window = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (window = ::FindWindowW(nullptr, L"Tarvex Updater")) != nullptr; }, 60000));
    EXPECT_TRUE(PumpUntil([&] { return ItemText(window, 1059) == L"고객번호 : KL-1001"; }, 30000)) << ItemText(window, 1059);
    EXPECT_EQ(L"Customer", ItemText(window, 1060));
    EXPECT_EQ(L"015", ItemText(window, 1061));
    EXPECT_EQ(L"REG-77", ItemText(window, 1062));
    EXPECT_EQ(install.Path(), ItemText(window, 1063));
    wchar_t server[512] = {};
    ::GetPrivateProfileStringW(L"Velmora", L"Server", L"", server, 512, program.File(L"Velmora.ini").c_str());
    EXPECT_EQ(PeerBaseUrl(L"ostra") + L"/MwUpdate/Tarvex", server);

    // The install folder is watched; changes of the connection-settings file
    // reload once ten of them were reported.
    EXPECT_TRUE(PumpUntil([&] { return DailyLog(program.Path()).find("watching " + ToUtf8(install.Path())) != std::string::npos; }, 30000));
    const std::wstring settingsFile = install.File(L"TarvexDB.dat");
    const std::string settings = ReadFileBytes(settingsFile);
    for (int write = 0; write < 10; ++write) WriteFileBytes(settingsFile, settings);
    EXPECT_TRUE(PumpUntil([&] { return DailyLog(program.Path()).find("] reload") != std::string::npos; }, 30000))
        << DailyLog(program.Path());
    EXPECT_TRUE(PumpUntil([&] { return DailyLog(program.Path()).find("gong_fg=8\r\n") != std::string::npos; }, 30000))
        << DailyLog(program.Path());

    // A new install folder in the registry: timer 4 reloads and the labels follow.
    CTempDir moved(L"install2");
    SetProductRegistry(moved.Path(), L"CS", L"");
    ::PostMessageW(window, WM_TIMER, 4, 0);
    EXPECT_TRUE(PumpUntil([&] { return ItemText(window, 1063) == moved.Path(); }, 60000)) << ItemText(window, 1063);
    EXPECT_EQ(L"고객번호 : KL-1001", ItemText(window, 1059));
    EXPECT_TRUE(PumpUntil([&] { return DailyLog(program.Path()).find("watching " + ToUtf8(moved.Path())) != std::string::npos; }, 30000));

    ::PostMessageW(window, WM_COMMAND, 32773, 0);
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(velmora, 60000)) << DailyLog(program.Path());
    ::CloseHandle(velmora);
}

// Timer 2's notice at minute 25, against the data-service double: a notice
// newer than the last one shown goes to notifier B cut to 85 characters and
// "...", with its title, and whole to the status line; the same notice is not
// shown again.
TEST(VelmoraPeersTest, TheServiceNoticeIsCutForTheNotifierAndShownOnce) {
    CSqlServerStandIn standIn;
    ASSERT_TRUE(standIn.Available()) << "VELMORA_STANDIN_DIR is not set";
    ASSERT_NO_FATAL_FAILURE(CreateProductDatabase(standIn));
    CTempDir install(L"install");
    SetProductRegistry(install.Path(), L"CS", L"");
    ASSERT_TRUE(WriteProgramFolderWsdl());
    SetLastPointMessage(L"2008-03-01");
    std::wstring text;
    for (int i = 0; i < 30; ++i) text += L"점검 ";  // 90 characters
    ResetDataService("{\"notice\": [[\"DATE\", \"2008-03-15\"], [\"TITLE\", \"" + ToUtf8(L"긴급 공지") +
                     "\"], [\"POINT_MSG\", \"" + ToUtf8(text) + "\"]]}");

    struct CView : IServiceNoticeView {
        std::vector<std::wstring> shown, titles, wholes;
        void ShowServiceNotice(const std::wstring& s, const std::wstring& t, const std::wstring& w) override {
            shown.push_back(s);
            titles.push_back(t);
            wholes.push_back(w);
        }
    } view;
    CComInit com;
    EXPECT_TRUE(CServiceNotice::Show(CProxySettings(), view));
    ASSERT_EQ(1u, view.shown.size());
    EXPECT_EQ(text.substr(0, 85) + L"...", view.shown[0]);
    EXPECT_EQ(L"긴급 공지", view.titles[0]);
    EXPECT_EQ(text, view.wholes[0]);
    EXPECT_FALSE(CServiceNotice::Show(CProxySettings(), view)) << "the same notice again";
    EXPECT_EQ(1u, view.shown.size());
}

// The notify-only check at start (UseStartUpdate) against the update server,
// the data service and the product database: it searches on its worker and
// tells on the window's thread whether anything is new; notifier A shows only
// when something is.
TEST(VelmoraPeersTest, TheNotifyOnlyCheckAtStartTellsWhetherAnythingIsNew) {
    CSqlServerStandIn standIn;
    ASSERT_TRUE(standIn.Available()) << "VELMORA_STANDIN_DIR is not set";
    const struct {
        bool publish;
        const char* logLine;
        bool notice;
    } cases[] = {
        {true, "notify-only check: new updates", true},
        {false, "notify-only check: nothing new", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logLine);
        ASSERT_NO_FATAL_FAILURE(CreateProductDatabase(standIn));
        ResetDataService();
        CTempDir install(L"install");
        CTempDir program(L"program");
        SetProductRegistry(install.Path(), L"CS", L"");
        ASSERT_TRUE(LayOutProgramFolder(program));
        const enginetest::ServerSite site = enginetest::NewSite(L"notify");
        enginetest::Publish(site.folder + L"/Script.xml", "<?xml version=\"1.0\"?>\r\n<catalog>\r\n</catalog>\r\n");
        enginetest::Publish(site.folder + L"/Script.ini", "[DATE]\r\n");
        // The customer's modules A and B, the common and the private catalog.
        for (const wchar_t* catalog : {L"A", L"B", L"COMMON", L"PRIVATE"}) {
            const std::wstring name = catalog == std::wstring(L"PRIVATE") ? L"Private1.exe" : std::wstring(catalog) + L".txt";
            enginetest::PublishCatalog(site, catalog, c.publish ? std::vector<enginetest::CatalogRow>{{name, L"0", L""}}
                                                                : std::vector<enginetest::CatalogRow>{});
            if (c.publish) {
                enginetest::PublishProductFile(site, L"UserFolder/" + name, "content",
                                               enginetest::LocalTime(2008, 3, 14, 9, 5));
            }
        }
        for (const auto& value : std::vector<std::pair<const wchar_t*, std::wstring>>{
                 {L"Server", site.url}, {L"UseManualServer", L"1"}, {L"UsePatcher", L"0"},
                 {L"UseStartUpdate", L"1"}, {L"UseAlarm", L"0"}}) {
            ::WritePrivateProfileStringW(L"Velmora", value.first, value.second.c_str(),
                                         program.File(L"Velmora.ini").c_str());
        }
        HANDLE velmora = StartProcess(L"\"" + program.File(L"Velmora.exe") + L"\"", program.Path());
        ASSERT_NE(nullptr, velmora);
        HWND window = nullptr;
        EXPECT_TRUE(PumpUntil([&] { return (window = ::FindWindowW(nullptr, L"Tarvex Updater")) != nullptr; }, 60000));
        EXPECT_TRUE(PumpUntil([&] { return DailyLog(program.Path()).find("notify-only check: ") != std::string::npos; },
                              60000))
            << DailyLog(program.Path());
        const std::string log = DailyLog(program.Path());
        EXPECT_NE(std::string::npos, log.find(c.logLine)) << log;
        EXPECT_LT(log.find("main window started"), log.find("notify-only check: ")) << log;
        // Notifier A: a visible window of the process other than the main window.
        const DWORD pid = ::GetProcessId(velmora);
        bool noticeShows = false;
        for (HWND top = ::GetTopWindow(nullptr); top; top = ::GetWindow(top, GW_HWNDNEXT)) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(top, &owner);
            wchar_t name[64] = {};
            ::GetClassNameW(top, name, 64);
            if (owner == pid && top != window && ::IsWindowVisible(top) && wcscmp(name, L"tooltips_class32") != 0) {
                noticeShows = true;
            }
        }
        EXPECT_EQ(c.notice, noticeShows);
        if (window) ::PostMessageW(window, WM_COMMAND, 32773, 0);
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(velmora, 60000)) << DailyLog(program.Path());
        if (::WaitForSingleObject(velmora, 0) == WAIT_TIMEOUT) ::TerminateProcess(velmora, 1);
        ::CloseHandle(velmora);
    }
}

// The load routine against the data-service double: an update-server address
// that is no clean http or https address (a line break would add keys to
// Velmora.ini) is not written; the old one stays.
TEST(VelmoraPeersTest, TheLoadWritesOnlyACleanUpdateServerAddress) {
    CSqlServerStandIn standIn;
    ASSERT_TRUE(standIn.Available()) << "VELMORA_STANDIN_DIR is not set";
    ASSERT_NO_FATAL_FAILURE(CreateProductDatabase(standIn));
    CTempDir install(L"install");
    CTempDir program(L"program");
    SetProductRegistry(install.Path(), L"CS", L"");
    ASSERT_TRUE(WriteProgramFolderWsdl());
    const struct {
        const char* answered;  // JSON text
        bool written;
    } cases[] = {
        {"http://x/y\\r\\nUsePatcher=0", false},
        {"http://x/y\\nUsePatcher=0", false},
        {"ftp://x/y", false},
        {"https://clean.example/MwUpdate/Tarvex", true},
    };
    CComInit com;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answered);
        ResetDataService(std::string("{\"url\": [[\"URL_ADDR\", \"") + c.answered + "\"]]}");
        CIniFile ini(program.File(L"Velmora.ini").c_str());
        ini.WriteString(L"Velmora", L"Server", L"http://old.example/MwUpdate/Tarvex");
        ini.WriteString(L"Velmora", L"UsePatcher", L"1");
        CInstallInfoLoader loader(ini, program.Path(), L"http://built.in/MwUpdate/Tarvex", &CInformerSource::Create,
                                  nullptr);
        ASSERT_EQ(CInstallInfoLoader::kLoaded, loader.Load(false));
        EXPECT_EQ(L"KL-1001", loader.GetCustomerNumber());
        EXPECT_EQ(c.written ? L"https://clean.example/MwUpdate/Tarvex" : L"http://old.example/MwUpdate/Tarvex",
                  ini.GetString(L"Velmora", L"Server"));
        EXPECT_EQ(L"1", ini.GetString(L"Velmora", L"UsePatcher"));
    }
}

// A whole start whose data service answers an update-server address with a
// line break: Server stays, and the updater's daily log says why.
TEST(VelmoraPeersTest, ARefusedUpdateServerAddressIsNamedInTheDailyLog) {
    CSqlServerStandIn standIn;
    ASSERT_TRUE(standIn.Available()) << "VELMORA_STANDIN_DIR is not set";
    ASSERT_NO_FATAL_FAILURE(CreateProductDatabase(standIn));
    CTempDir install(L"install");
    CTempDir program(L"program");
    SetProductRegistry(install.Path(), L"CS", L"");
    ResetDataService("{\"url\": [[\"URL_ADDR\", \"http://x/y\\nUsePatcher=0\"]]}");
    ASSERT_TRUE(LayOutProgramFolder(program));
    const std::wstring iniPath = program.File(L"Velmora.ini");
    ::WritePrivateProfileStringW(L"Velmora", L"Server", L"http://old.example/MwUpdate/Tarvex", iniPath.c_str());
    ::WritePrivateProfileStringW(L"Velmora", L"UsePatcher", L"0", iniPath.c_str());

    HANDLE velmora = StartProcess(L"\"" + program.File(L"Velmora.exe") + L"\"", program.Path());
    ASSERT_NE(nullptr, velmora);
    HWND window = nullptr;
    EXPECT_TRUE(PumpUntil([&] { return (window = ::FindWindowW(nullptr, L"Tarvex Updater")) != nullptr; }, 60000));
    const std::string refusal =
        "[Velmora][warning] update-server address refused, Server kept: http://x/y\\x0AUsePatcher=0\r\n";
    EXPECT_TRUE(PumpUntil([&] { return DailyLog(program.Path()).find(refusal) != std::string::npos; }, 30000))
        << DailyLog(program.Path());
    wchar_t server[512] = {};
    ::GetPrivateProfileStringW(L"Velmora", L"Server", L"", server, 512, iniPath.c_str());
    EXPECT_EQ(std::wstring(L"http://old.example/MwUpdate/Tarvex"), server);
    if (window) ::PostMessageW(window, WM_COMMAND, 32773, 0);
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(velmora, 60000)) << DailyLog(program.Path());
    if (::WaitForSingleObject(velmora, 0) == WAIT_TIMEOUT) ::TerminateProcess(velmora, 1);
    ::CloseHandle(velmora);
}
