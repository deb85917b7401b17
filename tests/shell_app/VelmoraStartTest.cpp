#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ReadabilityCheck.h"
#include "StandInRecorder.h"
#include "VelmoraDriver.h"
#include "TestSupport.h"
#include "base/core/ScopedHandle.h"
#include "window/tray/TrayIcon.h"

using namespace testsupport;
using namespace velmoratest;

namespace {

const wchar_t kTitle[] = L"Tarvex Updater";

struct FoundWindow {
    DWORD pid;
    const wchar_t* className;
    HWND window;
};

// A top-level window of the process with the class (null: any).
HWND FindProcessWindow(DWORD pid, const wchar_t* className) {
    FoundWindow found = {pid, className, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            FoundWindow& f = *reinterpret_cast<FoundWindow*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner != f.pid) return TRUE;
            wchar_t name[64] = {};
            ::GetClassNameW(window, name, 64);
            if (f.className && wcscmp(name, f.className) != 0) return TRUE;
            f.window = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.window;
}

// A visible dialog of the process other than the one given.
HWND FindProcessDialog(DWORD pid, HWND other) {
    FoundWindow found = {pid, L"#32770", other};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            FoundWindow& f = *reinterpret_cast<FoundWindow*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            ::GetClassNameW(window, name, 64);
            if (owner != f.pid || window == f.window || wcscmp(name, f.className) != 0 || !::IsWindowVisible(window)) {
                return TRUE;
            }
            f.window = window;
            f.pid = 0;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.pid == 0 ? found.window : nullptr;
}

// A top-level dialog of the process that holds a control with the id.
HWND FindProcessDialogWith(DWORD pid, int controlId) {
    struct Found {
        DWORD pid;
        int id;
        HWND window;
    } found = {pid, controlId, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            Found& f = *reinterpret_cast<Found*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner != f.pid || !::GetDlgItem(window, f.id)) return TRUE;
            f.window = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.window;
}

// The visible top-level windows of the process with this title.
std::vector<HWND> ProcessWindowsTitled(DWORD pid, const std::wstring& title) {
    struct Search {
        DWORD pid;
        const std::wstring* title;
        std::vector<HWND> found;
    } search = {pid, &title, {}};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            Search& s = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            wchar_t text[256] = {};
            ::GetWindowTextW(window, text, 256);
            if (owner == s.pid && *s.title == text && ::IsWindowVisible(window)) s.found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Sends a command; true when the window handled it within the limit (a
// handler that runs a second modal box does not come back).
bool CommandReturns(HWND window, WORD id) {
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0, SMTO_NORMAL, 10000, &result) != 0;
}

// The text of the process's notice box (its body label 1024); empty when none shows.
std::wstring MessageBoxText(DWORD pid, HWND* box) {
    *box = FindProcessWindow(pid, L"#32770");
    if (!*box) return std::wstring();
    wchar_t text[1024] = {};
    ::GetDlgItemTextW(*box, 1024, text, 1024);
    return text;
}

// A program folder with Velmora.exe and the recording stand-in as Sandrel.exe.
class VelmoraStartTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(CopyFileTo(BinFolder() + L"\\Velmora.exe", dir.File(L"Velmora.exe")));
        ASSERT_TRUE(CopyFileTo(BinFolder() + L"\\velmora_standin.exe", dir.File(L"Sandrel.exe")));
    }
    void TearDown() override {
        for (HANDLE process : started) {
            if (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT) ::TerminateProcess(process, 1);
            ::WaitForSingleObject(process, 10000);
            ::CloseHandle(process);
        }
        // An updater that a crash restarted is no child of this test.
        for (int i = 0; i < 5; ++i) {
            HWND window = ::FindWindowW(nullptr, kTitle);
            if (!window) break;
            DWORD pid = 0;
            ::GetWindowThreadProcessId(window, &pid);
            CScopedKernelHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
            if (!process.IsValid()) break;
            ::TerminateProcess(process.Get(), 1);
            ::WaitForSingleObject(process.Get(), 10000);
        }
    }
    HANDLE Start(const std::wstring& arguments, DWORD* pid = nullptr) {
        HANDLE process = StartProcess(L"\"" + dir.File(L"Velmora.exe") + L"\"" + arguments, dir.Path());
        if (process) started.push_back(process);
        if (pid && process) *pid = ::GetProcessId(process);
        return process;
    }
    static bool Ended(HANDLE process, DWORD limitMs) { return ::WaitForSingleObject(process, limitMs) == WAIT_OBJECT_0; }

    CTempDir dir{L"velmora app"};
    std::vector<HANDLE> started;
};

}  // namespace

TEST_F(VelmoraStartTest, AWholeStartPatchesFirstRunsHiddenAndExitsOnItsCommand) {
    CStandInRecorder recorder(dir.Path());
    DWORD pid = 0;
    HANDLE velmora = Start(L" /auto", &pid);
    ASSERT_NE(nullptr, velmora);

    // The self-patcher by its full path, the argument unquoted, the token from the arguments.
    ASSERT_TRUE(recorder.WaitForLines(1, 60000));
    const auto starts = recorder.Starts();
    ASSERT_EQ(1u, starts.size());
    EXPECT_EQ(L"\"" + dir.File(L"Sandrel.exe") + L"\" " L"" BUILT_IN_UPDATE_SERVER L"&auto", starts[0].commandLine);
    // The window's start waits for it.
    EXPECT_EQ(std::string::npos, DailyLog(dir.Path()).find("main window started"));
    recorder.Quit();

    HWND window = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (window = ::FindWindowW(nullptr, kTitle)) != nullptr; }, 30000));
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    EXPECT_EQ(pid, owner);
    // The run asked for with /auto comes after the whole start, as an automatic one.
    ASSERT_TRUE(PumpUntil([&] { return DailyLog(dir.Path()).find("update run asked for") != std::string::npos; }, 30000));
    const std::string log = DailyLog(dir.Path());
    EXPECT_NE(std::string::npos, log.find("*** Start Velmora ***")) << log;
    ASSERT_NE(std::string::npos, log.find("main window started")) << log;
    EXPECT_LT(log.find("main window started"), log.find("update run asked for")) << log;
    EXPECT_NE(std::string::npos, log.find("update run asked for (automatic)")) << log;
    EXPECT_FALSE(::IsWindowVisible(window)) << "starts hidden";

    // That run finds no installed product: its search fails and the failure
    // box names the cause; the run keeps the tray animation and the start
    // button off until the box is closed, and ends with both restored.
    HWND failure = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (failure = FindProcessDialogWith(pid, 1047)) != nullptr; }, 60000));
    wchar_t cause[256] = {};
    ::GetDlgItemTextW(failure, 1047, cause, 256);
    EXPECT_EQ(std::wstring(L"☞ 원인 : 프로그램이 설치 되어 있지 않습니다."), cause);
    EXPECT_TRUE(TrayAnimationRuns());
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(window, 1032)));
    ::PostMessageW(failure, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(PumpUntil([&] { return !TrayAnimationRuns() && ::IsWindowEnabled(::GetDlgItem(window, 1032)); }, 30000));

    // The new settings file holds exactly the start's keys.
    std::vector<std::wstring> keys;
    wchar_t names[1024] = {};
    const DWORD length = ::GetPrivateProfileStringW(L"Velmora", nullptr, L"", names, 1024, dir.File(L"Velmora.ini").c_str());
    for (const wchar_t* name = names; name < names + length && *name; name += wcslen(name) + 1) keys.push_back(name);
    EXPECT_EQ(std::vector<std::wstring>({L"Server", L"UseStartProgram", L"UseAlarm", L"DBBackup1", L"DBBackup2"}), keys);

    // The hourly self-patcher start, driven through the window's timer 3:
    // the 3600th tick starts it with an empty token, and while the window
    // waits for it, it is busy: the exit command is refused.
    CScopedKernelHandle quit(::OpenEventW(EVENT_MODIFY_STATE, FALSE, GetEnv(L"VELMORA_STANDIN_QUIT").c_str()));
    ASSERT_TRUE(quit.IsValid());
    ::ResetEvent(quit.Get());
    for (int tick = 0; tick < 3600; ++tick) ::PostMessageW(window, WM_TIMER, 3, 0);
    ASSERT_TRUE(recorder.WaitForLines(1, 60000));
    ASSERT_EQ(2u, recorder.Starts().size());
    EXPECT_EQ(L"\"" + dir.File(L"Sandrel.exe") + L"\" " L"" BUILT_IN_UPDATE_SERVER L"&", recorder.Starts()[1].commandLine);
    ::PostMessageW(window, WM_COMMAND, 32773, 0);
    EXPECT_TRUE(PumpUntil([&] { return DailyLog(dir.Path()).find("exit refused") != std::string::npos; }, 30000));
    EXPECT_FALSE(Ended(velmora, 0));
    ::SetEvent(quit.Get());
    ASSERT_TRUE(PumpUntil([&] { return DailyLog(dir.Path()).find("& ended") != std::string::npos; }, 30000));

    // The tray: the icon (screenshot), its menu on a right click, closed again with Escape.
    Screenshot(VELMORA_SCREENSHOT_DIR, "tray");
    HWND menu = nullptr;
    ::PostMessageW(window, CTrayIcon::CallbackMessage(), 1, WM_RBUTTONUP);
    ASSERT_TRUE(PumpUntil([&] { return (menu = FindProcessWindow(pid, L"#32768")) != nullptr && ::IsWindowVisible(menu); }, 30000));
    Screenshot(VELMORA_SCREENSHOT_DIR, "tray_menu");
    ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(PumpUntil([&] { return !::IsWindowVisible(menu); }, 30000));

    // Explorer restarting: its new tray has lost the icon until the window adds it again.
    auto iconShows = [window] {
        NOTIFYICONDATAW probe = CTrayIcon::MakeRecord(window, 1, NIF_TIP, nullptr, L"Tarvex 업데이터");
        return ::Shell_NotifyIconW(NIM_MODIFY, &probe) != FALSE;
    };
    EXPECT_TRUE(iconShows());
    NOTIFYICONDATAW gone = CTrayIcon::MakeRecord(window, 1, 0, nullptr, L"");
    EXPECT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &gone));
    EXPECT_FALSE(iconShows());
    ::PostMessageW(window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(PumpUntil(iconShows, 30000)) << "the icon was not added again";

    // A click on a notifier brings the window out of the tray.
    ::PostMessageW(window, WM_USER + 123, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return ::IsWindowVisible(window) != FALSE; }, 30000));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !::IsWindowVisible(window); }, 30000)) << "closing only hides it";

    // A second start restores the first one's window and ends.
    HANDLE second = Start(L"");
    ASSERT_NE(nullptr, second);
    EXPECT_TRUE(Ended(second, 60000));
    EXPECT_TRUE(PumpUntil([&] { return ::IsWindowVisible(window) != FALSE; }, 30000));
    // Shown, the window lies wholly on the display and reads; the check runs
    // inside the updater's process, where the window's fonts live.
    RECT placed;
    ::GetWindowRect(window, &placed);
    EXPECT_TRUE(placed.left >= 0 && placed.top >= 0 && placed.right <= ::GetSystemMetrics(SM_CXSCREEN) &&
                placed.bottom <= ::GetSystemMetrics(SM_CYSCREEN))
        << "(" << placed.left << "," << placed.top << ")-(" << placed.right << "," << placed.bottom << ")";
    Screenshot(VELMORA_SCREENSHOT_DIR, "main_window", window);
    const std::vector<std::string> faults =
        CheckReadableInItsProcess(window, BinFolder() + L"\\velmora_readability_probe.dll", dir.Path());
    EXPECT_TRUE(faults.empty()) << "the main window does not read:" << JoinFaults(faults);
    // Both browser panes; shown, the notice pane opens the board of install type 6.
    const std::string shownLog = DailyLog(dir.Path());
    EXPECT_NE(std::string::npos, shownLog.find("notice pane created")) << shownLog;
    EXPECT_NE(std::string::npos, shownLog.find("advertisement pane created")) << shownLog;
    EXPECT_NE(std::string::npos, shownLog.find("notice pane: http://" VELMORA_NOTICE_HOST "/bcast/bcast_index.asp?gong_fg=6\r\n")) << shownLog;
    EXPECT_NE(std::string::npos, shownLog.find("advertisement pane: http://" VELMORA_AD_HOST "/MwUpdate/Tarvex/image/ad.html")) << shownLog;

    // Exit from the tray menu's command.
    ::PostMessageW(window, WM_COMMAND, 32773, 0);
    EXPECT_TRUE(Ended(velmora, 60000));
    EXPECT_NE(std::string::npos, DailyLog(dir.Path()).find("***Close Velmora***")) << DailyLog(dir.Path());
}

// The crash filters are in place in the running updater: a thread that
// faults writes the report beside the program, the crash notice shows, and
// its OK starts the updater again as the first instance.
TEST_F(VelmoraStartTest, ACrashWritesTheReportAndOkRestartsTheUpdater) {
    CStandInRecorder recorder(dir.Path());
    recorder.Quit();
    DWORD pid = 0;
    HANDLE velmora = Start(L"", &pid);
    ASSERT_NE(nullptr, velmora);
    HWND window = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (window = ::FindWindowW(nullptr, kTitle)) != nullptr; }, 60000));
    ASSERT_TRUE(PumpUntil([&] { return DailyLog(dir.Path()).find("main window started") != std::string::npos; }, 30000));
    ASSERT_TRUE(recorder.WaitForLines(1, 30000));
    ASSERT_EQ(1u, recorder.Starts().size());

    // A thread of the updater that jumps to address 0.
    CScopedKernelHandle thread(::CreateRemoteThread(velmora, nullptr, 0, nullptr, nullptr, 0, nullptr));
    ASSERT_TRUE(thread.IsValid()) << ::GetLastError();
    HWND notice = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            notice = FindProcessDialog(pid, window);
            return notice != nullptr && ::IsWindowVisible(notice);
        },
        30000))
        << "no crash notice";
    Screenshot(VELMORA_SCREENSHOT_DIR, "crash_notice");
    ::SendMessageW(::GetDlgItem(notice, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(Ended(velmora, 30000));
    DWORD code = 0;
    ::GetExitCodeProcess(velmora, &code);
    EXPECT_EQ(0xFFFFFFFFu, code);
    const std::string report = ReadFileBytes(dir.File(L"Velmora.rpt"));
    EXPECT_EQ(0u, report.find("Unhandled exception: ")) << report;
    EXPECT_NE(std::string::npos, report.find("Exception code: C0000005 ACCESS_VIOLATION\r\n")) << report;

    // The restarted updater is the first instance: it patches and runs its window.
    ASSERT_TRUE(recorder.WaitForLines(1, 60000)) << DailyLog(dir.Path());
    ASSERT_EQ(2u, recorder.Starts().size());
    EXPECT_EQ(L"\"" + dir.File(L"Sandrel.exe") + L"\" " L"" BUILT_IN_UPDATE_SERVER L"&", recorder.Starts()[1].commandLine);
    HWND restarted = nullptr;
    DWORD restartedPid = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            restarted = ::FindWindowW(nullptr, kTitle);
            if (restarted) ::GetWindowThreadProcessId(restarted, &restartedPid);
            return restarted && restartedPid != pid;
        },
        60000));
    HANDLE second = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, restartedPid);
    ASSERT_NE(nullptr, second);
    started.push_back(second);
    ASSERT_TRUE(PumpUntil([&] { return DailyLog(dir.Path()).find("main window started") != DailyLog(dir.Path()).rfind("main window started"); }, 30000));
    ::PostMessageW(restarted, WM_COMMAND, 32773, 0);
    EXPECT_TRUE(Ended(second, 60000));
}

// The About box from the tray menu and the settings window from the tray menu
// and the option button: one of each at a time; no settings while busy.
TEST_F(VelmoraStartTest, AboutAndSettingsOpenOnceAndSettingsNotWhileBusy) {
    CStandInRecorder recorder(dir.Path());
    DWORD pid = 0;
    HANDLE velmora = Start(L"", &pid);
    ASSERT_NE(nullptr, velmora);
    ASSERT_TRUE(recorder.WaitForLines(1, 60000));
    recorder.Quit();
    HWND window = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (window = ::FindWindowW(nullptr, kTitle)) != nullptr; }, 60000));
    ASSERT_TRUE(PumpUntil([&] { return DailyLog(dir.Path()).find("main window started") != std::string::npos; }, 30000));

    const std::wstring aboutTitle = L"프로그램 정보", optionTitle = L"업데이트 환경 설정";
    ::PostMessageW(window, WM_COMMAND, 32777, 0);
    ASSERT_TRUE(PumpUntil([&] { return !ProcessWindowsTitled(pid, aboutTitle).empty(); }, 30000)) << "no About box";
    EXPECT_TRUE(CommandReturns(window, 32777)) << "a second About box";
    EXPECT_EQ(1u, ProcessWindowsTitled(pid, aboutTitle).size());
    HWND about = ProcessWindowsTitled(pid, aboutTitle)[0];
    wchar_t heading[256] = {};
    ::GetDlgItemTextW(about, 1056, heading, 256);
    EXPECT_EQ(0u, std::wstring(heading).find(L"프로그램 정보(")) << "the connection mode in the title";
    Screenshot(VELMORA_SCREENSHOT_DIR, "about");
    const std::wstring probe = BinFolder() + L"\\velmora_readability_probe.dll";
    std::vector<std::string> faults = CheckReadableInItsProcess(about, probe, dir.Path());
    EXPECT_TRUE(faults.empty()) << "the About box does not read:" << JoinFaults(faults);
    ::PostMessageW(about, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(PumpUntil([&] { return ProcessWindowsTitled(pid, aboutTitle).empty(); }, 30000));

    for (WORD id : {WORD(32779), WORD(1053)}) {
        SCOPED_TRACE(id);
        ::PostMessageW(window, WM_COMMAND, id, 0);
        ASSERT_TRUE(PumpUntil([&] { return !ProcessWindowsTitled(pid, optionTitle).empty(); }, 30000)) << "no settings";
        EXPECT_TRUE(CommandReturns(window, 32779)) << "a second settings window";
        EXPECT_TRUE(CommandReturns(window, 1053)) << "a second settings window";
        EXPECT_EQ(1u, ProcessWindowsTitled(pid, optionTitle).size());
        HWND options = ProcessWindowsTitled(pid, optionTitle)[0];
        if (id == 32779) {
            Screenshot(VELMORA_SCREENSHOT_DIR, "settings");
            faults = CheckReadableInItsProcess(options, probe, dir.Path());
            EXPECT_TRUE(faults.empty()) << "the settings window does not read:" << JoinFaults(faults);
        }
        ::PostMessageW(options, WM_COMMAND, IDCANCEL, 0);
        ASSERT_TRUE(PumpUntil([&] { return ProcessWindowsTitled(pid, optionTitle).empty(); }, 30000));
    }

    // While the hourly self-patcher runs the window is busy: a notice instead of the settings.
    CScopedKernelHandle quit(::OpenEventW(EVENT_MODIFY_STATE, FALSE, GetEnv(L"VELMORA_STANDIN_QUIT").c_str()));
    ASSERT_TRUE(quit.IsValid());
    ::ResetEvent(quit.Get());
    for (int tick = 0; tick < 3600; ++tick) ::PostMessageW(window, WM_TIMER, 3, 0);
    ASSERT_TRUE(recorder.WaitForLines(1, 60000));
    ::PostMessageW(window, WM_COMMAND, 32779, 0);
    HWND box = nullptr;
    std::wstring text;
    ASSERT_TRUE(PumpUntil([&] { return !(text = MessageBoxText(pid, &box)).empty(); }, 30000));
    EXPECT_EQ(L"업데이트가 진행중입니다.\r\n업데이트가 끝난 후에 환경설정을 변경하여 주시기 바랍니다.", text);
    EXPECT_TRUE(ProcessWindowsTitled(pid, optionTitle).empty());
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    ::SetEvent(quit.Get());
    ASSERT_TRUE(PumpUntil(
        [&] {
            const std::string log = DailyLog(dir.Path());
            return log.find("& ended") != log.rfind("& ended");
        },
        30000))
        << "the hourly self-patcher ended";

    ::PostMessageW(window, WM_COMMAND, 32773, 0);
    EXPECT_TRUE(Ended(velmora, 60000)) << DailyLog(dir.Path());
}

// The window's own commands: open from the tray menu, hide to the tray,
// minimise, and the three buttons that only tell they come later.
TEST_F(VelmoraStartTest, OpenHideMinimiseAndTheButtonsNotYetSupported) {
    CStandInRecorder recorder(dir.Path());
    DWORD pid = 0;
    HANDLE velmora = Start(L"", &pid);
    ASSERT_NE(nullptr, velmora);

    // An open and a hide that come before the window was first idle (here:
    // while its start waits for the self-patcher) leave it in the tray once
    // the dialog manager's first show has come.
    ASSERT_TRUE(recorder.WaitForLines(1, 60000));
    HWND window = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (window = ::FindWindowW(nullptr, kTitle)) != nullptr; }, 60000));
    ::PostMessageW(window, WM_COMMAND, 32775, 0);
    ::PostMessageW(window, WM_COMMAND, 1055, 0);
    recorder.Quit();
    ASSERT_TRUE(PumpUntil([&] { return DailyLog(dir.Path()).find("main window started") != std::string::npos; }, 30000));
    ASSERT_TRUE(PumpUntil([&] { return DailyLog(dir.Path()).find("first show: kept in the tray") != std::string::npos; }, 30000))
        << DailyLog(dir.Path());
    EXPECT_FALSE(::IsWindowVisible(window)) << "starts hidden";

    const struct {
        WORD command;
        bool visible, iconic;
    } steps[] = {{32775, true, false}, {1055, false, false}, {32775, true, false}, {1054, true, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        ::PostMessageW(window, WM_COMMAND, step.command, 0);
        EXPECT_TRUE(PumpUntil(
            [&] {
                return (::IsWindowVisible(window) != FALSE) == step.visible && (::IsIconic(window) != FALSE) == step.iconic;
            },
            30000));
    }
    ::ShowWindow(window, SW_RESTORE);

    for (WORD command : {WORD(1050), WORD(1051), WORD(1052)}) {
        SCOPED_TRACE(command);
        ::PostMessageW(window, WM_COMMAND, command, 0);
        HWND box = nullptr;
        std::wstring text;
        ASSERT_TRUE(PumpUntil([&] { return !(text = MessageBoxText(pid, &box)).empty(); }, 30000));
        EXPECT_EQ(L"\r\n\r\n  차후 지원 할 예정입니다.", text);
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(PumpUntil([&] { HWND b = nullptr; return MessageBoxText(pid, &b).empty(); }, 30000));
    }
    ::PostMessageW(window, WM_COMMAND, 32773, 0);
    EXPECT_TRUE(Ended(velmora, 60000));
}

TEST_F(VelmoraStartTest, RefusalsShowTheirTextAndEndTheStart) {
    struct Case {
        const char* name;
        std::function<void(VelmoraStartTest&)> arrange;
        std::wstring text;
    } cases[] = {
        {"no self-patcher", [](VelmoraStartTest& t) { ::DeleteFileW(t.dir.File(L"Sandrel.exe").c_str()); },
         L"\r\nSandrel.exe 파일이\r\n존재하지 않습니다."},
    };
    for (const Case& c : cases) {
        c.arrange(*this);
        DWORD pid = 0;
        HANDLE velmora = Start(L"", &pid);
        ASSERT_NE(nullptr, velmora) << c.name;
        HWND box = nullptr;
        std::wstring text;
        ASSERT_TRUE(PumpUntil([&] { return !(text = MessageBoxText(pid, &box)).empty(); }, 60000)) << c.name;
        EXPECT_EQ(c.text, text) << c.name;
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(Ended(velmora, 60000)) << c.name;
        EXPECT_FALSE(FileExists(dir.File(L"Velmora.ini"))) << c.name << ": the start ended before the settings file";
    }
}

TEST(VelmoraFolderTest, AFolderThatDoesNotSurviveTheAnsiCodePageIsRefused) {
    CTempDir dir(L"타르벡스");
    ASSERT_TRUE(CopyFileTo(BinFolder() + L"\\Velmora.exe", dir.File(L"Velmora.exe")));
    ASSERT_TRUE(CopyFileTo(BinFolder() + L"\\velmora_standin.exe", dir.File(L"Sandrel.exe")));
    HANDLE velmora = StartProcess(L"\"" + dir.File(L"Velmora.exe") + L"\"", dir.Path());
    ASSERT_NE(nullptr, velmora);
    const DWORD pid = ::GetProcessId(velmora);
    HWND box = nullptr;
    std::wstring text;
    ASSERT_TRUE(PumpUntil([&] { return !(text = MessageBoxText(pid, &box)).empty(); }, 60000));
    EXPECT_EQ(L"실행한 경로는 " + dir.Path() + L"입니다. 영문 경로에서만 실행하실 수 있습니다.", text);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(velmora, 60000));
    ::CloseHandle(velmora);
}
