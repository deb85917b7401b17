// The self-patcher end to end: a stand-in updater (Velmora.exe) starts
// Sandrel.exe the way the updater does, against the local update server.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "StandInRecorder.h"
#include "TestSupport.h"
#include "base/core/ScopedHandle.h"
#include "patcher/BannerLog.h"
#include "patcher/PatchProgressDlg.h"

using testsupport::BinFolder;
using testsupport::CStandInRecorder;
using testsupport::CTempDir;
using testsupport::CopyFileTo;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

const DWORD kWaitMs = 30000;
const char* const kCatalogDate = "2024-05-01 10:00";
const FILETIME kCatalogTime = enginetest::LocalTime(2024, 5, 1, 10, 0);
const FILETIME kOldTime = enginetest::LocalTime(2020, 1, 1, 8, 30);
const FILETIME kFutureTime = enginetest::LocalTime(2030, 1, 1, 8, 30);

struct CatalogFile {
    std::wstring path;  // sub-folder, may be empty
    std::wstring name;
    std::string bytes;  // published as the file's archive; empty: the archive is missing (404)
};

std::string Narrow(const std::wstring& text) { return testsupport::ToUtf8(text); }

// Ends (waits for) every running Sandrel.exe, so the folder it runs from can go.
void WaitForPatchersToEnd() {
    CScopedFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more; more = ::Process32NextW(snapshot.Get(), &entry)) {
        if (::lstrcmpiW(entry.szExeFile, L"Sandrel.exe") != 0) continue;
        CScopedKernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID));
        if (!process) continue;
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process.Get(), kWaitMs));
    }
}

bool HasZipBelow(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    CScopedFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!find) return false;
    bool found = false;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            found = HasZipBelow(folder + L"\\" + name);
        } else {
            found = name.size() > 4 && name.compare(name.size() - 4, 4, L".zip") == 0;
        }
    } while (!found && ::FindNextFileW(find.Get(), &data));
    return found;
}

class SelfPatchTest : public ::testing::Test {
protected:
    SelfPatchTest() : m_recorder(m_logs.Path()) {
        static int counter = 0;
        m_case = L"case" + std::to_wstring(++counter);
    }
    ~SelfPatchTest() override {
        m_recorder.Quit();
        for (HANDLE process : m_processes) {
            ::WaitForSingleObject(process, kWaitMs);
            ::CloseHandle(process);
        }
        WaitForPatchersToEnd();
    }

    std::wstring Folder() const { return m_folder.Path(); }
    std::wstring File(const std::wstring& name) const { return m_folder.File(name); }
    std::wstring PatchAddress() const { return testsupport::ServerBaseUrl() + L"/" + m_case; }

    // The updater's folder: the self-patcher beside the updater (under the given name).
    void MakeUpdaterFolder(const std::wstring& updaterName = L"Velmora.exe") {
        ASSERT_TRUE(CopyFileTo(BinFolder() + L"\\Sandrel.exe", File(L"Sandrel.exe")));
        ASSERT_TRUE(CopyFileTo(BinFolder() + L"\\velmora_standin.exe", File(updaterName)));
    }
    void PutLocal(const std::wstring& name, const std::string& bytes, const FILETIME& time) {
        ASSERT_TRUE(WriteFileBytes(File(name), bytes));
        ASSERT_TRUE(enginetest::SetLastWriteTime(File(name), time));
    }

    // Publishes the catalog Sandrel.xml listing the files (folder type 0, the
    // catalog date) and the archives of those that have bytes.
    void Publish(const std::vector<CatalogFile>& files) {
        std::string xml = "<?xml version=\"1.0\"?>\r\n<catalog>\r\n";
        for (const CatalogFile& f : files) {
            xml += "  <fileinfo name=\"" + Narrow(f.name) + "\"><folderType>0</folderType><version>1.0</version>"
                   "<path>" + Narrow(f.path) + "</path><date>" + kCatalogDate + "</date><size>" +
                   std::to_string(f.bytes.size()) + "</size></fileinfo>\r\n";
            if (f.bytes.empty()) continue;
            std::wstring served = m_case + L"/Sandrel/UserFolder/" + (f.path.empty() ? L"" : f.path + L"/") + f.name;
            enginetest::Publish(served, f.bytes);
            ASSERT_TRUE(enginetest::SetLastWriteTime(enginetest::ServerRoot() + L"\\" + Backslashed(served),
                                                     kCatalogTime));
        }
        xml += "</catalog>\r\n";
        enginetest::Publish(m_case + L"/Sandrel/Sandrel.xml", xml);
    }

    // The server's requests for this case, as "<path> <status>" below the patch address.
    std::vector<std::string> CaseRequests() const {
        std::vector<std::string> lines;
        const std::string all = enginetest::Requests();
        const std::string prefix = "/" + Narrow(m_case) + "/";
        size_t from = 0;
        while (from < all.size()) {
            size_t end = all.find('\n', from);
            if (end == std::string::npos) end = all.size();
            std::string line = all.substr(from, end - from);
            if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size() - 1));
            from = end + 1;
        }
        return lines;
    }

    // Starts the stand-in updater with its arguments; it starts the self-patcher.
    HANDLE StartUpdater(const std::wstring& program, const std::wstring& arguments) {
        m_recorder.SetPatchAddress(PatchAddress());
        std::wstring command = L"\"" + File(program) + L"\"";
        if (!arguments.empty()) command += L" " + arguments;
        HANDLE process = testsupport::StartProcess(command, Folder());
        m_recorder.SetPatchAddress(L"");
        if (process) m_processes.push_back(process);
        return process;
    }

    void UpdateAndRestart(const std::wstring& arguments, const std::wstring& restartTail);
    void ExpectUpdaterLeftAlone();
    // Waits for this process too before the folders go.
    void Track(DWORD pid) {
        HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (process) m_processes.push_back(process);
    }

    static std::wstring Backslashed(std::wstring path) {
        for (wchar_t& c : path) {
            if (c == L'/') c = L'\\';
        }
        return path;
    }

    CTempDir m_folder{L"updater"};
    CTempDir m_logs{L"records"};
    CStandInRecorder m_recorder;
    std::wstring m_case;
    std::vector<HANDLE> m_processes;
};

}  // namespace

// The updater is started with the given arguments; the self-patcher must
// install what is missing or different, end the updater and start it again
// with restartTail after its quoted path.
void SelfPatchTest::UpdateAndRestart(const std::wstring& arguments, const std::wstring& restartTail) {
    ASSERT_TRUE(m_recorder.WatchDialogs());
    MakeUpdaterFolder();
    PutLocal(L"data.txt", "old data", kOldTime);
    PutLocal(L"newer.txt", "local copy, newer than the catalog", kFutureTime);
    PutLocal(L"current.txt", "current", enginetest::LocalTime(2024, 5, 1, 10, 0, 59));
    const std::string updater = ReadFileBytes(BinFolder() + L"\\velmora_standin.exe");
    const std::string component = ReadFileBytes(BinFolder() + L"\\engine_test_component.dll");
    ASSERT_FALSE(component.empty());
    Publish({{L"", L"Velmora.exe", updater},
             {L"bin", L"engine_test_component.dll", component},
             {L"", L"data.txt", "new data"},
             {L"", L"newer.txt", "catalog copy"},
             {L"sub", L"added.txt", "added"},
             {L"", L"current.txt", "server copy of current"}});

    HANDLE first = StartUpdater(L"Velmora.exe", arguments);
    ASSERT_NE(nullptr, first);
    // Two starts: the updater, and the updater again after the patch.
    ASSERT_TRUE(m_recorder.WaitForLines(2, kWaitMs));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(first, kWaitMs));  // it was ended...
    DWORD code = 1;
    ::GetExitCodeProcess(first, &code);
    EXPECT_EQ(0u, code);                                             // ...with exit code 0
    auto starts = m_recorder.Starts();
    ASSERT_EQ(2u, starts.size());
    EXPECT_EQ(L"\"" + File(L"Velmora.exe") + L"\"" + restartTail, starts[1].commandLine);
    EXPECT_NE(starts[0].pid, starts[1].pid);
    Track(starts[1].pid);
    WaitForPatchersToEnd();

    EXPECT_EQ("new data", ReadFileBytes(File(L"data.txt")));
    EXPECT_TRUE(enginetest::SameTime(kCatalogTime, enginetest::GetLastWriteTime(File(L"data.txt"))));
    EXPECT_EQ("catalog copy", ReadFileBytes(File(L"newer.txt")));  // a different time, even a newer one
    EXPECT_EQ("added", ReadFileBytes(File(L"sub\\added.txt")));
    EXPECT_EQ(updater, ReadFileBytes(File(L"Velmora.exe")));
    EXPECT_TRUE(enginetest::SameTime(kCatalogTime, enginetest::GetLastWriteTime(File(L"Velmora.exe"))));
    EXPECT_EQ("current", ReadFileBytes(File(L"current.txt")));  // the same minute counts as current
    EXPECT_EQ(component, ReadFileBytes(File(L"bin\\engine_test_component.dll")));
    // Registered although nobody asked for it: the self-patcher always registers.
    EXPECT_EQ("registered", ReadFileBytes(File(L"bin\\engine_test_component.dll.registered")));
    EXPECT_FALSE(HasZipBelow(Folder()));
    // The engine keeps no log in the self-patcher.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(File(L"dev_log").c_str()));

    const std::vector<std::string> expected = {
        "/Sandrel/Sandrel.xml.zip 200", "/Sandrel/UserFolder/Velmora.exe.zip 200",
        "/Sandrel/UserFolder/bin/engine_test_component.dll.zip 200", "/Sandrel/UserFolder/data.txt.zip 200", "/Sandrel/UserFolder/newer.txt.zip 200",
        "/Sandrel/UserFolder/sub/added.txt.zip 200"};
    EXPECT_EQ(expected, CaseRequests());
    // The progress bar was shown, by the self-patcher.
    EXPECT_EQ(std::vector<std::wstring>{L"Sandrel.exe"}, m_recorder.DialogPrograms());
}

TEST_F(SelfPatchTest, InstallsMissingAndDifferentFilesThenRestartsTheUpdaterWithItsToken) {
    UpdateAndRestart(L"/auto", L" /auto");
}

TEST_F(SelfPatchTest, ATrailingAmpersandRestartsTheUpdaterWithoutSlash) {
    UpdateAndRestart(L"", L"");  // no token: the self-patcher gets "<address>&"
}

TEST_F(SelfPatchTest, EverythingCurrentLeavesTheUpdaterRunningWithoutAWindow) {
    ASSERT_TRUE(m_recorder.WatchDialogs());
    MakeUpdaterFolder();
    PutLocal(L"data.txt", "data", kCatalogTime);
    Publish({{L"", L"data.txt", "data"}});
    ExpectUpdaterLeftAlone();
}

TEST_F(SelfPatchTest, AFailedCheckCountsAsNothingNew) {
    ASSERT_TRUE(m_recorder.WatchDialogs());
    MakeUpdaterFolder();
    PutLocal(L"data.txt", "old data", kOldTime);
    enginetest::Publish(m_case + L"/Sandrel/Sandrel.xml", "<catalog><fileinfo name=\"data.txt\">");  // broken
    ExpectUpdaterLeftAlone();
    EXPECT_EQ("old data", ReadFileBytes(File(L"data.txt")));
}

// The updater starts the self-patcher, which ends without a window and leaves
// the updater running; only the catalog was asked for.
void SelfPatchTest::ExpectUpdaterLeftAlone() {
    HANDLE updater = StartUpdater(L"Velmora.exe", L"/auto");
    ASSERT_NE(nullptr, updater);
    ASSERT_TRUE(m_recorder.WaitForLines(2, kWaitMs));  // its start, and the self-patcher's end
    const std::vector<std::wstring> lines = m_recorder.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(0u, lines[1].find(L"patcher|"));
    EXPECT_EQ(L"|0", lines[1].substr(lines[1].rfind(L'|')));  // the self-patcher's exit code
    EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(updater, 0));  // still running
    EXPECT_EQ(1u, m_recorder.Starts().size());                   // nothing restarted
    EXPECT_TRUE(m_recorder.DialogPrograms().empty());            // no window
    EXPECT_EQ(std::vector<std::string>{"/Sandrel/Sandrel.xml.zip 200"}, CaseRequests());
}

TEST_F(SelfPatchTest, AParentThatIsNotTheUpdaterGetsTheFilesButIsNeitherEndedNorRestarted) {
    ASSERT_TRUE(m_recorder.WatchDialogs());
    MakeUpdaterFolder(L"Other.exe");
    PutLocal(L"data.txt", "old data", kOldTime);
    Publish({{L"", L"data.txt", "new data"}});

    HANDLE other = StartUpdater(L"Other.exe", L"/auto");
    ASSERT_NE(nullptr, other);
    ASSERT_TRUE(m_recorder.WaitForLines(2, kWaitMs));  // its start, and the self-patcher's end
    EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(other, 0));
    EXPECT_EQ(1u, m_recorder.Starts().size());
    EXPECT_EQ("new data", ReadFileBytes(File(L"data.txt")));
    EXPECT_EQ(std::vector<std::wstring>{L"Sandrel.exe"}, m_recorder.DialogPrograms());
}

TEST_F(SelfPatchTest, AMissingArchiveLeavesTheFilesAsTheyWereAndStillRestarts) {
    MakeUpdaterFolder();
    PutLocal(L"data.txt", "old data", kOldTime);
    Publish({{L"", L"data.txt", ""},  // listed, but its archive answers 404
             {L"", L"extra.txt", "extra"}});

    HANDLE first = StartUpdater(L"Velmora.exe", L"/auto");
    ASSERT_NE(nullptr, first);
    ASSERT_TRUE(m_recorder.WaitForLines(2, kWaitMs));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(first, kWaitMs));
    auto starts = m_recorder.Starts();
    ASSERT_EQ(2u, starts.size());
    EXPECT_EQ(L"\"" + File(L"Velmora.exe") + L"\" /auto", starts[1].commandLine);
    Track(starts[1].pid);
    WaitForPatchersToEnd();
    EXPECT_EQ("old data", ReadFileBytes(File(L"data.txt")));
    EXPECT_TRUE(enginetest::SameTime(kOldTime, enginetest::GetLastWriteTime(File(L"data.txt"))));
    EXPECT_FALSE(testsupport::FileExists(File(L"extra.txt")));  // the download stopped at the failure
    EXPECT_FALSE(HasZipBelow(Folder()));
    const std::vector<std::string> expected = {"/Sandrel/Sandrel.xml.zip 200",
                                               "/Sandrel/UserFolder/data.txt.zip 404"};
    EXPECT_EQ(expected, CaseRequests());
}

TEST_F(SelfPatchTest, WithoutAnHttpAddressItReturnsAtOnceWithoutARequest) {
    MakeUpdaterFolder();
    PutLocal(L"data.txt", "old data", kOldTime);
    Publish({{L"", L"data.txt", "new data"}});
    const std::wstring hostAndPath = L"127.0.0.1:" + std::to_wstring(testsupport::ServerPort()) + L"/" + m_case;
    const std::wstring bannerLog = L"C:\\bcl.log";  // the root of the drive the self-patcher runs on
    const std::string banner = std::string(kBannerLine) + "\r\n";
    for (const std::wstring& arguments : {std::wstring(), hostAndPath + L"&auto", L"ftp://" + hostAndPath + L"&auto",
                                          hostAndPath + L"&http://elsewhere"}) {
        SCOPED_TRACE(Narrow(arguments));
        const std::string logBefore = ReadFileBytes(bannerLog);
        DWORD code = 1;
        std::wstring command = L"\"" + File(L"Sandrel.exe") + L"\"";
        if (!arguments.empty()) command += L" " + arguments;
        ASSERT_TRUE(testsupport::RunProcess(command, Folder(), kWaitMs, &code));
        EXPECT_EQ(0u, code);
        EXPECT_EQ(logBefore + banner, ReadFileBytes(bannerLog));  // one banner line per start
    }
    EXPECT_TRUE(enginetest::Requests().find("/" + Narrow(m_case) + "/") == std::string::npos);
    EXPECT_EQ("old data", ReadFileBytes(File(L"data.txt")));
}

// Run only with VELMORA_NO_DISPLAY set (the runner then gives Wine no X
// display): no window can be made, so the progress dialog cannot be shown. The files are installed
// all the same and the updater restarted; the updater's next self-patcher
// finds everything current and leaves it running, instead of ending and
// restarting it into the same failure again and again.
TEST_F(SelfPatchTest, WithoutADisplayTheFilesAreInstalledAndTheUpdaterRestartedOnce) {
    wchar_t flag[8] = {};
    if (::GetEnvironmentVariableW(L"VELMORA_NO_DISPLAY", flag, 8) == 0) {
        GTEST_SKIP() << "needs a run without a display (VELMORA_NO_DISPLAY)";
    }
    // Here the progress dialog cannot be made.
    ASSERT_EQ(-1, CPatchProgressDlg(nullptr).DoModal(::GetModuleHandleW(nullptr)));
    MakeUpdaterFolder();
    PutLocal(L"data.txt", "old data", kOldTime);
    Publish({{L"", L"data.txt", "new data"}, {L"sub", L"added.txt", "added"}});

    HANDLE first = StartUpdater(L"Velmora.exe", L"/auto");
    ASSERT_NE(nullptr, first);
    ASSERT_TRUE(m_recorder.WaitForLines(2, kWaitMs));  // the updater's start and its restart
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(first, kWaitMs));
    auto starts = m_recorder.Starts();
    ASSERT_EQ(2u, starts.size());
    EXPECT_EQ(L"\"" + File(L"Velmora.exe") + L"\" /auto", starts[1].commandLine);
    Track(starts[1].pid);
    WaitForPatchersToEnd();
    EXPECT_EQ("new data", ReadFileBytes(File(L"data.txt")));
    EXPECT_TRUE(enginetest::SameTime(kCatalogTime, enginetest::GetLastWriteTime(File(L"data.txt"))));
    EXPECT_EQ("added", ReadFileBytes(File(L"sub\\added.txt")));
    EXPECT_FALSE(HasZipBelow(Folder()));

    // The updater's next start: its self-patcher finds nothing new and ends it not.
    HANDLE next = StartUpdater(L"Velmora.exe", L"/auto");
    ASSERT_NE(nullptr, next);
    ASSERT_TRUE(m_recorder.WaitForLines(2, kWaitMs));  // its start, and the self-patcher's end
    const std::vector<std::wstring> lines = m_recorder.Lines();
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(0u, lines[3].find(L"patcher|")) << Narrow(lines[3]);
    EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(next, 0));
    EXPECT_EQ(3u, m_recorder.Starts().size());
    const std::vector<std::string> expected = {"/Sandrel/Sandrel.xml.zip 200", "/Sandrel/UserFolder/data.txt.zip 200",
                                               "/Sandrel/UserFolder/sub/added.txt.zip 200",
                                               "/Sandrel/Sandrel.xml.zip 200"};
    EXPECT_EQ(expected, CaseRequests());
}
