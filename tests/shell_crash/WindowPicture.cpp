/*
 * Copies a window's current screen pixels into a 24-bit BMP file, and names the build-tree folder
 * where such pictures go. SaveWindowPicture snapshots the screen area under the window rectangle
 * through a memory DC, reads it back as bottom-up rows, and writes the file header, info header
 * and pixels as one byte string.
 */
#include "WindowPicture.h"

#include <vector>

#include "TestSupport.h"
#include "base/core/PathFunctions.h"
#include "base/core/ScopedHandle.h"

bool SaveWindowPicture(HWND window, const std::wstring& path) {
    // Everything painted before the picture is taken.
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT r = {};
    if (!::GetWindowRect(window, &r)) return false;
    // The window rectangle includes frame and title, and the copy is taken from the screen, so any
    // window covering this one appears too.
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    // The bitmap is taken out of the DC again before GetDIBits, which needs it outside any DC.
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    ::SelectObject(memory, old);

    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    // A positive height makes the rows bottom-up, the last screen row first.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // Rows are padded to 4 bytes: width 5 gives 15 bytes, rounded up to 16.
    const DWORD stride = ((width * 3) + 3) & ~3u;
    std::vector<BYTE> pixels(stride * height);
    ::GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER head = {};
    head.bfType = 0x4D42;
    // The pixels follow the two headers directly, since a 24-bit image has no palette.
    head.bfOffBits = sizeof(head) + sizeof(info);
    head.bfSize = head.bfOffBits + static_cast<DWORD>(pixels.size());
    std::string bytes(reinterpret_cast<const char*>(&head), sizeof(head));
    bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
    bytes.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
    return testsupport::WriteFileBytes(path, bytes);
}

std::wstring PictureFolder() {
    const std::wstring build = testsupport::GetEnv(L"VELMORA_BUILD_DIR");
    if (build.empty()) return std::wstring();
    std::wstring folder = testsupport::WindowsPath(testsupport::ToUtf8(build)) + L"\\pictures";
    // Its result is not checked; the folder name is returned either way.
    CreateDirectoryPath(folder);
    return folder;
}
