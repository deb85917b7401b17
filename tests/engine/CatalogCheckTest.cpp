/*
 * Tests CUpdateManager's catalog check against the local test server. Each test publishes catalogs
 * on a fresh site, builds a manager for the site address and a temporary install folder, runs
 * CheckUpdate, and inspects the file and download lists, the last error, the engine log and the
 * server's request log. In the cases shown, CheckUpdate returns the number of files to update, -1
 * when a catalog fails, and 0 with an error code when the whole catalog is missing. The configured
 * modules, private catalogs and options decide which checks run.
 */
#include <gtest/gtest.h>
#include <shlobj.h>

#include <memory>

#include "EngineTestSupport.h"
#include "ManagerTestSupport.h"
#include "TestSupport.h"
#include "base/core/PathFunctions.h"
#include "base/core/SafeDelete.h"
#include "engine/files/SpecialFolder.h"
#include "engine/files/UpdateManager.h"
#include "engine/files/UpdateManagerFactory.h"

using namespace enginetest;
using testsupport::CTempDir;

namespace {

// Heap-allocated so a test can drop a manager at a chosen point; its destructor deletes its
// modules' catalogs from the work folder.
std::unique_ptr<CUpdateManager> MakeManager(const std::wstring& url, const std::wstring& installFolder) {
    return std::unique_ptr<CUpdateManager>(new CUpdateManager(url, installFolder));
}

// Strips trailing backslashes; GetTempPathW's result ends in one, but the expected folders must
// not.
std::wstring Dir(std::wstring folder) {
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

std::wstring WindowsFolder() {
    wchar_t buffer[MAX_PATH] = {};
    ::GetWindowsDirectoryW(buffer, MAX_PATH);
    return buffer;
}

std::wstring SystemFolder() {
    wchar_t buffer[MAX_PATH] = {};
    ::GetSystemDirectoryW(buffer, MAX_PATH);
    return buffer;
}

std::wstring TempFolder() {
    wchar_t buffer[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, buffer);
    return Dir(buffer);
}

// The logs are UTF-8, so the wide part is converted before searching.
bool Contains(const std::string& text, const std::wstring& part) {
    return text.find(testsupport::ToUtf8(part)) != std::string::npos;
}

}  // namespace

TEST(CatalogCheckTest, CatalogNameIsTheLastSegmentOfTheAddress) {
    struct Case {
        const wchar_t* address;
        const wchar_t* stored;
        const wchar_t* catalog;
    } cases[] = {
        {L"http://host/Product", L"http://host/Product", L"Product"},
        {L"http://host/Product/", L"http://host/Product/", L"Product"},
        {L"http://host//a//Product//", L"http://host//a//Product//", L"Product"},
        {L"http:\\\\host\\dir\\Product", L"http://host/dir/Product", L"Product"},
        {L"Product", L"Product", L""},
        {L"http://host", L"http://host", L"host"},
    };
    for (const Case& c : cases) {
        CUpdateManager manager(c.address, L"C:\\x");
        EXPECT_EQ(c.stored, manager.GetServerUrl()) << c.address;
        EXPECT_EQ(c.catalog, manager.GetCatalogName()) << c.address;
        EXPECT_EQ(L"C:\\x", manager.GetInstallFolder());
    }
}

TEST(CatalogCheckTest, TotalCheckPlacesEveryFolderTypeLocallyAndOnTheServer) {
    ServerSite site = NewSite(L"types");
    CTempDir install(L"install");
    // A per-site subfolder keeps files placed under shared system folders apart between sites.
    const std::wstring unique = L"velmora_probe_" + site.name;
    // Three of these fourteen entries are refused: the folder types written " 0" and "00", and
    // type 3, which has no path.
    PublishCatalog(site, site.name,
                   {{L"a.dll", L"0", L""},
                    {L"App.exe", L"0", L"bin\\sub"},
                    {L"t60.txt", L"60", unique},
                    {L"t26.txt", L"26", L"MyApp"},
                    {L"t36.txt", L"36", unique},
                    {L"t37.txt", L"37", unique},
                    {L"t38.txt", L"38", unique},
                    {L"t67.txt", L"67", unique},
                    {L"Page.cs", L"0", L"App_Code"},
                    {L"Data.mdb", L"0", L"App_Data_"},
                    {L"blank.txt", L" 0", L""},
                    {L"zeros.txt", L"00", L""},
                    {L"virtual.txt", L"3", L""},
                    {L"sized.txt", L"0", L"", L"2008-03-14 09:05", L"12345"}});
    // Local folder and server path for each accepted entry, in catalog order. Type 0 maps to the
    // install folder under /UserFolder; types 60, 26, 36 and 37 map to the temp, special, Windows
    // and system folders under /SpecialFolder; 38 maps to Program Files on the Windows drive; and
    // 67 maps to the C: root under /FixedFolder. App_Code keeps its name locally but is App_Code_
    // on the server, while App_Data_ becomes App_Data locally and App_Data__ on the server.
    struct Expected {
        const wchar_t* name;
        std::wstring folder;
        std::wstring url;
    } expected[] = {
        {L"a.dll", install.Path(), L"/UserFolder/a.dll.zip"},
        {L"App.exe", install.Path() + L"\\bin\\sub", L"/UserFolder/bin/sub/App.exe.zip"},
        {L"t60.txt", TempFolder() + L"\\" + unique, L"/SpecialFolder/60/" + unique + L"/t60.txt.zip"},
        {L"t26.txt", GetSpecialFolderPath(26) + L"\\MyApp", L"/SpecialFolder/26/MyApp/t26.txt.zip"},
        {L"t36.txt", WindowsFolder() + L"\\" + unique, L"/SpecialFolder/36/" + unique + L"/t36.txt.zip"},
        {L"t37.txt", SystemFolder() + L"\\" + unique, L"/SpecialFolder/37/" + unique + L"/t37.txt.zip"},
        {L"t38.txt", WindowsFolder().substr(0, 2) + L"\\Program Files\\" + unique,
         L"/SpecialFolder/38/" + unique + L"/t38.txt.zip"},
        {L"t67.txt", L"C:\\" + unique, L"/FixedFolder/67/" + unique + L"/t67.txt.zip"},
        {L"Page.cs", install.Path() + L"\\App_Code", L"/UserFolder/App_Code_/Page.cs.zip"},
        {L"Data.mdb", install.Path() + L"\\App_Data", L"/UserFolder/App_Data__/Data.mdb.zip"},
        {L"sized.txt", install.Path(), L"/UserFolder/sized.txt.zip"},
    };
    // The expected folder of t26.txt needs a path for special folder 26.
    ASSERT_FALSE(GetSpecialFolderPath(26).empty());
    // CSIDL 3 (the control panel) has no path: its entries, like those of a
    // folder type that names no drive, are refused rather than placed at a root.
    ASSERT_TRUE(GetSpecialFolderPath(3).empty());
    // The address with and without a trailing "/" gives the same catalog and URLs.
    for (const std::wstring& url : {site.url, site.url + L"/"}) {
        SCOPED_TRACE(url);
        size_t mark = LogMark();
        auto manager = MakeManager(url, install.Path());
        ASSERT_EQ(11, manager->CheckUpdate()) << manager->GetLastErrorText();
        // The Total Check line appears because no module or private catalog is configured.
        EXPECT_TRUE(Contains(LogSince(mark), L"[CUpdateManager][info] Total Check\r\n"));
        const auto& files = manager->GetUpdateFileList();
        const auto& downloads = manager->GetDownloadList();
        ASSERT_EQ(11u, files.size());
        ASSERT_EQ(11u, downloads.size());
        // The update list and the download list are parallel: entry i of each describes the same
        // file.
        for (size_t i = 0; i < 11; ++i) {
            SCOPED_TRACE(expected[i].name);
            EXPECT_STREQ(expected[i].name, files[i].name);
            EXPECT_EQ(expected[i].folder, files[i].folder);
            // The expected URL is built on the address without a slash for both forms, so the
            // trailing slash of the second form does not double.
            EXPECT_EQ(site.url + expected[i].url, downloads[i].url);
            EXPECT_EQ(expected[i].folder, downloads[i].folder);
            // Downloads are the zipped files: the name plus .zip, used for both the file name and
            // the display name.
            EXPECT_EQ(std::wstring(expected[i].name) + L".zip", downloads[i].fileName);
            EXPECT_EQ(std::wstring(expected[i].name) + L".zip", downloads[i].displayName);
        }
        EXPECT_EQ(10, files[0].size);
        // sized.txt carries its size field, 12345, into the list.
        EXPECT_EQ(12345, files[10].size);
    }
}

TEST(CatalogCheckTest, NewFileRuleComparesToTheMinuteAndHonoursNewerOnly) {
    ServerSite site = NewSite(L"rule");
    CTempDir install(L"install");
    PublishCatalog(site, site.name,
                   {{L"older.txt", L"0", L""},
                    {L"equal.txt", L"0", L""},
                    {L"newer.txt", L"0", L""},
                    {L"missing.txt", L"0", L""},
                    {L"folder", L"0", L""}});
    for (const wchar_t* name : {L"older.txt", L"equal.txt", L"newer.txt"}) {
        testsupport::WriteFileBytes(install.File(name), "local");
    }
    ::CreateDirectoryW(install.File(L"folder").c_str(), nullptr);
    // equal.txt at 09:05:59 is never listed while older.txt at 09:04:59 is, so times are compared
    // to the minute and a file within the catalog's minute counts as current.
    ASSERT_TRUE(SetLastWriteTime(install.File(L"older.txt"), LocalTime(2008, 3, 14, 9, 4, 59)));
    ASSERT_TRUE(SetLastWriteTime(install.File(L"equal.txt"), LocalTime(2008, 3, 14, 9, 5, 59)));
    ASSERT_TRUE(SetLastWriteTime(install.File(L"newer.txt"), LocalTime(2008, 3, 14, 9, 6, 0)));
    // A directory in place of an entry is not listed in either case.
    ASSERT_TRUE(SetLastWriteTime(install.File(L"folder"), LocalTime(2008, 3, 14, 9, 5, 0)));

    struct Case {
        bool newerOnly;
        std::vector<std::wstring> listed;
    } cases[] = {
        {false, {L"older.txt", L"newer.txt", L"missing.txt"}},
        {true, {L"older.txt", L"missing.txt"}},
    };
    // Without newerOnly, a local file newer than the catalog is listed too; with it, only older
    // and missing files are listed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newerOnly);
        auto manager = MakeManager(site.url, install.Path());
        manager->SetNewerOnly(c.newerOnly);
        ASSERT_EQ(static_cast<int>(c.listed.size()), manager->CheckUpdate());
        EXPECT_EQ(c.listed, ListedNames(*manager));
    }
}

TEST(CatalogCheckTest, DatesParseFieldByFieldAndBadDatesKeepExistingFiles) {
    // Each field is read on its own: seconds are ignored, a date alone gives 00:00, an empty text
    // gives all zeros, and in the fifth case the non-numeric month and hour become 0 while year,
    // day and minute still parse.
    struct Case {
        const wchar_t* text;
        WORD y, mo, d, h, mi;
    } cases[] = {
        {L"2008-03-14 09:05", 2008, 3, 14, 9, 5},
        {L"2008-03-14 09:05:30", 2008, 3, 14, 9, 5},
        {L"2008-03-14", 2008, 3, 14, 0, 0},
        {L"", 0, 0, 0, 0, 0},
        {L"2008-x-14 ab:05", 2008, 0, 14, 0, 5},
    };
    for (const Case& c : cases) {
        WORD y, mo, d, h, mi;
        CUpdateManager::ParseCatalogDate(c.text, y, mo, d, h, mi);
        EXPECT_EQ(c.y, y) << c.text;
        EXPECT_EQ(c.mo, mo) << c.text;
        EXPECT_EQ(c.d, d) << c.text;
        EXPECT_EQ(c.h, h) << c.text;
        EXPECT_EQ(c.mi, mi) << c.text;
    }
    FILETIME ft;
    EXPECT_TRUE(CUpdateManager::MakeFileTime(2008, 3, 14, 9, 5, ft));
    EXPECT_TRUE(SameTime(LocalTime(2008, 3, 14, 9, 5), ft));
    // A zero month gives no FILETIME.
    EXPECT_FALSE(CUpdateManager::MakeFileTime(2008, 0, 14, 9, 5, ft));

    ServerSite site = NewSite(L"dates");
    CTempDir install(L"install");
    testsupport::WriteFileBytes(install.File(L"present.txt"), "x");
    // present.txt has an empty date and absent.txt one that does not parse; the existing file is
    // kept without an update, while the missing one is still listed.
    PublishCatalog(site, site.name,
                   {{L"present.txt", L"0", L"", L""}, {L"absent.txt", L"0", L"", L"not a date"}});
    auto manager = MakeManager(site.url, install.Path());
    ASSERT_EQ(1, manager->CheckUpdate());
    EXPECT_STREQ(L"absent.txt", manager->GetUpdateFileList()[0].name);
}

TEST(CatalogCheckTest, ModuleUnitCheckCountsEachModuleAndLogsIt) {
    ServerSite site = NewSite(L"modules");
    CTempDir install(L"install");
    const std::wstring modA = site.name + L"A", modB = site.name + L"B";
    PublishCatalog(site, site.name, {{L"whole.txt", L"0", L""}});
    // b.txt is in both module catalogs and is listed once per module, giving 2 + 3 = 5.
    PublishCatalog(site, modA, {{L"a.txt", L"0", L""}, {L"b.txt", L"0", L"lib"}});
    PublishCatalog(site, modB, {{L"b.txt", L"0", L"lib"}, {L"c.txt", L"0", L""}, {L"d.txt", L"0", L""}});
    size_t mark = LogMark();
    auto manager = MakeManager(site.url, install.Path());
    ASSERT_TRUE(manager->AddModule(modA.c_str()));
    ASSERT_TRUE(manager->AddModule(modB.c_str()));
    EXPECT_EQ(2, manager->GetModuleCount());
    ASSERT_EQ(5, manager->CheckUpdate()) << manager->GetLastErrorText();
    const auto& modules = manager->GetModuleList();
    EXPECT_EQ(modA, modules[0].name);
    EXPECT_EQ(2, modules[0].count);
    EXPECT_EQ(3, modules[1].count);
    EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.txt", L"b.txt", L"c.txt", L"d.txt"}), ListedNames(*manager));

    std::string log = LogSince(mark);
    // The double space after AddModule is part of the logged text.
    EXPECT_TRUE(Contains(log, L"[CUpdateManager][info] AddModule  = " + modA + L"\r\n")) << log;
    EXPECT_TRUE(Contains(log, L"[CUpdateManager][info] Start CheckUpdate")) << log;
    EXPECT_TRUE(Contains(log, L"[CUpdateManager][info] Module Unit Check")) << log;
    EXPECT_TRUE(Contains(log, L"[CUpdateManager][info] Update Module Count(" + modA + L") : 2")) << log;
    EXPECT_TRUE(Contains(log, L"[CUpdateManager][info] Update Module Count(" + modB + L") : 3")) << log;
    EXPECT_TRUE(Contains(log, L"[CUpdateManager][info] New Update File List Count: 5")) << log;
    EXPECT_TRUE(Contains(log, L"[CUpdateManager][info] End CheckUpdate")) << log;
    // The whole catalog is not fetched when modules are registered.
    EXPECT_FALSE(Contains(Requests(), L"/" + site.name + L"/" + site.name + L".xml.zip"));
}

TEST(CatalogCheckTest, CatalogFailuresGiveTheirCodesAndTexts) {
    ServerSite site = NewSite(L"fail");
    CTempDir install(L"install");
    const std::wstring missing = site.name + L"Missing", broken = site.name + L"Broken",
                       garbage = site.name + L"Garbage";
    // A truncated XML catalog and an HTML page in place of an archive, for the load and extract
    // failures.
    Publish(site.folder + L"/" + broken + L".xml", "<catalog><fileinfo name='x'>");
    Publish(site.folder + L"/" + garbage + L".xml.zip", "<html>this is an error page, not an archive</html>");
    // Each module catalog failure has its own code: a missing archive, unreadable XML, or an
    // archive that cannot be extracted; CheckUpdate gives -1 for all three.
    struct Case {
        std::wstring module;
        DWORD code;
        std::wstring textStart;
        std::wstring textEnd;
    } cases[] = {
        {missing, UPDATE_ERROR_DOWNLOAD_CATALOG, L"failed to download file : " + site.url + L"/" + missing + L".xml.zip",
         L".xml.zip"},
        {broken, UPDATE_ERROR_LOAD_MODULE_CATALOG, L"failed to load file : ", L"\\" + broken + L".xml"},
        {garbage, UPDATE_ERROR_EXTRACT_CATALOG, L"failed to extract file : ", L")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        auto manager = MakeManager(site.url, install.Path());
        manager->AddModule(c.module.c_str());
        EXPECT_EQ(-1, manager->CheckUpdate());
        EXPECT_EQ(c.code, manager->GetLastErrorCode());
        const std::wstring text = manager->GetLastErrorText();
        // find returning 0 means the text starts with textStart; rfind at the size minus the
        // ending's length means it ends with textEnd.
        EXPECT_EQ(0u, text.find(c.textStart)) << text;
        EXPECT_EQ(text.size() - c.textEnd.size(), text.rfind(c.textEnd)) << text;
    }

    // A missing whole catalog finds nothing; a broken one is an error.
    auto none = MakeManager(site.url, install.Path());
    // A missing whole catalog does not fail the count, which is 0, yet the download error is still
    // recorded.
    EXPECT_EQ(0, none->CheckUpdate());
    EXPECT_EQ(UPDATE_ERROR_DOWNLOAD_CATALOG, none->GetLastErrorCode());
    EXPECT_EQ(L"failed to download file : " + site.url + L"/" + site.name + L".xml.zip", none->GetLastErrorText());

    Publish(site.folder + L"/" + site.name + L".xml", "not xml at all");
    auto bad = MakeManager(site.url, install.Path());
    EXPECT_EQ(-1, bad->CheckUpdate());
    EXPECT_EQ(UPDATE_ERROR_LOAD_TOTAL_CATALOG, bad->GetLastErrorCode());
    // The total catalog's load error names just the file, while the private catalogs' text below
    // carries the work folder path.
    EXPECT_EQ(L"failed to load file : " + site.name + L".xml", bad->GetLastErrorText());

    // A private catalog or private group catalog that does not load.
    const std::wstring brokenPrivate = site.name + L"BrokenPrivate";
    Publish(site.folder + L"/" + brokenPrivate + L".xml", "<catalog><fileinfo");
    // The same broken catalog is used as a private catalog and as a private group catalog; each
    // needs a listed file or group so that its check runs.
    for (bool group : {false, true}) {
        SCOPED_TRACE(group);
        size_t mark = LogMark();
        auto manager = MakeManager(site.url, install.Path());
        if (group) {
            manager->SetPrivateGroupCatalogName(brokenPrivate);
            manager->AddPrivateFileGroup(L"x");
        } else {
            manager->SetPrivateCatalogName(brokenPrivate);
            manager->AddPrivateFile(L"x");
        }
        EXPECT_EQ(-1, manager->CheckUpdate());
        EXPECT_EQ(UPDATE_ERROR_LOAD_PRIVATE_CATALOG, manager->GetLastErrorCode());
        const std::wstring text = L"failed to load file : " + GetCatalogWorkFolder() + brokenPrivate + L".xml";
        EXPECT_EQ(text, manager->GetLastErrorText());
        const std::string log = LogSince(mark);
        EXPECT_TRUE(Contains(log, L"[CUpdateManager][error] " + text + L"\r\n")) << log;
        EXPECT_TRUE(Contains(log, group ? L"[CUpdateManager][error] Private FileGroup Check Error"
                                        : L"[CUpdateManager][error] Private File Check Error"))
            << log;
    }
}

TEST(CatalogCheckTest, PrivateChecksTakeOnlyListedFilesAndGroups) {
    ServerSite site = NewSite(L"private");
    CTempDir install(L"install");
    const std::wstring files = site.name + L"Files", groups = site.name + L"Groups";
    PublishCatalog(site, site.name, {{L"whole.txt", L"0", L""}});
    PublishCatalog(site, files, {{L"p1.txt", L"0", L""}, {L"p2.txt", L"0", L""}, {L"p3.txt", L"0", L"x"}});
    PublishCatalog(site, groups,
                   {{L"Sales_a.dll", L"0", L""},
                    {L"Sales_b.dll", L"0", L""},
                    {L"Stock_c.dll", L"0", L""},
                    {L"O'Brien_d.dll", L"0", L""}});

    // Private catalog named but no file listed, no group catalog: nothing runs.
    auto empty = MakeManager(site.url, install.Path());
    empty->SetPrivateCatalogName(files);
    EXPECT_EQ(0, empty->CheckUpdate());
    // Not even the total catalog is fetched, so naming a private catalog alone turns the total
    // check off.
    EXPECT_FALSE(Contains(Requests(), L"/" + site.name + L".xml.zip"));

    auto manager = MakeManager(site.url, install.Path());
    manager->SetPrivateCatalogName(files);
    manager->SetPrivateGroupCatalogName(groups);
    EXPECT_TRUE(manager->AddPrivateFile(L"p1.txt"));
    EXPECT_TRUE(manager->AddPrivateFile(L"p3.txt"));
    EXPECT_TRUE(manager->AddPrivateFile(L"P2.TXT"));
    // Adding a listed file again returns false, and so does removing one that is no longer listed.
    EXPECT_FALSE(manager->AddPrivateFile(L"p1.txt"));
    EXPECT_TRUE(manager->RemovePrivateFile(L"P2.TXT"));
    EXPECT_FALSE(manager->RemovePrivateFile(L"P2.TXT"));
    EXPECT_EQ(2, manager->GetPrivateFileCount());
    EXPECT_TRUE(manager->AddPrivateFileGroup(L"Sales"));
    EXPECT_TRUE(manager->AddPrivateFileGroup(L"O'Brien"));
    // Group names are matched against file names beyond a prefix: a.dll matches Sales_a.dll.
    EXPECT_TRUE(manager->AddPrivateFileGroup(L"a.dll"));
    // Both quote marks: matches nothing, but every character stays inside the literal.
    EXPECT_TRUE(manager->AddPrivateFileGroup(L"q'\"q"));
    EXPECT_FALSE(manager->AddPrivateFileGroup(L"Sales"));
    EXPECT_TRUE(manager->AddPrivateFileGroup(L"Stock"));
    manager->RemovePrivateFileGroup(L"Stock");
    // Sales, the apostrophe group, a.dll and the quoted group remain after Stock is removed.
    EXPECT_EQ(4, manager->GetPrivateFileGroupCount());
    // p1, p3; Sales_a, Sales_b; O'Brien_d; Sales_a again for "a.dll".
    ASSERT_EQ(6, manager->CheckUpdate()) << manager->GetLastErrorText();
    EXPECT_EQ((std::vector<std::wstring>{L"p1.txt", L"p3.txt", L"Sales_a.dll", L"Sales_b.dll", L"O'Brien_d.dll",
                                         L"Sales_a.dll"}),
              ListedNames(*manager));
    // Neither the total check ran.
    EXPECT_FALSE(Contains(Requests(), L"/" + site.name + L".xml.zip"));

    // A missing private catalog fails the check.
    size_t mark = LogMark();
    auto missing = MakeManager(site.url, install.Path());
    missing->SetPrivateCatalogName(site.name + L"Nowhere");
    missing->AddPrivateFile(L"p1.txt");
    // Unlike the total check, a missing private catalog gives -1.
    EXPECT_EQ(-1, missing->CheckUpdate());
    EXPECT_EQ(UPDATE_ERROR_DOWNLOAD_CATALOG, missing->GetLastErrorCode());
    EXPECT_TRUE(Contains(LogSince(mark), L"[CUpdateManager][error] Private File Check Error"));

    auto missingGroup = MakeManager(site.url, install.Path());
    missingGroup->SetPrivateGroupCatalogName(site.name + L"Nowhere");
    missingGroup->AddPrivateFileGroup(L"Sales");
    EXPECT_EQ(-1, missingGroup->CheckUpdate());
    EXPECT_TRUE(Contains(LogSince(mark), L"[CUpdateManager][error] Private FileGroup Check Error"));
}

// Only fine.txt survives. Names with separators, "..", a drive prefix or wildcards are refused,
// and so are folders that climb out, start at a root or name a drive.
TEST(CatalogCheckTest, EntriesThatWouldLeaveTheirFolderAreRefused) {
    ServerSite site = NewSite(L"unsafe");
    CTempDir install(L"install");
    PublishCatalog(site, site.name,
                   {{L"..\\evil.txt", L"0", L""},
                    {L"sub/evil.txt", L"0", L""},
                    {L"..", L"0", L""},
                    {L"evil.txt", L"0", L".."},
                    {L"evil.txt", L"0", L"a\\..\\..\\x"},
                    {L"evil.txt", L"0", L"\\abs"},
                    {L"evil.txt", L"0", L"C:\\x"},
                    {L"c:evil.txt", L"0", L""},
                    {L"*.txt", L"0", L""},
                    {L"fine.txt", L"0", L"ok\\sub"}});
    auto manager = MakeManager(site.url, install.Path());
    ASSERT_EQ(1, manager->CheckUpdate());
    EXPECT_STREQ(L"fine.txt", manager->GetUpdateFileList()[0].name);
    // An accepted relative folder is placed under the install folder.
    EXPECT_EQ(install.Path() + L"\\ok\\sub", manager->GetUpdateFileList()[0].folder);

    // Module and catalog names are file names in the work folder: a path is refused.
    auto module = MakeManager(site.url, install.Path());
    // A module name containing a path is reported with the download error code.
    module->AddModule(L"..\\..\\escape");
    EXPECT_EQ(-1, module->CheckUpdate());
    EXPECT_EQ(UPDATE_ERROR_DOWNLOAD_CATALOG, module->GetLastErrorCode());
}

// A module or private catalog name that climbs out of the work folder, while
// the server would answer for it: the files of that name outside the work
// folder are neither deleted nor replaced, and the name never reaches the server.
TEST(CatalogCheckTest, CatalogNamesThatClimbOutTouchNothingOutside) {
    ServerSite site = NewSite(L"climb");
    CTempDir install(L"install");
    const std::wstring target = site.name + L"Outside";
    const std::wstring climbing = L"..\\..\\" + target;
    // outside lies two levels above the work folder, where the climbing name would resolve.
    const std::wstring outside = GetCatalogWorkFolder() + climbing;
    ASSERT_TRUE(testsupport::WriteFileBytes(outside + L".xml", "outside catalog"));
    ASSERT_TRUE(testsupport::WriteFileBytes(outside + L".xml.zip", "outside archive"));
    PublishCatalog(site, target, {{L"climbed.txt", L"0", L""}});
    const std::string folder = testsupport::ToUtf8(site.folder), name = testsupport::ToUtf8(target);
    // The fault map would answer the raw climbing request with the real catalog, so only the
    // manager's own refusal keeps the name off the server; the JSON doubles each backslash.
    SetFaults("{\"/" + folder + "/..\\\\..\\\\" + name + ".xml.zip\": {\"serve\": \"" + folder + "/" + name +
              ".xml.zip\"}}");
    for (bool privateCatalog : {false, true}) {
        SCOPED_TRACE(privateCatalog);
        {
            auto manager = MakeManager(site.url, install.Path());
            if (privateCatalog) {
                manager->SetPrivateCatalogName(climbing);
                manager->AddPrivateFile(L"climbed.txt");
            } else {
                manager->AddModule(climbing.c_str());
            }
            // Both the module form and the private catalog form end with the download error, as if
            // the catalog were missing.
            EXPECT_EQ(-1, manager->CheckUpdate());
            EXPECT_EQ(UPDATE_ERROR_DOWNLOAD_CATALOG, manager->GetLastErrorCode());
        }  // destroyed: it deletes its modules' catalogs from the work folder
        // The files outside keep their content after the manager and its clean-up are gone.
        EXPECT_EQ("outside catalog", testsupport::ReadFileBytes(outside + L".xml"));
        EXPECT_EQ("outside archive", testsupport::ReadFileBytes(outside + L".xml.zip"));
    }
    // No request for the climbing name reached the server in either case.
    EXPECT_EQ(std::string::npos, Requests().find(name + ".xml.zip"));
    // The fault map and the outside files are reset so later tests start clean.
    SetFaults("{}");
    ::DeleteFileW((outside + L".xml").c_str());
    ::DeleteFileW((outside + L".xml.zip").c_str());
}

TEST(CatalogCheckTest, TheProgramFolderIsTheSecondChanceOfEveryFetch) {
    ServerSite site = NewSite(L"chance");
    CTempDir install(L"install");
    // The trailing space ends the path in the request log, so longer paths that share this prefix
    // are not counted.
    const std::string catalogRequest = testsupport::ToUtf8(L"/" + site.folder + L"/" + site.name + L".xml.zip ");
    const std::string exclusionsRequest = testsupport::ToUtf8(L"/" + site.folder + L"/DownExceptPath.ini.zip ");
    // Counts occurrences, searching again from one past each match.
    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    // What the server does not have is asked for again for the program folder.
    {
        auto manager = MakeManager(site.url, install.Path());
        EXPECT_EQ(0, manager->CheckUpdate());
        EXPECT_EQ(UPDATE_ERROR_DOWNLOAD_CATALOG, manager->GetLastErrorCode());
        EXPECT_EQ(L"failed to download file : " + site.url + L"/" + site.name + L".xml.zip",
                  manager->GetLastErrorText());
        // The catalog and DownExceptPath.ini are each requested twice, once for the work folder
        // and once for the program folder.
        EXPECT_EQ(2u, count(Requests(), catalogRequest));
        EXPECT_EQ(2u, count(Requests(), exclusionsRequest));
    }
    // A folder in the way of the archive in the work folder: the catalog is fetched into the program folder.
    PublishCatalog(site, site.name, {{L"second.txt", L"0", L""}});
    const std::wstring blocked = GetCatalogWorkFolder() + site.name + L".xml.zip";
    // A directory with the archive's name stops the download into the work folder.
    ASSERT_TRUE(::CreateDirectoryW(blocked.c_str(), nullptr));
    std::wstring program = GetModuleFolder();
    AppendBackslash(program);
    {
        auto manager = MakeManager(site.url, install.Path());
        EXPECT_EQ(1, manager->CheckUpdate()) << manager->GetLastErrorText();
        EXPECT_EQ((std::vector<std::wstring>{L"second.txt"}), ListedNames(*manager));
        // Cumulative: the two earlier catalog requests plus two here, one per folder.
        EXPECT_EQ(4u, count(Requests(), catalogRequest));
    }
    // The extracted catalog stays in the program folder, so the test removes it along with the
    // blocking directory.
    EXPECT_TRUE(testsupport::FileExists(program + site.name + L".xml"));
    ::DeleteFileW((program + site.name + L".xml").c_str());
    ::RemoveDirectoryW(blocked.c_str());
}

TEST(CatalogCheckTest, ModuleListOperationsAndStickyErrors) {
    CUpdateManagerFactory factory;
    IUpdateManager* manager = factory.CreateInstance(L"http://127.0.0.1:1/Nothing", L"C:\\x");
    ASSERT_NE(nullptr, manager);
    // A null name fails and sets a code and a text that stay until the next failure.
    EXPECT_FALSE(manager->AddModule(nullptr));
    EXPECT_EQ(UPDATE_ERROR_MODULE_NAME_NULL, manager->GetLastErrorCode());
    EXPECT_EQ(L"ModuleName is Null", manager->GetLastErrorText());
    EXPECT_TRUE(manager->AddModule(L"Common"));
    // A duplicate module is accepted, so the list holds Common twice.
    EXPECT_TRUE(manager->AddModule(L"Common"));
    EXPECT_TRUE(manager->AddModule(std::wstring(150, L'M').c_str()));
    // A 150-character name is kept as its first 99 characters.
    EXPECT_EQ(99u, wcslen(manager->GetModuleList()[2].name));
    // A success leaves the last error as it was.
    EXPECT_EQ(L"ModuleName is Null", manager->GetLastErrorText());
    EXPECT_FALSE(manager->RemoveModule(nullptr));
    // Removal is case-sensitive: "common" is not found.
    EXPECT_FALSE(manager->RemoveModule(L"common"));
    EXPECT_EQ(UPDATE_ERROR_MODULE_NOT_FOUND, manager->GetLastErrorCode());
    EXPECT_EQ(L"The Module Name is not Exist", manager->GetLastErrorText());
    // Removes one Common, leaving the other and the long name, so the count is 2.
    EXPECT_TRUE(manager->RemoveModule(L"Common"));
    EXPECT_EQ(2, manager->GetModuleCount());
    manager->ClearModules();
    EXPECT_EQ(0, manager->GetModuleCount());
    factory.DestroyInstance(&manager);
    // DestroyInstance frees the manager and nulls the caller's pointer.
    EXPECT_EQ(nullptr, manager);
}

// GetUpdateFileList runs a check only while its list is empty: the first call fetches the catalog
// once, and the second reuses the list.
TEST(CatalogCheckTest, UpdateFileListChecksOnlyWhenEmpty) {
    ServerSite site = NewSite(L"lazy");
    CTempDir install(L"install");
    PublishCatalog(site, site.name, {{L"one.txt", L"0", L""}});
    auto manager = MakeManager(site.url, install.Path());
    const std::string catalogRequest = testsupport::ToUtf8(L"/" + site.folder + L"/" + site.name + L".xml.zip");
    auto countRequests = [&]() {
        std::string log = Requests();
        size_t n = 0;
        for (size_t at = log.find(catalogRequest); at != std::string::npos; at = log.find(catalogRequest, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(0u, countRequests());
    EXPECT_EQ(1u, manager->GetUpdateFileList().size());
    EXPECT_EQ(1u, countRequests());
    EXPECT_EQ(1u, manager->GetUpdateFileList().size());
    EXPECT_EQ(1u, countRequests());
}

TEST(CatalogCheckTest, SelfPatcherSetupSkipsExclusionsGroupsAndLog) {
    ServerSite site = NewSite(L"patcher");
    CTempDir install(L"install");
    PublishCatalog(site, site.name, {{L"Velmora.exe", L"0", L""}, {L"bin.dll", L"0", L"bin"}});
    PublishCatalog(site, site.name + L"Private", {{L"extra.txt", L"0", L""}});
    PublishCatalog(site, site.name + L"Groups", {{L"grouped.txt", L"0", L""}});
    // An exclusion file listing bin(0), which the self-patcher setup never fetches.
    Publish(site.folder + L"/DownExceptPath.ini", "[DownExceptType]\r\nAUTO=1\r\n[DownExceptPath_Auto]\r\nAUTO=bin(0)\r\n");
    size_t mark = LogMark();
    CUpdateManager manager(site.url, install.Path(), UPDATE_MANAGER_OPTIONS::SelfPatcher());
    manager.SetPrivateCatalogName(site.name + L"Private");
    manager.AddPrivateFile(L"extra.txt");
    manager.SetPrivateGroupCatalogName(site.name + L"Groups");
    manager.AddPrivateFileGroup(L"grouped");
    // The total check runs although a private catalog is named; bin(0) is not excluded; no group check.
    ASSERT_EQ(3, manager.CheckUpdate()) << manager.GetLastErrorText();
    EXPECT_FALSE(Contains(Requests(), L"/" + site.folder + L"/DownExceptPath.ini.zip"));
    EXPECT_FALSE(Contains(Requests(), L"/" + site.folder + L"/" + site.name + L"Groups"));
    // No engine log: a module added to a quiet manager leaves no line.
    CUpdateManager quiet(site.url, install.Path(), UPDATE_MANAGER_OPTIONS::SelfPatcher());
    quiet.AddModule((site.name + L"Quiet").c_str());
    EXPECT_FALSE(Contains(LogSince(mark), L"AddModule  = " + site.name + L"Quiet"));

    // The updater's setup with the same names: only the private checks run.
    CUpdateManager updater(site.url, install.Path());
    updater.SetPrivateCatalogName(site.name + L"Private");
    updater.AddPrivateFile(L"extra.txt");
    updater.SetPrivateGroupCatalogName(site.name + L"Groups");
    updater.AddPrivateFileGroup(L"grouped");
    // Only extra.txt from the private catalog and grouped.txt from the group catalog are listed,
    // giving 2.
    EXPECT_EQ(2, updater.CheckUpdate());
}

TEST(CatalogCheckTest, EntriesTooLongForTheRecordsAreRefused) {
    ServerSite site = NewSite(L"long");
    CTempDir install(L"install");
    // Two 240-character segments make a folder too long for the file records, so x.txt is refused
    // and only short.txt remains.
    const std::wstring deep(240, L'd');
    PublishCatalog(site, site.name, {{L"short.txt", L"0", L""}, {L"x.txt", L"0", deep + L"\\" + deep}});
    CUpdateManager manager(site.url, install.Path());
    ASSERT_EQ(1, manager.CheckUpdate());
    EXPECT_STREQ(L"short.txt", manager.GetUpdateFileList()[0].name);
}

TEST(CatalogCheckTest, CatalogsThatDeclareADocumentTypeAreNotRead) {
    ServerSite site = NewSite(L"doctype");
    CTempDir install(L"install");
    // A local file whose text an external entity would carry into the entry (and so into a URL).
    testsupport::WriteFileBytes(install.File(L"secret.txt"), "leakedsecret");
    // A file URL to the secret file, with forward slashes.
    std::wstring secretUrl = L"file:///" + install.File(L"secret.txt");
    for (wchar_t& c : secretUrl) {
        if (c == L'\\') c = L'/';
    }
    // The entry's path is the entity &p;, so a defined entity would put its text into the path and
    // from there into the download URL.
    const std::string entry =
        "<fileinfo name=\"a.txt\"><folderType>0</folderType><version>1</version><path>&p;</path>"
        "<date>2008-03-14 09:05</date><size>1</size></fileinfo>";
    struct Case {
        const char* what;
        std::string prolog;
    } cases[] = {
        {"external entity", "<!DOCTYPE catalog [<!ENTITY p SYSTEM \"" + testsupport::ToUtf8(secretUrl) + "\">]>"},
        {"internal entity", "<!-- c -->\r\n<!DOCTYPE catalog [<!ENTITY p \"leakedsecret\">]>"},
        // Only the start of a catalog is looked at: the declaration comes after more than one piece.
        {"after a long comment",
         "<!-- " + std::string(20000, 'c') + " -->\r\n<!DOCTYPE catalog [<!ENTITY p \"leakedsecret\">]>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Publish(site.folder + L"/" + site.name + L".xml",
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + c.prolog + "<catalog>" + entry + "</catalog>");
        auto manager = MakeManager(site.url, install.Path());
        // Each catalog with a DOCTYPE is refused as a load failure, whatever the declaration holds
        // and however far into the file it comes.
        EXPECT_EQ(-1, manager->CheckUpdate());
        EXPECT_EQ(UPDATE_ERROR_LOAD_TOTAL_CATALOG, manager->GetLastErrorCode());
        EXPECT_EQ(L"failed to load file : " + site.name + L".xml", manager->GetLastErrorText());
        // Nothing from a refused catalog reaches the download list.
        EXPECT_TRUE(manager->GetDownloadList().empty());
    }

    // The same catalog without the declaration is read.
    Publish(site.folder + L"/" + site.name + L".xml",
            "<catalog>" + std::string(entry).replace(entry.find("&p;"), 3, "sub") + "</catalog>");
    auto manager = MakeManager(site.url, install.Path());
    // With &p; replaced by a plain folder, the same entry is accepted.
    EXPECT_EQ(1, manager->CheckUpdate()) << manager->GetLastErrorText();
}
