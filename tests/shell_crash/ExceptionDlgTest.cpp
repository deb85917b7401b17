#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "WindowPicture.h"
#include "shell/crash/ExceptionDlg.h"
#include "window/controls/HandCursor.h"
#include "window/controls/StyledLabel.h"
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

// The notice with one more message: runs a piece of a test on the notice's
// own thread. Under Wine, two threads of one process that reach the X server
// at once (screen reads on one, cursor or drawing work on the other) can
// deadlock inside Xlib; so everything that reads the screen or sets the
// cursor runs on the notice's thread while the driver waits.
class CNoticeUnderTest : public CExceptionDlg {
public:
    static const UINT kRunHere = WM_APP + 77;

protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        if (message == kRunHere) {
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            result = 0;
            return true;
        }
        return CExceptionDlg::OnMessage(message, wParam, lParam, result);
    }
};

// Runs work on the thread of a notice; nothing when the notice is gone.
void OnNoticeThread(HWND dialog, const std::function<void()>& work) {
    ::SendMessageW(dialog, CNoticeUnderTest::kRunHere, 0, reinterpret_cast<LPARAM>(&work));
}

// Runs the notice on this thread while the driver acts on it from another one.
// Once the notice has ended, this thread goes on answering what the driver
// sends it until the driver has ended, at most a minute.
INT_PTR RunNotice(std::function<void(HWND)> driver) {
    g_titles.clear();
    const DWORD self = ::GetCurrentThreadId();
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread user([driver, self, done] {
        HWND dialog = FindDialogOfThread(self, 20000);
        if (dialog) {
            HWND title = ::GetDlgItem(dialog, IDC_TITLE);
            g_labelProc = reinterpret_cast<WNDPROC>(
                ::SetWindowLongPtrW(title, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingLabelProc)));
            driver(dialog);
        }
        ::SetEvent(done);
    });
    CNoticeUnderTest notice;
    INT_PTR result = notice.DoModal();
    const DWORD start = ::GetTickCount();
    bool ended = false;
    while (!ended && ::GetTickCount() - start < 60000) {
        ended = ::MsgWaitForMultipleObjects(1, &done, FALSE, 100, QS_SENDMESSAGE) == WAIT_OBJECT_0;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_SENDMESSAGE)) {
        }
    }
    if (ended) {
        user.join();
        ::CloseHandle(done);
    } else {
        ADD_FAILURE() << "the driver of the notice did not end";
        user.detach();
    }
    return result;
}

// The cursor a control asks for when the mouse is over it; on the control's thread.
HCURSOR CursorOver(HWND control) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    ::SendMessageW(control, WM_SETCURSOR, reinterpret_cast<WPARAM>(control), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return ::GetCursor();
}

// Pixels of a window, as it drew them, that lie within a few steps of a colour.
int CountPixelsNear(HWND window, COLORREF colour) {
    ::RedrawWindow(::GetParent(window), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT r;
    ::GetWindowRect(window, &r);
    CWindowPicture picture;
    return picture.Take(window, r) ? picture.CountNear(colour, 8) : 0;
}

}  // namespace

// The shared look of the updater's notices: body text in 0x694C2A, OK and
// close with the hand cursor and the bold 12-pixel "돋움", and the window, sized
// to its skin, in the middle of the screen.
TEST(ExceptionDlgTest, HasTheNoticesLookAndSitsInTheMiddleAfterTakingItsSkinsSize) {
    bool looked = false;
    INT_PTR result = RunNotice([&looked](HWND dialog) {
        // In one piece on the notice's thread: its countdown cannot end it halfway.
        OnNoticeThread(dialog, [dialog, &looked] {
            looked = true;
            const std::wstring pictures = PictureFolder();
            if (!pictures.empty()) SaveWindowPicture(dialog, pictures + L"\\exception_dialog_look.bmp");

            HWND body = ::GetDlgItem(dialog, IDC_TEXT);
            auto* label = dynamic_cast<CStyledLabel*>(CControlWindow::FromHandle(body));
            ASSERT_NE(nullptr, label);
            EXPECT_EQ(COLORREF(0x694C2A), label->CurrentTextColor());
            EXPECT_GT(CountPixelsNear(body, 0x694C2A), 20) << "the body text is not drawn in 0x694C2A";

            for (int id : {IDOK, IDC_CLOSE}) {
                SCOPED_TRACE(id == IDOK ? "OK" : "close");
                HWND button = ::GetDlgItem(dialog, id);
                EXPECT_EQ(LoadProgramHandCursor(), CursorOver(button));
                LOGFONTW font = {};
                HFONT handle = reinterpret_cast<HFONT>(::SendMessageW(button, WM_GETFONT, 0, 0));
                ASSERT_EQ(int(sizeof(font)), ::GetObjectW(handle, sizeof(font), &font));
                EXPECT_EQ(12, abs(font.lfHeight));
                EXPECT_EQ(FW_BOLD, font.lfWeight);
                EXPECT_EQ(HANGUL_CHARSET, font.lfCharSet);
                EXPECT_EQ(std::wstring(L"돋움"), font.lfFaceName);
            }

            RECT window;
            ::GetWindowRect(dialog, &window);
            EXPECT_EQ(450, window.right - window.left);
            EXPECT_EQ(175, window.bottom - window.top);
            MONITORINFO monitor = {sizeof(monitor)};
            ::GetMonitorInfoW(::MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &monitor);
            const RECT& area = monitor.rcWork;
            EXPECT_NEAR((area.left + area.right) / 2, (window.left + window.right) / 2, 1);
            EXPECT_NEAR((area.top + area.bottom) / 2, (window.top + window.bottom) / 2, 1);
        });
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_TRUE(looked) << "the notice ended before it was looked at";
    EXPECT_EQ(IDOK, result);
}

TEST(ExceptionDlgTest, CountsTenSecondsDownAndEndsWithOkAtTheEleventhTick) {
    INT_PTR result = RunNotice([](HWND dialog) {
        EXPECT_EQ(L"Exception 발생", [&] {
            wchar_t text[64] = {};
            ::GetDlgItemTextW(dialog, IDC_TITLE, text, 64);
            return std::wstring(text);
        }());
        const std::wstring pictures = PictureFolder();
        if (!pictures.empty()) {
            OnNoticeThread(dialog, [&] { SaveWindowPicture(dialog, pictures + L"\\exception_dialog.bmp"); });
        }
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
