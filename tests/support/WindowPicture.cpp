/*
 * Captures a rectangle of a window into a vector of 0xRRGGBB pixels. It copies from the top-level
 * window's own DC into a 32-bit top-down DIB section, after first filling from the screen wherever
 * the window's region leaves the rectangle uncovered. TakeWhole repaints the window synchronously
 * and then calls Take. At, CountNear and SaveBmp read the stored pixels, which are empty with zero
 * size after a failed Take. PictureFolder finds the pictures directory through an environment
 * variable.
 */
#include "WindowPicture.h"

#include <cstdlib>

#include "TestSupport.h"
#include "base/core/PathFunctions.h"
#include "window/controls/ScopedGdi.h"

// A negative height makes the DIB top-down, so row 0 of the bits is the top row; Take can then
// copy the bits straight into m_pixels and At can index them as y * width + x.
BITMAPINFO TopDownBitmapInfo(int width, int height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    return info;
}

// Clears the previous result first, so every early false return leaves an empty picture of size
// zero.
bool CWindowPicture::Take(HWND window, const RECT& area) {
    m_width = m_height = 0;
    m_pixels.clear();
    HWND top = ::GetAncestor(window, GA_ROOT);
    RECT frame = {};
    if (!top || !::GetWindowRect(top, &frame)) return false;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return false;

    // The part of the area the top-level window covers, in the area's coordinates.
    CScopedGdiObject inside(::CreateRectRgn(0, 0, frame.right - frame.left, frame.bottom - frame.top));
    // The region starts as the whole frame in window coordinates and is then shifted into the
    // area's coordinates. For example, a frame at (100,50) and an area at (120,60) move it by
    // (-20,-10).
    HRGN insideRegion = static_cast<HRGN>(inside.Get());
    ::GetWindowRgn(top, insideRegion);  // keeps the whole rectangle when the window has no region
    ::OffsetRgn(insideRegion, frame.left - area.left, frame.top - area.top);
    CScopedGdiObject whole(::CreateRectRgn(0, 0, width, height));
    CScopedGdiObject outside(::CreateRectRgn(0, 0, 0, 0));
    // A non-empty difference means some pixels of the area cannot come from the window's DC, such
    // as an area larger than the frame or the corners of a shaped window, so the screen supplies
    // them first.
    const bool partlyOutside =
        ::CombineRgn(static_cast<HRGN>(outside.Get()), static_cast<HRGN>(whole.Get()), insideRegion, RGN_DIFF) != NULLREGION;

    BITMAPINFO info = TopDownBitmapInfo(width, height);
    DWORD* bits = nullptr;
    CScopedGdiObject bitmap(
        ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0));
    CScopedMemoryDC memory(::CreateCompatibleDC(nullptr));
    if (!bitmap || !memory || !bits) return false;
    CSelectObject select(memory.Get(), bitmap.Get());
    if (partlyOutside) {
        // What lies around a shaped window is only on the screen.
        CWindowDC screen(nullptr);
        ::BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), area.left, area.top, SRCCOPY);
    }
    {
        // The window DC uses window coordinates, so the source origin is the area's offset from
        // the frame. The clip keeps this copy inside the window's shape, leaving the screen pixels
        // already copied around it.
        CWindowDC source(top, true);
        if (!source.Get()) return false;
        ::SelectClipRgn(memory.Get(), insideRegion);
        ::BitBlt(memory.Get(), 0, 0, width, height, source.Get(), area.left - frame.left, area.top - frame.top,
                 SRCCOPY);
        ::SelectClipRgn(memory.Get(), nullptr);
    }
    ::GdiFlush();
    // GdiFlush above makes batched GDI drawing reach the DIB before its bits are read. The pixel
    // count is computed in size_t so width * height cannot overflow int.
    m_pixels.assign(bits, bits + static_cast<size_t>(width) * height);
    // Clearing the top byte makes every pixel a plain 0xRRGGBB, whatever the drawing left in that
    // byte.
    for (DWORD& p : m_pixels) p &= 0xFFFFFF;
    m_width = width;
    m_height = height;
    return true;
}

// RDW_UPDATENOW with RDW_ALLCHILDREN paints the window and its children before returning, so the
// copy sees finished drawing. The area is the window's own screen rectangle.
bool CWindowPicture::TakeWhole(HWND window) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT r = {};
    return ::GetWindowRect(window, &r) && Take(window, r);
}

// The stored 0x00RRGGBB is reordered into a COLORREF, whose byte order is 0x00BBGGRR; for example,
// stored 0xFF0000 returns RGB(255,0,0).
COLORREF CWindowPicture::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return CLR_INVALID;
    const DWORD p = m_pixels[static_cast<size_t>(y) * m_width + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// Each channel is compared separately, so tolerance 0 means an exact match, and tolerance 10
// accepts (250,5,0) for red.
int CWindowPicture::CountNear(COLORREF colour, int tolerance) const {
    int count = 0;
    for (DWORD p : m_pixels) {
        if (abs(static_cast<int>((p >> 16) & 0xFF) - GetRValue(colour)) <= tolerance &&
            abs(static_cast<int>((p >> 8) & 0xFF) - GetGValue(colour)) <= tolerance &&
            abs(static_cast<int>(p & 0xFF) - GetBValue(colour)) <= tolerance)
            ++count;
    }
    return count;
}

bool CWindowPicture::SaveBmp(const std::wstring& path) const {
    if (m_pixels.empty()) return false;
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = m_width;
    info.biHeight = m_height;  // rows from the bottom
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // BMP rows are padded to a multiple of four bytes; for example, width 5 needs 15 bytes,
    // rounded up to 16.
    const size_t stride = (static_cast<size_t>(m_width) * 3 + 3) & ~static_cast<size_t>(3);
    std::string rows(stride * m_height, '\0');
    for (int y = 0; y < m_height; ++y) {
        // Picture row y goes to file row height-1-y, because the positive biHeight makes the file
        // bottom-up.
        char* row = &rows[stride * (m_height - 1 - y)];
        for (int x = 0; x < m_width; ++x) {
            const DWORD p = m_pixels[static_cast<size_t>(y) * m_width + x];
            // Bytes are written blue, green, red, the order 24-bit BMP pixel data uses.
            row[x * 3] = static_cast<char>(p & 0xFF);
            row[x * 3 + 1] = static_cast<char>((p >> 8) & 0xFF);
            row[x * 3 + 2] = static_cast<char>((p >> 16) & 0xFF);
        }
    }
    BITMAPFILEHEADER head = {};
    head.bfType = 0x4D42;
    // Pixel data follows the two headers directly, since a 24-bit bitmap has no colour table.
    head.bfOffBits = sizeof(head) + sizeof(info);
    head.bfSize = head.bfOffBits + static_cast<DWORD>(rows.size());
    std::string bytes(reinterpret_cast<const char*>(&head), sizeof(head));
    bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
    bytes += rows;
    return testsupport::WriteFileBytes(path, bytes);
}

bool SaveWindowPicture(HWND window, const std::wstring& path) {
    CWindowPicture picture;
    return picture.TakeWhole(window) && picture.SaveBmp(path);
}

// Empty when VELMORA_BUILD_DIR is unset; otherwise the folder is created and returned without
// checking whether creation succeeded.
std::wstring PictureFolder() {
    const std::wstring build = testsupport::GetEnv(L"VELMORA_BUILD_DIR");
    if (build.empty()) return std::wstring();
    std::wstring folder = testsupport::WindowsPath(testsupport::ToUtf8(build)) + L"\\pictures";
    CreateDirectoryPath(folder);
    return folder;
}
