#pragma once
// Photographs a window as it drew itself into a PNG file and says whether it drew.
#include <windows.h>

#include <string>
#include <vector>

struct ShotStats {
    bool taken = false;
    int width = 0, height = 0;
    int colours = 0;            // distinct colours
    double dominantShare = 1;   // share of the most frequent colour
    double differsFromBackground = 0;  // share of pixels unlike the screen before the window
    std::wstring file;
    std::vector<std::string> faults;  // what does not read (filled by LookAt)
};

// The folder of the screenshots under the build folder (made when missing).
std::wstring ScreenshotFolder();
// The screen's pixel at a point, before a window covers it.
COLORREF ScreenPixel(int x, int y);
// Paints the window and its children now, then photographs it (CWindowPicture).
ShotStats TakeScreenshot(HWND window, const std::wstring& name, COLORREF background);
// Checks that the window reads (see ReadabilityCheck.h), then photographs it.
ShotStats LookAt(HWND window, const std::wstring& name, COLORREF background);
