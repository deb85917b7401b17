/*
 * Tests the sliding notifier window. They cover the slide geometry ComputeSlide derives from the
 * work area and the window region cut from the skin bitmap. They also cover the live sequence of
 * states from kAppearing through kShowing and kDisappearing to kHidden. The live tests pump this
 * thread's messages so the slide can advance. An Owner window counts the click messages it
 * receives from the notifier.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "window/notifier/TaskbarNotifier.h"
#include "window/res/resource.h"

namespace {

void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

template <typename Condition>
bool PumpUntil(Condition condition) {
    // Runs up to 1000 rounds of pumping with 5 ms sleeps, so at least 5 s, then makes one last
    // check.
    for (int i = 0; i < 1000; ++i) {
        Pump();
        if (condition()) return true;
        ::Sleep(5);
    }
    return condition();
}

// The owner window counts the click messages it receives.
struct Owner {
    HWND hwnd;
    int clicks = 0;
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == CTaskbarNotifier::kClickMessage) {
            reinterpret_cast<Owner*>(::GetWindowLongPtrW(window, GWLP_USERDATA))->clicks++;
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    Owner() {
        // USERDATA is set before the window procedure is replaced, so Proc finds its Owner. The
        // Owner must stay at one address while the window lives.
        hwnd = ::CreateWindowW(L"STATIC", L"notifier owner", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc));
    }
    ~Owner() { ::DestroyWindow(hwnd); }
};

RECT WindowRect(HWND window) {
    RECT r;
    ::GetWindowRect(window, &r);
    return r;
}

RECT WorkArea() {
    RECT work;
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

void SetUpNotifier(CTaskbarNotifier& notifier, HWND owner) {
    ASSERT_TRUE(notifier.Create(owner));
    ASSERT_TRUE(notifier.LoadSkin(IDB_NOTIFIER_A, 255, 0, 255));
    notifier.SetTextFonts(L"돋움", 100, 0, CTaskbarNotifier::kUnderline);
    notifier.SetTextColors(0x815117, 0x0000C8);
    const SIZE skin = notifier.GetSkinSize();
    // The text area runs from x 60 and y 10 to 10 pixels short of the skin's right edge and 20
    // short of its bottom.
    notifier.SetTextArea(60, 10, skin.cx - 10, skin.cy - 20);
    notifier.SetTextStyle(0x8010);
}

}  // namespace

TEST(TaskbarNotifierTest, SlideFollowsTheTaskbarEdge) {
    const SIZE screen = {1024, 768};
    const SIZE window = {285, 85};
    struct Case {
        RECT work;
        int direction;
        POINT start, shown;
        int steps;
    } cases[] = {
        {{0, 0, 1024, 738}, CTaskbarNotifier::kUp, {739, 738}, {739, 653}, 42},      // bottom
        {{0, 0, 1024, 768}, CTaskbarNotifier::kUp, {739, 768}, {739, 683}, 42},      // hidden taskbar
        {{0, 0, 964, 768}, CTaskbarNotifier::kLeft, {964, 683}, {679, 683}, 142},    // right
        {{60, 0, 1024, 768}, CTaskbarNotifier::kRight, {-225, 683}, {60, 683}, 142}, // left
        {{0, 30, 1024, 768}, CTaskbarNotifier::kDown, {739, -55}, {739, 30}, 42},    // top
    };
    for (const Case& c : cases) {
        // The screen is 1024x768 and the window 285x85. A work area shorter than the screen slides
        // the window up from y 738 to 738 - 85 = 653, at x 1024 - 285 = 739, in 85 / 2 = 42 steps.
        // Sideways slides take 285 / 2 = 142 steps. A left or top taskbar starts one window length
        // before the work area's edge, for example 60 - 285 = -225.
        const CTaskbarNotifier::Slide slide = CTaskbarNotifier::ComputeSlide(c.work, screen, window);
        EXPECT_EQ(c.direction, slide.direction);
        EXPECT_EQ(c.start.x, slide.start.x);
        EXPECT_EQ(c.start.y, slide.start.y);
        EXPECT_EQ(c.shown.x, slide.shown.x);
        EXPECT_EQ(c.shown.y, slide.shown.y);
        EXPECT_EQ(c.steps, slide.steps);
    }
}

TEST(TaskbarNotifierTest, SkinRegionLeavesOutTheMagentaAndRoundsTheWidthDown) {
    HBITMAP skin = ::LoadBitmapW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_NOTIFIER_A));
    ASSERT_NE(nullptr, skin);
    HRGN region = CTaskbarNotifier::RegionFromBitmap(skin, RGB(255, 0, 255));
    RECT box;
    ::GetRgnBox(region, &box);
    EXPECT_EQ(284, box.right);  // 285 rounded down to a multiple of 4
    EXPECT_EQ(85, box.bottom);
    EXPECT_FALSE(::PtInRegion(region, 0, 0));   // a rounded corner
    EXPECT_TRUE(::PtInRegion(region, 100, 40));
    ::DeleteObject(region);
    ::DeleteObject(skin);
}

TEST(TaskbarNotifierTest, SlidesInClicksOnTheBodyTellTheOwnerAndTheCloseBoxDismisses) {
    Owner owner;
    CTaskbarNotifier notifier;
    SetUpNotifier(notifier, owner.hwnd);
    const RECT work = WorkArea();
    notifier.Popup(L"\r\n\r\n새로운 업데이트 항목이 있습니다", 500, 9999999, 500);
    EXPECT_EQ(CTaskbarNotifier::kAppearing, notifier.GetState());
    // 500 spread over the 42 steps gives 500 / 42 = 11 ms a step; 9999999 keeps the notifier in
    // kShowing for the rest of the test.
    EXPECT_EQ(500u / (85 / 2), notifier.GetAppearDelay());  // 11 ms a step
    RECT r = WindowRect(notifier.GetHwnd());
    EXPECT_EQ(work.bottom, r.top);  // starts just below the work area
    ASSERT_TRUE(PumpUntil([&] { return notifier.GetState() == CTaskbarNotifier::kShowing; }));
    r = WindowRect(notifier.GetHwnd());
    EXPECT_LE(r.top, work.bottom - 85);
    // The last step may pass the target by less than one kIncrement.
    EXPECT_GT(r.top, work.bottom - 85 - CTaskbarNotifier::kIncrement);
    EXPECT_EQ(work.right - 285, r.left);
    EXPECT_TRUE(::IsWindowVisible(notifier.GetHwnd()));

    // the title strip does nothing, the body tells the owner
    ::SendMessageW(notifier.GetHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(100, 10));
    ::SendMessageW(notifier.GetHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(100, 50));
    // Pump lets any click message posted to the owner arrive; only the click at y 50, below the
    // title strip, counts.
    Pump();
    EXPECT_EQ(1, owner.clicks);
    EXPECT_EQ(CTaskbarNotifier::kShowing, notifier.GetState());

    ::SendMessageW(notifier.GetHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(270, 10));
    // The close box at (270, 10) hides the notifier at once, without pumping and without telling
    // the owner.
    EXPECT_EQ(CTaskbarNotifier::kHidden, notifier.GetState());
    EXPECT_FALSE(::IsWindowVisible(notifier.GetHwnd()));
    EXPECT_EQ(1, owner.clicks);
}

TEST(TaskbarNotifierTest, SlidesBackAndANewTextWhileSlidingBackShowsItAgainAtOnce) {
    Owner owner;
    CTaskbarNotifier notifier;
    SetUpNotifier(notifier, owner.hwnd);
    const RECT work = WorkArea();
    notifier.Popup(L"첫 알림", 40, 1, 4000);
    ASSERT_TRUE(PumpUntil([&] { return notifier.GetState() == CTaskbarNotifier::kDisappearing; }));
    // Waits until the notifier has slid more than 5 pixels down from its shown top, so the next
    // Popup meets it in mid-slide.
    ASSERT_TRUE(PumpUntil([&] { return WindowRect(notifier.GetHwnd()).top > work.bottom - 80; }));
    notifier.Popup(L"다시 알림", 40, 9999999, 4000);
    EXPECT_EQ(L"다시 알림", notifier.GetText());
    // The new text brings it straight back to fully shown rather than sliding in again.
    EXPECT_EQ(work.bottom - 85, WindowRect(notifier.GetHwnd()).top);
    EXPECT_TRUE(::IsWindowVisible(notifier.GetHwnd()));
    notifier.Dismiss();

    // left alone, it slides back out of sight and hides
    notifier.Popup(L"짧은 알림", 40, 1, 40);
    ASSERT_TRUE(PumpUntil([&] { return notifier.GetState() == CTaskbarNotifier::kHidden; }));
    EXPECT_FALSE(::IsWindowVisible(notifier.GetHwnd()));
}
