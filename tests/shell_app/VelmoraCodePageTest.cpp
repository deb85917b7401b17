// The start-up's folder check in a prefix whose ANSI code page is 949 (the
// test runs with a Korean locale): a folder with characters that take two
// bytes there, or that the code page cannot hold, is refused; an English one
// starts.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "StandInRecorder.h"
#include "TestSupport.h"
#include "VelmoraDriver.h"

using namespace testsupport;
using namespace velmoratest;

namespace {

// The body text of a dialog of the process; empty when none shows.
std::wstring NoticeText(DWORD pid, HWND* box) {
    struct Search {
        DWORD pid;
        HWND box;
    } search = {pid, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            Search& s = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner != s.pid || !::GetDlgItem(window, 1024)) return TRUE;
            s.box = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    *box = search.box;
    if (!search.box) return std::wstring();
    wchar_t text[1024] = {};
    ::GetDlgItemTextW(search.box, 1024, text, 1024);
    return text;
}

}  // namespace

TEST(VelmoraCodePageTest, TheProgramFolderMustStaySingleByteInCodePage949) {
    ASSERT_EQ(949u, ::GetACP()) << "the test runs with a Korean locale";
    struct Case {
        const wchar_t* folder;
        bool refused;
    } cases[] = {
        {L"타르벡스", true},     // two bytes each
        {L"café", true},         // not in the code page at all
        {L"Velmora app", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.folder));
        CTempDir dir(c.folder);
        ASSERT_TRUE(CopyFileTo(BinFolder() + L"\\Velmora.exe", dir.File(L"Velmora.exe")));
        ASSERT_TRUE(CopyFileTo(BinFolder() + L"\\velmora_standin.exe", dir.File(L"Sandrel.exe")));
        CStandInRecorder recorder(dir.Path());
        recorder.Quit();
        HANDLE velmora = StartProcess(L"\"" + dir.File(L"Velmora.exe") + L"\"", dir.Path());
        ASSERT_NE(nullptr, velmora) << "CreateProcess failed: " << ::GetLastError();
        const DWORD pid = ::GetProcessId(velmora);
        if (c.refused) {
            HWND box = nullptr;
            std::wstring text;
            EXPECT_TRUE(PumpUntil([&] { return !(text = NoticeText(pid, &box)).empty(); }, 60000));
            EXPECT_EQ(L"실행한 경로는 " + dir.Path() + L"입니다. 영문 경로에서만 실행하실 수 있습니다.", text);
            if (box) ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            EXPECT_FALSE(FileExists(dir.File(L"Velmora.ini"))) << "the start ended at the folder check";
        } else {
            EXPECT_TRUE(PumpUntil([&] { return DailyLog(dir.Path()).find("main window started") != std::string::npos; },
                                  60000));
            EXPECT_TRUE(FileExists(dir.File(L"Velmora.ini")));
            if (HWND window = ::FindWindowW(nullptr, L"Tarvex Updater")) ::PostMessageW(window, WM_COMMAND, 32773, 0);
        }
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(velmora, 60000));
        if (::WaitForSingleObject(velmora, 0) == WAIT_TIMEOUT) ::TerminateProcess(velmora, 1);
        ::CloseHandle(velmora);
    }
}
