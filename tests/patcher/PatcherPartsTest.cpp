/*
 * Tests the self-patcher's smaller helpers: parsing and building its command lines, the log
 * banner, finding and vetting the parent process, launching a command line, and clearing stale
 * notification-area icons. Process tests copy a test program into a temp folder, wait through a
 * recorder on that folder for it to report its start, and ask it to quit. Tray tests build a
 * window tree in this process shaped like the shell's tray, so the toolbar's buttons and their
 * item data are under the test's control. They then measure handles and private allocations to
 * show that each call releases what it takes.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <set>
#include <string>

#include "StandInRecorder.h"
#include "TestSupport.h"
#include "base/core/ScopedHandle.h"
#include "patcher/BannerLog.h"
#include "patcher/LaunchCommandLine.h"
#include "patcher/ParentProcess.h"
#include "patcher/PatchCommandLine.h"
#include "patcher/TrayIcons.h"

using testsupport::CTempDir;

TEST(PatchCommandLineTest, SplitsAddressAndToken) {
    struct Case {
        const wchar_t* commandLine;
        bool accepted;
        const wchar_t* address;
        const wchar_t* token;
    } cases[] = {
        {L"http://host/patch&auto", true, L"http://host/patch", L"auto"},
        {L"http://host/patch&", true, L"http://host/patch", L""},
        {L"http://host/patch", true, L"http://host/patch", L""},
        {L"http://host/patch&auto&dropped", true, L"http://host/patch", L"auto"},
        {L"http://host/patch&x y", true, L"http://host/patch", L"x y"},
        {L"https://host/patch&x y", true, L"https://host/patch", L"x y"},
        {L"", false, L"", L""},
        {nullptr, false, L"", L""},
        {L"ftp://host/patch&auto", false, L"", L""},
        {L"host/patch&http://elsewhere", false, L"", L""},  // the address itself must be http(s)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine ? testsupport::ToUtf8(c.commandLine) : "null");
        PATCH_COMMAND_LINE parsed;
        ASSERT_EQ(c.accepted, ParsePatchCommandLine(c.commandLine, parsed));
        // Fields are only compared when the line is accepted.
        if (!c.accepted) continue;
        EXPECT_EQ(c.address, parsed.patchAddress);
        EXPECT_EQ(c.token, parsed.token);
    }
}

TEST(PatchCommandLineTest, LongAddressesAndTokensAreKeptWhole) {
    const std::wstring address = L"http://127.0.0.1:8080/" + std::wstring(400, L'p');
    const std::wstring token = std::wstring(300, L't');
    PATCH_COMMAND_LINE parsed;
    ASSERT_TRUE(ParsePatchCommandLine((address + L"&" + token).c_str(), parsed));
    EXPECT_EQ(address, parsed.patchAddress);
    EXPECT_EQ(token, parsed.token);
    // The update URL is the address with /Sandrel appended.
    EXPECT_EQ(address + L"/Sandrel", PatchUpdateUrl(parsed.patchAddress));

    const std::wstring path = L"C:\\" + std::wstring(250, L'd') + L"\\Velmora.exe";
    const std::wstring restart = BuildRestartCommandLine(path, token);
    // The path is quoted whole and the token follows " /"; the path here is longer than 259
    // characters.
    EXPECT_EQ(L"\"" + path + L"\" /" + token, restart);  // quoting intact past 259 characters
}

TEST(PatchCommandLineTest, UpdateUrlAndRestartLine) {
    EXPECT_EQ(L"http://host/patch/Sandrel", PatchUpdateUrl(L"http://host/patch"));
    // A trailing slash on the address is not doubled.
    EXPECT_EQ(L"http://host/patch/Sandrel", PatchUpdateUrl(L"http://host/patch/"));
    EXPECT_EQ(L"\"C:\\Program Files\\Tarvex\\Velmora.exe\" /auto",
              BuildRestartCommandLine(L"C:\\Program Files\\Tarvex\\Velmora.exe", L"auto"));
    // With an empty token the " /" part is left out entirely.
    EXPECT_EQ(L"\"C:\\Tarvex\\Velmora.exe\"", BuildRestartCommandLine(L"C:\\Tarvex\\Velmora.exe", L""));
}

TEST(BannerLogTest, AppendsOneLinePerCall) {
    CTempDir dir(L"banner");
    const std::wstring path = dir.File(L"bcl.log");
    // Existing content is kept; each call appends to it.
    ASSERT_TRUE(testsupport::WriteFileBytes(path, "earlier\r\n"));
    ASSERT_TRUE(WriteBannerLine(path));
    ASSERT_TRUE(WriteBannerLine(path));
    // Each call adds the banner followed by CRLF.
    const std::string line = std::string(kBannerLine) + "\r\n";
    EXPECT_EQ("earlier\r\n" + line + line, testsupport::ReadFileBytes(path));
    EXPECT_EQ("************************** New Log Start ******************************", std::string(kBannerLine));
    // Fails when the file's folder does not exist.
    EXPECT_FALSE(WriteBannerLine(dir.File(L"missing\\bcl.log")));
}

TEST(ParentProcessTest, FindsTheParentAndRefusesAYoungerProcess) {
    // This test program was started from the Linux shell: Wine gives it no parent.
    PROCESSENTRY32W entry = {};
    // As this test program is run, it has no parent process to find.
    EXPECT_FALSE(GetParentProcessEntry(entry));

    CTempDir dir(L"parent");
    testsupport::CStandInRecorder recorder(dir.Path());
    const std::wstring child = dir.File(L"Velmora.exe");
    ASSERT_TRUE(testsupport::CopyFileTo(testsupport::BinFolder() + L"\\velmora_standin.exe", child));
    HANDLE process = testsupport::StartProcess(L"\"" + child + L"\"", dir.Path());
    ASSERT_NE(nullptr, process);
    // Waits up to 30 seconds for the copied program to record its start, so it is surely running
    // before Open is tried.
    ASSERT_TRUE(recorder.WaitForLines(1, 30000));

    // A process younger than this one holds an id that cannot be this one's parent.
    CParentProcess younger;
    // The child started after this process, so its id cannot be this process's parent. Open
    // refuses it, the object stays closed, and End does nothing.
    EXPECT_FALSE(younger.Open(::GetProcessId(process)));
    EXPECT_FALSE(younger.IsOpen());
    EXPECT_FALSE(younger.End(0));
    // A zero wait that times out shows the child is still running.
    EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(process, 0));  // nothing was ended

    recorder.Quit();
    // The child is expected to exit after Quit, within 30 seconds.
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process, 30000));
    ::CloseHandle(process);
}

TEST(ParentProcessTest, OpensAnOlderProcessAndTellsTheUpdaterByName) {
    // The test run's keep-alive program started before this one.
    CScopedFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    ASSERT_TRUE(snapshot);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    DWORD keepAlive = 0;
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more; more = ::Process32NextW(snapshot.Get(), &entry)) {
        // If several processes match, the last one found is kept.
        if (::lstrcmpiW(entry.szExeFile, L"velmora_keepalive.exe") == 0) keepAlive = entry.th32ProcessID;
    }
    ASSERT_NE(0u, keepAlive);
    CParentProcess older;
    // The keep-alive program started before this test, so Open accepts it as a possible parent.
    ASSERT_TRUE(older.Open(keepAlive));
    EXPECT_NE(std::wstring::npos, older.GetProgramPath().find(L"velmora_keepalive.exe"));
    // The keep-alive program is not the updater, so IsUpdater is false.
    EXPECT_FALSE(older.IsUpdater());
}

TEST(LaunchCommandLineTest, StartsTheCommandAndRefusesOneTooLong) {
    CTempDir dir(L"launch");
    testsupport::CStandInRecorder recorder(dir.Path());
    recorder.Quit();
    const std::wstring program = dir.File(L"Velmora.exe");
    ASSERT_TRUE(testsupport::CopyFileTo(testsupport::BinFolder() + L"\\velmora_standin.exe", program));
    // A 400-character token gives a long but valid command line.
    const std::wstring command = BuildRestartCommandLine(program, std::wstring(400, L'a'));
    ASSERT_TRUE(LaunchCommandLine(command));
    ASSERT_TRUE(recorder.WaitForLines(1, 30000));
    ASSERT_EQ(1u, recorder.Starts().size());
    // The started program saw the command line exactly as built.
    EXPECT_EQ(command, recorder.Starts()[0].commandLine);
    // Over 33000 characters is past the 32767-character limit that CreateProcess allows for a
    // command line.
    EXPECT_FALSE(LaunchCommandLine(L"\"" + program + L"\" /" + std::wstring(33000, L'a')));
    EXPECT_FALSE(LaunchCommandLine(L""));
}

namespace {

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// Registering the same class again fails, but the class from the first call is still used. The
// window is a child when a parent is given and a pop-up otherwise.
HWND MakeWindow(const wchar_t* className, HWND parent) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PlainWindowProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    ::RegisterClassW(&wc);
    return ::CreateWindowExW(0, className, L"", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent, nullptr,
                             wc.hInstance, nullptr);
}

// Creates and closes an event to see which handle value the table gives out next; two equal values
// mean no handle stayed open in between.
HANDLE NextHandleValue() {
    HANDLE probe = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::CloseHandle(probe);
    return probe;
}

// The number of separate private allocations (VirtualAlloc reservations) of this process.
size_t PrivateAllocationCount() {
    // Walks the address space from 0, region by region. It counts the distinct allocation bases of
    // private regions that are reserved or committed; several regions of one allocation count
    // once.
    std::set<const void*> bases;
    const char* address = nullptr;
    MEMORY_BASIC_INFORMATION info;
    while (::VirtualQuery(address, &info, sizeof(info)) == sizeof(info)) {
        if (info.State != MEM_FREE && info.Type == MEM_PRIVATE) bases.insert(info.AllocationBase);
        const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        // Stops if the next address does not move forward, as when it wraps past the top.
        if (next <= address) break;
        address = next;
    }
    return bases.size();
}

// A notification area of this process's own: tray > notify > pager > toolbar.
struct FakeTray {
    HWND tray = nullptr, notify = nullptr, pager = nullptr, toolbar = nullptr;
    // The toolbar's parent is the pager when there is one and the notify window otherwise, giving
    // both layouts the finder must handle.
    explicit FakeTray(bool withPager) {
        INITCOMMONCONTROLSEX init = {sizeof(init), ICC_BAR_CLASSES};
        ::InitCommonControlsEx(&init);
        tray = MakeWindow(L"VelmoraTestTray", nullptr);
        notify = MakeWindow(L"TrayNotifyWnd", tray);
        if (withPager) pager = MakeWindow(L"SysPager", notify);
        toolbar = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, L"", WS_CHILD, 0, 0, 10, 10, pager ? pager : notify,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ::SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    }
    // Destroying the top window destroys its children too.
    ~FakeTray() { ::DestroyWindow(tray); }
    // dwData carries the pointer to the item data that RemoveStaleTrayIconsOf reads for each
    // button.
    void AddButton(TRAY_ITEM_DATA* data, int command) {
        TBBUTTON button = {};
        button.iBitmap = I_IMAGENONE;
        button.idCommand = command;
        button.fsState = TBSTATE_ENABLED;
        button.dwData = reinterpret_cast<DWORD_PTR>(data);
        ASSERT_TRUE(::SendMessageW(toolbar, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button)));
    }
};

}  // namespace

TEST(TrayIconsTest, FindsTheToolbarWithAndWithoutAPager) {
    for (bool withPager : {true, false}) {
        FakeTray fake(withPager);
        ASSERT_NE(nullptr, fake.toolbar);
        // The toolbar is found under both layouts.
        EXPECT_EQ(fake.toolbar, FindTrayToolbarWindowIn(fake.tray));
    }
    HWND lone = MakeWindow(L"VelmoraTestTray", nullptr);
    // Without a TrayNotifyWnd child there is no toolbar to find.
    EXPECT_EQ(nullptr, FindTrayToolbarWindowIn(lone));  // no TrayNotifyWnd
    ::DestroyWindow(lone);
    EXPECT_EQ(nullptr, FindTrayToolbarWindowIn(nullptr));
    int removed = -1;
    // A null toolbar is refused, and the count is still set, to 0.
    EXPECT_FALSE(RemoveStaleTrayIconsOf(nullptr, &removed));
    EXPECT_EQ(0, removed);
}

TEST(TrayIconsTest, RemovesOnlyIconsWhoseOwnerIsGoneAndReleasesEverything) {
    // (Wine's own notification area drops icons of destroyed windows by itself,
    // so the buttons here live in a toolbar of this process.)
    HWND live = MakeWindow(L"VelmoraTestIconOwner", nullptr);
    // Destroyed at once, so its handle names no live window.
    HWND gone = MakeWindow(L"VelmoraTestIconOwner", nullptr);
    ::DestroyWindow(gone);
    TRAY_ITEM_DATA items[3] = {};
    items[0].owner = live;
    items[0].iconId = 7;
    items[1].owner = gone;
    items[1].iconId = 8;
    items[2].owner = nullptr;  // no owner at all: left alone
    FakeTray fake(true);
    ASSERT_NE(nullptr, fake.toolbar);
    fake.AddButton(&items[0], 1);
    fake.AddButton(&items[1], 2);
    fake.AddButton(&items[2], 3);
    // A button with no item data must be skipped, not read.
    fake.AddButton(nullptr, 4);  // a button without item data

    int removed = -1;
    ASSERT_TRUE(RemoveStaleTrayIconsOf(fake.toolbar, &removed));
    // Only the icon whose owner window is gone is removed; the live owner, the null owner and the
    // button with no data stay.
    EXPECT_EQ(1, removed);  // the icon of the destroyed window only

    // The handle table hands out its lowest free slot: a leaked handle moves the next one up.
    const HANDLE before = NextHandleValue();
    const size_t regions = PrivateAllocationCount();
    // Fifty calls with no count pointer make any per-call leak large enough to measure.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(RemoveStaleTrayIconsOf(fake.toolbar, nullptr));
    EXPECT_EQ(before, NextHandleValue());  // the process handle is closed on every call
    // The button buffer made in the toolbar's process (here this one) is freed
    // on every call: a leaked one would stay as an allocation of its own.
    EXPECT_LT(PrivateAllocationCount(), regions + 10);
    ::DestroyWindow(live);
}
