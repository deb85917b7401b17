/*
 * Captures a window into a PNG file and reports colour figures that show whether it drew anything.
 * TakeScreenshot repaints the window and pumps messages for about 100 ms. It then grabs the pixels
 * through CWindowPicture and counts the distinct colours and the pixels unlike the background.
 * Finally it writes the pixels with the zlib-based PNG writer into ScreenshotFolder. LookAt adds
 * CheckReadable's faults to those stats.
 */
#include "Screenshot.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ReadabilityCheck.h"
#include "TestSupport.h"
#include "WindowPicture.h"

namespace {

// Writes the most significant byte first, as PNG requires; 285 becomes 00 00 01 1D.
void PutBig32(std::string& out, unsigned long value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Chunk layout is length, four-byte type, data, then a CRC-32 taken over the type and data but not
// the length.
void Chunk(std::string& out, const char* type, const std::string& data) {
    PutBig32(out, static_cast<unsigned long>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    PutBig32(out, crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
}

// 8-bit RGB PNG of top-down BGRA pixels.
std::string Png(const std::vector<DWORD>& pixels, int width, int height) {
    // Each row is the filter byte 0 followed by RGB triplets, so a 285-wide row takes 1 + 855 =
    // 856 bytes. pixels must hold width*height entries.
    std::string raw;
    raw.reserve(static_cast<size_t>(height) * (width * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const DWORD p = pixels[static_cast<size_t>(y) * width + x];
            raw.push_back(static_cast<char>((p >> 16) & 0xFF));
            raw.push_back(static_cast<char>((p >> 8) & 0xFF));
            raw.push_back(static_cast<char>(p & 0xFF));
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    packed.resize(size);
    std::string header;
    PutBig32(header, static_cast<unsigned long>(width));
    PutBig32(header, static_cast<unsigned long>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    Chunk(out, "IHDR", header);
    Chunk(out, "IDAT", packed);
    Chunk(out, "IEND", std::string());
    return out;
}

}  // namespace

std::wstring ScreenshotFolder() {
    std::wstring build = testsupport::GetEnv(L"VELMORA_BUILD_DIR");
    std::wstring folder = build.empty() ? std::wstring(L"screenshots") : testsupport::WindowsPath(testsupport::ToUtf8(build) + "/screenshots");
    ::CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

COLORREF ScreenPixel(int x, int y) {
    HDC screen = ::GetDC(nullptr);
    const COLORREF colour = ::GetPixel(screen, x, y);
    ::ReleaseDC(nullptr, screen);
    return colour;
}

ShotStats TakeScreenshot(HWND window, const std::wstring& name, COLORREF background) {
    ShotStats stats;
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    // what the paint left to do (labels drawn over the skin, animation frames)
    for (int i = 0; i < 10; ++i) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT is posted again so the caller's own loop still sees it. The break leaves
            // only the inner loop, and the ten rounds go on.
            if (message.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(message.wParam));
                break;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(10);
    }
    ::GdiFlush();
    CWindowPicture picture;
    RECT r;
    // On failure the default stats come back, with taken false and no file written.
    if (!::GetWindowRect(window, &r) || !picture.Take(window, r)) return stats;
    const int width = picture.Width(), height = picture.Height();
    std::vector<DWORD> pixels = picture.Pixels();

    std::map<DWORD, int> counts;
    // COLORREF keeps red in the low byte, while the captured pixels keep it in bits 16-23. So
    // RGB(255,0,0), which is 0x0000FF as a COLORREF, becomes 0xFF0000 here to compare equal.
    const DWORD back = (GetRValue(background) << 16) | (GetGValue(background) << 8) | GetBValue(background);
    int unlike = 0;
    for (DWORD& p : pixels) {
        p &= 0xFFFFFF;
        ++counts[p];
        unlike += p != back;
    }
    int most = 0;
    for (const auto& c : counts) most = std::max(most, c.second);
    stats.taken = true;
    stats.width = width;
    stats.height = height;
    stats.colours = static_cast<int>(counts.size());
    // Both shares divide by the pixel count; for example, 100 of 400 pixels unlike the background
    // give 0.25.
    stats.dominantShare = static_cast<double>(most) / pixels.size();
    stats.differsFromBackground = static_cast<double>(unlike) / pixels.size();
    stats.file = ScreenshotFolder() + L"\\" + name + L".png";
    testsupport::WriteFileBytes(stats.file, Png(pixels, width, height));
    return stats;
}

ShotStats LookAt(HWND window, const std::wstring& name, COLORREF background) {
    // Readability is checked before TakeScreenshot repaints the window and pumps messages.
    std::vector<std::string> faults = CheckReadable(window);
    ShotStats stats = TakeScreenshot(window, name, background);
    stats.faults = std::move(faults);
    return stats;
}
