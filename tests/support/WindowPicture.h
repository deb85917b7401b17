#pragma once
// Pictures of windows as the windows drew them, for checks of their look and
// for pictures saved beside the tests.
//
// The pixels come from the top-level window's own drawing surface, not from
// the screen: under Wine a painted window reaches the X screen only after
// its thread has gone back through its message functions, so a read of the
// screen right after painting can still find the window blank or half
// drawn. Children draw into their top-level window's surface, so they are in
// the picture. Outside the top-level window's region (a shaped window) the
// picture holds what the screen shows there.
//
// Take pictures in the process that owns the window (the surface lives
// there), after the window has painted what is wanted, with the window on
// top: what other windows cover of it is not painted.
#include <windows.h>

#include <string>
#include <vector>

// The header of a 32-bit bitmap of the given size whose rows run from the top.
BITMAPINFO TopDownBitmapInfo(int width, int height);

class CWindowPicture {
public:
    // Takes the part of the window within `area` (screen coordinates); false
    // when the window or the area is empty.
    bool Take(HWND window, const RECT& area);
    // Paints the window and its children now, then takes the whole window.
    bool TakeWhole(HWND window);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Pixels row by row from the top, 0xRRGGBB each.
    const std::vector<DWORD>& Pixels() const { return m_pixels; }
    // A pixel in the picture's own coordinates; CLR_INVALID outside.
    COLORREF At(int x, int y) const;
    // Pixels within `tolerance` of a colour in each of red, green and blue.
    int CountNear(COLORREF colour, int tolerance) const;
    // Saves the picture as a 24-bit BMP file.
    bool SaveBmp(const std::wstring& path) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<DWORD> m_pixels;
};

// Paints the window now and saves its picture as a BMP file; false when that fails.
bool SaveWindowPicture(HWND window, const std::wstring& path);
// The folder for test pictures under the build tree (created); empty when unknown.
std::wstring PictureFolder();
