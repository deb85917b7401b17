/*
 * Tests how the update manager and CDownExceptPaths drop catalog entries, using a
 * DownExceptPath.ini published next to the catalog. Each manager test builds the same five-row
 * site and checks how many entries CheckUpdate returns and which names are listed. The last test
 * loads a table straight from a local file to pin down how its entries are matched.
 */
#include <gtest/gtest.h>

#include <memory>

#include "EngineTestSupport.h"
#include "ManagerTestSupport.h"
#include "TestSupport.h"
#include "engine/files/UpdateManager.h"

using namespace enginetest;
using testsupport::CTempDir;

namespace {

// Of the five rows, a and b differ only by a sub-folder, c stands alone, and d and e share the
// path "help" but have different types. An empty ini publishes no exception file at all.
ServerSite ExclusionSite(const std::string& ini) {
    ServerSite site = NewSite(L"except");
    PublishCatalog(site, site.name,
                   {{L"a.txt", L"0", L"bin"},
                    {L"b.txt", L"0", L"bin\\sub"},
                    {L"c.txt", L"0", L"doc"},
                    {L"d.txt", L"0", L"help"},
                    {L"e.txt", L"60", L"help"}});
    if (!ini.empty()) Publish(site.folder + L"/DownExceptPath.ini", ini);
    return site;
}

}  // namespace

TEST(ExclusionsTest, AutomaticListExcludesExactPathAndTypeOnly) {
    // Listed are b, c and e. Only the AUTO key of the Auto section applies: it drops a (bin, 0)
    // and d (help, 0). The Other key leaves c, the custom group was never added so b stays, and e
    // keeps its type 60.
    ServerSite site = ExclusionSite(
        "[DownExceptType]\r\nAUTO=1\r\n[DownExceptPath_Auto]\r\nAUTO=bin(0)::help(0)\r\nOther=doc(0)\r\n"
        "[DownExceptPath_Custom]\r\nCust=b.txt(0)\r\n");
    CTempDir install(L"install");
    CUpdateManager manager(site.url, install.Path());
    ASSERT_EQ(3, manager.CheckUpdate()) << manager.GetLastErrorText();
    EXPECT_EQ((std::vector<std::wstring>{L"b.txt", L"c.txt", L"e.txt"}), ListedNames(manager));
    // Once the server switched AUTO on, the group stays enabled.
    ASSERT_EQ(3, manager.CheckUpdate());
}

TEST(ExclusionsTest, CustomListsCountOnlyForGroupsTheClientAdded) {
    // AUTO=no leaves the automatic list off, so its b.txt entry never applies.
    ServerSite site = ExclusionSite(
        "[DownExceptType]\r\nAUTO=no\r\n[DownExceptPath_Custom]\r\nProjectX=doc(0):help(60)\r\nProjectY=bin(0)\r\n"
        "[DownExceptPath_Auto]\r\nAUTO=b.txt(0)\r\n");
    CTempDir install(L"install");
    CUpdateManager manager(site.url, install.Path());
    ASSERT_EQ(5, manager.CheckUpdate());

    // Adding ProjectX twice has no extra effect, and an unknown group excludes nothing. Only c
    // (doc, 0) and e (help, 60) go, which leaves a, b and d.
    manager.AddExceptGroup(L"ProjectX");
    manager.AddExceptGroup(L"ProjectX");
    manager.AddExceptGroup(L"Unknown");
    ASSERT_EQ(3, manager.CheckUpdate());
    EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.txt", L"d.txt"}), ListedNames(manager));

    // ProjectY then drops a as well, giving 2. Removing ProjectX brings c and e back, giving 4,
    // and clearing all groups restores all 5.
    manager.AddExceptGroup(L"ProjectY");
    ASSERT_EQ(2, manager.CheckUpdate());
    manager.RemoveExceptGroup(L"ProjectX");
    ASSERT_EQ(4, manager.CheckUpdate());
    EXPECT_EQ((std::vector<std::wstring>{L"b.txt", L"c.txt", L"d.txt", L"e.txt"}), ListedNames(manager));
    manager.ClearExceptGroups();
    ASSERT_EQ(5, manager.CheckUpdate());
}

TEST(ExclusionsTest, AMissingFileExcludesNothingButLeavesItsError) {
    ServerSite site = ExclusionSite("");
    CTempDir install(L"install");
    // The mark is taken before the manager exists, so LogSince sees only this run's lines.
    size_t mark = LogMark();
    CUpdateManager manager(site.url, install.Path());
    manager.AddExceptGroup(L"ProjectX");
    ASSERT_EQ(5, manager.CheckUpdate());
    EXPECT_EQ(UPDATE_ERROR_DOWNLOAD_CATALOG, manager.GetLastErrorCode());
    // The exception file is fetched with a ".zip" suffix added to its name.
    EXPECT_EQ(L"failed to download file : " + site.url + L"/DownExceptPath.ini.zip", manager.GetLastErrorText());
    std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos,
              log.find("[CUpdateManager][error] failed to download file : " +
                       testsupport::ToUtf8(site.url) + "/DownExceptPath.ini.zip(errcode = 0x"))
        << log;
}

TEST(ExclusionsTest, TableRules) {
    // Exact text, "::" holds an empty entry that is skipped, no sub-folders.
    CTempDir dir(L"ini");
    const std::wstring ini = dir.File(L"DownExceptPath.ini");
    testsupport::WriteFileBytes(
        ini, "[DownExceptType]\r\nAUTO=0\r\n[DownExceptPath_Custom]\r\nG=bin(0)::Doc(0):plain\r\nG=later(0)\r\n");
    CDownExceptPaths paths;
    paths.AddGroup(L"G");
    // The group is added before Load.
    paths.Load(ini);
    EXPECT_TRUE(paths.IsLoaded());
    EXPECT_FALSE(paths.IsAutomatic());
    struct Case {
        const wchar_t* type;
        const wchar_t* path;
        bool excluded;
    } cases[] = {{L"0", L"bin", true},   {L"0", L"bin\\sub", false}, {L"0", L"Doc", true},
                 {L"0", L"doc", false},  {L"60", L"bin", false},     {L"", L"", false},
                 {L"0", L"later", false}};
    for (const Case& c : cases) EXPECT_EQ(c.excluded, paths.IsExcluded(c.type, c.path)) << c.path << c.type;
    // After Reset the table is unloaded and excludes nothing.
    paths.Reset();
    EXPECT_FALSE(paths.IsLoaded());
    EXPECT_FALSE(paths.IsExcluded(L"0", L"bin"));
}
