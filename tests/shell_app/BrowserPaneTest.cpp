// The browser pane of the main window: a navigation that the control refuses
// shows the plain box "can't browse!!"; one it takes shows nothing. (The
// system's control here takes every address: a pane that refuses stands in.)
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "shell/app/BrowserPane.h"

namespace {

class CRefusingPane : public CBrowserPane {
protected:
    HRESULT NavigateControl(const std::wstring&) override { return E_ACCESSDENIED; }
};

// A visible message box of this process: its text (the static 0xFFFF).
HWND FindMessageBox(std::wstring* text) {
    struct Search {
        HWND box;
    } search = {nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(window, &pid);
            wchar_t name[16] = {};
            ::GetClassNameW(window, name, 16);
            if (pid != ::GetCurrentProcessId() || wcscmp(name, L"#32770") != 0 || !::IsWindowVisible(window)) return TRUE;
            reinterpret_cast<Search*>(param)->box = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.box) {
        wchar_t buffer[256] = {};
        ::GetDlgItemTextW(search.box, 0xFFFF, buffer, 256);
        *text = buffer;
    }
    return search.box;
}

}  // namespace

TEST(BrowserPaneTest, ARefusedNavigationShowsTheBoxAndATakenOneNothing) {
    struct Case {
        bool refuse;
        bool opened;
        const wchar_t* box;
    } cases[] = {
        {true, false, L"can't browse!!"},
        {false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refuse ? "refused" : "taken");
        std::atomic<bool> done{false};
        bool opened = !c.opened;
        bool created = false;
        // The pane lives on a thread of its own: the box is modal there.
        std::thread ui([&] {
            ::CoInitialize(nullptr);
            HWND parent = ::CreateWindowW(L"STATIC", L"pane", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                          nullptr, nullptr);
            {
                CRefusingPane refusing;
                CBrowserPane taking;
                CBrowserPane& pane = c.refuse ? refusing : taking;
                created = pane.Create(parent, RECT{0, 0, 300, 200});
                if (created) opened = pane.Open(L"http://www.tarvex.example/bcast/bcast_index.asp?gong_fg=6", parent);
            }
            ::DestroyWindow(parent);
            ::CoUninitialize();
            done = true;
        });
        std::wstring text;
        HWND box = nullptr;
        const ULONGLONG deadline = ::GetTickCount64() + 30000;
        while (!done && ::GetTickCount64() < deadline) {
            if ((box = FindMessageBox(&text)) != nullptr) {
                ::PostMessageW(box, WM_COMMAND, IDOK, 0);
                break;
            }
            ::Sleep(20);
        }
        ui.join();
        ASSERT_TRUE(created) << "no browser control";
        EXPECT_EQ(c.opened, opened);
        if (c.box) {
            EXPECT_NE(nullptr, box) << "no box";
            EXPECT_EQ(c.box, text);
        } else {
            EXPECT_EQ(nullptr, box);
        }
    }
}
