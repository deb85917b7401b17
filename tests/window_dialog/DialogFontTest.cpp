#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "WindowPicture.h"

// The face of the dialog templates, as the test prefix provides it.

namespace {

INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// A popup dialog in the templates' font: FONT 9, "돋움".
HWND CreateDialogInTheTemplatesFont() {
    std::vector<WORD> words(64, 0);
    DLGTEMPLATE* dialog = reinterpret_cast<DLGTEMPLATE*>(words.data());
    dialog->style = DS_SETFONT | WS_POPUP;
    dialog->cx = 100;
    dialog->cy = 50;
    WORD* p = reinterpret_cast<WORD*>(dialog + 1);
    p += 3;  // no menu, class or title
    *p++ = 9;
    for (const wchar_t* c = L"\xB3CB\xC6C0"; *c; ++c) *p++ = *c;
    return ::CreateDialogIndirectW(::GetModuleHandleW(nullptr), dialog, nullptr, NoDialogProc);
}

// Groups of inked columns, apart from one another by a blank column, of the
// text drawn black on white in the font.
int InkedColumnGroups(HFONT font, const std::wstring& text) {
    const int width = 64, height = 16;
    BITMAPINFO info = TopDownBitmapInfo(width, height);
    void* bits = nullptr;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    RECT all = {0, 0, width, height};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkMode(dc, TRANSPARENT);
    ::TextOutW(dc, 2, 2, text.c_str(), static_cast<int>(text.size()));
    ::GdiFlush();
    const DWORD* pixels = static_cast<const DWORD*>(bits);
    int groups = 0;
    bool inGroup = false;
    for (int x = 0; x < width; ++x) {
        bool inked = false;
        for (int y = 0; y < height && !inked; ++y) inked = (pixels[y * width + x] & 0xFFFFFF) != 0xFFFFFF;
        if (inked && !inGroup) ++groups;
        inGroup = inked;
    }
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return groups;
}

}  // namespace

TEST(DialogFontTest, HasTheBaseUnitsTheTemplatesAreLaidOutFor) {
    HWND dialog = CreateDialogInTheTemplatesFont();
    ASSERT_NE(nullptr, dialog);
    RECT units = {0, 0, 4, 8};
    ASSERT_TRUE(::MapDialogRect(dialog, &units));
    EXPECT_EQ(6, units.right);
    EXPECT_EQ(12, units.bottom);
    ::DestroyWindow(dialog);
}

TEST(DialogFontTest, DrawsNarrowLatinLettersApart) {
    HWND dialog = CreateDialogInTheTemplatesFont();
    ASSERT_NE(nullptr, dialog);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0));
    ASSERT_NE(nullptr, font);
    // "Client", "Main.dll", "CLIENT", "WEBBIN": no stroke runs into the next
    const struct {
        const wchar_t* text;
        int strokes;
    } cases[] = {{L"ll", 2}, {L"li", 2}, {L"lil", 3}, {L"LI", 2}, {L"IN", 2}, {L"I.l", 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.strokes, InkedColumnGroups(font, c.text)) << testing::PrintToString(std::wstring(c.text));
    }
    ::DestroyWindow(dialog);
}
