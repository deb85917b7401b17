/*
 * Exercises CFolderWatcher against real temporary folders: argument checks, which thread delivers
 * reports, pattern and flag filtering, rewatching, handler lifetime, lost changes, failed reads,
 * forged messages and concurrent first starts. CRecordingHandler logs every callback with its
 * thread under a mutex and releases a semaphore per report. WaitFor can then sleep on that
 * semaphore while pumping this thread's messages, through which a watcher built with true
 * delivers. CFolderWatcherProbe reads the watcher's folder records, so tests can cancel or
 * redirect a pending read. CGatedHandler and CCallThread hold delivery inside OnWatchEnded and run
 * blocking Unwatch calls on side threads, forcing one order of stop packets.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/core/ScopedHandle.h"
#include "base/core/ScopedLock.h"
#include "shell/folderwatch/DeferredWatchHandler.h"
#include "shell/folderwatch/FolderWatchHandler.h"
#include "shell/folderwatch/FolderWatcher.h"
#include "shell/folderwatch/NotifyPoster.h"
#include "shell/folderwatch/WatchedFolder.h"

// Reaches the port and the folder records of a watcher.
class CFolderWatcherProbe {
public:
    using Record = CFolderWatcher::WATCHED_FOLDER;
    // Scans the folder records under the watcher's own lock. The name match is exact and
    // case-sensitive, so callers pass the same string they gave Watch.
    static Record* Find(CFolderWatcher& watcher, const std::wstring& folder) {
        bcl::CScopedLock hold(watcher.m_lock);
        for (Record* r : watcher.m_folders) {
            if (r && r->name == folder) return r;
        }
        return nullptr;
    }
    // Reads the state under the record's own lock, which is separate from the watcher's list lock.
    static int State(Record* r) {
        bcl::CScopedLock hold(r->lock);
        return r->state;
    }
};

using testsupport::CTempDir;

namespace {

// File-name, last-write and size changes: enough for added, removed, renamed and modified reports.
const DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;

// One callback as logged. kind is the callback's short name, newPath is set only for renames,
// error only for readerror and begun, and thread is the id of the thread the callback ran on.
struct Report {
    std::wstring kind;
    std::wstring path;
    std::wstring newPath;
    DWORD error;
    DWORD thread;
};

// Records every report with the thread it arrived on; signals a semaphore per report.
class CRecordingHandler : public CFolderWatchHandler {
public:
    // deleted/kept: set and filled when the handler is deleted.
    explicit CRecordingHandler(bool* deleted = nullptr, std::vector<Report>* kept = nullptr)
        : m_deleted(deleted), m_kept(kept), m_signal(::CreateSemaphoreW(nullptr, 0, 100000, nullptr)) {}
    // Copies the final log and raises the flag as the object dies, so a test can still inspect a
    // handler that reference counting has freed.
    ~CRecordingHandler() override {
        if (m_kept) *m_kept = Reports();
        if (m_deleted) *m_deleted = true;
    }
    void OnAdded(const std::wstring& p) override { Note(L"added", p, L"", 0); }
    void OnRemoved(const std::wstring& p) override { Note(L"removed", p, L"", 0); }
    void OnModified(const std::wstring& p) override { Note(L"modified", p, L"", 0); }
    void OnRenamed(const std::wstring& a, const std::wstring& b) override { Note(L"renamed", a, b, 0); }
    void OnReadError(DWORD e, const std::wstring& f) override { Note(L"readerror", f, L"", e); }
    void OnWatchBegun(DWORD e, const std::wstring& f) override { Note(L"begun", f, L"", e); }
    void OnWatchEnded(const std::wstring& f) override { Note(L"ended", f, L"", 0); }
    // Refuses paths that end with refused.
    bool OnFilter(int, const std::wstring& path, const std::wstring&) override {
        // True lets a path through. With refused "c.log", "C:\\W\\c.log" ends in those five
        // characters and is refused. "C:\\W\\C.LOG", or any path shorter than the suffix, passes;
        // an empty refused lets everything through.
        return refused.empty() || path.size() < refused.size() ||
               path.compare(path.size() - refused.size(), refused.size(), refused) != 0;
    }
    std::wstring refused;

    // Returns a copy taken under the mutex, so callers can iterate while the delivering thread
    // keeps appending.
    std::vector<Report> Reports() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_reports;
    }
    // Paths of one kind, each once, in the order first seen.
    std::vector<std::wstring> Paths(const std::wstring& kind) {
        // The linear search keeps first-seen order: modified a, modified a, modified b gives {a,
        // b}.
        std::vector<std::wstring> paths;
        for (const Report& r : Reports()) {
            if (r.kind == kind && std::find(paths.begin(), paths.end(), r.path) == paths.end()) paths.push_back(r.path);
        }
        return paths;
    }
    size_t Count(const std::wstring& kind, const std::wstring& path) {
        size_t n = 0;
        for (const Report& r : Reports()) n += (r.kind == kind && r.path == path) ? 1 : 0;
        return n;
    }
    bool Has(const std::wstring& kind, const std::wstring& path) { return Count(kind, path) > 0; }
    // Every report as text, for failure messages.
    std::string Dump() {
        std::wstring text;
        for (const Report& r : Reports()) text += r.kind + L" " + r.path + L" " + r.newPath + L"\n";
        return testsupport::ToUtf8(text);
    }
    // Waits (dispatching this thread's messages) until the condition holds; false after timeoutMs.
    bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 20000) {
        // GetTickCount differences are unsigned, so the elapsed time stays right across the
        // counter's wraparound.
        const DWORD start = ::GetTickCount();
        for (;;) {
            if (condition()) return true;
            DWORD spent = ::GetTickCount() - start;
            if (spent >= timeoutMs) return false;
            HANDLE signal = m_signal.Get();
            // Wakes either when a report releases the semaphore (WAIT_OBJECT_0, after which the
            // condition is rechecked) or when this thread has input (WAIT_OBJECT_0 + 1). The wait
            // shrinks with the time spent: with timeoutMs 20000 and 19990 spent, it waits at most
            // 10 ms.
            DWORD woke = ::MsgWaitForMultipleObjects(1, &signal, FALSE, timeoutMs - spent, QS_ALLINPUT);
            // Messages are dispatched here because a watcher created with true on this thread
            // delivers its reports through them; without pumping, such a condition would never
            // become true.
            if (woke == WAIT_OBJECT_0 + 1) {
                MSG message;
                while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
            }
        }
    }

private:
    // The report is stored before the semaphore is released, and the lock is dropped first, so a
    // woken waiter finds the entry and can take the mutex at once.
    void Note(const wchar_t* kind, const std::wstring& path, const std::wstring& newPath, DWORD error) {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_reports.push_back({kind, path, newPath, error, ::GetCurrentThreadId()});
        }
        ::ReleaseSemaphore(m_signal.Get(), 1, nullptr);
    }
    bool* m_deleted;
    std::vector<Report>* m_kept;
    std::mutex m_mutex;
    std::vector<Report> m_reports;
    // Counts reports not yet waited on, capped at 100000.
    CScopedKernelHandle m_signal;
};

// A watcher that tells which thread is its worker.
class CProbedWatcher : public CFolderWatcher {
public:
    using CFolderWatcher::CFolderWatcher;
    // Stops every folder while the derived object, and with it its OnWorkerStart override, still
    // exists, before the base destructor runs.
    ~CProbedWatcher() override { UnwatchAll(); }
    // Written by the worker thread and read by the test thread; it stays 0 until the hook has run.
    volatile DWORD workerThread = 0;

protected:
    // Keeps the id of the thread that runs this hook. The tests expect it to differ from both the
    // creating thread and the delivery thread.
    void OnWorkerStart() override { workerThread = ::GetCurrentThreadId(); }
};

bool WriteText(const std::wstring& path, const std::string& text) { return testsupport::WriteFileBytes(path, text); }

}  // namespace

// Watch returns the failure code and leaves the same value in the last error, 0 on success. A
// failed Watch leaves the folder unwatched.
TEST(FolderWatcherTest, RefusesWhatItCannotWatchWithItsErrorCode) {
    CTempDir dir(L"watch");
    const std::wstring file = dir.File(L"plain.txt");
    ASSERT_TRUE(WriteText(file, "x"));
    CRecordingHandler* handler = new CRecordingHandler();
    // true: reports come back through this thread's messages. 0: no filter flags.
    CFolderWatcher watcher(true, 0);
    const struct {
        const char* what;
        std::wstring folder;
        DWORD filter;
        CFolderWatchHandler* handler;
        DWORD error;
    } cases[] = {
        {"empty folder name", L"", kChanges, handler, ERROR_INVALID_PARAMETER},
        {"change filter 0", dir.Path(), 0, handler, ERROR_INVALID_PARAMETER},
        {"no handler", dir.Path(), kChanges, nullptr, ERROR_INVALID_PARAMETER},
        {"a file", file, kChanges, handler, ERROR_BAD_PATHNAME},
        {"a missing folder", dir.File(L"missing"), kChanges, handler, ERROR_BAD_PATHNAME},
        {"a folder", dir.Path(), kChanges, handler, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::SetLastError(12345);
        // The last error was preset to 12345, so the next check proves Watch sets it itself,
        // including to 0 on success.
        EXPECT_EQ(c.error, watcher.Watch(c.folder, c.filter, c.handler, false));
        EXPECT_EQ(c.error, ::GetLastError());
        // Only the last case, a real folder, may be left watched.
        EXPECT_EQ(c.error == 0, watcher.IsWatching(c.folder));
    }
    std::wstring upper = dir.Path();
    // Upper-casing the whole path still finds the watch, so names compare without regard to case.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::towupper);
    EXPECT_TRUE(watcher.IsWatching(upper)) << "names compare without case";
    EXPECT_TRUE(watcher.Unwatch(upper));
    // The first Unwatch removed the watch, so a second returns false.
    EXPECT_FALSE(watcher.Unwatch(dir.Path()));
    // Handlers are reference counted; this drops the reference made by new.
    handler->Release();
}

TEST(FolderWatcherTest, ReportsWhatWasDoneToTheFilesOnTheThreadThatCreatedTheWatcher) {
    CTempDir dir(L"watch");
    CRecordingHandler* handler = new CRecordingHandler();
    const DWORD self = ::GetCurrentThreadId();
    CProbedWatcher watcher(true, 0);
    ASSERT_EQ(0u, watcher.Watch(dir.Path(), kChanges, handler, false));
    // Waiting for begun first means the writes below land after the watch has started.
    ASSERT_TRUE(handler->WaitFor([&] { return handler->Has(L"begun", dir.Path()); }));

    const std::wstring a = dir.File(L"a.txt");
    const std::wstring b = dir.File(L"b.txt");
    const std::wstring c = dir.File(L"c.txt");
    ASSERT_TRUE(WriteText(a, "first"));
    ASSERT_TRUE(WriteText(b, "second"));
    // Waits for both adds before the next step, so each step's reports can be told apart.
    ASSERT_TRUE(handler->WaitFor([&] { return handler->Has(L"added", a) && handler->Has(L"added", b); }));
    ASSERT_TRUE(WriteText(a, "first, longer"));
    ASSERT_TRUE(handler->WaitFor([&] { return handler->Has(L"modified", a); }));
    ASSERT_TRUE(::MoveFileW(b.c_str(), c.c_str()));
    ASSERT_TRUE(::DeleteFileW(a.c_str()));
    // Renaming b to c and deleting a must give one renamed and one removed report; on failure the
    // dump shows every report.
    ASSERT_TRUE(handler->WaitFor([&] { return handler->Has(L"renamed", b) && handler->Has(L"removed", a); }))
        << handler->Dump();
    EXPECT_TRUE(watcher.Unwatch(dir.Path()));
    // There is no wait here: Unwatch is expected to deliver ended before it returns.
    EXPECT_TRUE(handler->Has(L"ended", dir.Path())) << "watch-stopped arrives before the release returns";

    // By what was done: two files added, one removed, one renamed (saves may give several modified reports).
    EXPECT_EQ((std::vector<std::wstring>{a, b}), handler->Paths(L"added"));
    // Paths lists each path once, so repeated reports of one change still compare equal.
    EXPECT_EQ(std::vector<std::wstring>{a}, handler->Paths(L"removed"));
    std::vector<Report> renames;
    for (const Report& r : handler->Reports()) {
        if (r.kind == L"renamed") renames.push_back(r);
    }
    // Renamed reports are counted raw, not through Paths, so a duplicate rename fails here.
    ASSERT_EQ(1u, renames.size());
    EXPECT_EQ(b, renames[0].path);
    EXPECT_EQ(c, renames[0].newPath);
    // Every callback, ended included, must have run on the test thread, which received them by
    // pumping messages in WaitFor.
    for (const Report& r : handler->Reports()) {
        EXPECT_EQ(self, r.thread) << testing::PrintToString(r.kind);
    }
    EXPECT_NE(0u, watcher.workerThread);
    // The worker is a thread apart from the one that created the watcher.
    EXPECT_NE(self, watcher.workerThread);
    handler->Release();
}

// With false, every report, ended included, must come from one thread that is neither the test
// thread nor the worker.
TEST(FolderWatcherTest, WithoutAUserInterfaceReportsArriveOnTheDeliveryThread) {
    CTempDir dir(L"watch");
    CRecordingHandler* handler = new CRecordingHandler();
    CProbedWatcher watcher(false, 0);
    ASSERT_EQ(0u, watcher.Watch(dir.Path(), kChanges, handler, false));
    const std::wstring a = dir.File(L"a.txt");
    ASSERT_TRUE(WriteText(a, "x"));
    ASSERT_TRUE(handler->WaitFor([&] { return handler->Has(L"added", a); }));
    EXPECT_TRUE(watcher.UnwatchAll());
    std::set<DWORD> threads;
    for (const Report& r : handler->Reports()) threads.insert(r.thread);
    // A single delivering thread serves every kind of report.
    EXPECT_EQ(1u, threads.size());
    EXPECT_EQ(0u, threads.count(::GetCurrentThreadId()));
    EXPECT_EQ(0u, threads.count(static_cast<DWORD>(watcher.workerThread)));
    EXPECT_TRUE(handler->Has(L"ended", dir.Path()));
    handler->Release();
}

TEST(FolderWatcherTest, PatternsAndFilterFlagsChooseWhatIsReported) {
    // Each case watches a fresh folder for file-name changes only and creates a.txt, B.TXT and
    // c.log, then the marker. Patterns are case-sensitive: *.txt takes a.txt but not B.TXT. a.txt*
    // matches a.txt with the star covering zero characters, and a.txtzz with two. In the
    // whole-path case, *\\c.log matches the full path while a bare B.TXT does not. With
    // kFilterNeverAsk the handler's refusal of c.log is not consulted. With kFilterAskFirst, c.log
    // matches the include list yet is still refused by the handler.
    const struct {
        const char* what;
        int flags;
        const wchar_t* include;
        const wchar_t* exclude;
        std::vector<std::wstring> reported;  // of a.txt, B.TXT, c.log
        const wchar_t* marker;               // made last; reported in this case
    } cases[] = {
        {"file name patterns, case counts", 0, L"*.txt", nullptr, {L"a.txt"}, L"zz.txt"},
        {"exclude list", 0, nullptr, L"*.txt;*.log", {L"B.TXT"}, L"zz.dat"},
        {"include and exclude", 0, L"*.txt;*.TXT", L"a*", {L"B.TXT"}, L"zz.TXT"},
        {"trailing star matches nothing", 0, L"a.txt*", nullptr, {L"a.txt"}, L"a.txtzz"},
        {"path relative to the folder", kFilterRelativePath, L"?.txt", nullptr, {L"a.txt"}, L"z.txt"},
        {"whole path", kFilterNeverAsk, L"*\\c.log;*\\zz;B.TXT", nullptr, {L"c.log"}, L"zz"},
        {"no pattern test", kFilterNoPatterns | kFilterNeverAsk, L"nothing", nullptr, {L"a.txt", L"B.TXT", L"c.log"},
         L"zz"},
        {"the handler refuses c.log", 0, nullptr, nullptr, {L"a.txt", L"B.TXT"}, L"zz"},
        {"the handler asked first", kFilterAskFirst | kFilterFileName, L"*.log;zz", nullptr, {}, L"zz"},
        {"the handler never asked", kFilterNeverAsk, nullptr, nullptr, {L"a.txt", L"B.TXT", L"c.log"}, L"zz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTempDir dir(L"watch");
        CRecordingHandler* handler = new CRecordingHandler();
        handler->refused = L"c.log";
        const std::wstring marker = dir.File(c.marker);
        {
            // Each watcher lives only for its case. Leaving this block destroys it, stopping the
            // watch before the checks, while the handler lives on until Release.
            CFolderWatcher watcher(true, c.flags);
            ASSERT_EQ(0u, watcher.Watch(dir.Path(), FILE_NOTIFY_CHANGE_FILE_NAME, handler, false, c.include, c.exclude));
            for (const wchar_t* name : {L"a.txt", L"B.TXT", L"c.log"}) ASSERT_TRUE(WriteText(dir.File(name), "x"));
            ASSERT_TRUE(WriteText(marker, "x"));
            // The marker is made last and reported in every case, so its arrival is where the wait
            // for the three files before it ends.
            ASSERT_TRUE(handler->WaitFor([&] { return handler->Has(L"added", marker); })) << handler->Dump();
        }
        std::vector<std::wstring> expected;
        for (const std::wstring& name : c.reported) expected.push_back(dir.File(name));
        std::vector<std::wstring> added;
        // The marker is left out because every case reports it.
        for (const std::wstring& path : handler->Paths(L"added")) {
            if (path != marker) added.push_back(path);
        }
        // Only which files were reported counts, not the order.
        std::sort(expected.begin(), expected.end());
        std::sort(added.begin(), added.end());
        EXPECT_EQ(expected, added) << handler->Dump();
        handler->Release();
    }
}

TEST(FolderWatcherTest, WatchingAWatchedFolderAgainStopsTheOldWatchFirst) {
    CTempDir dir(L"watch");
    CRecordingHandler* handler = new CRecordingHandler();
    CFolderWatcher watcher(true, 0);
    ASSERT_EQ(0u, watcher.Watch(dir.Path(), kChanges, handler, false));
    // Watching the same folder again with the same handler succeeds and replaces the first watch.
    ASSERT_EQ(0u, watcher.Watch(dir.Path(), kChanges, handler, false));
    ASSERT_TRUE(handler->WaitFor([&] { return handler->Count(L"begun", dir.Path()) == 2; }));
    std::vector<std::wstring> kinds;
    for (const Report& r : handler->Reports()) kinds.push_back(r.kind);
    // The exact sequence: the first watch's ended falls between the two begun reports.
    EXPECT_EQ((std::vector<std::wstring>{L"begun", L"ended", L"begun"}), kinds);
    handler->Release();
}

TEST(FolderWatcherTest, DeletingAHandlerReleasesItsFolders) {
    CTempDir one(L"watch");
    CTempDir two(L"watch");
    bool deleted = false;
    CRecordingHandler* handler = new CRecordingHandler(&deleted);
    CRecordingHandler* other = new CRecordingHandler();
    CFolderWatcher watcher(true, 0);
    ASSERT_EQ(0u, watcher.Watch(one.Path(), kChanges, handler, false));
    ASSERT_EQ(0u, watcher.Watch(two.Path(), kChanges, handler, false));
    // one.Path() + "\\.." names the parent of one, a separate folder here, watched by the other
    // handler.
    ASSERT_EQ(0u, watcher.Watch(one.Path() + L"\\..", kChanges, other, false));
    // Deleting the handler outright, not through Release, must drop both of its watches and leave
    // other's in place.
    delete handler;
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(watcher.IsWatching(one.Path()));
    EXPECT_FALSE(watcher.IsWatching(two.Path()));
    EXPECT_TRUE(watcher.IsWatching(one.Path() + L"\\.."));
    // Unwatch on the handler itself stops the folder it watches in this watcher.
    EXPECT_TRUE(other->Unwatch());
    EXPECT_FALSE(watcher.IsWatching(one.Path() + L"\\.."));
    other->Release();
}

// Starting a watch must leave the backup and restore privileges of the process token not enabled.
TEST(FolderWatcherTest, EnablesNoBackupOrRestorePrivilege) {
    CTempDir dir(L"watch");
    CRecordingHandler* handler = new CRecordingHandler();
    CFolderWatcher watcher(true, 0);
    ASSERT_EQ(0u, watcher.Watch(dir.Path(), kChanges, handler, false));
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    CScopedKernelHandle owned(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    std::vector<BYTE> data(size);
    ASSERT_TRUE(::GetTokenInformation(token, TokenPrivileges, data.data(), size, &size));
    const TOKEN_PRIVILEGES* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(data.data());
    LUID backup = {};
    LUID restore = {};
    ASSERT_TRUE(::LookupPrivilegeValueW(nullptr, SE_BACKUP_NAME, &backup));
    ASSERT_TRUE(::LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &restore));
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& p = privileges->Privileges[i];
        // LUIDs have no operator==, so both halves are compared.
        const bool isBackup = p.Luid.LowPart == backup.LowPart && p.Luid.HighPart == backup.HighPart;
        const bool isRestore = p.Luid.LowPart == restore.LowPart && p.Luid.HighPart == restore.HighPart;
        if (isBackup || isRestore) {
            // A privilege that is present but disabled passes.
            EXPECT_EQ(0u, p.Attributes & SE_PRIVILEGE_ENABLED) << (isBackup ? "backup" : "restore");
        }
    }
    handler->Release();
}

TEST(FolderWatcherTest, ChangesLostToAFullBufferAreNotReportedFromTheOldOne) {
    CTempDir dir(L"watch");
    CRecordingHandler* handler = new CRecordingHandler();
    CProbedWatcher watcher(true, 0);
    ASSERT_EQ(0u, watcher.Watch(dir.Path(), FILE_NOTIFY_CHANGE_FILE_NAME, handler, false));
    const std::wstring first = dir.File(L"first.txt");
    ASSERT_TRUE(WriteText(first, "x"));
    ASSERT_TRUE(handler->WaitFor([&] { return handler->Has(L"added", first); }));

    // With the worker held, far more changes pile up than one buffer holds.
    CScopedKernelHandle worker(::OpenThread(THREAD_SUSPEND_RESUME, FALSE, watcher.workerThread));
    ASSERT_TRUE(worker);
    // SuspendThread reports failure as (DWORD)-1.
    ASSERT_NE(static_cast<DWORD>(-1), ::SuspendThread(worker.Get()));
    std::vector<std::wstring> many;
    for (int i = 0; i < 40; ++i) {
        // Names of 180 'n' plus the index give entries of 12 + 2 × 181 or 182 bytes, 376 each
        // after rounding to 4, so forty take about 15040 bytes.
        many.push_back(dir.File(std::wstring(180, L'n') + std::to_wstring(i)));
        ASSERT_TRUE(WriteText(many.back(), "x"));
    }
    ::ResumeThread(worker.Get());
    // Changes after the lost ones are reported again.
    const std::wstring after = dir.File(L"after.txt");
    // A file created while the watch recovers may itself be missed. So after.txt is deleted and
    // written again, up to ten times with 2 s waits, until an add is seen.
    for (int i = 0; i < 10 && !handler->Has(L"added", after); ++i) {
        ::DeleteFileW(after.c_str());
        ASSERT_TRUE(WriteText(after, "x"));
        handler->WaitFor([&] { return handler->Has(L"added", after); }, 2000);
    }
    ASSERT_TRUE(handler->Has(L"added", after));
    // first.txt was reported before the overflow; a second report would mean old buffer contents
    // were walked again.
    EXPECT_EQ(1u, handler->Count(L"added", first));
    // Each of the forty may be reported at most once, or not at all when lost.
    for (const std::wstring& path : many) EXPECT_GE(1u, handler->Count(L"added", path));
    handler->Release();
}

TEST(FolderWatcherTest, AFailedFirstReadIsStillDeliveredAfterTheFolderIsGone) {
    CTempDir dir(L"watch");
    bool deleted = false;
    std::vector<Report> reports;
    CRecordingHandler* handler = new CRecordingHandler(&deleted, &reports);
    CFolderWatcher watcher(true, 0);
    // Change bits the system does not know make the first read fail.
    const DWORD error = watcher.Watch(dir.Path(), 0x80000000, handler, false);
    // Watch fails with the error of that first read.
    ASSERT_NE(0u, error);
    EXPECT_FALSE(watcher.IsWatching(dir.Path()));
    // The owner lets go at once; the queued report keeps the handler until it is delivered.
    ASSERT_EQ(1, handler->Release());
    ASSERT_FALSE(deleted);
    const DWORD start = ::GetTickCount();
    // Pumps this thread's messages, idling up to 100 ms at a time, until the handler's destructor
    // sets deleted or 20 s pass.
    while (!deleted && ::GetTickCount() - start < 20000) {
        MSG message;
        if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&message);
        } else {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        }
    }
    ASSERT_TRUE(deleted) << "the handler is freed once its last report was delivered";
    // The copied log holds only the begun report, carrying the same error Watch returned and the
    // folder name.
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(L"begun", reports[0].kind);
    EXPECT_EQ(error, reports[0].error);
    EXPECT_EQ(dir.Path(), reports[0].path);
}

namespace {

// Holds the delivering thread in OnWatchEnded (and with it the worker, which
// waits for that delivery) until Open.
class CGatedHandler : public CRecordingHandler {
public:
    // Both events are manual-reset, so once set they stay set for every later wait.
    CGatedHandler() : m_entered(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
                      m_gate(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    // Signals entry, runs whileHeld on the delivering thread while it is still inside this
    // callback, then blocks until Open. The report is logged only after the gate opens.
    void OnWatchEnded(const std::wstring& f) override {
        ::SetEvent(m_entered.Get());
        if (whileHeld) whileHeld();
        ::WaitForSingleObject(m_gate.Get(), INFINITE);
        CRecordingHandler::OnWatchEnded(f);
    }
    // Gives up after 20 s.
    bool WaitEntered() { return ::WaitForSingleObject(m_entered.Get(), 20000) == WAIT_OBJECT_0; }
    void Open() { ::SetEvent(m_gate.Get()); }
    std::function<void()> whileHeld;

private:
    CScopedKernelHandle m_entered;
    CScopedKernelHandle m_gate;
};

// Runs a call on a thread of its own; Done tells whether it has returned.
class CCallThread {
public:
    // m_thread is declared last, so m_call and m_done are built before the new thread can use them
    // in Main.
    explicit CCallThread(std::function<void()> call)
        : m_call(std::move(call)), m_done(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_thread(::CreateThread(nullptr, 0, &CCallThread::Main, this, 0, nullptr)) {}
    // Joining in the destructor keeps the call's captured locals alive until it has returned.
    ~CCallThread() { Join(); }
    // With the default 0 it only polls; a positive waitMs waits that long for the call to finish.
    bool Done(DWORD waitMs = 0) { return ::WaitForSingleObject(m_done.Get(), waitMs) == WAIT_OBJECT_0; }
    void Join() {
        if (m_thread) ::WaitForSingleObject(m_thread.Get(), INFINITE);
    }

private:
    // m_done is set only after the call returns, so Done never reports true early.
    static DWORD WINAPI Main(void* self) {
        CCallThread* t = static_cast<CCallThread*>(self);
        t->m_call();
        ::SetEvent(t->m_done.Get());
        return 0;
    }
    std::function<void()> m_call;
    CScopedKernelHandle m_done;
    CScopedKernelHandle m_thread;
};

// Polls every 10 ms, about 20 s in all, then checks once more, so a condition that became true
// during the last sleep counts.
bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) ::Sleep(10);
    return condition();
}

}  // namespace

TEST(FolderWatcherTest, AReadFinishedBeforeTheStopPacketDoesNotReleaseTheFolderEarly) {
    CTempDir a(L"watch");
    CTempDir b(L"watch");
    CTempDir c(L"watch");
    CGatedHandler* holdA = new CGatedHandler();
    CRecordingHandler* plainB = new CRecordingHandler();
    CGatedHandler* holdC = new CGatedHandler();
    // false: reports go through the delivery thread, which the worker waits on during each stop.
    CFolderWatcher watcher(false, 0);
    ASSERT_EQ(0u, watcher.Watch(a.Path(), kChanges, holdA, false));
    ASSERT_EQ(0u, watcher.Watch(b.Path(), kChanges, plainB, false));
    ASSERT_EQ(0u, watcher.Watch(c.Path(), kChanges, holdC, false));
    // The records are fetched while all three folders are watched.
    CFolderWatcherProbe::Record* recordB = CFolderWatcherProbe::Find(watcher, b.Path());
    CFolderWatcherProbe::Record* recordC = CFolderWatcherProbe::Find(watcher, c.Path());
    ASSERT_TRUE(recordB && recordC);

    // The worker is held in the stop of folder a.
    CCallThread stopA([&] { watcher.Unwatch(a.Path()); });
    // From here a's OnWatchEnded holds the delivery thread, and the worker waits on it.
    ASSERT_TRUE(holdA->WaitEntered());
    // Meanwhile b's read finishes: its completion is queued first.
    ASSERT_TRUE(::CancelIoEx(recordB->folder, &recordB->overlapped));
    // Cancelling b's pending read queues its completion ahead of any stop packet for b. The loop
    // waits until the overlapped shows that completion.
    ASSERT_TRUE(WaitUntil([&] { return HasOverlappedIoCompleted(&recordB->overlapped); }));
    ::Sleep(200);
    // Then the stop packets of c and of b are posted, in this order.
    CCallThread stopC([&] { watcher.Unwatch(c.Path()); });
    // c's record must reach kStop before b's Unwatch starts, so c's stop packet is posted first.
    ASSERT_TRUE(WaitUntil([&] { return CFolderWatcherProbe::State(recordC) == CFolderWatcherProbe::Record::kStop; }));
    CCallThread stopB([&] { watcher.Unwatch(b.Path()); });
    // Once b leaves kWatching, its stop is under way and its packet is queued behind c's.
    ASSERT_TRUE(WaitUntil([&] { return CFolderWatcherProbe::State(recordB) != CFolderWatcherProbe::Record::kWatching; }));

    // While the worker is held in c's stop, b's stop packet is still queued:
    // b's release must not have returned (it would free what that packet names).
    bool releasedEarly = false;
    // Runs inside c's OnWatchEnded: for 2 s it checks whether b's Unwatch returned while b's stop
    // packet still waits behind c's.
    holdC->whileHeld = [&] { releasedEarly = stopB.Done(2000); };
    // Opening a lets the worker reach c's stop. c's gate is already open, so after whileHeld runs
    // it passes straight on.
    holdA->Open();
    holdC->Open();
    stopA.Join();
    stopC.Join();
    stopB.Join();
    // b's release must have returned only after its own stop packet was handled.
    EXPECT_FALSE(releasedEarly);
    EXPECT_TRUE(plainB->Has(L"ended", b.Path()));
    EXPECT_FALSE(watcher.IsWatching(b.Path()));
    // The worker still serves the watcher.
    CTempDir d(L"watch");
    // A fresh watch on the same watcher works, so the worker survived the held stops.
    EXPECT_EQ(0u, watcher.Watch(d.Path(), kChanges, plainB, false));
    EXPECT_TRUE(watcher.UnwatchAll());
    holdA->Release();
    plainB->Release();
    holdC->Release();
}

TEST(FolderWatcherTest, AReadThatFailsLaterIsReportedAndTheFolderIsNoLongerWatched) {
    CTempDir dir(L"watch");
    const std::wstring file = dir.File(L"plain.txt");
    ASSERT_TRUE(WriteText(file, "x"));
    CRecordingHandler* handler = new CRecordingHandler();
    CFolderWatcher watcher(true, 0);
    ASSERT_EQ(0u, watcher.Watch(dir.Path(), kChanges, handler, false));
    CFolderWatcherProbe::Record* record = CFolderWatcherProbe::Find(watcher, dir.Path());
    ASSERT_TRUE(record);
    // The next read goes to a handle that cannot be read for changes (a plain file).
    HANDLE notAFolder = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, notAFolder);
    // The original folder handle is kept here and closed at test end; the record now names the
    // file handle instead.
    CScopedKernelHandle folder(record->folder);
    record->folder = notAFolder;
    // Cancelling the pending read makes its completion come back, so the next read is issued on
    // the file handle and fails.
    ASSERT_TRUE(::CancelIoEx(folder.Get(), &record->overlapped));

    ASSERT_TRUE(handler->WaitFor([&] { return handler->Has(L"readerror", dir.Path()); })) << handler->Dump();
    // After a read error the folder is dropped: it is no longer watched, and Unwatch finds
    // nothing.
    EXPECT_FALSE(watcher.IsWatching(dir.Path()));
    EXPECT_FALSE(watcher.Unwatch(dir.Path()));
    std::vector<Report> errors;
    for (const Report& r : handler->Reports()) {
        if (r.kind == L"readerror") errors.push_back(r);
    }
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(0u, errors[0].error);
    // A folder ended by a read error gets readerror but no ended report.
    EXPECT_FALSE(handler->Has(L"ended", dir.Path()));
    // The handler is free of the watcher: watching again works.
    EXPECT_EQ(0u, watcher.Watch(dir.Path(), kChanges, handler, false));
    EXPECT_TRUE(watcher.Unwatch(dir.Path()));
    // Release returning 0 shows the watcher kept no reference after the failure.
    EXPECT_EQ(0, handler->Release()) << "nothing else holds it";
}

TEST(FolderWatcherTest, AForeignMessageToTheDeliveryWindowOrThreadIsIgnored) {
    CTempDir dir(L"watch");
    CRecordingHandler* handler = new CRecordingHandler();
    CFolderWatcher withWindow(true, 0);
    CProbedWatcher withThread(false, 0);
    ASSERT_EQ(0u, withWindow.Watch(dir.Path(), kChanges, handler, false));
    CRecordingHandler* other = new CRecordingHandler();
    ASSERT_EQ(0u, withThread.Watch(dir.Path(), kChanges, other, false));
    ASSERT_TRUE(handler->WaitFor([&] { return handler->Has(L"begun", dir.Path()); }));
    ASSERT_TRUE(other->WaitFor([&] { return other->Has(L"begun", dir.Path()); }));
    // Finds the delivery window of a watcher created with true by its class and title.
    HWND window = ::FindWindowW(L"Delayed_Message_Sender", L"DelayedWnd");
    ASSERT_TRUE(window);
    // other's first report, its begun, came from the delivery thread.
    const DWORD deliveryThread = other->Reports()[0].thread;
    // Any process may post these; the pointers were never handed out.
    for (LPARAM bogus : {static_cast<LPARAM>(0x12345678), static_cast<LPARAM>(-8), static_cast<LPARAM>(1)}) {
        // Posted and sent messages with these LPARAMs, none of which a watcher made, must be
        // ignored without disturbing either delivery path.
        EXPECT_TRUE(::PostMessageW(window, kWatchNotifyMessage, 0, bogus));
        EXPECT_TRUE(::PostThreadMessageW(deliveryThread, kWatchNotifyMessage, 0, bogus));
        ::SendMessageW(window, kWatchNotifyMessage, 0, bogus);
    }
    // Still delivering afterwards, on both sides.
    const std::wstring after = dir.File(L"after.txt");
    // A file made afterwards must still reach both handlers.
    ASSERT_TRUE(WriteText(after, "x"));
    EXPECT_TRUE(handler->WaitFor([&] { return handler->Has(L"added", after); })) << handler->Dump();
    EXPECT_TRUE(other->WaitFor([&] { return other->Has(L"added", after); })) << other->Dump();
    EXPECT_TRUE(withWindow.UnwatchAll());
    EXPECT_TRUE(withThread.UnwatchAll());
    handler->Release();
    other->Release();
}

// The first two folders of a watcher, watched from two threads at once, share
// one port and one worker: both starts come back and both folders report.
TEST(FolderWatcherTest, TwoFirstFoldersWatchedAtOnceShareThePortAndTheWorker) {
    CTempDir one(L"watch");
    CTempDir two(L"watch");
    CRecordingHandler* handler = new CRecordingHandler();
    // Many rounds make it likely that the two Watch calls race for the first start at least once.
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        // Left alive when a start never comes back: its destructor would wait for it.
        CFolderWatcher* watcher = new CFolderWatcher(false, 0);
        // Each thread counts itself ready, then spins on go, so both call Watch as close together
        // as possible.
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        // Preset so that a Watch which never stored its result does not read as success.
        DWORD results[2] = {12345, 12345};
        auto watch = [&](int i, const std::wstring& folder) {
            ++ready;
            while (!go.load()) {
            }
            results[i] = watcher->Watch(folder, kChanges, handler, false);
        };
        CCallThread first([&] { watch(0, one.Path()); });
        CCallThread second([&] { watch(1, two.Path()); });
        while (ready.load() < 2) ::SwitchToThread();
        go = true;
        // ExitProcess rather than returning: unwinding would run the CCallThread destructors,
        // which would join a thread that never returns.
        if (!first.Done(20000) || !second.Done(20000)) {
            ADD_FAILURE() << "a start did not come back";
            ::ExitProcess(1);
        }
        EXPECT_EQ(0u, results[0]);
        EXPECT_EQ(0u, results[1]);
        EXPECT_TRUE(watcher->IsWatching(one.Path()));
        EXPECT_TRUE(watcher->IsWatching(two.Path()));
        EXPECT_TRUE(watcher->UnwatchAll());
        // The watcher is deleted each round, so the next round's two folders are again a fresh
        // watcher's first.
        delete watcher;
        // Stops at the first failing round.
        if (::testing::Test::HasFailure()) break;
    }
    handler->Release();
}
