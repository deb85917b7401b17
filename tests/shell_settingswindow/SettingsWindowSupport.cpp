/*
 * Implements the helpers of the settings-window tests: recording fakes for the prompts and the
 * customer-number source, DriveModal, which runs a test script on a worker thread while the
 * calling thread sits in a modal loop, and thin wrappers that drive controls by window messages.
 * The wrappers send rather than post, so each returns after the dialog has handled the message.
 */
#include "SettingsWindowSupport.h"

#include <thread>

#include "ControlTestSupport.h"
#include "TestSupport.h"

namespace settingswindow {

void CRecordingPrompts::ShowNotice(HWND, const std::wstring& text) { notices.push_back(text); }

bool CRecordingPrompts::AskAgreement(HWND) {
    ++agreements;
    return agree;
}

// Remembers the title; with no folder to pick it answers false and leaves *folder as it was.
bool CRecordingPrompts::PickFolder(HWND, const std::wstring&, const std::wstring& title, std::wstring* folder) {
    pickTitle = title;
    if (folderToPick.empty()) return false;
    *folder = folderToPick;
    return true;
}

// The interlocked increment keeps the count right when calls come from several threads; the number
// is always empty and the call always succeeds.
bool CSameCustomer::GetCustomerNumber(const CProxySettings&, std::wstring* number) {
    ::InterlockedIncrement(&calls);
    number->clear();
    return true;
}

INT_PTR DriveModal(HANDLE shown, const std::function<HWND()>& window, const std::function<INT_PTR()>& run,
                   const std::function<void(HWND)>& script) {
    // Manual-reset, so the driver sees it set however late it waits.
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread driver([&] {
        // The window was shown, or the call returned without showing it.
        HANDLE either[2] = {shown, done};
        // Anything but the shown event, that is done or a timeout after kLimit ms, ends the thread
        // without running the script.
        if (::WaitForMultipleObjects(2, either, FALSE, kLimit) != WAIT_OBJECT_0) return;
        HWND hwnd = window();
        // The modal loop shows the window once it first runs idle.
        for (DWORD waited = 0; !::IsWindowVisible(hwnd) && ::IsWindow(hwnd) && waited < kLimit; waited += 20) {
            ::Sleep(20);
        }
        ::SendMessageW(hwnd, WM_NULL, 0, 0);
        script(hwnd);
        // Closing a window the script left open lets run() return, so the join below cannot hang.
        if (::IsWindow(hwnd)) ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
    // run() stays on this thread, which owns the modal loop; the driver captures locals by
    // reference and is joined before they go away.
    const INT_PTR result = run();
    ::SetEvent(done);
    driver.join();
    ::CloseHandle(done);
    return result;
}

void Click(HWND dialog, int id) { ::SendMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void SetText(HWND dialog, int id, const std::wstring& text) {
    ::SendMessageW(::GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring Text(HWND dialog, int id) {
    // Texts longer than 1023 characters come back cut.
    wchar_t buffer[1024] = {};
    ::SendMessageW(::GetDlgItem(dialog, id), WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

bool Checked(HWND dialog, int id) {
    return ::SendMessageW(::GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }

// CB_SETCURSEL does not notify the parent, so the selection change is sent by hand, as the control
// would send it.
void Select(HWND dialog, int id, int row) {
    HWND list = ::GetDlgItem(dialog, id);
    ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

int Selected(HWND dialog, int id) {
    return static_cast<int>(::SendMessageW(::GetDlgItem(dialog, id), CB_GETCURSEL, 0, 0));
}

// RDW_UPDATENOW paints before returning; the WM_NULL round trip then waits until the window has
// handled the messages already queued.
void Settle(HWND window) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ::SendMessageW(window, WM_NULL, 0, 0);
}

int Screenshot(const std::string& name, HWND window, COLORREF colour) {
    const std::wstring build = testsupport::GetEnv(L"VELMORA_BUILD_DIR");
    // Without the build folder no screenshot is taken, and -1 signals it.
    if (build.empty()) return -1;
    const std::string root = testsupport::ToUtf8(build) + "/screenshots";
    ::CreateDirectoryW(testsupport::WindowsPath(root).c_str(), nullptr);
    ::CreateDirectoryW(testsupport::WindowsPath(root + "/window_controls").c_str(), nullptr);
    ::CreateDirectoryW(testsupport::WindowsPath(root + "/settings").c_str(), nullptr);
    controltest::CScreenshot shot;
    // Also -1 when the capture itself fails.
    return shot.Take("../settings/" + name) ? shot.CountInClient(window, colour) : -1;
}

}  // namespace settingswindow
