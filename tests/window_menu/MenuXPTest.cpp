/*
 * Tests the accelerator-to-text helper and the owner-drawn popup menu. They cover how CMenuXP
 * builds its entries, answers measure and draw requests, makes gradient bitmaps and frees its
 * sub-menus. Draw tests render into CCanvas, a white 32-bit memory bitmap read back pixel by
 * pixel. CRecordingMenu notes the text each drawing hook received. Measure and DrawRequest build
 * the owner-draw structures the menu would get from Windows, carrying the item pointer as item
 * data.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "WindowPicture.h"

#include "window/menu/KeyNameText.h"
#include "window/menu/MenuXP.h"
#include "window/res/resource.h"

namespace {

// A 32-bit memory canvas to draw menu items into.
class CCanvas {
public:
    // The DIB section owns its bits, so m_bits is valid until the destructor deletes the bitmap.
    // The canvas is painted white so tests can count the pixels that drawing changed.
    CCanvas(int width, int height) : m_width(width), m_height(height) {
        BITMAPINFO info = TopDownBitmapInfo(width, height);
        m_dc = ::CreateCompatibleDC(nullptr);
        m_bitmap = ::CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0);
        m_old = ::SelectObject(m_dc, m_bitmap);
        RECT all = {0, 0, width, height};
        ::FillRect(m_dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    }
    // The DC's first bitmap is put back before deleting, because a bitmap still selected into a DC
    // should not be deleted.
    ~CCanvas() {
        ::SelectObject(m_dc, m_old);
        ::DeleteObject(m_bitmap);
        ::DeleteDC(m_dc);
    }
    HDC Dc() const { return m_dc; }
    // GdiFlush pushes batched GDI drawing into the bits before they are read. Rows are indexed
    // from the top, and the stored 0x00RRGGBB is turned back into a COLORREF. x and y must lie
    // inside the canvas.
    COLORREF At(int x, int y) const {
        ::GdiFlush();
        const DWORD p = m_bits[y * m_width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // Pixels of the rectangle whose colour differs from the given one.
    int CountOther(const RECT& r, COLORREF colour) const {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += At(x, y) != colour;
        return n;
    }

private:
    int m_width, m_height;
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
    DWORD* m_bits = nullptr;
};

// Records which drawing operations ran.
class CRecordingMenu : public CMenuXP {
public:
    std::vector<std::wstring> sideBars, texts;

protected:
    // Each hook records its text and then draws as the base class would, so pixel checks still see
    // the real output.
    void DrawSideBar(HDC dc, const RECT& rect, HICON icon, const std::wstring& text) override {
        sideBars.push_back(text);
        CMenuXP::DrawSideBar(dc, rect, icon, text);
    }
    void DrawItemText(HDC dc, const RECT& rect, const std::wstring& text, bool selected, bool disabled,
                      bool bold) override {
        texts.push_back(text);
        CMenuXP::DrawItemText(dc, rect, text, selected, disabled, bold);
    }
};

// answered, when given, receives MeasureItem's return value, which is false for data the menu does
// not recognise as its own.
MEASUREITEMSTRUCT Measure(CMenuXP& menu, CMenuXPItem* item, bool* answered = nullptr) {
    MEASUREITEMSTRUCT request = {};
    request.CtlType = ODT_MENU;
    request.itemData = reinterpret_cast<ULONG_PTR>(item);
    const bool a = menu.MeasureItem(&request);
    if (answered) *answered = a;
    return request;
}

DRAWITEMSTRUCT DrawRequest(HDC dc, CMenuXPItem* item, RECT rect, UINT state) {
    DRAWITEMSTRUCT request = {};
    request.CtlType = ODT_MENU;
    request.itemID = item->id;
    request.itemState = state;
    request.hDC = dc;
    request.rcItem = rect;
    request.itemData = reinterpret_cast<ULONG_PTR>(item);
    return request;
}

}  // namespace

TEST(KeyNameTextTest, ModifiersThenTheKeyName) {
    struct Case {
        BYTE flags;
        WORD key;
        const wchar_t* text;
    } cases[] = {
        {FVIRTKEY | FCONTROL, 'O', L"Ctrl+O"},
        {FVIRTKEY | FSHIFT | FALT, VK_F5, L"Shift+Alt+F5"},
        {FVIRTKEY | FCONTROL | FSHIFT | FALT, 'A', L"Ctrl+Shift+Alt+A"},
        {FCONTROL, 27, L"Ctrl+"},  // Escape adds only the modifiers
        {0, L'q', L"q"},
        {0, 27, L""},
    };
    for (const Case& c : cases) {
        // The ACCEL fields are fVirt, key and cmd; the cmd value 1 plays no part in the text.
        ACCEL accel = {c.flags, c.key, 1};
        EXPECT_EQ(std::wstring(c.text), CKeyNameText(&accel).GetText()) << c.key;
    }
}

TEST(MenuXPTest, ItemsCarryTheirKeyNamesAndTheSideTitleOpensItsOwnColumn) {
    CMenuXP menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    // Three items, one separator and the side title make the five entries checked below.
    menu.AddSideTitle(new CMenuXPSideTitle(24, L"Tarvex"));
    ACCEL open = {FVIRTKEY | FCONTROL, 'O', ID_TRAY_OPEN};
    menu.AddItem(0, new CMenuXPItem(ID_TRAY_OPEN, L"프로그램 열기"), &open);
    menu.AddItem(0, new CMenuXPItem(ID_TRAY_OPTIONS, L"환경설정"));
    menu.AddSeparator();
    menu.AddItem(0, new CMenuXPItem(ID_TRAY_EXIT, L"프로그램 종료"));
    HMENU handle = menu.GetHandle();
    ASSERT_EQ(5, ::GetMenuItemCount(handle));
    // Only entry 1, the first ordinary item, starts a new column, which leaves the side title
    // alone in the first column.
    const UINT breaks[] = {0, MFT_MENUBREAK, 0, 0, 0};
    for (UINT i = 0; i < 5; ++i) {
        MENUITEMINFOW info = {sizeof(info)};
        info.fMask = MIIM_FTYPE | MIIM_DATA;
        ASSERT_TRUE(::GetMenuItemInfoW(handle, i, TRUE, &info));
        EXPECT_TRUE(info.fType & MFT_OWNERDRAW) << i;
        EXPECT_EQ(breaks[i], info.fType & MFT_MENUBREAK) << i;
        ASSERT_NE(nullptr, CMenuXP::ItemOf(info.dwItemData)) << i;
    }
    MENUITEMINFOW info = {sizeof(info)};
    info.fMask = MIIM_DATA;
    ::GetMenuItemInfoW(handle, 1, TRUE, &info);
    // The accelerator passed to AddItem is appended to the item's text, after a tab, as its key
    // name.
    EXPECT_EQ(L"프로그램 열기\tCtrl+O", CMenuXP::ItemOf(info.dwItemData)->text);
}

TEST(MenuXPTest, MeasuresSideTitleSeparatorAndTextItems) {
    CMenuXP menu;
    const int check = ::GetSystemMetrics(SM_CXMENUCHECK);
    CMenuXPSideTitle side(24, L"Tarvex");
    MEASUREITEMSTRUCT m = Measure(menu, &side);
    // With SM_CXMENUCHECK at 15, the width is 24 + 1 - 15 = 10; the side title asks for no height.
    EXPECT_EQ(static_cast<UINT>(24 + 1 - check), m.itemWidth);
    EXPECT_EQ(0u, m.itemHeight);

    CMenuXPItem separator(0, L"");
    separator.separator = true;
    m = Measure(menu, &separator);
    // A separator is half the check-mark height, using integer division, so 15 gives 7.
    EXPECT_EQ(static_cast<UINT>(::GetSystemMetrics(SM_CYMENUCHECK) / 2), m.itemHeight);

    CMenuXPItem shortItem(1, L"열기"), longItem(2, L"프로그램 열기\tCtrl+O");
    const MEASUREITEMSTRUCT a = Measure(menu, &shortItem), b = Measure(menu, &longItem);
    EXPECT_GE(a.itemHeight, 20u);  // icon size 16 + 4 at least
    EXPECT_GT(b.itemWidth, a.itemWidth);
    EXPECT_GT(a.itemWidth, static_cast<UINT>(2 * 16 + 12 + 1 - check));

    // data without the signature is not the menu's
    CMenuXPItem foreign(3, L"x");
    foreign.signature = 0;
    bool answered = true;
    Measure(menu, &foreign, &answered);
    EXPECT_FALSE(answered);
    CCanvas canvas(10, 10);
    const DRAWITEMSTRUCT request = DrawRequest(canvas.Dc(), &foreign, RECT{0, 0, 10, 10}, 0);
    EXPECT_FALSE(menu.DrawItem(&request));
    // Drawing the unrecognised item must leave all 100 canvas pixels white.
    EXPECT_EQ(0, canvas.CountOther(RECT{0, 0, 10, 10}, RGB(255, 255, 255)));
}

TEST(MenuXPTest, DrawsTheSideBarGradientAndTheTitle) {
    CRecordingMenu menu;
    menu.SetGradientColors(0xC0E67D, 0);
    CCanvas canvas(40, 256);  // one row for each of the 256 entries
    CMenuXPSideTitle side(24, L"Tarvex");
    // rcItem is 24 wide and 0 high, yet the column is sampled at x 22 across all 256 rows.
    const DRAWITEMSTRUCT request = DrawRequest(canvas.Dc(), &side, RECT{0, 0, 24, 0}, 0);
    ASSERT_TRUE(menu.DrawItem(&request));
    EXPECT_EQ(std::vector<std::wstring>{L"Tarvex"}, menu.sideBars);
    // bottom in the first colour, top in the second, over the whole clip height
    EXPECT_EQ(static_cast<COLORREF>(0xC0E67D), canvas.At(22, 255));
    EXPECT_EQ(static_cast<COLORREF>(0), canvas.At(22, 0));
    EXPECT_EQ(RGB(255, 255, 255), canvas.At(30, 100));  // beyond the column and its 3 pixels
    // the white title is written upwards near the bottom of the column
    int white = 0;
    for (int y = 150; y < 252; ++y)
        for (int x = 2; x < 20; ++x) white += canvas.At(x, y) == RGB(255, 255, 255);
    EXPECT_GT(white, 20);
}

TEST(MenuXPTest, DrawsTextPartsAndTheFlatSelection) {
    CRecordingMenu menu;
    menu.SetStyle(CMenuXP::kFlat);
    menu.SetSelectedColor(0xFF9966);
    CCanvas canvas(300, 24);
    CMenuXPItem item(ID_TRAY_OPEN, L"열기\tCtrl+O");
    const RECT rect = {0, 0, 300, 24};
    // ODS_SELECTED makes the flat style paint a black frame at the rectangle's edge and fill the
    // inside with the selection colour.
    const DRAWITEMSTRUCT request = DrawRequest(canvas.Dc(), &item, rect, ODS_SELECTED);
    ASSERT_TRUE(menu.DrawItem(&request));
    EXPECT_EQ(std::vector<std::wstring>{L"열기\tCtrl+O"}, menu.texts);
    EXPECT_EQ(RGB(0, 0, 0), canvas.At(0, 0));                   // the flat selection's frame
    EXPECT_EQ(static_cast<COLORREF>(0xFF9966), canvas.At(150, 2));  // the selection colour
    // the part before the tab at the left, the part after it at the right edge
    const COLORREF back = 0xFF9966;
    // 26-80 holds the part before the tab and 120-200 stays empty. 220-284 holds the part after
    // the tab, with 16 pixels kept clear at the right edge.
    EXPECT_GT(canvas.CountOther(RECT{26, 3, 80, 21}, back), 0);
    EXPECT_EQ(0, canvas.CountOther(RECT{120, 3, 200, 21}, back));
    EXPECT_GT(canvas.CountOther(RECT{220, 3, 300 - 16, 21}, back), 0);

    // a text that starts with a tab shows only the right part
    CCanvas second(300, 24);
    CMenuXPItem rightOnly(2, L"\tCtrl+X");
    const DRAWITEMSTRUCT plain = DrawRequest(second.Dc(), &rightOnly, rect, 0);
    ASSERT_TRUE(menu.DrawItem(&plain));
    // An unselected item is filled with the system menu colour, so the second canvas is measured
    // against that colour.
    const COLORREF menuColour = ::GetSysColor(COLOR_MENU);
    EXPECT_EQ(0, second.CountOther(RECT{26, 3, 150, 21}, menuColour));
    EXPECT_GT(second.CountOther(RECT{220, 3, 300 - 16, 21}, menuColour), 0);
}

TEST(MenuXPTest, GradientTableAndDirections) {
    HDC dc = ::GetDC(nullptr);
    // Direction 0 spreads the colours over rows and 2 spreads them over columns. 7 is neither, and
    // even with both colours 9,9,9 it yields black.
    HBITMAP rows = CMenuXP::CreateGradientBitmap(dc, RGB(0, 0, 0), RGB(255, 0, 0), 4, 256, 0, 256);
    HBITMAP columns = CMenuXP::CreateGradientBitmap(dc, RGB(0, 0, 0), RGB(0, 0, 255), 256, 4, 2, 256);
    HBITMAP other = CMenuXP::CreateGradientBitmap(dc, RGB(9, 9, 9), RGB(9, 9, 9), 4, 4, 7, 16);
    ::ReleaseDC(nullptr, dc);
    ASSERT_TRUE(rows && columns && other);
    // The bits are read bottom-up, so the row is flipped to count y from the top. The alpha byte
    // is masked off, which makes red 0xFF0000 and blue 0x0000FF.
    auto pixel = [](HBITMAP bitmap, int x, int y) {
        BITMAP shape;
        ::GetObjectW(bitmap, sizeof(shape), &shape);
        const DWORD* bits = static_cast<const DWORD*>(shape.bmBits);
        return bits[(shape.bmHeight - 1 - y) * shape.bmWidth + x] & 0xFFFFFF;  // y from the top
    };
    EXPECT_EQ(0xFF0000u, pixel(rows, 0, 0));    // top row: the last entry
    EXPECT_EQ(0u, pixel(rows, 0, 255));         // bottom row: the first
    EXPECT_EQ(0x000000u, pixel(columns, 0, 0));
    EXPECT_EQ(0x0000FFu, pixel(columns, 255, 0));
    EXPECT_EQ(0u, pixel(other, 1, 1));          // an unknown direction is black
    ::DeleteObject(rows);
    ::DeleteObject(columns);
    ::DeleteObject(other);
}

namespace {

// Counts its destructions.
class CCountedMenu : public CMenuXP {
public:
    // The counter is held by reference and must outlive the menu. The destructor overrides a
    // virtual one, so deletion through a CMenuXP pointer still counts.
    explicit CCountedMenu(int& deleted) : m_deleted(deleted) {}
    ~CCountedMenu() override { ++m_deleted; }

private:
    int& m_deleted;
};

}  // namespace

TEST(MenuXPTest, DeletingAMenuDeletesItsSubMenusThatAreMenuXPs) {
    int deleted = 0;
    HMENU plain = nullptr;
    {
        CMenuXP menu;
        ASSERT_TRUE(menu.CreatePopupMenu());
        menu.AddItem(0, new CMenuXPItem(ID_TRAY_OPEN, L"프로그램 열기"));
        // The sub-menus are heap-allocated and never deleted by the test; the count taken after
        // the scope shows that their parents delete them.
        CCountedMenu* first = new CCountedMenu(deleted);
        ASSERT_TRUE(first->CreatePopupMenu());
        first->AddItem(0, new CMenuXPItem(ID_TRAY_OPTIONS, L"환경설정"));
        CCountedMenu* nested = new CCountedMenu(deleted);
        ASSERT_TRUE(nested->CreatePopupMenu());
        nested->AddItem(0, new CMenuXPItem(ID_TRAY_EXIT, L"프로그램 종료"));
        ASSERT_TRUE(first->AddSubMenu(0, new CMenuXPItem(0, L"더보기"), nested));
        ASSERT_TRUE(menu.AddSubMenu(0, new CMenuXPItem(0, L"설정"), first));
        CCountedMenu* second = new CCountedMenu(deleted);
        ASSERT_TRUE(second->CreatePopupMenu());
        ASSERT_TRUE(menu.AddSubMenu(0, new CMenuXPItem(0, L"도움말"), second));
        // A sub-menu that is no CMenuXP goes with the menu's handle.
        plain = ::CreatePopupMenu();
        ASSERT_TRUE(::AppendMenuW(plain, MF_STRING, 1, L"plain"));
        ASSERT_TRUE(::AppendMenuW(menu.GetHandle(), MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(plain), L"plain"));
        EXPECT_EQ(first, CMenuXP::FromHandle(first->GetHandle()));
        EXPECT_EQ(nullptr, CMenuXP::FromHandle(plain));
        EXPECT_EQ(0, deleted);
    }
    // first, nested (deleted through first) and second make three. The plain HMENU has no object
    // to count, but its handle is destroyed along with the menu.
    EXPECT_EQ(3, deleted);
    EXPECT_FALSE(::IsMenu(plain));
}
