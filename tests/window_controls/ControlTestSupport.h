#pragma once
// A parent window for control tests that reflects owner-draw, colour and
// notification messages to its children the way the dialog base does, plus
// message pumping, resource bytes and screenshots.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace controltest {

class CTestParent {
public:
    CTestParent(int x, int y, int cx, int cy, const wchar_t* title = L"control test");
    ~CTestParent();
    CTestParent(const CTestParent&) = delete;
    CTestParent& operator=(const CTestParent&) = delete;
    HWND Get() const { return m_hwnd; }
    // A child window of a system class; shown.
    HWND AddChild(const wchar_t* className, const wchar_t* text, DWORD style, int x, int y, int cx, int cy,
                  UINT id, DWORD exStyle = 0);

    struct Notice {
        UINT message;  // WM_NOTIFY or WM_COMMAND
        UINT id;
        UINT code;
    };
    // WM_NOTIFY and WM_COMMAND the parent got and no control took.
    std::vector<Notice> notices;
    // Colour of the parent's background.
    COLORREF background = RGB(240, 240, 240);

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_hwnd = nullptr;
};

// Handles every waiting message of the thread.
void Pump();
// Pumps until the predicate holds, at most the limit; the predicate's result.
bool PumpUntil(const std::function<bool()>& done, DWORD limitMs = 5000);
// Pumps until the event is signalled, at most the limit.
bool PumpUntilSignalled(HANDLE event, DWORD limitMs = 5000);

// Bytes of a resource of this program.
std::string ResourceBytes(UINT id, const wchar_t* type);
// Movable global memory holding the bytes (the caller frees it).
HGLOBAL ToGlobal(const std::string& bytes);

// Colour of a pixel of a window's client area as shown on the screen.
COLORREF ClientPixel(HWND window, int x, int y);

// Takes a screenshot of the whole display with xwd and ImageMagick into
// <build>/screenshots/window_controls/<name>.png; false when that failed.
// The pixels of the shot are kept for Pixel().
class CScreenshot {
public:
    bool Take(const std::string& name);
    const std::string& PngPath() const { return m_png; }
    // Screen pixel of the shot; CLR_INVALID outside.
    COLORREF Pixel(int x, int y) const;
    // Number of pixels of the window's client rectangle that have the colour.
    int CountInClient(HWND window, COLORREF colour) const;

private:
    std::string m_png;
    int m_width = 0, m_height = 0;
    std::string m_rgb;
};

}  // namespace controltest
