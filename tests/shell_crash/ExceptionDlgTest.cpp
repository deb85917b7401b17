#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "WindowPicture.h"
#include "shell/crash/ExceptionDlg.h"
#include "window/res/resource.h"

namespace {

// Texts the title label was given, recorded on the dialog's thread.
std::vector<std::wstring> g_titles;
WNDPROC g_labelProc = nullptr;

LRESULT CALLBACK RecordingLabelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT && lParam) g_titles.push_back(reinterpret_cast<const wchar_t*>(lParam));
    return ::CallWindowProcW(g_labelProc, window, message, wParam, lParam);
}

HWND FindDialogOfThread(DWORD thread, DWORD timeoutMs) {
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < timeoutMs) {
        HWND found = nullptr;
        ::EnumThreadWindows(
            thread,
            [](HWND window, LPARAM param) -> BOOL {
                wchar_t cls[16] = {};
                ::GetClassNameW(window, cls, 16);
                if (wcscmp(cls, L"#32770") == 0 && ::IsWindowVisible(window)) {
                    *reinterpret_cast<HWND*>(param) = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (found) return found;
        ::Sleep(10);
    }
    return nullptr;
}

// Runs the notice on this thread while the driver acts on it from another one.
INT_PTR RunNotice(const std::function<void(HWND)>& driver) {
    g_titles.clear();
    const DWORD self = ::GetCurrentThreadId();
    std::thread user([&] {
        HWND dialog = FindDialogOfThread(self, 20000);
        if (!dialog) return;
        HWND title = ::GetDlgItem(dialog, IDC_TITLE);
        g_labelProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(title, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingLabelProc)));
        driver(dialog);
    });
    CExceptionDlg notice(nullptr);
    INT_PTR result = notice.DoModal();
    user.join();
    return result;
}

}  // namespace

TEST(ExceptionDlgTest, CountsTenSecondsDownAndEndsWithOkAtTheEleventhTick) {
    INT_PTR result = RunNotice([](HWND dialog) {
        EXPECT_EQ(L"Exception 발생", [&] {
            wchar_t text[64] = {};
            ::GetDlgItemTextW(dialog, IDC_TITLE, text, 64);
            return std::wstring(text);
        }());
        const std::wstring pictures = PictureFolder();
        if (!pictures.empty()) SaveWindowPicture(dialog, pictures + L"\\exception_dialog.bmp");
        for (int tick = 0; tick < 30 && ::IsWindow(dialog); ++tick) ::SendMessageW(dialog, WM_TIMER, 2, 0);
    });
    EXPECT_EQ(IDOK, result);
    std::vector<std::wstring> expected;
    for (int n = 10; n >= 1; --n) expected.push_back(L"업데이터 자동 시작 " + std::to_wstring(n) + L"초 남음");
    EXPECT_EQ(expected, g_titles);
}

TEST(ExceptionDlgTest, OkRestartsAndEscapeOrCloseDoNot) {
    const struct {
        const char* what;
        std::function<void(HWND)> act;
        INT_PTR result;
    } cases[] = {
        {"OK", [](HWND d) { ::SendMessageW(::GetDlgItem(d, IDOK), BM_CLICK, 0, 0); }, IDOK},
        {"Escape",
         [](HWND d) {
             ::PostMessageW(::GetDlgItem(d, IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
             ::PostMessageW(::GetDlgItem(d, IDOK), WM_KEYUP, VK_ESCAPE, 0);
         },
         IDCANCEL},
        {"close button", [](HWND d) { ::SendMessageW(::GetDlgItem(d, IDC_CLOSE), BM_CLICK, 0, 0); },
         IDCANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, RunNotice(c.act));
    }
}
