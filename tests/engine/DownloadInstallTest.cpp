/*
 * Tests the update manager's check, download and install path against a local test server. Each
 * test publishes a site holding zipped product files and a catalog, and makes a manager for that
 * site and a temporary install folder. Recorder listeners collect the endings, progress reports
 * and callback threads of a background download or install. The tests then check the files on
 * disk, the log text and the error code and text. Server faults set for one file shape a single
 * run and are reset with "{}" afterwards, so that later requests in the same test are served
 * normally.
 */
#include <gtest/gtest.h>

#include <memory>

#include "EngineTestSupport.h"
#include "ManagerTestSupport.h"
#include "TestSupport.h"
#include "base/core/PathFunctions.h"
#include "engine/files/SpecialFolder.h"
#include "engine/files/UpdateInstaller.h"
#include "engine/files/UpdateManager.h"
#include "engine/files/UpdateManagerFactory.h"

using namespace enginetest;
using testsupport::CTempDir;
using testsupport::FileExists;
using testsupport::ReadFileBytes;

namespace {

// Every product file is published with this write time, and the full install test expects each
// unpacked file to carry it again.
const FILETIME kStamp = LocalTime(2008, 3, 14, 9, 5);

// Bytes of the test component DLL that sits beside the test binary; tests copy them to make files
// that can really be registered.
std::string ComponentBytes() { return ReadFileBytes(GetModuleFolder() + L"\\engine_test_component.dll"); }

// Side file that the test component creates when it is registered and removes when it is
// unregistered (see the CallExport checks), so its presence shows whether registration ran.
std::wstring Marker(const std::wstring& dll) { return dll + L".registered"; }

// A site with a catalog of four files: a component, a program, a text and a big file.
struct Product {
    ServerSite site;
    // One row per file, in publishing order; contents holds the bytes of the row with the same
    // index.
    std::vector<CatalogRow> rows;
    std::vector<std::string> contents;
};

// Without componentFirst the component and the text swap places, giving the order readme, tool,
// component, big. Tests that pass false rely on the first archive being the small text file.
Product PublishProduct(const std::wstring& prefix, bool componentFirst = true) {
    Product p;
    p.site = NewSite(prefix);
    struct File {
        std::wstring name, path;
        std::string bytes;
    };
    // The big file's 300000 noise bytes make its transfer span many progress reports; the stall
    // test depends on this.
    std::vector<File> files = {
        {L"engine_test_component.dll", L"bin", ComponentBytes()},
        {L"tool.exe", L"bin", "not really a program"},
        {L"readme.txt", L"", "read me"},
        {L"big.bin", L"data", NoiseBytes(300000, 3)},
    };
    if (!componentFirst) std::swap(files[0], files[2]);
    for (const File& f : files) {
        p.rows.push_back({f.name, L"0", f.path});
        p.contents.push_back(f.bytes);
        // For path "bin" and name "tool.exe" this gives "UserFolder/bin/tool.exe"; an empty path
        // gives "UserFolder/readme.txt".
        std::wstring rel = L"UserFolder/" + (f.path.empty() ? L"" : f.path + L"/") + f.name;
        PublishProductFile(p.site, rel, f.bytes, kStamp);
    }
    // The catalog is published after all the files it lists.
    PublishCatalog(p.site, p.site.name, p.rows);
    return p;
}

// Local install path of a row. For install folder C, "bin" and "tool.exe" this gives
// C\bin\tool.exe, and an empty path gives C\readme.txt. The downloaded archive is this path plus
// ".zip".
std::wstring Target(const CTempDir& install, const CatalogRow& row) {
    return install.Path() + (row.path.empty() ? L"" : L"\\" + row.path) + L"\\" + row.name;
}

// Makes the test server answer one file of the site with a fault (the only one until the next).
void SetFault(const ServerSite& site, const std::wstring& relativePath, const std::string& fault) {
    // For folder "s" and path "UserFolder/readme.txt.zip" the map is
    // {"/s/UserFolder/readme.txt.zip": <fault>}, keyed in UTF-8. A whole new map is sent, so any
    // earlier fault is dropped.
    SetFaults("{\"/" + testsupport::ToUtf8(site.folder + L"/" + relativePath) + "\": " + fault + "}");
}

// The factory hands back a raw pointer and the unique_ptr owns it from here, so resetting it
// destroys the manager; the destruction test relies on that.
std::unique_ptr<IUpdateManager> Make(const std::wstring& url, const std::wstring& folder) {
    CUpdateManagerFactory factory;
    return std::unique_ptr<IUpdateManager>(factory.CreateInstance(url, folder));
}

}  // namespace

TEST(DownloadInstallTest, DownloadsEveryArchiveInstallsRegistersAndThenFindsNothingNew) {
    Product product = PublishProduct(L"full");
    CTempDir install(L"install");
    size_t mark = LogMark();
    auto manager = Make(product.site.url, install.Path());
    // CheckUpdate returns the number of files to fetch and keeps the fetched catalog in the work
    // folder under the site's name.
    ASSERT_EQ(4, manager->CheckUpdate()) << manager->GetLastErrorText();
    EXPECT_TRUE(FileExists(GetCatalogWorkFolder() + product.site.name + L".xml"));

    CDownloadRecorder download;
    // The second argument is false, so the download only fetches; the install follows as a
    // separate step below.
    ASSERT_TRUE(manager->StartDownload(&download, false));
    ASSERT_TRUE(download.Wait());
    EXPECT_EQ(std::vector<std::string>{"complete"}, download.Endings());
    // Callbacks arrive on a thread other than the test's own.
    EXPECT_NE(::GetCurrentThreadId(), download.CallbackThread());
    EXPECT_TRUE(download.XmlOnFinalThread()) << "the message thread has COM";
    auto progress = download.ProgressReports();
    ASSERT_FALSE(progress.empty());
    // The very first report of the download reaches the client.
    EXPECT_EQ(1, progress.front().number);
    EXPECT_EQ(0u, progress.front().done);
    EXPECT_EQ(4, progress.front().count);
    // The first report is for file 1 of 4, with nothing done yet, and names the first row's
    // archive path.
    EXPECT_EQ(Target(install, product.rows[0]) + L".zip", progress.front().path);
    EXPECT_EQ(4, progress.back().number);
    // The last report is for file 4 with all of its bytes done.
    EXPECT_EQ(progress.back().total, progress.back().done);
    for (const CatalogRow& row : product.rows) EXPECT_TRUE(FileExists(Target(install, row) + L".zip")) << row.name;
    // The fetched catalog is cleaned up after a completed download.
    EXPECT_FALSE(FileExists(GetCatalogWorkFolder() + product.site.name + L".xml"));

    CInstallRecorder installRecorder;
    // With a listener, StartInstall returns 0 at once and works on its own thread.
    ASSERT_EQ(0, manager->StartInstall(&installRecorder));
    ASSERT_TRUE(installRecorder.Wait());
    EXPECT_EQ(std::vector<std::string>{"complete"}, installRecorder.Endings());
    EXPECT_NE(::GetCurrentThreadId(), installRecorder.CallbackThread());
    EXPECT_TRUE(installRecorder.XmlOnFinalThread()) << "the installer thread has COM";
    auto steps = installRecorder.ProgressReports();
    // Exactly one step per archive, in catalog order.
    ASSERT_EQ(4u, steps.size());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(i + 1, steps[i].number);
        EXPECT_EQ(4, steps[i].count);
        EXPECT_EQ(Target(install, product.rows[i]) + L".zip", steps[i].archive);
        const std::wstring target = Target(install, product.rows[i]);
        EXPECT_EQ(product.contents[i], ReadFileBytes(target)) << target;
        EXPECT_TRUE(SameTime(kStamp, GetLastWriteTime(target))) << target;
        // Each archive is removed once it has been unpacked.
        EXPECT_FALSE(FileExists(target + L".zip")) << target;
    }
    // With the default order, row 0 is the DLL and gets registered; the program in row 1 does not.
    EXPECT_TRUE(FileExists(Marker(Target(install, product.rows[0]))));
    EXPECT_FALSE(FileExists(Marker(Target(install, product.rows[1]))));
    std::string log = LogSince(mark);
    // The log frames the install list with a header carrying the total, then a closing line of 43
    // asterisks ending in CRLF, and it lists each target path.
    EXPECT_NE(std::string::npos, log.find("[CUpdateManager][info] ************Install Files(Total : 4)************"));
    EXPECT_NE(std::string::npos, log.find("[CUpdateManager][info] " + std::string(43, '*') + "\r\n"));
    EXPECT_NE(std::string::npos, log.find("[CUpdateManager][info] " + testsupport::ToUtf8(Target(install, product.rows[2]))));

    // A fresh manager finds nothing new once every installed file matches the catalog.
    auto again = Make(product.site.url, install.Path());
    EXPECT_EQ(0, again->CheckUpdate());
}

TEST(DownloadInstallTest, InstallAfterDownloadFinishesBeforeTheCompletion) {
    Product product = PublishProduct(L"after");
    CTempDir install(L"install");
    auto manager = Make(product.site.url, install.Path());
    // Registration is off, so no marker may appear even though row 0 is the component.
    manager->SetRegisterComponents(false);
    CDownloadRecorder download;
    struct Seen {
        std::wstring file;
        bool installed = false;
    } seen{Target(install, product.rows[3])};
    download.context = &seen;
    download.onComplete = [](CDownloadRecorder& r) {
        Seen* s = static_cast<Seen*>(r.context);
        // Runs inside the completion callback, so it records whether the last file was already
        // unpacked and its archive removed before completion was reported.
        s->installed = FileExists(s->file) && !FileExists(s->file + L".zip");
    };
    // Passing true makes the download install what it fetched before it reports its ending.
    ASSERT_TRUE(manager->StartDownload(&download, true));
    ASSERT_TRUE(download.Wait());
    EXPECT_EQ(std::vector<std::string>{"complete"}, download.Endings());
    EXPECT_TRUE(seen.installed);
    EXPECT_FALSE(FileExists(Marker(Target(install, product.rows[0]))));
}

TEST(DownloadInstallTest, AFailedInstallAfterDownloadEndsTheDownloadWithAnError) {
    Product product = PublishProduct(L"afterfail");
    // A fifth archive downloads whole but does not unpack (its CRC is wrong).
    product.rows.push_back({L"broken.txt", L"0", L""});
    Publish(product.site.folder + L"/UserFolder/broken.txt.zip.json",
            R"({"entries": [{"name": "broken.txt", "text": "broken"}], "damage": "crc"})");
    PublishCatalog(product.site, product.site.name, product.rows);
    CTempDir install(L"install");
    auto manager = Make(product.site.url, install.Path());
    manager->SetRegisterComponents(false);
    ASSERT_EQ(5, manager->CheckUpdate()) << manager->GetLastErrorText();
    CDownloadRecorder download;
    ASSERT_TRUE(manager->StartDownload(&download, true));
    ASSERT_TRUE(download.Wait());
    const std::wstring broken = Target(install, product.rows[4]);
    EXPECT_EQ(std::vector<std::string>{"error"}, download.Endings());
    // The error names the target path of the failing file, not its archive.
    EXPECT_EQ(L"failed to Install File(" + broken + L")", download.ErrorText());
    EXPECT_EQ(UPDATE_ERROR_EXTRACT_FILE, manager->GetLastErrorCode());
    // Files before the failure stay installed; row 2 is the text file.
    EXPECT_EQ(product.contents[2], ReadFileBytes(Target(install, product.rows[2])));
    EXPECT_FALSE(FileExists(broken));
    // The failing file's archive stays in place.
    EXPECT_TRUE(FileExists(broken + L".zip"));
}

TEST(DownloadInstallTest, AFailedArchiveEndsTheDownloadWithAnError) {
    // Order readme, tool, component, big, so the removed program is the second archive fetched.
    Product product = PublishProduct(L"dlfail", false);
    CTempDir install(L"install");
    auto manager = Make(product.site.url, install.Path());
    ASSERT_EQ(4, manager->CheckUpdate());
    // The second archive vanishes from the server after the check.
    Unpublish(product.site.folder + L"/UserFolder/bin/tool.exe");
    CDownloadRecorder download;
    ASSERT_TRUE(manager->StartDownload(&download, false));
    ASSERT_TRUE(download.Wait());
    EXPECT_EQ(std::vector<std::string>{"error"}, download.Endings());
    // On a download failure the text names only the archive's file name, and the manager keeps the
    // same text as its last error.
    EXPECT_EQ(L"Failed to download file : tool.exe.zip", download.ErrorText());
    EXPECT_EQ(L"Failed to download file : tool.exe.zip", manager->GetLastErrorText());
    // No archive is left for the file that failed.
    EXPECT_FALSE(FileExists(install.Path() + L"\\bin\\tool.exe.zip"));
    // The component comes after the failed archive and is never requested: the download stops at
    // the first failure.
    EXPECT_EQ(std::string::npos, Requests().find(testsupport::ToUtf8(product.site.folder + L"/UserFolder/bin/engine_test_component.dll.zip")));
    // The client cleans up what came before the failure.
    EXPECT_TRUE(FileExists(install.Path() + L"\\readme.txt.zip"));
    // DeleteDownloadedFiles removes archives kept from the earlier, partly successful run.
    manager->DeleteDownloadedFiles();
    EXPECT_FALSE(FileExists(install.Path() + L"\\readme.txt.zip"));

    // An error status is as much a failure as a missing file.
    SetFault(product.site, L"UserFolder/readme.txt.zip", R"({"status": 503})");
    CDownloadRecorder second;
    ASSERT_TRUE(manager->StartDownload(&second, false));
    ASSERT_TRUE(second.Wait());
    // Faults are cleared once the download has ended, so later requests are served normally.
    SetFaults("{}");
    EXPECT_EQ(std::vector<std::string>{"error"}, second.Endings());
    EXPECT_EQ(L"Failed to download file : readme.txt.zip", second.ErrorText());
    EXPECT_FALSE(FileExists(install.Path() + L"\\readme.txt.zip"));
}

TEST(DownloadInstallTest, CancellingWithinAFileEndsAsStopped) {
    Product product = PublishProduct(L"cancel", false);
    CTempDir install(L"install");
    // The first archive is throttled so that the cancel lands while it is still in transfer.
    SetFault(product.site, L"UserFolder/readme.txt.zip", R"({"throttle": {"chunk": 20, "delay": 0.05}})");
    auto manager = Make(product.site.url, install.Path());
    ASSERT_EQ(4, manager->CheckUpdate());
    CDownloadRecorder download;
    download.context = manager.get();
    // Cancels on the second progress report, from the thread that delivers progress.
    download.onProgress = [](CDownloadRecorder& r, size_t n) {
        if (n == 2) static_cast<IUpdateManager*>(r.context)->CancelDownload();
    };
    ASSERT_TRUE(manager->StartDownload(&download, false));
    ASSERT_TRUE(download.Wait());
    SetFaults("{}");
    EXPECT_EQ(std::vector<std::string>{"stopped"}, download.Endings());
    EXPECT_TRUE(download.XmlOnFinalThread()) << "the message thread has COM";
    // Every report belongs to file 1, so the cancel took effect within the first file.
    for (const auto& p : download.ProgressReports()) EXPECT_EQ(1, p.number);
    // The partial first archive is removed and the second is never fetched.
    EXPECT_FALSE(FileExists(install.Path() + L"\\readme.txt.zip"));
    EXPECT_FALSE(FileExists(install.Path() + L"\\bin\\tool.exe.zip"));

    // A new download starts from a clear cancel flag.
    CDownloadRecorder again;
    // The second download runs to completion, which shows the earlier cancel was not carried over.
    ASSERT_TRUE(manager->StartDownload(&again, false));
    ASSERT_TRUE(again.Wait());
    EXPECT_EQ(std::vector<std::string>{"complete"}, again.Endings());
}

TEST(DownloadInstallTest, CancellingWhileTheServerIsSilentEndsAsStoppedAtOnce) {
    Product product = PublishProduct(L"silent", false);
    CTempDir install(L"install");
    // The last archive goes quiet for 8 seconds after 20000 bytes.
    SetFault(product.site, L"UserFolder/data/big.bin.zip", R"({"stall": {"after": 20000, "seconds": 8}})");
    auto manager = Make(product.site.url, install.Path());
    ASSERT_EQ(4, manager->CheckUpdate());
    // Cancelled from the message thread once the last archive has gone quiet.
    struct Cancel {
        IUpdateManager* manager;
        DWORD at;
    } cancel = {manager.get(), 0};
    CDownloadRecorder download;
    download.context = &cancel;
    download.onProgress = [](CDownloadRecorder& r, size_t) {
        Cancel& c = *static_cast<Cancel*>(r.context);
        const CDownloadRecorder::Progress last = r.ProgressReports().back();
        // Cancels only once (while at is still 0), and only when file 4 has passed the 20000 bytes
        // that come before the stall.
        if (c.at == 0 && last.number == 4 && last.done >= 20000) {
            c.at = ::GetTickCount();
            c.manager->CancelDownload();
        }
    };
    ASSERT_TRUE(manager->StartDownload(&download, false));
    ASSERT_TRUE(download.Wait());
    const DWORD stoppedAt = ::GetTickCount();
    SetFaults("{}");
    EXPECT_EQ(std::vector<std::string>{"stopped"}, download.Endings());
    ASSERT_NE(0u, cancel.at);
    // The stop must come well before the 8-second stall ends, so the cancel does not wait for the
    // server. The unsigned subtraction also holds across a tick-count wrap.
    EXPECT_LT(stoppedAt - cancel.at, 2500u);
    const std::wstring big = Target(install, product.rows[3]) + L".zip";
    EXPECT_FALSE(FileExists(big));
    // Neither the archive nor its ".part" side file is left behind.
    EXPECT_FALSE(FileExists(big + L".part"));
}

TEST(DownloadInstallTest, ASecondStartOrACheckDuringADownloadIsRefused) {
    Product product = PublishProduct(L"busy", false);
    CTempDir install(L"install");
    // The first archive is throttled, so the download is certainly still running during the checks
    // below.
    SetFault(product.site, L"UserFolder/readme.txt.zip", R"({"throttle": {"chunk": 10, "delay": 0.1}})");
    auto manager = Make(product.site.url, install.Path());
    ASSERT_EQ(4, manager->CheckUpdate());
    CDownloadRecorder download;
    ASSERT_TRUE(manager->StartDownload(&download, false));
    // Waits until the download thread has reported, so it is known to be running.
    ASSERT_TRUE(download.WaitForProgress());
    // The download thread reads the lists that a check or a second start would rebuild.
    CDownloadRecorder second;
    EXPECT_FALSE(manager->StartDownload(&second, false));
    // A check during a download returns -1 with the catalog error code and an explaining text.
    EXPECT_EQ(-1, manager->CheckUpdate());
    EXPECT_EQ(UPDATE_ERROR_DOWNLOAD_CATALOG, manager->GetLastErrorCode());
    EXPECT_EQ(L"CheckUpdate refused: a download is running", manager->GetLastErrorText());
    SetFaults("{}");
    ASSERT_TRUE(download.Wait());
    EXPECT_EQ(std::vector<std::string>{"complete"}, download.Endings());
    // The refused calls left the download list at its four entries.
    EXPECT_EQ(4u, manager->GetDownloadList().size());
    for (const CatalogRow& row : product.rows) EXPECT_TRUE(FileExists(Target(install, row) + L".zip")) << row.name;
    // The refused start never calls its listener.
    EXPECT_TRUE(second.Endings().empty());
    EXPECT_TRUE(second.ProgressReports().empty());
}

TEST(DownloadInstallTest, NothingToDownloadStartsNothing) {
    ServerSite site = NewSite(L"nothing");
    // An empty catalog; no CheckUpdate is called before the start.
    PublishCatalog(site, site.name, {});
    CTempDir install(L"install");
    auto manager = Make(site.url, install.Path());
    CDownloadRecorder download;
    EXPECT_FALSE(manager->StartDownload(&download, false));
    // Wait(0) returns false because no ending ever arrives.
    EXPECT_FALSE(download.Wait(0));
    CInstallRecorder installRecorder;
    // A cancel before an install with nothing to do changes nothing: the install returns 0 and
    // reports no step.
    manager->CancelInstall();
    EXPECT_EQ(0, manager->StartInstall(&installRecorder));
    EXPECT_FALSE(installRecorder.Wait(0));
    EXPECT_TRUE(installRecorder.ProgressReports().empty());
}

TEST(DownloadInstallTest, ArchivesThatDoNotUnpackMakeTheInstallationFail) {
    // Order readme, tool, component, big; so rows[1] is the program and rows[2] is the component.
    Product product = PublishProduct(L"badzip", false);
    CTempDir install(L"install");
    size_t mark = LogMark();
    auto manager = Make(product.site.url, install.Path());
    CDownloadRecorder download;
    ASSERT_TRUE(manager->StartDownload(&download, false));
    ASSERT_TRUE(download.Wait());
    // The second archive goes missing, the third is damaged.
    const std::wstring missing = Target(install, product.rows[1]);
    const std::wstring damaged = Target(install, product.rows[2]);
    ::DeleteFileW((missing + L".zip").c_str());
    // The archive is replaced by bytes that are not an archive.
    testsupport::WriteFileBytes(damaged + L".zip", "garbage");
    // The damaged component has an earlier copy in place.
    testsupport::WriteFileBytes(damaged, ComponentBytes());
    CInstallRecorder installRecorder;
    ASSERT_EQ(0, manager->StartInstall(&installRecorder));
    ASSERT_TRUE(installRecorder.Wait());
    EXPECT_EQ(std::vector<std::string>{"error"}, installRecorder.Endings());
    // The reported error names the first failure, which is the missing archive.
    EXPECT_EQ(L"failed to Install File(" + missing + L")", installRecorder.ErrorText());
    EXPECT_EQ(UPDATE_ERROR_EXTRACT_FILE, manager->GetLastErrorCode());
    auto steps = installRecorder.ProgressReports();
    // The install goes on past failures: all four steps are still reported.
    ASSERT_EQ(4u, steps.size());
    EXPECT_EQ(3, steps[2].number);
    // Files around the failures are still installed.
    EXPECT_EQ(product.contents[0], ReadFileBytes(Target(install, product.rows[0])));
    EXPECT_EQ(product.contents[3], ReadFileBytes(Target(install, product.rows[3])));
    // The damaged archive is kept after its failure.
    EXPECT_TRUE(FileExists(damaged + L".zip"));
    std::string log = LogSince(mark);
    // Both failures are logged, not just the first.
    EXPECT_NE(std::string::npos, log.find("[CUpdateManager][error] failed to Install File(" + testsupport::ToUtf8(missing) + ")"));
    EXPECT_NE(std::string::npos, log.find("[CUpdateManager][error] failed to Install File(" + testsupport::ToUtf8(damaged) + ")"));
    // Registration walks the whole list: the component's earlier copy is registered again.
    EXPECT_TRUE(FileExists(Marker(damaged)));
    // The reader let go of the damaged archive: the client can remove it.
    manager->DeleteDownloadedFiles();
    EXPECT_FALSE(FileExists(damaged + L".zip"));
}

TEST(DownloadInstallTest, InstallWithoutListenerRunsHereAndReportsByResult) {
    Product product = PublishProduct(L"sync");
    CTempDir install(L"install");
    auto manager = Make(product.site.url, install.Path());
    manager->SetRegisterComponents(false);
    CDownloadRecorder download;
    ASSERT_TRUE(manager->StartDownload(&download, false));
    ASSERT_TRUE(download.Wait());
    ::DeleteFileW((Target(install, product.rows[3]) + L".zip").c_str());
    // Without a listener the install runs on the caller's thread and returns -1, because the big
    // file's archive is missing.
    EXPECT_EQ(-1, manager->StartInstall(nullptr));
    // The other files were still installed, and registration stayed off.
    EXPECT_EQ(product.contents[2], ReadFileBytes(Target(install, product.rows[2])));
    EXPECT_FALSE(FileExists(Marker(Target(install, product.rows[0]))));

    auto next = Make(product.site.url, install.Path());
    // A new manager finds just the big file still to fetch.
    ASSERT_EQ(1, next->CheckUpdate());
    CDownloadRecorder second;
    ASSERT_TRUE(next->StartDownload(&second, false));
    ASSERT_TRUE(second.Wait());
    // A cancel before the start is forgotten by the start.
    next->CancelInstall();
    EXPECT_EQ(0, next->StartInstall(nullptr));
    EXPECT_EQ(product.contents[3], ReadFileBytes(Target(install, product.rows[3])));
}

// The default order puts the component first, so the cancel comes during the step that unpacks it.
TEST(DownloadInstallTest, CancellingAnInstallationStopsAfterTheFileInHand) {
    Product product = PublishProduct(L"stopinst");
    CTempDir install(L"install");
    auto manager = Make(product.site.url, install.Path());
    CDownloadRecorder download;
    ASSERT_TRUE(manager->StartDownload(&download, false));
    ASSERT_TRUE(download.Wait());
    CInstallRecorder installRecorder;
    installRecorder.context = manager.get();
    installRecorder.onProgress = [](CInstallRecorder& r, int number) {
        if (number == 1) static_cast<IUpdateManager*>(r.context)->CancelInstall();
    };
    ASSERT_EQ(0, manager->StartInstall(&installRecorder));
    ASSERT_TRUE(installRecorder.Wait());
    EXPECT_EQ(std::vector<std::string>{"stopped"}, installRecorder.Endings());
    // No step follows the one in hand when the cancel arrives.
    EXPECT_EQ(1u, installRecorder.ProgressReports().size());
    EXPECT_TRUE(FileExists(Target(install, product.rows[0])));
    // The component was unpacked but not registered: a stopped install skips registration.
    EXPECT_FALSE(FileExists(Marker(Target(install, product.rows[0]))));
    // The second file's archive is left for a later install.
    EXPECT_TRUE(FileExists(Target(install, product.rows[1]) + L".zip"));
}

TEST(DownloadInstallTest, ACancelledInstallationWithoutListenerIsNoFailure) {
    ServerSite site = NewSite(L"stopsync");
    std::vector<CatalogRow> rows;
    for (int i = 0; i < 12; ++i) {
        const std::wstring name = L"f" + std::to_wstring(i) + L".bin";
        rows.push_back({name, L"0", L""});
        // The first file is tiny and the other eleven are 400000 bytes each, so the install is
        // still busy when the watcher cancels after the first file appears.
        PublishProductFile(site, L"UserFolder/" + name, NoiseBytes(i == 0 ? 10 : 400000, i + 1), kStamp);
    }
    PublishCatalog(site, site.name, rows);
    CTempDir install(L"install");
    auto manager = Make(site.url, install.Path());
    CDownloadRecorder download;
    ASSERT_TRUE(manager->StartDownload(&download, false));
    ASSERT_TRUE(download.Wait());
    ASSERT_EQ(std::vector<std::string>{"complete"}, download.Endings());

    // A second thread cancels as soon as the first file shows up in the folder.
    HANDLE change = ::FindFirstChangeNotificationW(install.Path().c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(INVALID_HANDLE_VALUE, change);
    struct Watch {
        HANDLE change;
        IUpdateManager* manager;
    } watch{change, manager.get()};
    HANDLE watcher = ::CreateThread(
        nullptr, 0,
        [](void* argument) -> DWORD {
            Watch* w = static_cast<Watch*>(argument);
            // The wait is bounded at 30 seconds, so the watcher ends even if no change is ever
            // signalled.
            if (::WaitForSingleObject(w->change, 30000) == WAIT_OBJECT_0) w->manager->CancelInstall();
            return 0;
        },
        &watch, 0, nullptr);
    ASSERT_NE(nullptr, watcher);
    // Runs on this thread while the watcher cancels from the other one.
    const int result = manager->StartInstall(nullptr);
    ::WaitForSingleObject(watcher, 30000);
    ::CloseHandle(watcher);
    ::FindCloseChangeNotification(change);
    // Stopped after the file in hand (or, on a slow wake-up, at the end): 0 either way.
    EXPECT_EQ(0, result);
    // The first file always completes before any cancel can stop the install.
    EXPECT_TRUE(FileExists(install.File(L"f0.bin")));
}

TEST(DownloadInstallTest, RegistrationFollowsTheExtensionAndTheFlag) {
    CTempDir dir(L"component");
    const std::string bytes = ComponentBytes();
    ASSERT_FALSE(bytes.empty());
    const std::wstring upper = dir.File(L"Upper.DLL"), control = dir.File(L"ctl.ocx"), program = dir.File(L"prog.exe"),
                       missing = dir.File(L"missing.dll");
    for (const std::wstring& path : {upper, control, program}) testsupport::WriteFileBytes(path, bytes);
    // Port 1 is never contacted; only registration is used here.
    CUpdateManager manager(L"http://127.0.0.1:1/None", dir.Path());
    // Registration follows the extension whatever its case: .DLL and .ocx are registered, and .exe
    // is not.
    EXPECT_TRUE(manager.RegisterComponent(upper));
    EXPECT_TRUE(manager.RegisterComponent(control));
    EXPECT_TRUE(manager.RegisterComponent(program));
    // The manager returns true even for a file that does not exist.
    EXPECT_TRUE(manager.RegisterComponent(missing));
    EXPECT_TRUE(FileExists(Marker(upper)));
    EXPECT_TRUE(FileExists(Marker(control)));
    EXPECT_FALSE(FileExists(Marker(program)));
    // CallExport calls the named export of the library; DllUnregisterServer removes the marker.
    EXPECT_TRUE(CUpdateInstaller::CallExport(upper, "DllUnregisterServer"));
    EXPECT_FALSE(FileExists(Marker(upper)));
    // A missing export or a missing file makes CallExport return false.
    EXPECT_FALSE(CUpdateInstaller::CallExport(upper, "NoSuchExport"));
    EXPECT_FALSE(CUpdateInstaller::CallExport(missing, "DllRegisterServer"));
}

// The same component built for 32-bit Windows: a 64-bit process cannot load it,
// so the system's 32-bit regsvr32 (in the WOW64 folder) has to register it.
// This machine runs no 32-bit program, so here that registration fails and
// the failure is what shows.
TEST(DownloadInstallTest, AComponentOfTheOtherBitnessGoesToTheMatchingRegsvr32) {
    const std::string bytes32 = ReadFileBytes(GetModuleFolder() + L"\\engine_test_component32.dll");
    ASSERT_FALSE(bytes32.empty()) << "built with i686-w64-mingw32-g++-posix";
    CTempDir dir(L"component32");
    const std::wstring component32 = dir.File(L"Legacy32.ocx"), component64 = dir.File(L"Native64.dll"),
                       text = dir.File(L"notes.dll");
    testsupport::WriteFileBytes(component32, bytes32);
    testsupport::WriteFileBytes(component64, ComponentBytes());
    testsupport::WriteFileBytes(text, "MZ but nothing more");
    // The machine type comes from the file's image header. It is 0 for a file that has only the
    // first two header bytes and for a missing file.
    EXPECT_EQ(IMAGE_FILE_MACHINE_I386, CUpdateInstaller::ReadMachineType(component32));
    EXPECT_EQ(IMAGE_FILE_MACHINE_AMD64, CUpdateInstaller::ReadMachineType(component64));
    EXPECT_EQ(0, CUpdateInstaller::ReadMachineType(text));
    EXPECT_EQ(0, CUpdateInstaller::ReadMachineType(dir.File(L"missing.dll")));

    wchar_t wow64[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetSystemWow64DirectoryW(wow64, MAX_PATH)) << "a 64-bit process has a WOW64 folder";
    std::wstring failure;
    // Returns false and fills the failure text, which starts with the component path and names the
    // WOW64 regsvr32 it tried.
    EXPECT_FALSE(CUpdateInstaller::RegisterComponent(component32, &failure));
    EXPECT_EQ(0u, failure.find(L"failed to Register Component(" + component32 + L") : ")) << failure;
    EXPECT_NE(std::wstring::npos, failure.find(std::wstring(wow64) + L"\\regsvr32.exe")) << failure;
    EXPECT_FALSE(FileExists(Marker(component32)));

    // Through the manager: reported in its log; a native component as before.
    size_t mark = LogMark();
    CUpdateManager manager(L"http://127.0.0.1:1/None", dir.Path());
    // Through the manager, a failed registration still returns true and is only logged as an
    // error.
    EXPECT_TRUE(manager.RegisterComponent(component32));
    EXPECT_TRUE(manager.RegisterComponent(component64));
    EXPECT_TRUE(FileExists(Marker(component64)));
    std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos,
              log.find("[CUpdateManager][error] failed to Register Component(" + testsupport::ToUtf8(component32) + ") : "))
        << log;
    // A successful registration writes nothing about the file to the log.
    EXPECT_EQ(std::string::npos, log.find("Native64.dll")) << log;
    failure.clear();
    EXPECT_TRUE(CUpdateInstaller::RegisterComponent(component64, &failure));
    EXPECT_TRUE(failure.empty());
}

TEST(DownloadInstallTest, DestroyingTheManagerMidwayCancelsAndWaits) {
    Product product = PublishProduct(L"destroy", false);
    CTempDir install(L"install");
    // The first archive is throttled so that destruction happens during a transfer.
    SetFault(product.site, L"UserFolder/readme.txt.zip", R"({"throttle": {"chunk": 10, "delay": 0.05}})");
    CDownloadRecorder download;
    {
        auto manager = Make(product.site.url, install.Path());
        ASSERT_EQ(4, manager->CheckUpdate());
        ASSERT_TRUE(manager->StartDownload(&download, false));
        ASSERT_TRUE(download.WaitForProgress());
        ASSERT_TRUE(FileExists(install.Path() + L"\\readme.txt.zip.part"));  // the transfer is in hand
        // A handle to the message thread, kept so the test can later see whether that thread has
        // ended.
        CScopedKernelHandle messageThread(::OpenThread(SYNCHRONIZE, FALSE, download.CallbackThread()));
        ASSERT_TRUE(messageThread);
        DWORD start = ::GetTickCount();
        manager.reset();
        // Destruction must return within 10 seconds even though the transfer is slowed.
        EXPECT_LT(::GetTickCount() - start, 10000u);
        // Both threads have ended by now: the message thread, and the download
        // thread, which let its side file go (a thread still running would hold
        // it and go on using the freed manager).
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(messageThread.Get(), 0));
        EXPECT_FALSE(FileExists(install.Path() + L"\\readme.txt.zip.part"));
    }
    SetFaults("{}");
    // Every thread has ended: nothing can reach the listener any more.
    EXPECT_TRUE(download.Endings().empty());
    EXPECT_FALSE(FileExists(install.Path() + L"\\readme.txt.zip"));
    EXPECT_FALSE(FileExists(install.Path() + L"\\readme.txt.zip.part"));

    // The same during an installation on its own thread.
    CInstallRecorder installRecorder;
    {
        auto manager = Make(product.site.url, install.Path());
        CDownloadRecorder full;
        ASSERT_TRUE(manager->StartDownload(&full, false));
        ASSERT_TRUE(full.Wait());
        // The install is started and the manager destroyed at once, while the install may still be
        // running.
        ASSERT_EQ(0, manager->StartInstall(&installRecorder));
        manager.reset();
    }
    // Either the install ended before destruction or it was cut off, so at most one ending was
    // reported.
    EXPECT_LE(installRecorder.Endings().size(), 1u);
}

TEST(DownloadInstallTest, DownloadFileFetchesOneArchiveOnTheCallersThread) {
    ServerSite site = NewSite(L"single");
    PublishProductFile(site, L"Single/one.txt", "one", kStamp);
    Publish(site.folder + L"/Single/bad.zip", "not an archive");
    CTempDir dir(L"single");
    auto manager = Make(site.url, dir.Path());
    const std::wstring base = site.url + L"/Single/";

    // DownloadFile fetches and, with true, unpacks on the caller's thread and removes the archive.
    EXPECT_TRUE(manager->DownloadFile((base + L"one.txt.zip").c_str(), dir.Path().c_str(), true));
    EXPECT_EQ("one", ReadFileBytes(dir.File(L"one.txt")));
    EXPECT_FALSE(FileExists(dir.File(L"one.txt.zip")));
    const std::wstring kept = dir.Path() + L"\\kept";
    // With false the archive is kept, here in a subfolder that did not exist before.
    EXPECT_TRUE(manager->DownloadFile((base + L"one.txt.zip").c_str(), kept.c_str(), false));
    EXPECT_TRUE(FileExists(kept + L"\\one.txt.zip"));

    // A null URL or a null folder makes the call fail.
    EXPECT_FALSE(manager->DownloadFile(nullptr, dir.Path().c_str(), true));
    EXPECT_FALSE(manager->DownloadFile((base + L"one.txt.zip").c_str(), nullptr, true));

    // A missing file gives the download error code, with a text naming the full URL.
    EXPECT_FALSE(manager->DownloadFile((base + L"none.zip").c_str(), dir.Path().c_str(), true));
    EXPECT_EQ(UPDATE_ERROR_DOWNLOAD_FILE, manager->GetLastErrorCode());
    EXPECT_EQ(L"failed to download file : " + base + L"none.zip", manager->GetLastErrorText());

    // A file that is not an archive gives the extract error code, with a text naming the local
    // path it was saved to.
    EXPECT_FALSE(manager->DownloadFile((base + L"bad.zip").c_str(), dir.Path().c_str(), true));
    EXPECT_EQ(UPDATE_ERROR_EXTRACT_FILE, manager->GetLastErrorCode());
    EXPECT_EQ(L"failed to extract file : " + dir.Path() + L"\\bad.zip", manager->GetLastErrorText());

    // A URL ending in ".." has no file name to save and fails as a download error.
    EXPECT_FALSE(manager->DownloadFile((base + L"..").c_str(), dir.Path().c_str(), false));
    EXPECT_EQ(UPDATE_ERROR_DOWNLOAD_FILE, manager->GetLastErrorCode());
}

TEST(DownloadInstallTest, AnEventPostedTheMomentTheDownloadStartsIsDelivered) {
    Product product = PublishProduct(L"queue");
    CTempDir install(L"install");
    // Three rounds, each on a new manager, give the posting race more than one chance to show.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CUpdateManager manager(product.site.url, install.Path());
        ASSERT_EQ(4, manager.CheckUpdate());
        CDownloadRecorder download;
        ASSERT_TRUE(manager.StartDownload(&download, false));
        // What the download thread would report first, reported before it could.
        manager.OnProgress(L"first", 0, 1, 1, 4, L"0", L"1");
        ASSERT_TRUE(download.Wait());
        auto progress = download.ProgressReports();
        bool seen = false;
        for (const auto& p : progress) seen = seen || p.path == L"first";
        EXPECT_TRUE(seen);
    }
}
