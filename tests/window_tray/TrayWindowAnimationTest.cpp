// The main window's flight to and from the tray: where the tray is, and that
// the animated rectangle moves before the window shows and before it hides.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "window/tray/TrayWindowAnimation.h"

namespace {

// RECT has no equality operator, so the tests compare all four edges.
bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// RegisterClassW fails once the class exists; that result is ignored, so repeated calls still
// create windows.
HWND MakeWindow(const wchar_t* className, HWND parent, int x, int y, int width, int height) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    ::RegisterClassW(&wc);
    return ::CreateWindowW(className, L"", parent ? WS_CHILD : WS_POPUP, x, y, width, height, parent, nullptr,
                           wc.hInstance, nullptr);
}

RECT Rect(int left, int top, int right, int bottom) { return RECT{left, top, right, bottom}; }

// One call of the animation callback.
struct Move {
    RECT from, to;
    bool visible;  // the window's state while the rectangle moves
};

}  // namespace

TEST(TrayWindowAnimationTest, TheTrayIsTheNotificationAreaElseACornerOfTheTaskbarOrOfTheScreen) {
    const int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
    // With no taskbar window, the tray is the screen's bottom-right 40 by 20 pixels.
    EXPECT_TRUE(CTrayWindowAnimation::TrayRectOf(nullptr) == Rect(width - 40, height - 20, width, height))
        << "without a taskbar: the screen's bottom-right corner";
    // The newest top-level window of a class is the one found first.
    HWND taskbar = MakeWindow(L"Shell_TrayWnd", nullptr, 0, 700, 1000, 30);
    ASSERT_NE(nullptr, taskbar);
    // A taskbar from (0, 700) to (1000, 730) gives the 20-by-20 square from (980, 710) to (1000,
    // 730).
    EXPECT_TRUE(CTrayWindowAnimation::TrayRect() == Rect(980, 710, 1000, 730))
        << "without a notification area: the taskbar's bottom-right corner";
    HWND notify = MakeWindow(L"TrayNotifyWnd", taskbar, 850, 2, 140, 26);
    ASSERT_NE(nullptr, notify);
    // A 140-by-26 child at (850, 2) of a taskbar at (0, 700) covers (850, 702) to (990, 728) on
    // the screen.
    EXPECT_TRUE(CTrayWindowAnimation::TrayRect() == Rect(850, 702, 990, 728)) << "the notification area";
    ::DestroyWindow(taskbar);
}

TEST(TrayWindowAnimationTest, ShowingFliesFromTheTrayFirstAndHidingFliesToItFirst) {
    std::vector<Move> moves;
    HWND window = MakeWindow(L"TrayAnimatedWindow", nullptr, 100, 120, 300, 200);
    ASSERT_NE(nullptr, window);
    // The callback replaces the drawing of the moving rectangle. It records each move together
    // with the window's visibility at that moment.
    CTrayWindowAnimation animation([&](HWND w, const RECT& from, const RECT& to) {
        EXPECT_EQ(window, w);
        moves.push_back({from, to, ::IsWindowVisible(w) != FALSE});
    });
    const RECT tray = CTrayWindowAnimation::TrayRect();
    const RECT placed = Rect(100, 120, 400, 320);

    animation.Show(window);
    EXPECT_TRUE(::IsWindowVisible(window));
    animation.Hide(window);
    EXPECT_FALSE(::IsWindowVisible(window));

    // Each Show and each Hide makes exactly one move.
    ASSERT_EQ(2u, moves.size());
    EXPECT_TRUE(moves[0].from == tray && moves[0].to == placed) << "shown: from the tray to its place";
    EXPECT_FALSE(moves[0].visible) << "the window shows after the rectangle arrives";
    EXPECT_TRUE(moves[1].from == placed && moves[1].to == tray) << "hidden: from its place to the tray";
    EXPECT_TRUE(moves[1].visible) << "the window goes after the rectangle left";
    ::DestroyWindow(window);
}
