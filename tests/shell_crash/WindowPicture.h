#pragma once
#include <windows.h>

#include <string>

// Saves what the screen shows of a window as a 24-bit BMP file (a test
// artefact); false when that fails.
bool SaveWindowPicture(HWND window, const std::wstring& path);
// The folder for test pictures under the build tree (created); empty when unknown.
std::wstring PictureFolder();
