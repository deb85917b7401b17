#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ControlTestSupport.h"
#include "DialogDriver.h"
#include "ReadabilityCheck.h"
#include "TestRunHost.h"
#include "base/core/ScopedHandle.h"
#include "shell/settings/VelmoraIniKeys.h"
#include "shell/run/CheckUpdateDlg.h"
#include "shell/run/DBMsgBoxDlg.h"
#include "shell/run/RunMode.h"
#include "shell/run/UpdateFileViewDlg.h"
#include "shell/run/UpdateInfoDlg.h"
#include "shell/run/UpdateRun.h"
#include "shell/schedule/SchedulerTimer.h"
#include "shell/startup/BusyGuard.h"
#include "window/res/resource.h"

namespace {

std::vector<UPDATE_ITEM_RECORD> TwoItems() {
    return {MakeUpdateItem(L"DB", L"http://127.0.0.1/X/X001.zip", L"C:\\Tarvex\\Script", L"X001.zip"),
            MakeUpdateItem(L"CLIENT", L"http://127.0.0.1/Tarvex.exe", L"C:\\Tarvex", L"Tarvex.exe")};
}

std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH] = {};
    ::GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
}

bool Visible(CDialogBase& dialog, int id) { return ::IsWindowVisible(dialog.GetItem(id)) != FALSE; }
bool Enabled(CDialogBase& dialog, int id) { return ::IsWindowEnabled(dialog.GetItem(id)) != FALSE; }

// The text a progress bar shows: its format filled by its style and position.
std::wstring BarText(CDialogBase& dialog, int id) {
    HWND bar = dialog.GetItem(id);
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(bar, GWL_STYLE));
    const int position = static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0));
    return CGradientProgressCtrl::FormatText(dialog.GetItemText(id), style, 0, 100, position);
}

// The lines of the log that are among the wanted ones, in their order.
std::vector<std::wstring> LinesAmong(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& wanted) {
    std::vector<std::wstring> found;
    for (const std::wstring& line : lines)
        for (const std::wstring& w : wanted)
            if (line == w) found.push_back(line);
    return found;
}

// The progress window of this thread, found from another thread.
HWND ProgressWindowOf(DWORD thread) {
    HWND found = nullptr;
    ::EnumThreadWindows(
        thread,
        [](HWND window, LPARAM param) -> BOOL {
            if (!::GetDlgItem(window, IDC_BACKUP_INFO)) return TRUE;
            *reinterpret_cast<HWND*>(param) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace

TEST(UpdateRunRulesTest, BackupIntervalCommandLinesBarTextsAndAnEmptyList) {
    const struct {
        UINT value;
        DWORD minutes;
    } backups[] = {{0, 60}, {1, 60}, {2, 120}, {3, 180}, {4, 240}, {5, 60}, {23, 60}, {24, 1440}, {25, 60}};
    for (const auto& c : backups) EXPECT_EQ(c.minutes, CUpdateRun::BackupMinutes(c.value)) << c.value;

    EXPECT_EQ(L"\"C:\\Program Files\\Tarvex\\Tarvex.exe\"",
              CUpdateRun::ProductCommandLine(L"C:\\Program Files\\Tarvex", L"6"));
    EXPECT_EQ(L"\"C:\\Program Files\\Tarvex\\TarvexR35.exe\"",
              CUpdateRun::ProductCommandLine(L"C:\\Program Files\\Tarvex\\", L"8"));
    EXPECT_EQ(L"\"C:\\windows\\system32\\notepad.exe\" \"C:\\Velmora dir\\dev_log2\\a b.log\"",
              CUpdateRun::NotepadCommandLine(L"C:\\windows\\system32", L"C:\\Velmora dir\\dev_log2\\a b.log"));

    EXPECT_EQ(0, CUpdateInfoDlg::TotalPercent(1, 0));
    EXPECT_EQ(0, CUpdateInfoDlg::TotalPercent(0, 0));
    EXPECT_EQ(33, CUpdateInfoDlg::TotalPercent(1, 3));
    EXPECT_EQ(100, CUpdateInfoDlg::TotalPercent(3, 3));
    EXPECT_EQ(L"50%% off %%d.txt", CUpdateInfoDlg::Literal(L"50% off %d.txt"));
    EXPECT_EQ(L"X001", CUpdateFileViewDlg::RowText(L"X001.zip"));

    testsupport::CTempDir folder(L"devlog");
    EXPECT_EQ(L"", CUpdateRun::WriteUpdatedFileList(folder.Path(), {}));
    EXPECT_FALSE(testsupport::FileExists(folder.File(L"dev_log2")));
}

// "auto" on the command line: no agreement, backup, downloads, install, the
// product started by its quoted path, dev_log2 written and opened in Notepad.
TEST(UpdateRunTest, AnAutomaticRunGoesThroughAndStartsTheProduct) {
    CTestRunHost host;
    host.commandLine = L"Velmora.exe /auto";
    host.executeDir = L"C:\\Program Files\\Tarvex";
    host.SetIni(velmora_ini::kServer, L"http://127.0.0.1:9/MwUpdate");
    host.SetIni(velmora_ini::kUseExecuteTarvex, L"1");
    host.SetIni(velmora_ini::kUseUpdateListView, L"1");
    host.SetIni(velmora_ini::kDBBackup1, L"24");
    CScopedKernelHandle holdSearch(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CScopedKernelHandle holdDownload(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CScopedKernelHandle holdBackup(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    host.script.items = TwoItems();
    host.script.backup = true;
    host.script.holdSearch = holdSearch.Get();
    host.script.holdDownload = holdDownload.Get();
    host.script.fileWithPercent = L"100% sure.dll";
    host.script.duringBackup = [&] {
        host.record.Add(L"BackupHeld");
        ::WaitForSingleObject(holdBackup.Get(), 30000);
    };

    CUpdateRun run(host);
    bool searchShot = false, backupShot = false, progressShot = false;
    std::wstring address, database;
    bool webLabelShown = true;
    std::wstring itemText;
    controltest::CScreenshot shot;
    CDialogDriver driver([&](CDialogBase& dialog) {
        if (dynamic_cast<CCheckUpdateDlg*>(&dialog) && !searchShot && host.record.Has(L"Search")) {
            controltest::PumpUntil([&] { return !dialog.GetItemText(IDC_DB_SERVER).empty(); });
            address = dialog.GetItemText(IDC_LOCAL_ADDRESS);
            database = dialog.GetItemText(IDC_DB_SERVER);
            webLabelShown = Visible(dialog, IDC_WEB_SERVER);
            EXPECT_TRUE(run.IsBusy());
            ExpectReadable(dialog.GetHwnd(), "search window");
            searchShot = shot.Take("run_search_window");
            ::SetEvent(holdSearch.Get());
        }
        if (auto* progress = dynamic_cast<CUpdateInfoDlg*>(&dialog)) {
            if (!backupShot && host.record.Has(L"BackupHeld")) {
                // The backup mode with its information and its note, as the
                // user waits on it.
                controltest::PumpUntil([&] { return !dialog.GetItemText(IDC_BACKUP_INFO).empty(); });
                EXPECT_TRUE(progress->IsBackupMode());
                EXPECT_TRUE(Visible(dialog, IDC_BACKUP_NOTE));
                ExpectReadable(dialog.GetHwnd(), "progress window in backup mode");
                backupShot = shot.Take("run_progress_backup");
                ::SetEvent(holdBackup.Get());
            }
            if (!progressShot && host.record.Has(L"DownloadHeld")) {
                controltest::PumpUntil([&] { return host.HasLogLine(L"End Database Backup"); });
                controltest::PumpUntil([&] { return !progress->IsBackupMode(); });
                controltest::Pump();
                itemText = BarText(dialog, IDC_ITEM_BAR);
                ExpectReadable(dialog.GetHwnd(), "progress window");
                progressShot = shot.Take("run_progress_window");
                ::SetEvent(holdDownload.Get());
            }
        }
    });
    run.OnUpgradeStart();

    EXPECT_TRUE(searchShot);
    EXPECT_TRUE(backupShot);
    EXPECT_TRUE(progressShot);
    // A "%" in a file name shows as itself.
    EXPECT_EQ(L"Client : 100% sure.dll  50%", itemText);
    EXPECT_EQ(L"192.0.2.7", address);
    EXPECT_EQ(L"127.0.0.1,1433", database);
    EXPECT_FALSE(webLabelShown);
    EXPECT_EQ(0, host.agreements);
    EXPECT_EQ(L"http://127.0.0.1:9/MwUpdate", host.server);
    EXPECT_EQ(1440u, host.record.backupMinutes);
    EXPECT_TRUE(host.record.newerOnly);
    EXPECT_TRUE(host.failures.empty()) << (host.failures.empty() ? "" : testsupport::ToUtf8(host.failures[0]));
    EXPECT_TRUE(host.notices.empty());
    ASSERT_EQ(2u, host.started.size());
    EXPECT_EQ(L"\"C:\\Program Files\\Tarvex\\Tarvex.exe\"", host.started[0]);
    EXPECT_EQ(1, host.hidden);
    const std::wstring notepad = L"\"" + SystemFolder() + L"\\notepad.exe\" \"" + host.GetProgramFolder() + L"dev_log2\\";
    EXPECT_EQ(notepad, host.started[1].substr(0, notepad.size()));
    const std::wstring path = host.started[1].substr(host.started[1].find(L"\" \"") + 3,
                                                     host.started[1].size() - host.started[1].find(L"\" \"") - 4);
    const std::string list = testsupport::ReadFileBytes(path);
    EXPECT_NE(std::string::npos, list.find("[FILE][info] ***********Updated File List(Total : 2)***********"));
    EXPECT_NE(std::string::npos, list.find("DB : X001.zip (C:\\Tarvex\\Script)"));
    EXPECT_NE(std::string::npos, list.find("CLIENT : Tarvex.exe (C:\\Tarvex)"));
    EXPECT_NE(std::string::npos, list.find("**************************************************"));

    for (const wchar_t* line :
         {L"Start Database Backup", L"백업정보(Root경로:D:\\Backup, 백업크기:120MB, 디스크여유공간:3000MB)",
          L"End Database Backup", L"------다운로드 및 설치한 항목(총 : 2개)------", L"(DB)X001.zip",
          L"(CLIENT)Tarvex.exe - C:\\Tarvex", L"-------------------------------------"})
        EXPECT_TRUE(host.HasLogLine(line)) << testsupport::ToUtf8(line);
    EXPECT_EQ(std::vector<bool>({false, true}), host.startButton);
    EXPECT_TRUE(host.manualRun);
    EXPECT_FALSE(run.IsBusy());
    EXPECT_TRUE(host.record.deleted);
    EXPECT_FALSE(host.record.deletedWhileReporting);
}

// A run by hand: the agreement on the user-interface thread, asked again
// after each notice about a running product program.
TEST(UpdateRunTest, ARunByHandAsksTheAgreementUntilNoProductProgramRuns) {
    const struct {
        const char* name;
        std::deque<bool> answers;
        std::deque<std::wstring> running;
        int agreements;
        int runningNotices;
        bool updated;
    } cases[] = {
        {"accepted", {true}, {}, 1, 0, true},
        {"program closed", {true, true}, {L"Tarvex.exe", L""}, 2, 1, true},
        {"refused after notice", {true, false}, {L"Tarvex.exe"}, 2, 1, false},
        {"refused", {false}, {}, 1, 0, false},
    };
    for (const auto& c : cases) {
        CTestRunHost host;
        host.script.items = TwoItems();
        host.agreementAnswers = c.answers;
        host.runningPrograms = c.running;
        CUpdateRun run(host);
        bool pressed = false, closeHiddenWhileSearching = false;
        CDialogDriver driver([&](CDialogBase& dialog) {
            if (dynamic_cast<CCheckUpdateDlg*>(&dialog) && !pressed) {
                if (!::IsWindowEnabled(dialog.GetItem(IDC_CHECK_UPDATE))) {
                    closeHiddenWhileSearching = !Visible(dialog, IDC_CLOSE);
                    return;
                }
                pressed = true;
                EXPECT_TRUE(Visible(dialog, IDC_CLOSE)) << c.name;
                EXPECT_EQ(L"새로 업데이트 할 항목이 있습니다. 업데이트 하시기 바랍니다.", dialog.GetItemText(IDC_TEXT));
                CDialogDriver::Click(dialog, IDC_CHECK_UPDATE);
            }
        });
        run.OnUpgradeStart();
        EXPECT_TRUE(pressed) << c.name;
        EXPECT_EQ(c.agreements, host.agreements) << c.name;
        for (DWORD thread : host.agreementThreads) EXPECT_EQ(::GetCurrentThreadId(), thread) << c.name;
        int runningNotices = 0;
        for (const std::wstring& n : host.notices)
            if (n == L"\r\n현재 Tarvex.exe가 실행중입니다.\r\n프로그램을 종료하시고 다시\r\n시도하여 주시기바랍니다.")
                ++runningNotices;
        EXPECT_EQ(c.runningNotices, runningNotices) << c.name;
        EXPECT_EQ(c.updated, host.record.Has(L"Update")) << c.name;
        EXPECT_EQ(c.updated, !host.notices.empty() && host.notices.back() == L"\r\n\r\n업데이트가 완료되었습니다.")
            << c.name;
        EXPECT_TRUE(host.started.empty()) << c.name;
        EXPECT_TRUE(host.failures.empty()) << c.name;
        EXPECT_TRUE(host.record.deleted) << c.name;
        EXPECT_FALSE(host.record.deletedWhileReporting) << c.name;
    }
}

// What the run does for each ending of the search and of the install.
TEST(UpdateRunTest, EachResultOfTheWindowsLeadsToItsNoticeOrFailure) {
    const struct {
        const char* name;
        std::wstring initError, searchError;
        bool items;
        bool refuseInstall;
        std::wstring extraText;
        std::wstring notice, failure;
    } cases[] = {
        {"initialise fails", L"데이터베이스에 연결할 수 없습니다.", L"", true, false, L"", L"",
         L"데이터베이스에 연결할 수 없습니다."},
        {"search fails", L"", L"Ostra 접속 실패", true, false, L"", L"", L"Ostra 접속 실패"},
        {"nothing to update", L"", L"", false, false, L"", L"\r\n\r\n업데이트 할 목록이 없습니다.", L""},
        {"install refused", L"", L"", true, true, L"설치가 진행중입니다.", L"", L"설치가 진행중입니다."},
        {"installed", L"", L"", true, false, L"", L"\r\n\r\n업데이트가 완료되었습니다.", L""},
    };
    for (const auto& c : cases) {
        CTestRunHost host;
        host.commandLine = L"Velmora.exe auto";
        host.script.initError = c.initError;
        host.script.searchError = c.searchError;
        if (c.items) host.script.items = TwoItems();
        host.script.refuseInstall = c.refuseInstall;
        host.script.extraText = c.extraText;
        CUpdateRun run(host);
        run.OnUpgradeStart();
        EXPECT_EQ(c.notice.empty() ? 0u : 1u, host.notices.size()) << c.name;
        if (!c.notice.empty() && !host.notices.empty()) {
            EXPECT_EQ(c.notice, host.notices[0]) << c.name;
        }
        EXPECT_EQ(c.failure.empty() ? 0u : 1u, host.failures.size()) << c.name;
        if (!c.failure.empty() && !host.failures.empty()) {
            EXPECT_EQ(c.failure, host.failures[0]) << c.name;
        }
        EXPECT_EQ(std::vector<bool>({false, true}), host.startButton) << c.name;
        EXPECT_TRUE(host.record.deleted) << c.name;
        EXPECT_FALSE(host.record.deletedWhileReporting) << c.name;
        // Only a completed run writes the list of updated files.
        EXPECT_EQ(std::string(c.name) == "installed", testsupport::FileExists(host.GetProgramFolder() + L"dev_log2"))
            << c.name;
    }
}

TEST(UpdateRunTest, RefusedCustomersAndAScheduledRunBesideTheProductStartNoAgent) {
    {
        CTestRunHost host;
        host.customerNumber = L"MWS80412-0001";
        host.manualRun = false;
        CUpdateRun(host).OnUpgradeStart();
        ASSERT_EQ(1u, host.notices.size());
        EXPECT_EQ(L"\r\n\r\n개발서버입니다.!!\r\n업데이트를 할 수 없습니다.", host.notices[0]);
        EXPECT_TRUE(host.manualRun);
        EXPECT_EQ(0, host.record.agents.load());
    }
    {
        CTestRunHost host;
        host.customerNumber = L"MWS80977-0001";
        CUpdateRun(host).OnUpgradeStart();
        ASSERT_EQ(1u, host.notices.size());
        EXPECT_EQ(L"\r\n\r\nLumaERP입니다.!!\r\n업데이트를 할 수 없습니다.", host.notices[0]);
        EXPECT_EQ(0, host.record.agents.load());
    }
    {
        CTestRunHost host;
        host.SetIni(velmora_ini::kUseUpdateAuto, L"1");
        host.manualRun = false;
        host.runningPrograms = {L"Tarvex.exe"};
        CUpdateRun(host).OnUpgradeStart();
        EXPECT_EQ(1, host.notifyOnlyRestarts);
        EXPECT_TRUE(host.manualRun);
        EXPECT_EQ(0, host.record.agents.load());
        EXPECT_TRUE(host.startButton.empty());
    }
    {
        // The main window's busy flag, held by other work (the self-patcher's
        // wait): the start does nothing and leaves the flag to its holder.
        CTestRunHost host;
        std::atomic<bool> busy{true};
        CUpdateRun(host, busy).OnUpgradeStart();
        EXPECT_EQ(0, host.record.agents.load());
        EXPECT_TRUE(host.startButton.empty());
        EXPECT_TRUE(busy.load());
    }
}

// Enter and Escape never end a window with "found" or "installed"; a start
// command during a run starts nothing; Escape cancels the download, and the
// window waits for the agent's stop report even after its cancel time-out.
TEST(UpdateRunTest, KeysNestedStartAndCancelWaitForTheAgentsStop) {
    CTestRunHost host;
    host.commandLine = L"Velmora.exe /auto";
    CScopedKernelHandle holdSearch(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CScopedKernelHandle holdStop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    host.script.items = TwoItems();
    host.script.holdSearch = holdSearch.Get();
    host.script.holdStop = holdStop.Get();
    host.script.waitForCancel = true;
    CUpdateRun run(host);
    int searchTurn = 0, progressTurn = 0;
    bool searchSurvivedKeys = false, progressSurvivedEnter = false, waitedForStop = false;
    CDialogDriver driver([&](CDialogBase& dialog) {
        if (dynamic_cast<CCheckUpdateDlg*>(&dialog)) {
            if (searchTurn == 0) {
                CDialogDriver::Key(dialog, VK_RETURN);
                CDialogDriver::Key(dialog, VK_ESCAPE);
                ::PostMessageW(dialog.GetHwnd(), WM_CLOSE, 0, 0);
                run.OnUpgradeStart();  // nested: nothing
            } else if (searchTurn == 3) {
                searchSurvivedKeys = true;
                ::SetEvent(holdSearch.Get());
            }
            ++searchTurn;
        }
        if (auto* progress = dynamic_cast<CUpdateInfoDlg*>(&dialog)) {
            if (progressTurn == 0) {
                if (!host.record.Has(L"WaitingForCancel")) return;
                CDialogDriver::Key(dialog, VK_RETURN);
            } else if (progressTurn == 3) {
                progressSurvivedEnter = !host.record.Has(L"CancelUpdate");
                CDialogDriver::Key(dialog, VK_ESCAPE);
            } else if (progressTurn == 6) {
                // The cancel time-out comes while the agent has not reported its stop.
                EXPECT_TRUE(progress->IsAgentBusy());
                ::PostMessageW(dialog.GetHwnd(), WM_TIMER, CUpdateInfoDlg::kCancelTimer, 0);
            } else if (progressTurn == 9) {
                waitedForStop = true;
                ::SetEvent(holdStop.Get());
            }
            ++progressTurn;
        }
    });
    run.OnUpgradeStart();
    ::SetEvent(holdStop.Get());
    EXPECT_TRUE(searchSurvivedKeys);
    EXPECT_TRUE(progressSurvivedEnter);
    EXPECT_TRUE(waitedForStop);
    EXPECT_EQ(1, host.record.agents.load());
    EXPECT_TRUE(host.record.Has(L"CancelUpdate"));
    EXPECT_FALSE(host.record.Has(L"Install"));
    EXPECT_TRUE(host.HasLogLine(L"Canceled to download file"));
    EXPECT_TRUE(host.notices.empty());
    EXPECT_TRUE(host.failures.empty());
    EXPECT_TRUE(host.started.empty());
    EXPECT_FALSE(host.record.deletedWhileReporting);
    EXPECT_EQ(std::vector<bool>({false, true}), host.startButton);
}

// The disk-space question, answered both ways, on the user-interface thread.
TEST(UpdateRunTest, TheDiskSpaceQuestionIsAnsweredBothWays) {
    for (const bool answer : {true, false}) {
        CTestRunHost host;
        host.commandLine = L"Velmora.exe /auto";
        host.script.items = TwoItems();
        host.script.backup = true;
        host.script.askSkipBackup = true;
        CUpdateRun run(host);
        bool asked = false;
        std::wstring title;
        CDialogDriver driver([&](CDialogBase& dialog) {
            if (dynamic_cast<CDBMsgBoxDlg*>(&dialog) && !asked) {
                asked = true;
                title = dialog.GetItemText(IDC_TITLE);
                if (answer) ExpectReadable(dialog.GetHwnd(), "disk space question");
                CDialogDriver::Key(dialog, VK_RETURN);  // nothing
                CDialogDriver::Click(dialog, answer ? IDOK : IDC_CLOSE);
            }
        });
        run.OnUpgradeStart();
        EXPECT_TRUE(asked);
        EXPECT_EQ(L"서버 용량 부족", title);
        EXPECT_EQ(answer, host.record.askAnswer.load());
        EXPECT_EQ(answer, host.record.Has(L"Install"));
        if (answer) {
            EXPECT_TRUE(host.failures.empty());
        } else {
            ASSERT_EQ(1u, host.failures.size());
            EXPECT_EQ(L"disk space", host.failures[0]);
        }
        EXPECT_FALSE(host.record.deletedWhileReporting);
    }
}

// A click on the status line's link shows the new files; closing the search
// window then ends the run without an update.
TEST(UpdateRunTest, TheLinkShowsTheNewFilesAndCloseEndsTheRun) {
    CTestRunHost host;
    host.script.items = TwoItems();
    CUpdateRun run(host);
    bool clicked = false, listed = false;
    std::vector<std::wstring> rows, types;
    controltest::CScreenshot shot;
    CDialogDriver driver([&](CDialogBase& dialog) {
        if (dynamic_cast<CCheckUpdateDlg*>(&dialog)) {
            if (!::IsWindowEnabled(dialog.GetItem(IDC_CHECK_UPDATE))) return;
            if (!clicked) {
                clicked = true;
                ::PostMessageW(dialog.GetItem(IDC_TEXT), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
            } else if (listed) {
                CDialogDriver::Click(dialog, IDC_CLOSE);
            }
        }
        if (dynamic_cast<CUpdateFileViewDlg*>(&dialog) && !listed) {
            HWND list = dialog.GetItem(IDC_FILE_LIST);
            for (int i = 0; i < ListView_GetItemCount(list); ++i) {
                wchar_t text[260] = {};
                ListView_GetItemText(list, i, 0, text, 260);
                rows.push_back(text);
                ListView_GetItemText(list, i, 1, text, 260);
                types.push_back(text);
            }
            listed = true;
            ExpectReadable(dialog.GetHwnd(), "file list window");
            shot.Take("run_file_list_window");
            CDialogDriver::Click(dialog, IDC_CLOSE);
        }
    });
    run.OnUpgradeStart();
    EXPECT_TRUE(listed);
    EXPECT_EQ(std::vector<std::wstring>({L"X001", L"Tarvex"}), rows);
    EXPECT_EQ(std::vector<std::wstring>({L"DB", L"CLIENT"}), types);
    EXPECT_EQ(0, host.agreements);
    EXPECT_FALSE(host.record.Has(L"Update"));
    EXPECT_TRUE(host.notices.empty());
    EXPECT_TRUE(host.record.deleted);
}

// Closing the window during the installation cancels it; once the last item
// has reported, the total bar says so and closing no longer cancels.
TEST(UpdateRunTest, ClosingCancelsTheInstallUntilItsLastItem) {
    const struct {
        const char* name;
        bool closedAtLastItem;
    } cases[] = {{"closed during the install", false}, {"closed at the last item", true}};
    for (const auto& c : cases) {
        CTestRunHost host;
        host.commandLine = L"Velmora.exe /auto";
        host.script.items = {MakeUpdateItem(L"DB", L"http://127.0.0.1/X/X001.zip", L"C:\\Tarvex\\Script", L"X001.zip"),
                             MakeUpdateItem(L"CLIENT", L"http://127.0.0.1/50%25 off.dll", L"C:\\Tarvex", L"50% off.dll")};
        CScopedKernelHandle holdEnd(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (c.closedAtLastItem)
            host.script.holdInstallEnd = holdEnd.Get();
        else
            host.script.waitForCancelInstall = true;
        CUpdateRun run(host);
        bool closed = false, buttonsOff = false;
        std::wstring itemText, totalText;
        controltest::CScreenshot shot;
        CDialogDriver driver([&](CDialogBase& dialog) {
            if (!dynamic_cast<CUpdateInfoDlg*>(&dialog) || closed) return;
            if (!host.record.Has(c.closedAtLastItem ? L"InstallHeld" : L"InstallWaitingForCancel")) return;
            if (c.closedAtLastItem) {
                controltest::PumpUntil([&] { return BarText(dialog, IDC_TOTAL_BAR) != L"Total(Installing) : 100%"; });
                controltest::Pump();
                itemText = BarText(dialog, IDC_ITEM_BAR);
                totalText = BarText(dialog, IDC_TOTAL_BAR);
                ExpectReadable(dialog.GetHwnd(), "progress window applying");
                shot.Take("run_progress_window_applying");
            }
            buttonsOff = !Enabled(dialog, IDC_UPDATE_CANCEL) && !Enabled(dialog, IDC_CLOSE);
            closed = true;
            ::PostMessageW(dialog.GetHwnd(), WM_CLOSE, 0, 0);
            if (c.closedAtLastItem) {
                controltest::Pump();
                ::SetEvent(holdEnd.Get());
            }
        });
        run.OnUpgradeStart();
        ::SetEvent(holdEnd.Get());
        EXPECT_TRUE(closed) << c.name;
        EXPECT_TRUE(buttonsOff) << c.name;
        EXPECT_EQ(!c.closedAtLastItem, host.record.Has(L"CancelInstall")) << c.name;
        EXPECT_EQ(!c.closedAtLastItem, host.HasLogLine(L"Canceled to install file")) << c.name;
        EXPECT_FALSE(host.HasLogLine(L"Canceled to download file")) << c.name;
        EXPECT_EQ(c.closedAtLastItem, host.HasLogLine(L"-------------------------------------")) << c.name;
        EXPECT_TRUE(host.failures.empty()) << c.name;
        if (c.closedAtLastItem) {
            EXPECT_EQ(L"CLIENT : 50% off.dll  100%", itemText);
            EXPECT_EQ(L"적용중입니다. 잠시만 기다려주세요", totalText);
            EXPECT_EQ(std::vector<std::wstring>({L"\r\n\r\n업데이트가 완료되었습니다."}), host.notices);
        } else {
            EXPECT_TRUE(host.notices.empty()) << c.name;
        }
        EXPECT_TRUE(host.record.deleted) << c.name;
        EXPECT_FALSE(host.record.deletedWhileReporting) << c.name;
    }
}

// The backup's start reaches the window before the backup: the window shows
// the backup mode and has asked the database space; the window's log lines
// keep their place among the engine's.
TEST(UpdateRunTest, TheBackupModeAndTheLogLinesComeInTheAgentsOrder) {
    CTestRunHost host;
    host.commandLine = L"Velmora.exe /auto";
    host.script.items = TwoItems();
    host.script.backup = true;
    host.script.log = &host.GetLog();
    const DWORD uiThread = ::GetCurrentThreadId();
    bool infoShown = false, cancelShown = true;
    std::wstring info;
    host.script.duringBackup = [&] {
        HWND window = ProgressWindowOf(uiThread);
        if (!window) return;
        // The window itself may not be shown yet when the backup starts (the
        // dialog manager shows it once its loop first idles): the controls' own
        // visible flag tells the mode.
        auto flagged = [window](int id) {
            return (::GetWindowLongW(::GetDlgItem(window, id), GWL_STYLE) & WS_VISIBLE) != 0;
        };
        infoShown = flagged(IDC_BACKUP_INFO);
        cancelShown = flagged(IDC_UPDATE_CANCEL);
        wchar_t text[256] = {};
        ::GetWindowTextW(::GetDlgItem(window, IDC_BACKUP_INFO), text, 256);
        info = text;
    };
    CUpdateRun run(host);
    run.OnUpgradeStart();

    const std::wstring space = L"백업정보(Root경로:D:\\Backup, 백업크기:120MB, 디스크여유공간:3000MB)";
    EXPECT_TRUE(infoShown);
    EXPECT_FALSE(cancelShown);
    EXPECT_EQ(space, info);
    std::vector<std::wstring> calls;
    {
        std::lock_guard<std::mutex> guard(host.record.lock);
        calls = host.record.calls;
    }
    const std::vector<std::wstring> wantedCalls = {L"GetDatabaseSpace", L"BackupDatabase"};
    EXPECT_EQ(wantedCalls, LinesAmong(calls, wantedCalls));
    const std::vector<std::wstring> wanted = {
        L"Start Database Backup", space, L"engine: database backed up", L"End Database Backup",
        L"------다운로드 및 설치한 항목(총 : 2개)------", L"engine: installed C:\\Tarvex\\Script\\X001.zip",
        L"(DB)X001.zip", L"engine: installed C:\\Tarvex\\Tarvex.exe", L"(CLIENT)Tarvex.exe - C:\\Tarvex",
        L"-------------------------------------"};
    const std::vector<std::wstring> lines = LinesAmong(host.LogLines(), wanted);
    EXPECT_EQ(wanted, lines);
    EXPECT_TRUE(host.failures.empty());
    EXPECT_FALSE(host.record.deletedWhileReporting);
}

// Only the arguments ask for an automatic run, never the program's path; a
// scheduled run counts as automatic when UseUpdateAuto reads as true. Only a
// scheduled run checks for a running product and shows the balloon.
TEST(UpdateRunTest, AutomaticRunsAreToldByTheArgumentsAndTheBooleanSetting) {
    const struct {
        const wchar_t* commandLine;
        const wchar_t* useUpdateAuto;  // null: not written
        bool manualRun;
        bool automatic;
        bool scheduled;
    } cases[] = {
        {L"\"C:\\autoupdate\\Velmora.exe\"", nullptr, true, false, false},
        {L"C:\\autoupdate\\Velmora.exe", nullptr, true, false, false},
        {L"\"C:\\Program Files\\auto\\Velmora.exe\" /x", L"1", true, false, false},
        {L"\"C:\\autoupdate\\Velmora.exe\" auto", nullptr, true, true, false},
        {L"Velmora.exe /auto", L"0", true, true, false},
        {L"Velmora.exe /auto", L"1", false, true, true},
        {L"Velmora.exe", L"true", false, true, true},
        {L"Velmora.exe", L"TRUE", false, true, true},
        {L"Velmora.exe", L"yes", false, true, true},
        {L"Velmora.exe", L"Yes", false, true, true},
        {L"Velmora.exe", L"2", false, true, true},
        {L"Velmora.exe", L"true", true, false, false},
        {L"Velmora.exe", L"0", false, false, false},
        {L"Velmora.exe", L"no", false, false, false},
        {L"Velmora.exe", L"", false, false, false},
        {L"Velmora.exe", nullptr, false, false, false},
    };
    for (const auto& c : cases) {
        CTestRunHost host;
        host.commandLine = c.commandLine;
        host.manualRun = c.manualRun;
        if (c.useUpdateAuto) host.SetIni(velmora_ini::kUseUpdateAuto, c.useUpdateAuto);
        const CRunMode mode = CRunMode::Read(host);
        const std::string trace = testsupport::ToUtf8(c.commandLine) + " " +
                                  (c.useUpdateAuto ? testsupport::ToUtf8(c.useUpdateAuto) : "-") + " manual " +
                                  (c.manualRun ? "1" : "0");
        EXPECT_EQ(c.automatic, mode.IsAutomatic()) << trace;
        EXPECT_EQ(c.scheduled, mode.IsScheduled()) << trace;
    }
}

// UseUpdateAuto, UseExecuteTarvex and UseUpdateListView are booleans: "true"
// and "yes" in any case, or a non-zero number.
TEST(UpdateRunTest, TheRunReadsItsSwitchesAsBooleans) {
    const struct {
        const wchar_t* value;
        bool on;
    } cases[] = {{L"true", true}, {L"YES", true}, {L"7", true}, {L"false", false}, {L"0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testsupport::ToUtf8(c.value));
        {
            // A scheduled run beside a running product program only restarts the notify-only check.
            CTestRunHost host;
            host.SetIni(velmora_ini::kUseUpdateAuto, c.value);
            host.manualRun = false;
            host.runningPrograms = {L"Tarvex.exe"};
            host.agreementAnswers = {false};
            CUpdateRun(host).OnUpgradeStart();
            EXPECT_EQ(c.on ? 1 : 0, host.notifyOnlyRestarts);
            EXPECT_EQ(c.on ? 0 : 1, host.record.agents.load());
        }
        {
            // After a completed run: the product started and the list opened in Notepad.
            CTestRunHost host;
            host.commandLine = L"Velmora.exe auto";
            host.script.items = TwoItems();
            host.SetIni(velmora_ini::kUseExecuteTarvex, c.value);
            host.SetIni(velmora_ini::kUseUpdateListView, c.value);
            CUpdateRun(host).OnUpgradeStart();
            ASSERT_EQ(c.on ? 2u : 0u, host.started.size());
            if (c.on) {
                EXPECT_EQ(L"\"C:\\Tarvex\\Tarvex.exe\"", host.started[0]);
                EXPECT_NE(std::wstring::npos, host.started[1].find(L"notepad.exe"));
            } else {
                ASSERT_EQ(1u, host.notices.size());
                EXPECT_EQ(L"\r\n\r\n업데이트가 완료되었습니다.", host.notices[0]);
            }
        }
    }
}

namespace {

const wchar_t kFoundText[] = L"새로 업데이트 할 항목이 있습니다. 업데이트 하시기 바랍니다.";

// Asks the hook, once, when the run asks for the customer number: the first
// thing a start does after it found the busy flag clear.
class CHookedRunHost : public CTestRunHost {
public:
    std::wstring GetCustomerNumber() override {
        if (onCustomerNumber) {
            std::function<void()> hook;
            hook.swap(onCustomerNumber);
            hook();
        }
        return CTestRunHost::GetCustomerNumber();
    }
    std::function<void()> onCustomerNumber;
};

// Starts a run by hand that finds two items, presses "업데이트" when the
// search window waits for it and refuses the agreement; whether the window
// waited with its notice.
bool StartByHandWaitsAtTheNotice(CTestRunHost& host, CUpdateRun& run) {
    host.script.items = TwoItems();
    bool waited = false;
    CDialogDriver driver([&](CDialogBase& dialog) {
        if (!dynamic_cast<CCheckUpdateDlg*>(&dialog) || waited) return;
        if (!::IsWindowEnabled(dialog.GetItem(IDC_CHECK_UPDATE)) || dialog.GetItemText(IDC_TEXT) != kFoundText) return;
        waited = true;
        CDialogDriver::Click(dialog, IDC_CHECK_UPDATE);
    });
    run.OnUpgradeStart();
    return waited;
}

}  // namespace

// A scheduled start (the scheduler cleared the manual-run flag) refused
// because other work holds the busy flag, no run being in progress, restores
// the flag: the next start by hand is one, with the notice and the agreement.
// The flag is held before the start (the self-patcher's wait), or taken by
// another thread between the start's look at it and its own take.
TEST(UpdateRunTest, ARefusedScheduledStartLeavesTheNextStartManual) {
    for (const bool heldBefore : {true, false}) {
        SCOPED_TRACE(heldBefore ? "held before the start" : "taken meanwhile");
        CHookedRunHost host;
        host.SetIni(velmora_ini::kUseUpdateAuto, L"1");
        std::atomic<bool> busy{false};
        CUpdateRun run(host, busy);
        {
            std::unique_ptr<CBusyGuard> patcher;
            if (heldBefore) patcher = std::make_unique<CBusyGuard>(busy);
            bool taken = false;
            if (!heldBefore)
                host.onCustomerNumber = [&] { std::thread([&] { taken = CBusyGuard::TryBegin(busy); }).join(); };
            host.manualRun = false;
            run.OnUpgradeStart();
            EXPECT_TRUE(heldBefore || taken);
            EXPECT_TRUE(host.manualRun);
            EXPECT_EQ(0, host.record.agents.load());
            EXPECT_TRUE(host.startButton.empty());
            EXPECT_TRUE(busy.load());
            if (!heldBefore) busy = false;
        }
        EXPECT_TRUE(StartByHandWaitsAtTheNotice(host, run));
        EXPECT_EQ(1, host.agreements);
        EXPECT_FALSE(host.record.Has(L"Update"));
        EXPECT_EQ(1, host.record.agents.load());
        EXPECT_TRUE(host.manualRun);
        EXPECT_FALSE(busy.load());
    }
}

namespace {

// The application's manual-run flag, which the scheduler writes on its own thread.
class CScheduledRunHost : public CTestRunHost {
public:
    bool GetManualRun() override { return manual; }
    void SetManualRun(bool value) override { manual = value; }
    std::atomic<bool> manual{true};
};

// The main window's side of the start command: WM_COMMAND 1032 starts the run.
struct StartWindow {
    CUpdateRun* run;
    int commands = 0;
};

LRESULT CALLBACK StartWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == CSchedulerTimer::kStartCommand) {
        auto* start = reinterpret_cast<StartWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        ++start->commands;
        start->run->OnUpgradeStart();
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// A scheduled start races a run that has begun; the run keeps the mode it
// began with, and its end sets the flag again:
// - by hand: the timer thread found the window not busy just before the
//   user's start took it; it clears the manual-run flag and posts its start
//   while the search's end is already on its way to the search window. The
//   window still waits at its notice and asks the agreement; refused, nothing
//   is installed.
// - two scheduled starts in one tick (the cyclic and the fixed hour): the
//   second is refused inside the first run's search window, which goes on
//   automatically: no notice to wait at, no agreement, download and install.
TEST(UpdateRunTest, AStartRacingARunLeavesTheRunInTheModeItBeganWith) {
    const struct {
        const char* name;
        bool byHand;
    } cases[] = {{"a start by hand met by a scheduled start", true}, {"two scheduled starts in one tick", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScheduledRunHost host;
        for (const auto& value : std::vector<std::pair<const wchar_t*, const wchar_t*>>{
                 {velmora_ini::kUseUpdateAuto, L"1"},
                 {velmora_ini::kCheckedUpdateCyclic, L"1"},
                 {velmora_ini::kUpdateCyclicTime, L"0"},
                 {velmora_ini::kCheckedUpdateFixed, L"1"},
                 {velmora_ini::kUpdateFixedDay, L"0"},
                 {velmora_ini::kUpdateFixedTime, L"9"}})
            host.SetIni(value.first, value.second);
        CScopedKernelHandle holdSearch(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        host.script.items = TwoItems();
        if (!c.byHand) host.script.holdSearch = holdSearch.Get();
        std::atomic<bool> busy{false};
        CUpdateRun run(host, busy);

        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = StartWindowProc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VelmoraTestStartWindow";
        ::RegisterClassW(&windowClass);
        StartWindow start{&run};
        HWND window = ::CreateWindowW(windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      windowClass.hInstance, nullptr);
        ASSERT_NE(nullptr, window);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&start));

        if (c.byHand) {
            // What the timer thread does once it has found the window not busy.
            host.script.afterSearch = [&] {
                host.manual = false;
                ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(CSchedulerTimer::kStartCommand, 0), 0);
            };
            // The user's click: the flag as every run's end leaves it.
            ASSERT_TRUE(host.manual.load());
            ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(CSchedulerTimer::kStartCommand, BN_CLICKED), 0);
        } else {
            // An hour of ticks from 08:00:01 to 09:00:00: the cyclic hour and the fixed hour meet at the last.
            int tick = 0;
            CIniFile ini((host.GetProgramFolder() + L"Velmora.ini").c_str());
            SCHEDULER_INPUTS inputs;
            inputs.ini = &ini;
            inputs.busy = &busy;
            inputs.manualRun = &host.manual;
            inputs.customerNumber = [&] { return host.customerNumber; };
            inputs.clock = [&tick](SYSTEMTIME& now) {
                ++tick;
                now = SYSTEMTIME();
                now.wYear = 2024;
                now.wMonth = 3;
                now.wDay = 5;
                now.wDayOfWeek = 2;
                now.wHour = static_cast<WORD>(8 + tick / 3600);
                now.wMinute = static_cast<WORD>(tick % 3600 / 60);
                now.wSecond = static_cast<WORD>(tick % 60);
            };
            CSchedulerTimer scheduler(window, inputs);
            for (int i = 0; i < 3600; ++i) scheduler.Tick();
            EXPECT_FALSE(host.manual.load());
        }

        bool waitedAtNotice = false;
        CDialogDriver driver([&](CDialogBase& dialog) {
            if (!dynamic_cast<CCheckUpdateDlg*>(&dialog) || start.commands != 2) return;
            // A scheduled search ends only after the second start command was refused.
            ::SetEvent(holdSearch.Get());
            if (!waitedAtNotice && ::IsWindowEnabled(dialog.GetItem(IDC_CHECK_UPDATE)) &&
                dialog.GetItemText(IDC_TEXT) == kFoundText) {
                waitedAtNotice = true;
                CDialogDriver::Click(dialog, IDC_CHECK_UPDATE);
            }
        });
        controltest::PumpUntil([&] { return start.commands == 2 && !busy.load(); }, 60000);
        ::SetEvent(holdSearch.Get());
        ::DestroyWindow(window);

        EXPECT_EQ(2, start.commands);
        EXPECT_EQ(1, host.record.agents.load());
        EXPECT_EQ(c.byHand, waitedAtNotice);
        EXPECT_EQ(c.byHand ? 1 : 0, host.agreements);
        EXPECT_EQ(!c.byHand, host.record.Has(L"Update"));
        EXPECT_EQ(!c.byHand, host.record.Has(L"Install"));
        if (c.byHand)
            EXPECT_TRUE(host.notices.empty());
        else
            EXPECT_EQ(std::vector<std::wstring>({L"\r\n\r\n업데이트가 완료되었습니다."}), host.notices);
        EXPECT_TRUE(host.failures.empty());
        EXPECT_EQ(std::vector<bool>({false, true}), host.startButton);
        EXPECT_TRUE(host.manual.load());
    }
}

namespace {

// Makes no agent but counts the requests; the first holds the busy flag
// until the other start of its round has returned or asked for one too. The
// manual-run question, asked last before the run takes the busy flag, lets
// the two starts of a round go on together.
class CCountingRunHost : public CTestRunHost {
public:
    CCountingRunHost() { SetIni(velmora_ini::kUseUpdateAuto, L"1"); }
    IUpdateAgent* CreateAgent(const std::wstring&, const CProxySettings&) override {
        ++made;
        while (returned.load() == 0 && made.load() < 2) ::SwitchToThread();
        return nullptr;
    }
    bool GetManualRun() override {
        const int ticket = ++arrived;
        const int pair = (ticket + 1) / 2 * 2;
        while (arrived.load() < pair && returned.load() == 0) {
        }
        return true;
    }
    void SetManualRun(bool) override {}
    void EnableStartButton(bool) override {}
    void NewRound() {
        made = 0;
        returned = 0;
        arrived = 0;
    }
    std::atomic<int> made{0};
    std::atomic<int> returned{0};
    std::atomic<int> arrived{0};
};

}  // namespace

// Two starts at once (the window's loop and another thread): one agent per round.
TEST(UpdateRunTest, TwoStartsAtOnceMakeOneAgent) {
    CCountingRunHost host;
    CUpdateRun run(host);
    const int kRounds = 300;
    std::atomic<int> round{-1};
    std::atomic<int> ready{0};
    auto start = [&] {
        for (int r = 0; r < kRounds; ++r) {
            ++ready;
            while (round.load() < r) {
            }
            run.OnUpgradeStart();
            ++host.returned;
        }
    };
    int doubled = 0;
    std::thread other(start);
    std::thread mine(start);
    for (int r = 0; r < kRounds; ++r) {
        while (ready.load() < 2 * (r + 1)) ::SwitchToThread();
        host.NewRound();
        round = r;
        while (host.returned.load() < 2) ::SwitchToThread();
        if (host.made.load() != 1) ++doubled;
    }
    other.join();
    mine.join();
    EXPECT_EQ(0, doubled) << "rounds with more than one agent, of " << kRounds;
    EXPECT_FALSE(run.IsBusy());
}
