/*
 * Tests CBalloonTip in two parts. The first checks its pure geometry helpers: body size, placement
 * from the tail's point, and the window region. The second checks a live balloon fed mouse
 * messages from two buttons, one with a tip and one without. The live test moves the system cursor
 * and reads the balloon's window state, so it needs a real desktop.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "window/tray/BalloonTip.h"

namespace {

void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

// Runs up to 500 rounds with a 10 ms sleep in each, about five seconds, and checks the condition
// once more after the last sleep.
template <typename Condition>
bool PumpUntil(Condition condition) {
    for (int i = 0; i < 500; ++i) {
        Pump();
        if (condition()) return true;
        ::Sleep(10);
    }
    return condition();
}

// Only the window and the message are set, with no point. That is why the tests place the real
// cursor before each relay.
MSG Mouse(HWND window, UINT message) {
    MSG m = {};
    m.hwnd = window;
    m.message = message;
    return m;
}

POINT CentreOf(HWND window) {
    RECT r;
    ::GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace

TEST(BalloonTipTest, GeometryOfBodyTailAndIcon) {
    struct Case {
        SIZE text, icon, body;
    } cases[] = {
        {{100, 13}, {0, 0}, {124, 33}},
        {{100, 13}, {16, 16}, {145, 33}},
        {{10, 8}, {32, 40}, {71, 40}},  // at least as high as the icon
    };
    // The text gets 24 pixels of width and 20 of height, and a 16-pixel icon widens 124 to 145.
    // The height is the larger of text plus padding and the icon: 8 + 20 = 28 loses to 40 in the
    // last case.
    for (const Case& c : cases) {
        const SIZE body = CBalloonTip::BodySize(c.text, c.icon);
        EXPECT_EQ(c.body.cx, body.cx);
        EXPECT_EQ(c.body.cy, body.cy);
    }
    // The tail's point lies 12 pixels left of the body's right edge and 15 below its bottom, so a
    // point at (500, 400) puts the body at (388, 352).
    const POINT origin = CBalloonTip::Origin(POINT{500, 400}, SIZE{124, 33});
    EXPECT_EQ(500 - 124 + 12, origin.x);
    EXPECT_EQ(400 - 33 - 15, origin.y);
    HRGN region = CBalloonTip::MakeRegion(SIZE{124, 33});
    // (111, 46) lies below the body near its right end, in the tail. (5, 38) is below the body but
    // left of the tail. (60, 16) is inside the body.
    EXPECT_TRUE(::PtInRegion(region, 124 - 13, 33 + 13));  // the tail
    EXPECT_FALSE(::PtInRegion(region, 5, 33 + 5));
    EXPECT_TRUE(::PtInRegion(region, 60, 16));
    ::DeleteObject(region);
}

TEST(BalloonTipTest, ShowsTheControlsTipWhereTheMouseRestsAndHidesOnAPress) {
    HWND parent = ::CreateWindowW(L"STATIC", L"balloon parent", WS_POPUP | WS_VISIBLE, 200, 200, 300, 120, nullptr,
                                  nullptr, nullptr, nullptr);
    HWND withTip = ::CreateWindowW(L"BUTTON", L"1032", WS_CHILD | WS_VISIBLE, 10, 10, 120, 40, parent, nullptr, nullptr, nullptr);
    HWND withoutTip = ::CreateWindowW(L"BUTTON", L"none", WS_CHILD | WS_VISIBLE, 150, 10, 120, 40, parent, nullptr, nullptr, nullptr);
    CBalloonTip balloon;
    ASSERT_TRUE(balloon.Create(parent));
    balloon.AddTool(withTip, L"새 업데이트 항목을 검색 및 업데이트합니다.");

    // a control without a tip shows nothing
    POINT point = CentreOf(withoutTip);
    ::SetCursorPos(point.x, point.y);
    balloon.RelayEvent(Mouse(withoutTip, WM_MOUSEMOVE));
    Pump();
    EXPECT_FALSE(::IsWindowVisible(balloon.GetHwnd()));

    point = CentreOf(withTip);
    ::SetCursorPos(point.x, point.y);
    balloon.RelayEvent(Mouse(withTip, WM_MOUSEMOVE));
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(balloon.GetHwnd()) != FALSE; }));
    EXPECT_EQ(L"새 업데이트 항목을 검색 및 업데이트합니다.", balloon.GetText());
    RECT shown;
    ::GetWindowRect(balloon.GetHwnd(), &shown);
    // the tail's point is the mouse
    EXPECT_EQ(point.x, shown.right - 12);
    EXPECT_EQ(point.y, shown.bottom - 10);

    // a button-up leaves it, a press hides it
    balloon.RelayEvent(Mouse(withTip, WM_LBUTTONUP));
    EXPECT_TRUE(::IsWindowVisible(balloon.GetHwnd()));
    balloon.RelayEvent(Mouse(withTip, WM_RBUTTONDOWN));
    EXPECT_FALSE(::IsWindowVisible(balloon.GetHwnd()));

    // shown again, then moving onto a control without a tip hides it
    balloon.Show(L"again", &point);
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(balloon.GetHwnd()) != FALSE; }));
    point = CentreOf(withoutTip);
    ::SetCursorPos(point.x, point.y);
    balloon.RelayEvent(Mouse(withoutTip, WM_MOUSEMOVE));
    EXPECT_FALSE(::IsWindowVisible(balloon.GetHwnd()));
    ::DestroyWindow(parent);
}
