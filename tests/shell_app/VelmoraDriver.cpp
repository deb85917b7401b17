/*
 * Implements the driver's helpers: waiting with a message pump, finding and reading windows and
 * controls of another process, reading a list view across processes, and finding today's log, the
 * tray animation's event and a screenshot. The window searches walk EnumWindows with a local
 * struct passed through LPARAM. FindDialogWith and FindTitled stop at the first match by returning
 * FALSE; WindowsOf returns TRUE each time so it visits every window.
 */
#include "VelmoraDriver.h"

#include <commctrl.h>


#include "TestSupport.h"
#include "base/core/ScopedHandle.h"

namespace velmoratest {

// The condition is tested before the deadline, so one that already holds returns true even with a
// limit of 0. Each round waits at most 50 ms for input and then dispatches everything queued, so a
// wait ends up to about 50 ms late.
bool PumpUntil(const std::function<bool()>& done, DWORD limitMs) {
    const ULONGLONG deadline = ::GetTickCount64() + limitMs;
    for (;;) {
        if (done()) return true;
        if (::GetTickCount64() >= deadline) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    }
}

HWND FindDialogWith(DWORD pid, int controlId, int without) {
    struct Found {
        DWORD pid;
        int id, without;
        HWND window;
    } found = {pid, controlId, without, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            Found& f = *reinterpret_cast<Found*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            // Only visible top-level windows of the given process that hold a child with the
            // wanted id count.
            if (owner != f.pid || !::IsWindowVisible(window) || !::GetDlgItem(window, f.id)) return TRUE;
            // A `without` of 0 turns this second test off.
            if (f.without && ::GetDlgItem(window, f.without)) return TRUE;
            f.window = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.window;
}

HWND FindTitled(DWORD pid, const std::wstring& title) {
    struct Found {
        DWORD pid;
        const std::wstring* title;
        HWND window;
    } found = {pid, &title, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            Found& f = *reinterpret_cast<Found*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            wchar_t text[256] = {};
            ::GetWindowTextW(window, text, 256);
            // The title must match whole and with the same letter case; a title longer than 255
            // characters is cut by the buffer and so never matches.
            if (owner != f.pid || !::IsWindowVisible(window) || *f.title != text) return TRUE;
            f.window = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.window;
}

std::string WindowsOf(DWORD pid) {
    struct Found {
        DWORD pid;
        std::string lines;
    } found = {pid, std::string()};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            Found& f = *reinterpret_cast<Found*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner != f.pid) return TRUE;
            wchar_t text[256] = {}, name[64] = {};
            ::GetWindowTextW(window, text, 256);
            ::GetClassNameW(window, name, 64);
            // Each line reads "title [class] visible" or "title [class] hidden", and hidden
            // windows are listed too.
            f.lines += testsupport::ToUtf8(std::wstring(text) + L" [" + name + L"] ") +
                       (::IsWindowVisible(window) ? "visible\n" : "hidden\n");
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.lines;
}

void ClickButton(HWND dialog, int id) {
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

std::wstring ItemText(HWND dialog, int id) {
    wchar_t text[1024] = {};
    ::GetDlgItemTextW(dialog, id, text, 1024);
    return text;
}

bool ItemEnabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }

std::vector<std::wstring> ListViewRows(HWND list) {
    std::vector<std::wstring> rows;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(list, &pid);
    // LVM_GETITEMTEXTW needs the LVITEMW record and its text buffer at addresses in the list's
    // process, hence the memory rights; without them the result is empty.
    CScopedKernelHandle process(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid));
    if (!process.IsValid()) return rows;
    // The item record and its text buffer live in the list's own process.
    const SIZE_T textChars = 260;
    // One block holds the record followed by room for 260 wide characters, that is sizeof(LVITEMW)
    // + 520 bytes.
    BYTE* remote = static_cast<BYTE*>(::VirtualAllocEx(process.Get(), nullptr, sizeof(LVITEMW) + textChars * 2,
                                                        MEM_COMMIT, PAGE_READWRITE));
    if (!remote) return rows;
    const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        std::wstring line;
        // Only the first two columns are read.
        for (int column = 0; column < 2; ++column) {
            // The record is written fresh for each cell so that iSubItem and the text pointer are
            // set for that column before the control fills the buffer.
            LVITEMW item = {};
            item.iSubItem = column;
            item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));
            item.cchTextMax = static_cast<int>(textChars);
            SIZE_T moved = 0;
            ::WriteProcessMemory(process.Get(), remote, &item, sizeof(item), &moved);
            ::SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(remote));
            wchar_t text[260] = {};
            ::ReadProcessMemory(process.Get(), remote + sizeof(LVITEMW), text, sizeof(text) - 2, &moved);
            if (column) line += L"\t";
            line += text;
        }
        rows.push_back(line);
    }
    ::VirtualFreeEx(process.Get(), remote, 0, MEM_RELEASE);
    return rows;
}

std::string DailyLog(const std::wstring& programFolder) {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    wchar_t name[32];
    // The name comes from the local date; 1 March 2008 gives "2008-03-01.log" under dev_log.
    swprintf(name, 32, L"%04d-%02d-%02d.log", now.wYear, now.wMonth, now.wDay);
    return testsupport::ReadFileBytes(programFolder + L"\\dev_log\\" + name);
}

bool TrayAnimationRuns() {
    // Opening succeeds only while some process holds the named event, and that is the whole test.
    CScopedKernelHandle stop(::OpenEventW(SYNCHRONIZE, FALSE, L"stop.animation.1"));
    return stop.IsValid();
}

bool Screenshot(const std::string& folder, const std::string& name, HWND window) {
    std::string crop;
    if (window) {
        RECT shown, screen = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
        ::GetWindowRect(window, &shown);
        // The rectangle is clipped to the primary screen; a window wholly off it fails. A
        // rectangle from (100,50) to (500,350) gives "-crop 400x300+100+50".
        if (!::IntersectRect(&shown, &shown, &screen)) return false;
        crop = "-crop " + std::to_string(shown.right - shown.left) + "x" + std::to_string(shown.bottom - shown.top) +
               "+" + std::to_string(shown.left) + "+" + std::to_string(shown.top);
    }
    ::CreateDirectoryW(testsupport::WindowsPath(folder.substr(0, folder.rfind('/'))).c_str(), nullptr);
    ::CreateDirectoryW(testsupport::WindowsPath(folder).c_str(), nullptr);
    const std::string done = folder + "/" + name + ".done";
    const std::string script = folder + "/" + name + ".sh";
    ::DeleteFileW(testsupport::WindowsPath(done).c_str());
    if (!testsupport::WriteFileBytes(testsupport::WindowsPath(script),
                                     testsupport::ScreenShotScript(folder, name, crop, false)))
        return false;
    std::wstring command = L"start.exe /unix /bin/sh " + testsupport::FromUtf8(script);
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                          &pi)) {
        return false;
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    const std::wstring donePath = testsupport::WindowsPath(done);
    // Three tries of at most 20 s each; a try that fails ends at once.
    const bool ended = PumpUntil([&] { return testsupport::FileExists(donePath); }, 65000);
    ::DeleteFileW(donePath.c_str());
    ::DeleteFileW(testsupport::WindowsPath(script).c_str());
    // Success needs both the marker and the picture itself.
    return ended && testsupport::FileExists(testsupport::WindowsPath(folder + "/" + name + ".png"));
}

}  // namespace velmoratest
