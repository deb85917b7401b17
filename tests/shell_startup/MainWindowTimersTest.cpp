/*
 * Checks CMainWindowTimers, which decides on each timer tick or file-change event whether to call
 * back into the main window through IMainWindowActions. CRecordingWindow implements that interface
 * by logging each action in calls and returning settable state. Each case drives OnTimer or
 * OnFileModified with a fixed clock, then compares the log. Busy state holds off every action, and
 * the first event after it ends catches up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/schedule/MainWindowTimers.h"

namespace {

class CRecordingWindow : public IMainWindowActions {
public:
    bool busy = false;
    bool loadFailed = false;
    std::wstring executeDir = L"C:\\Tarvex\\Client";
    std::wstring installFolder = L"C:\\Tarvex\\Client";
    std::vector<std::wstring> calls;
    CMainWindowTimers* timers = nullptr;  // for re-entry from inside a reload

    bool IsBusy() override { return busy; }
    std::wstring ReadExecuteDir() override { return executeDir; }
    std::wstring GetInstallFolder() override { return installFolder; }
    bool IsLoadFailed() override { return loadFailed; }
    void ShowServiceNotice() override { calls.push_back(L"notice"); }
    void StartSelfPatcher() override { calls.push_back(L"patcher"); }
    // Re-enters OnFolderTimer before installFolder is updated, so the nested tick still sees a
    // changed folder. The folder case expects one reload and one watch, so the timers must ignore
    // a tick that arrives during their own reload.
    void Reload() override {
        calls.push_back(L"reload");
        // A notice box's message loop inside the reload lets the timer fire again.
        if (timers) timers->OnFolderTimer();
        installFolder = executeDir;
    }
    void RetryLoad() override { calls.push_back(L"retry"); }
    void RestartWatch(const std::wstring& folder) override { calls.push_back(L"watch:" + folder); }
};

// Builds a local time on one fixed day; only hour, minute and second vary between cases.
SYSTEMTIME At(WORD hour, WORD minute, WORD second) {
    SYSTEMTIME t = {};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 5;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

}  // namespace

TEST(MainWindowTimersTest, NoticeAtMinute25SecondZeroWhenNotBusy) {
    struct Case {
        SYSTEMTIME now;
        bool busy;
        bool shown;
    } cases[] = {
        {At(10, 25, 0), false, true},  {At(0, 25, 0), false, true},  {At(10, 25, 1), false, false},
        {At(10, 24, 59), false, false}, {At(10, 26, 0), false, false}, {At(10, 25, 0), true, false},
    };
    for (const Case& c : cases) {
        CRecordingWindow window;
        window.busy = c.busy;
        CMainWindowTimers timers(window);
        // OnTimer returns true for the notice timer whether or not it shows anything. Hour 0 shows
        // too, so only minute 25 and second 0 matter.
        EXPECT_TRUE(timers.OnTimer(CMainWindowTimers::kNoticeTimer, c.now));
        EXPECT_EQ(c.shown ? 1u : 0u, window.calls.size()) << c.now.wMinute << ":" << c.now.wSecond;
    }
}

TEST(MainWindowTimersTest, SelfPatcherEveryHourAndAtTheFirstTickAfterABusyRun) {
    CRecordingWindow window;
    CMainWindowTimers timers(window);
    const SYSTEMTIME now = At(10, 0, 0);
    // 3599 ticks show nothing; the 3600th starts the patcher and resets the count to 0.
    for (int i = 1; i < 3600; ++i) timers.OnTimer(CMainWindowTimers::kPatcherTimer, now);
    EXPECT_TRUE(window.calls.empty());
    timers.OnTimer(CMainWindowTimers::kPatcherTimer, now);
    EXPECT_EQ(std::vector<std::wstring>({L"patcher"}), window.calls);
    EXPECT_EQ(0, timers.GetPatcherCount());

    window.busy = true;
    // While busy the count runs past 3600 without a start. The first tick after busy ends starts
    // the patcher at once and resets the count.
    for (int i = 0; i < 4000; ++i) timers.OnTimer(CMainWindowTimers::kPatcherTimer, now);
    EXPECT_EQ(1u, window.calls.size());
    window.busy = false;
    timers.OnTimer(CMainWindowTimers::kPatcherTimer, now);
    EXPECT_EQ(2u, window.calls.size());
    EXPECT_EQ(0, timers.GetPatcherCount());
}

TEST(MainWindowTimersTest, ANewInstallFolderReloadsFirstThenWatchesTheNewFolderOnce) {
    CRecordingWindow window;
    CMainWindowTimers timers(window);
    window.timers = &timers;
    // Baseline equal to the execute directory, so the first tick finds no change.
    timers.SetWatchedFolder(window.installFolder);
    timers.OnTimer(CMainWindowTimers::kFolderTimer, At(1, 0, 0));
    EXPECT_TRUE(window.calls.empty()) << "unchanged folder";

    window.executeDir = L"D:\\Tarvex\\Client2";
    timers.OnTimer(CMainWindowTimers::kFolderTimer, At(1, 0, 2));
    // The reload comes before the new watch, and the nested tick from Reload adds neither.
    EXPECT_EQ(std::vector<std::wstring>({L"reload", L"watch:D:\\Tarvex\\Client2"}), window.calls);

    window.calls.clear();
    window.executeDir = L"E:\\Other";
    window.busy = true;
    timers.OnTimer(CMainWindowTimers::kFolderTimer, At(1, 0, 4));
    // Busy skips both reload and watch, but the change is kept: the next free tick still sees it.
    EXPECT_TRUE(window.calls.empty()) << "no reload while busy";
    window.busy = false;
    timers.OnTimer(CMainWindowTimers::kFolderTimer, At(1, 0, 6));
    EXPECT_EQ(std::vector<std::wstring>({L"reload", L"watch:E:\\Other"}), window.calls);
}

TEST(MainWindowTimersTest, AFolderThatAnotherReloadTookIsWatchedAtTheNextTick) {
    CRecordingWindow window;
    CMainWindowTimers timers(window);
    timers.SetWatchedFolder(window.installFolder);
    // The connection-settings reload read the new ExecuteDir already.
    window.executeDir = window.installFolder = L"D:\\Moved";
    // The install folder already equals the new execute directory, so no reload is needed and only
    // the watch moves. The next tick then finds nothing to do.
    timers.OnTimer(CMainWindowTimers::kFolderTimer, At(1, 0, 0));
    EXPECT_EQ(std::vector<std::wstring>({L"watch:D:\\Moved"}), window.calls);
    timers.OnTimer(CMainWindowTimers::kFolderTimer, At(1, 0, 2));
    EXPECT_EQ(1u, window.calls.size());
}

TEST(MainWindowTimersTest, RetryOnlyAfterAFailedLoadAndNotWhileBusy) {
    struct Case {
        bool failed, busy, retried;
    } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const Case& c : cases) {
        CRecordingWindow window;
        window.loadFailed = c.failed;
        window.busy = c.busy;
        CMainWindowTimers timers(window);
        timers.OnTimer(CMainWindowTimers::kRetryTimer, At(1, 0, 0));
        EXPECT_EQ(c.retried ? std::vector<std::wstring>({L"retry"}) : std::vector<std::wstring>(), window.calls);
    }
    CRecordingWindow window;
    CMainWindowTimers timers(window);
    // A timer id the class does not handle makes OnTimer return false.
    EXPECT_FALSE(timers.OnTimer(7, At(1, 0, 0)));
}

TEST(MainWindowTimersTest, TheTenthChangeOfTheConnectionFileReloads) {
    CRecordingWindow window;
    CMainWindowTimers timers(window);
    timers.OnFileModified(L"Other.dat");
    // The first name never counts. The connection file's name matches without regard to case, and
    // nine changes are not yet enough.
    for (int i = 1; i < 10; ++i) timers.OnFileModified(i % 2 ? L"TarvexDB.dat" : L"tarvexdb.DAT");
    EXPECT_TRUE(window.calls.empty());
    timers.OnFileModified(L"TarvexDB.dat");
    EXPECT_EQ(std::vector<std::wstring>({L"reload"}), window.calls);
    // The tenth change reloads and resets the change count.
    EXPECT_EQ(0, timers.GetChangeCount());

    // While busy the tenth change waits; the first change after the run reloads.
    window.calls.clear();
    window.busy = true;
    // Twelve changes while busy pass ten without a reload, and the first change after busy ends
    // reloads at once.
    for (int i = 0; i < 12; ++i) timers.OnFileModified(L"TarvexDB.dat");
    EXPECT_TRUE(window.calls.empty());
    window.busy = false;
    timers.OnFileModified(L"TarvexDB.dat");
    EXPECT_EQ(std::vector<std::wstring>({L"reload"}), window.calls);
}

TEST(MainWindowTimersTest, LongNoticesAreCut) {
    // Notices up to 85 characters pass unchanged. At 86 the text is cut to 85 and "..." is
    // appended, giving 88 characters; empty stays empty.
    EXPECT_EQ(std::wstring(85, L'가'), CMainWindowTimers::CutNotice(std::wstring(85, L'가')));
    EXPECT_EQ(std::wstring(85, L'가') + L"...", CMainWindowTimers::CutNotice(std::wstring(86, L'가')));
    EXPECT_EQ(L"", CMainWindowTimers::CutNotice(L""));
}
