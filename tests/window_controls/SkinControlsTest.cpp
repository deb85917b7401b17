/*
 * Checks the skinned controls by reading back the pixels they paint into test windows, and also
 * checks the static helpers they compute with. CImageButton subclasses a plain BUTTON, becomes
 * owner-drawn, and picks a state picture for normal, hover, pressed or disabled. It also runs
 * check box and radio logic, shapes itself from a mask bitmap, and carries a single tooltip.
 * CTransparentCheckBox shows the parent's background through itself, and CMemoryDC draws
 * off-screen before copying back to the target. CGradientProgressCtrl is tested first through
 * FormatText, FilledLength, FilledRect and Interpolate, and then painting through PROGRESS_CLASS
 * messages. Each fixture builds a CTestParent in SetUp before any child is added.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <memory>

#include "ControlTestSupport.h"
#include "TestImages.h"
#include "base/core/ComPtr.h"
#include "window/controls/GradientProgressCtrl.h"
#include "window/controls/ImageButton.h"
#include "window/controls/MemoryDC.h"
#include "window/controls/ScopedGdi.h"
#include "window/controls/TransparentCheckBox.h"

using controltest::ClientPixel;
using controltest::Pump;

namespace {

// These are the solid colours of the test button pictures, so one pixel tells which state picture
// was drawn.
constexpr COLORREF kNormal = RGB(0, 0, 128);
constexpr COLORREF kPressed = RGB(255, 0, 0);
constexpr COLORREF kDisabled = RGB(128, 128, 0);
constexpr COLORREF kHover = RGB(0, 255, 0);

// Forces a synchronous repaint before sampling, so the pixel reflects the state just set rather
// than a pending paint.
COLORREF Shown(HWND window, int x, int y) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return ClientPixel(window, x, y);
}

LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

class ImageButtonTest : public testing::Test {
protected:
    // Each parent window is placed at its own screen spot, so the screenshots of different tests
    // do not overlap.
    void SetUp() override { parent = std::make_unique<controltest::CTestParent>(300, 40, 260, 140, L"buttons"); }
    HWND Add(DWORD style, int x, int y, UINT id, const wchar_t* text = L"") {
        return parent->AddChild(L"BUTTON", text, style, x, y, 80, 30, id);
    }
    CComInit com;
    std::unique_ptr<controltest::CTestParent> parent;
};

TEST_F(ImageButtonTest, DrawsEachStateFromItsPicture) {
    HWND window = Add(BS_PUSHBUTTON, 10, 10, 100, L"OK");
    CImageButton button;
    ASSERT_TRUE(button.SubclassWindow(window));
    EXPECT_EQ(CImageButton::kPushButton, button.GetKind());
    // Subclassing switches the button's type bits to BS_OWNERDRAW, while GetKind still reports the
    // kind it had before.
    EXPECT_EQ(BS_OWNERDRAW, ::GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK);
    button.SetSkin(L"GIF", IDR_BUTTON_NORMAL, IDR_BUTTON_PRESSED, IDR_BUTTON_DISABLED, IDR_BUTTON_HOVER);
    RECT client;
    ::GetClientRect(window, &client);
    // SetSkin resizes the button to the normal picture: 48 by 20, not the 80 by 30 it was created
    // with.
    EXPECT_EQ(48, client.right);  // the normal picture's size
    EXPECT_EQ(20, client.bottom);
    EXPECT_EQ(kNormal, Shown(window, 1, 1));

    ::SendMessageW(window, WM_MOUSEMOVE, 0, At(5, 5));
    EXPECT_TRUE(button.IsHovered());
    EXPECT_EQ(kHover, Shown(window, 1, 1));
    ::SendMessageW(window, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(button.IsHovered());
    EXPECT_EQ(kNormal, Shown(window, 1, 1));

    ::SendMessageW(window, BM_SETSTATE, TRUE, 0);
    EXPECT_EQ(kPressed, Shown(window, 1, 1));
    ::SendMessageW(window, BM_SETSTATE, FALSE, 0);
    // A push button never stays checked.
    ::SendMessageW(window, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(BST_UNCHECKED, ::SendMessageW(window, BM_GETCHECK, 0, 0));

    ::EnableWindow(window, FALSE);
    EXPECT_EQ(kDisabled, Shown(window, 1, 1));
    ::EnableWindow(window, TRUE);

    // The hand cursor: the program's own, or the system's where the program has none.
    EXPECT_FALSE(::SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), HTCLIENT));
    button.SetHandCursor(true);
    EXPECT_TRUE(::SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), HTCLIENT));

    // SetTextColor returns the previous colour, which starts as the system button text colour.
    EXPECT_EQ(::GetSysColor(COLOR_BTNTEXT), button.SetTextColor(RGB(255, 255, 255)));
    EXPECT_EQ(RGB(255, 255, 255), button.GetTextColor());

    button.SetToolTipText(L"종료");
    ASSERT_NE(nullptr, button.GetToolTip());
    wchar_t text[32] = L"";
    TOOLINFOW tool = {};
    tool.cbSize = sizeof(tool);
    tool.hwnd = parent->Get();
    tool.uId = reinterpret_cast<UINT_PTR>(window);
    tool.uFlags = TTF_IDISHWND;
    tool.lpszText = text;
    ::SendMessageW(button.GetToolTip(), TTM_GETTEXTW, 32, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(L"종료", text);
    button.SetToolTipText(L"닫기");
    ::SendMessageW(button.GetToolTip(), TTM_GETTEXTW, 32, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(L"닫기", text);
    // A second SetToolTipText replaces the text of the one tool instead of adding another.
    EXPECT_EQ(1, ::SendMessageW(button.GetToolTip(), TTM_GETTOOLCOUNT, 0, 0));

    controltest::CScreenshot shot;
    ASSERT_TRUE(shot.Take("image_button"));
    Shown(window, 0, 0);
    // More than half of the 48 × 20 = 960 client pixels, so over 480, must show the normal or
    // hover picture on screen.
    EXPECT_GT(shot.CountInClient(window, kNormal) + shot.CountInClient(window, kHover), 48 * 20 / 2);
}

TEST_F(ImageButtonTest, WithoutHoverOrPicturesItFallsBack) {
    HWND window = Add(BS_PUSHBUTTON, 10, 10, 100);
    CImageButton button;
    ASSERT_TRUE(button.SubclassWindow(window));
    // Passing 0 for a picture id leaves that state without a picture of its own.
    button.SetSkin(L"GIF", IDR_BUTTON_NORMAL, 0, 0, 0);
    ::SendMessageW(window, WM_MOUSEMOVE, 0, At(5, 5));
    EXPECT_EQ(kNormal, Shown(window, 1, 1));  // hover takes the normal picture
    ::SendMessageW(window, BM_SETSTATE, TRUE, 0);
    EXPECT_EQ(::GetSysColor(COLOR_BTNFACE), Shown(window, 1, 1));  // no pressed picture
}

TEST_F(ImageButtonTest, CheckBoxTogglesOnlyWhenReleasedInside) {
    HWND window = Add(BS_AUTOCHECKBOX, 10, 10, 100);
    CImageButton box;
    ASSERT_TRUE(box.SubclassWindow(window));
    EXPECT_EQ(CImageButton::kCheckBox, box.GetKind());
    box.SetSkin(L"GIF", IDR_BUTTON_NORMAL, IDR_BUTTON_PRESSED, 0, 0);
    // Each press is at (5, 5) inside the 48-by-20 client. A release at x = 100 or y = 50 lands
    // outside and changes nothing, while a release inside toggles. So the sequence reads
    // unchecked, checked, checked, unchecked.
    struct Step {
        LPARAM up;
        LRESULT after;
    } steps[] = {{At(100, 5), BST_UNCHECKED}, {At(5, 5), BST_CHECKED}, {At(5, 50), BST_CHECKED}, {At(6, 6), BST_UNCHECKED}};
    for (const Step& s : steps) {
        ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
        ::SendMessageW(window, WM_LBUTTONUP, 0, s.up);
        EXPECT_EQ(s.after, ::SendMessageW(window, BM_GETCHECK, 0, 0));
    }
    // A checked box shows the pressed picture; the space key toggles too.
    ::SendMessageW(window, WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(BST_CHECKED, ::SendMessageW(window, BM_GETCHECK, 0, 0));
    EXPECT_EQ(kPressed, Shown(window, 1, 1));
    ::SendMessageW(window, WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(BST_UNCHECKED, ::SendMessageW(window, BM_GETCHECK, 0, 0));
    // Losing the focus while holding the mouse releases it.
    ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
    // The press captures the mouse, so a release outside the button still reaches it.
    EXPECT_EQ(window, ::GetCapture());
    ::SendMessageW(window, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(nullptr, ::GetCapture());
    ::SendMessageW(window, WM_LBUTTONUP, 0, At(5, 5));
}

TEST_F(ImageButtonTest, CheckingARadioButtonUnchecksTheOthersOfItsGroup) {
    HWND first = Add(BS_AUTORADIOBUTTON | WS_GROUP, 10, 10, 101);
    HWND second = Add(BS_AUTORADIOBUTTON, 10, 45, 102);
    HWND third = Add(BS_AUTORADIOBUTTON, 10, 80, 103);
    HWND otherGroup = Add(BS_AUTORADIOBUTTON | WS_GROUP, 120, 10, 104);
    CImageButton radios[4];
    HWND windows[4] = {first, second, third, otherGroup};
    // Each radio button is subclassed before any check is set, so all four go through
    // CImageButton's group logic.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(radios[i].SubclassWindow(windows[i]));
        EXPECT_EQ(CImageButton::kRadioButton, radios[i].GetKind());
    }
    // Drains the message queue before reading the four check states.
    auto checks = [&] {
        Pump();
        std::vector<LRESULT> result;
        for (HWND w : windows) result.push_back(::SendMessageW(w, BM_GETCHECK, 0, 0));
        return result;
    };
    ::SendMessageW(first, BM_SETCHECK, BST_CHECKED, 0);
    ::SendMessageW(otherGroup, BM_SETCHECK, BST_CHECKED, 0);
    // WS_GROUP on the fourth button starts a second group, so checking it leaves the first
    // checked.
    EXPECT_EQ((std::vector<LRESULT>{1, 0, 0, 1}), checks());
    // A click sets a radio button; it never unchecks itself.
    ::SendMessageW(third, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
    ::SendMessageW(third, WM_LBUTTONUP, 0, At(5, 5));
    EXPECT_EQ((std::vector<LRESULT>{0, 0, 1, 1}), checks());
    ::SendMessageW(third, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
    ::SendMessageW(third, WM_LBUTTONUP, 0, At(5, 5));
    EXPECT_EQ((std::vector<LRESULT>{0, 0, 1, 1}), checks());
    ::SendMessageW(second, WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ((std::vector<LRESULT>{0, 1, 0, 1}), checks());
}

TEST_F(ImageButtonTest, MaskShapesTheButton) {
    HWND window = Add(BS_PUSHBUTTON, 10, 10, 100);
    CImageButton button;
    ASSERT_TRUE(button.SubclassWindow(window));
    button.SetSkin(L"GIF", IDR_BUTTON_NORMAL, 0, 0, 0, IDB_BUTTON_MASK);
    // GetWindowRgn copies the window's region into this scratch region; any non-empty kind passes.
    CScopedGdiObject region(::CreateRectRgn(0, 0, 0, 0));
    ASSERT_EQ(COMPLEXREGION == ::GetWindowRgn(window, static_cast<HRGN>(region.Get())) ||
                  SIMPLEREGION == ::GetWindowRgn(window, static_cast<HRGN>(region.Get())),
              true);
    HRGN r = static_cast<HRGN>(region.Get());
    // The mask's run in row 10 spans columns 4 to 47, so x = 3 and x = 48 fall outside. Row 0 has
    // no run at x = 20.
    EXPECT_TRUE(::PtInRegion(r, 47, 10));  // the run ends in the last column
    EXPECT_TRUE(::PtInRegion(r, 4, 19));
    EXPECT_FALSE(::PtInRegion(r, 3, 10));
    EXPECT_FALSE(::PtInRegion(r, 20, 0));
    EXPECT_FALSE(::PtInRegion(r, 48, 10));
}

// MaskRuns gives one rectangle per horizontal run of non-white pixels in each row, with an
// exclusive right edge and a height of one row. For example, "..##" in row 0 gives {2, 0, 4, 1}.
// MakeRegion unites the runs, so zero runs give NULLREGION, one gives SIMPLEREGION, and runs that
// do not form one rectangle give COMPLEXREGION.
TEST(ImageButtonMask, RunsOfNonWhitePixels) {
    struct Case {
        const char* rows[2];
        std::vector<RECT> runs;
    } cases[] = {
        {{"..##", "#..#"}, {{2, 0, 4, 1}, {0, 1, 1, 2}, {3, 1, 4, 2}}},
        {{"....", "...."}, {}},
        {{"####", ".##."}, {{0, 0, 4, 1}, {1, 1, 3, 2}}},
    };
    for (const Case& c : cases) {
        HDC screen = ::GetDC(nullptr);
        CScopedGdiObject bitmap(::CreateCompatibleBitmap(screen, 4, 2));
        ::ReleaseDC(nullptr, screen);
        {
            // The drawing DC lives only in this block, so it is gone before MaskRuns and
            // MakeRegion read the bitmap.
            CScopedMemoryDC dc(::CreateCompatibleDC(nullptr));
            CSelectObject select(dc.Get(), bitmap.Get());
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 4; ++x)
                    ::SetPixel(dc.Get(), x, y, c.rows[y][x] == '#' ? RGB(10, 20, 30) : RGB(255, 255, 255));
        }
        const std::vector<RECT> runs = CImageButton::MaskRuns(static_cast<HBITMAP>(bitmap.Get()));
        ASSERT_EQ(c.runs.size(), runs.size()) << c.rows[0];
        for (size_t i = 0; i < runs.size(); ++i) EXPECT_TRUE(::EqualRect(&c.runs[i], &runs[i])) << c.rows[0] << i;
        CScopedGdiObject region(CImageButton::MakeRegion(static_cast<HBITMAP>(bitmap.Get())));
        RECT box;
        EXPECT_EQ(c.runs.empty() ? NULLREGION : (c.runs.size() == 1 ? SIMPLEREGION : COMPLEXREGION),
                  ::GetRgnBox(static_cast<HRGN>(region.Get()), &box));
    }
}

TEST(TransparentCheckBox, ShowsWhatLiesUnderIt) {
    controltest::CTestParent parent(300, 220, 260, 80, L"check box");
    parent.background = RGB(0, 46, 94);
    ::InvalidateRect(parent.Get(), nullptr, TRUE);
    HWND plain = parent.AddChild(L"BUTTON", L"plain", BS_AUTOCHECKBOX, 10, 10, 110, 24, 201);
    HWND clear = parent.AddChild(L"BUTTON", L"over skin", BS_AUTOCHECKBOX, 130, 10, 110, 24, 202);
    CTransparentCheckBox box;
    ASSERT_TRUE(box.SubclassWindow(clear));
    ::RedrawWindow(parent.Get(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();
    // Near the right edge of the text, the plain check box paints its own face, while the
    // transparent one lets the parent's colour through.
    EXPECT_NE(RGB(0, 46, 94), ClientPixel(plain, 106, 2));
    EXPECT_EQ(RGB(0, 46, 94), ClientPixel(clear, 106, 2));
    ::SendMessageW(clear, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(BST_CHECKED, ::SendMessageW(clear, BM_GETCHECK, 0, 0));
    controltest::CScreenshot shot;
    ASSERT_TRUE(shot.Take("transparent_check_box"));
    // More than half of 110 × 24 = 2640, so over 1320 pixels, must show the parent's colour.
    EXPECT_GT(shot.CountInClient(clear, RGB(0, 46, 94)), 110 * 24 / 2);
}

TEST(MemoryDC, DrawsOffScreenAndCopiesBackAtItsPlace) {
    controltest::CTestParent parent(300, 320, 120, 60, L"memory dc");
    HDC target = ::GetDC(parent.Get());
    const RECT area = {20, 10, 60, 40};
    {
        CMemoryDC memory(target, &area);
        ASSERT_TRUE(memory.IsOffScreen());
        // The memory DC is a separate off-screen DC, yet it is addressed in the target's
        // coordinates.
        EXPECT_NE(target, memory.Get());
        // Drawn in the target's coordinates.
        RECT inside = {30, 20, 40, 30};
        ::FillRect(memory.Get(), &inside, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        EXPECT_NE(RGB(0, 0, 0), ::GetPixel(target, 35, 25));  // not yet on the target
    }
    // Leaving the scope copies the area rectangle back to the target, so the black fill at (35,
    // 25) lands.
    EXPECT_EQ(RGB(0, 0, 0), ::GetPixel(target, 35, 25));
    // (10, 5) lies outside the {20, 10, 60, 40} area, so it is never copied over.
    EXPECT_NE(RGB(0, 0, 0), ::GetPixel(target, 10, 5));  // outside the rectangle: untouched
    {
        // With the background copied in, what was there stays.
        CMemoryDC memory(target, &area, true);
    }
    // With the third argument true, the target's pixels are copied in first, so copying back an
    // undrawn buffer keeps the black fill.
    EXPECT_EQ(RGB(0, 0, 0), ::GetPixel(target, 35, 25));
    ::ReleaseDC(parent.Get(), target);
}

// ---- gradient progress bar ----

TEST(GradientProgressText, FormatsByTheTextBits) {
    using P = CGradientProgressCtrl;
    // The percent is (position - lower) × 100 / (upper - lower), so 50 of 0..200 gives 25. An
    // empty format shows just the number, with "%" in percent mode. kShowTextOnly shows the format
    // as literal text, and style 0 shows nothing. "100%" has no integer directive, so it is shown
    // as written.
    struct Case {
        const wchar_t* format;
        DWORD style;
        int lower, upper, position;
        const wchar_t* shown;
    } cases[] = {
        {L"", P::kShowPercent, 0, 200, 50, L"25%"},
        {L"Downloading : %d%%", P::kShowPercent, 0, 200, 50, L"Downloading : 25%"},
        {L"", P::kShowPosition, 0, 200, 50, L"50"},
        {L"%d files", P::kShowPosition, 0, 200, 7, L"7 files"},
        {L"업데이트 취소중...", P::kShowTextOnly, 0, 100, 40, L"업데이트 취소중..."},
        {L"", P::kShowTextOnly, 0, 100, 40, L""},
        {L"%d%%", 0, 0, 100, 40, L""},
        {L"%3d|%-3d|%05d", P::kShowPosition, 0, 100, 42, L" 42|42 |00042"},
        // Only integer directives are filled; anything else stays as text.
        {L"%s %n %d %x", P::kShowPosition, 0, 100, 9, L"%s %n 9 %x"},
        {L"100%", P::kShowPercent, 10, 20, 20, L"100%"},
        // Equal bounds: nothing to divide by.
        {L"", P::kShowPercent, 5, 5, 5, L"0%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::wstring(c.shown), P::FormatText(c.format, c.style, c.lower, c.upper, c.position)) << c.format;
}

TEST(GradientProgressGeometry, FilledLengthAndRectangle) {
    using P = CGradientProgressCtrl;
    // Filled length is (position - lower) × length / (upper - lower), in integers: 1 × 100 / 3 =
    // 33, and 100 × 100 / 100 = 100 for the range -50..50.
    EXPECT_EQ(50, P::FilledLength(0, 200, 50, 200));
    EXPECT_EQ(33, P::FilledLength(0, 3, 1, 100));  // truncated
    EXPECT_EQ(100, P::FilledLength(-50, 50, 50, 100));
    EXPECT_EQ(0, P::FilledLength(7, 7, 7, 100));  // equal bounds
    EXPECT_EQ(0, P::Percent(7, 7, 7));
    const RECT bar = {10, 20, 110, 40};
    // On the bar {10, 20, 110, 40}, the fill grows from the left, or from the right with kReverse.
    // Vertical bars fill from the bottom, or from the top with kReverse: 5 pixels give 35..40 or
    // 20..25. A moving segment runs from left + tail to left + filled, so 10 and 30 give 20..40.
    struct Case {
        DWORD style;
        int tail, filled;
        RECT expected;
    } cases[] = {
        {0, 0, 30, {10, 20, 40, 40}},
        {P::kReverse, 0, 30, {80, 20, 110, 40}},
        {P::kVertical, 0, 5, {10, 35, 110, 40}},
        {P::kVertical | P::kReverse, 0, 5, {10, 20, 110, 25}},
        {P::kMovingSegment, 10, 30, {20, 20, 40, 40}},
    };
    for (const Case& c : cases) {
        const RECT r = P::FilledRect(bar, c.style, c.tail, c.filled);
        EXPECT_TRUE(::EqualRect(&c.expected, &r)) << c.style;
    }
    EXPECT_EQ(RGB(0, 0, 0), P::Interpolate(RGB(0, 0, 0), RGB(255, 100, 10), 0, 4));
    // Step 2 of 4 is halfway: 255 × 2 / 4 = 127 after truncation, then 50 and 5.
    EXPECT_EQ(RGB(127, 50, 5), P::Interpolate(RGB(0, 0, 0), RGB(255, 100, 10), 2, 4));
}

class GradientProgressTest : public testing::Test {
protected:
    void SetUp() override {
        parent = std::make_unique<controltest::CTestParent>(600, 40, 260, 200, L"progress");
        InitCommonControls();
    }
    HWND Add(DWORD style, int y, int cx = 200, int cy = 24) {
        HWND window = parent->AddChild(PROGRESS_CLASSW, L"", style, 10, y, cx, cy, 300 + y);
        return window;
    }
    std::unique_ptr<controltest::CTestParent> parent;
};

TEST_F(GradientProgressTest, PaintsTheFilledPartTheTextAndTheBackground) {
    HWND window = Add(0, 10);
    CGradientProgressCtrl bar;
    ASSERT_TRUE(bar.SubclassWindow(window));
    // The step starts at 10, and PBM_SETSTEP changes what GetStep reports.
    EXPECT_EQ(10, bar.GetStep());
    ::SendMessageW(window, PBM_SETSTEP, 5, 0);
    EXPECT_EQ(5, bar.GetStep());
    EXPECT_EQ(2u, bar.GetGradientColours().size());
    // A new bar has two gradient colours, and the second is the active caption colour.
    EXPECT_EQ(::GetSysColor(COLOR_ACTIVECAPTION), bar.GetGradientColours()[1]);
    bar.SetBackgroundColour(RGB(255, 255, 255));
    bar.SetTextColours(RGB(0, 46, 94), RGB(0, 46, 94));
    ::SendMessageW(window, PBM_SETRANGE32, 0, 200);
    ::SendMessageW(window, PBM_SETPOS, 50, 0);
    // PBM_SETBARCOLOR returns CLR_DEFAULT here and makes the bar solid red. Position 50 of 0..200
    // fills 50 of the 200 pixels, so x = 49 is red and x = 51 is background.
    EXPECT_EQ(static_cast<LRESULT>(CLR_DEFAULT), ::SendMessageW(window, PBM_SETBARCOLOR, 0, RGB(200, 0, 0)));
    EXPECT_EQ(RGB(200, 0, 0), bar.GetGradientColours()[1]);  // solid bar
    EXPECT_EQ(RGB(200, 0, 0), Shown(window, 2, 2));
    EXPECT_EQ(RGB(200, 0, 0), Shown(window, 49, 22));
    EXPECT_EQ(RGB(255, 255, 255), Shown(window, 51, 2));
    EXPECT_EQ(RGB(255, 255, 255), Shown(window, 198, 22));
    bar.SetText(L"Downloading : %d%%", CGradientProgressCtrl::kShowPercent);
    wchar_t text[64];
    ::GetWindowTextW(window, text, 64);
    // The window text keeps the format, not the formatted string, and the display mode is kept in
    // the style's text bits.
    EXPECT_STREQ(L"Downloading : %d%%", text);
    EXPECT_EQ(CGradientProgressCtrl::kShowPercent,
              static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)) & CGradientProgressCtrl::kTextMask);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    int textPixels = 0;
    for (int x = 0; x < 200; ++x)
        for (int y = 4; y < 20; ++y)
            if (ClientPixel(window, x, y) == RGB(0, 46, 94)) ++textPixels;
    // Rows 4 to 19 are scanned, where the text is drawn in the one text colour set above.
    EXPECT_GT(textPixels, 20);

    // Equal bounds paint without fault; a position outside the range paints only the background.
    ::SendMessageW(window, PBM_SETRANGE32, 30, 30);
    ::SendMessageW(window, PBM_SETPOS, 30, 0);
    // With equal bounds the filled length is 0, so only background shows.
    EXPECT_EQ(RGB(255, 255, 255), Shown(window, 2, 2));
    EXPECT_EQ(static_cast<LRESULT>(CLR_DEFAULT), ::SendMessageW(window, CCM_SETBKCOLOR, 0, RGB(0, 128, 0)));
    EXPECT_EQ(RGB(0, 128, 0), Shown(window, 100, 2));  // above the text, which still shows
    // Clearing the text.
    bar.SetText(L"", CGradientProgressCtrl::kShowPercent);
    // An empty format clears the text bits from the style, whatever mode is passed.
    EXPECT_EQ(0u, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)) & CGradientProgressCtrl::kTextMask);
}

TEST_F(GradientProgressTest, GradientRunsFromTheFirstColourToTheSecond) {
    HWND across = Add(0, 10, 101);
    // The vertical bar is 24 wide and 101 tall, so the same 0..100 range maps onto 101 pixels in
    // both bars.
    HWND upward = Add(PBS_VERTICAL, 50, 24, 101);
    CGradientProgressCtrl bars[2];
    ASSERT_TRUE(bars[0].SubclassWindow(across));
    ASSERT_TRUE(bars[1].SubclassWindow(upward));
    for (HWND w : {across, upward}) {
        ::SendMessageW(w, PBM_SETRANGE32, 0, 100);
        ::SendMessageW(w, PBM_SETPOS, 100, 0);
        ::SendMessageW(w, PBM_SETBARCOLOR, RGB(0, 0, 255), RGB(255, 0, 0));
    }
    // Per these expectations, lParam gives the colour at the bar's start and wParam the colour it
    // runs toward.
    EXPECT_EQ(RGB(255, 0, 0), Shown(across, 0, 5));
    const COLORREF end = Shown(across, 100, 5);  // the last step of the way to blue
    EXPECT_GT(GetBValue(end), 240);
    EXPECT_LT(GetRValue(end), 16);
    const COLORREF middle = Shown(across, 50, 5);
    EXPECT_GT(GetRValue(middle), 100);
    EXPECT_GT(GetBValue(middle), 100);
    // The vertical bar starts at its bottom, so y = 100 holds the start colour and y = 0 is near
    // blue.
    EXPECT_EQ(RGB(255, 0, 0), Shown(upward, 5, 100));  // grows from the bottom
    EXPECT_GT(GetBValue(Shown(upward, 5, 0)), 240);

    controltest::CScreenshot shot;
    ASSERT_TRUE(shot.Take("gradient_progress"));
    EXPECT_GT(shot.CountInClient(across, RGB(255, 0, 0)) + shot.CountInClient(across, RGB(0, 0, 255)), 0);
    // A full bar leaves less than a quarter of 101 × 24 = 606 pixels in the button face colour.
    EXPECT_LT(shot.CountInClient(across, ::GetSysColor(COLOR_BTNFACE)), 101 * 24 / 4);
}

TEST_F(GradientProgressTest, TextFollowingTheBarShowsOnlyWhenItFits) {
    // kTextFollowsBar draws the text at the end of the filled part instead of centred.
    HWND window = Add(CGradientProgressCtrl::kTextFollowsBar, 10);
    CGradientProgressCtrl bar;
    ASSERT_TRUE(bar.SubclassWindow(window));
    bar.SetBackgroundColour(RGB(255, 255, 255));
    bar.SetTextColours(RGB(255, 255, 0), RGB(0, 46, 94));
    ::SendMessageW(window, PBM_SETBARCOLOR, 0, RGB(0, 0, 128));
    bar.SetText(L"%d%%", CGradientProgressCtrl::kShowPercent);
    ::SendMessageW(window, PBM_SETRANGE32, 0, 100);
    // Pixels of text: neither the bar's navy nor the white background.
    auto text = [&](int from, int to) {
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        int n = 0;
        for (int x = from; x < to; ++x)
            for (int y = 0; y < 24; ++y) {
                const COLORREF c = ClientPixel(window, x, y);
                if (c != RGB(0, 0, 128) && c != RGB(255, 255, 255)) ++n;
            }
        return n;
    };
    ::SendMessageW(window, PBM_SETPOS, 3, 0);  // 6 pixels: no room for "3%"
    // Position 3 of 0..100 on 200 pixels fills 6 pixels. That is narrower than "3%", so no text is
    // drawn at all.
    EXPECT_EQ(0, text(0, 200));
    // The text's width in the control's own font.
    SIZE box = {};
    {
        HDC dc = ::GetDC(window);
        // The width is measured with the control's own font, so the expected box matches what the
        // bar draws.
        HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0)));
        ::GetTextExtentPoint32W(dc, L"60%", 3, &box);
        ::SelectObject(dc, old);
        ::ReleaseDC(window, dc);
    }
    ASSERT_LT(box.cx, 100);
    ::SendMessageW(window, PBM_SETPOS, 60, 0);  // 120 pixels: the text's box ends where the bar ends
    // Position 60 fills 120 pixels, and the text box ends at x = 120. Text pixels appear only in
    // the last box.cx columns of the fill.
    EXPECT_GT(text(120 - box.cx, 120), 10);
    EXPECT_EQ(0, text(0, 120 - box.cx));
    EXPECT_EQ(0, text(120, 200));
}

TEST_F(GradientProgressTest, MovingSegmentBounces) {
    HWND window = Add(CGradientProgressCtrl::kMovingSegment, 10);
    CGradientProgressCtrl bar;
    ASSERT_TRUE(bar.SubclassWindow(window));
    ::SendMessageW(window, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(window, PBM_SETSTEP, 30, 0);
    ::SendMessageW(window, PBM_SETPOS, 50, 0);
    // In moving-segment mode the tail trails the position; here position 50 gives a tail of 10.
    EXPECT_EQ(10, bar.GetTail());
    ::SendMessageW(window, PBM_STEPIT, 0, 0);
    EXPECT_EQ(80, ::SendMessageW(window, PBM_GETPOS, 0, 0));
    EXPECT_EQ(40, bar.GetTail());
    ::SendMessageW(window, PBM_DELTAPOS, static_cast<WPARAM>(-30), 0);  // the magnitude counts
    EXPECT_EQ(100, ::SendMessageW(window, PBM_GETPOS, 0, 0));
    EXPECT_EQ(70, bar.GetTail());
    ::SendMessageW(window, PBM_STEPIT, 0, 0);  // the segment leaves at the upper end
    EXPECT_EQ(100, bar.GetTail());
    EXPECT_EQ(0, ::GetWindowLongPtrW(window, GWL_STYLE) & CGradientProgressCtrl::kReverse);
    ::SendMessageW(window, PBM_STEPIT, 0, 0);  // past upper + length: wraps and turns
    EXPECT_NE(0, ::GetWindowLongPtrW(window, GWL_STYLE) & CGradientProgressCtrl::kReverse);
    // After the wrap the bar runs the other way with kReverse set, and position and tail restart
    // at 30 and 0.
    EXPECT_EQ(30, ::SendMessageW(window, PBM_GETPOS, 0, 0));
    EXPECT_EQ(0, bar.GetTail());
}

}  // namespace
