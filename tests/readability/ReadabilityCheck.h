#pragma once
// Checks that a window on the screen reads: every visible control lies
// inside its parent's client area and clear of its siblings, every text fits its control in the
// control's own font, every character has a glyph in that font, and every
// text colour stands out from what is drawn behind it (contrast of at least
// 3:1). The window must be shown, on top and painted; its look is read from
// what it drew (CWindowPicture), so the check runs in the window's process.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// One line per fault, naming the control by its id and text; empty when the
// window reads.
std::vector<std::string> CheckReadable(HWND window);
// The contrast check of a text that a window draws itself rather than holds
// in a control: `show` shows or hides it; the window is photographed both
// ways. One fault naming the text when it does not read.
std::vector<std::string> CheckDrawnText(HWND window, const std::string& name, const std::function<void(bool)>& show);
// The faults joined for a test's message.
std::string JoinFaults(const std::vector<std::string>& faults);
// A test failure naming the window and each fault, when it does not read.
void ExpectReadable(HWND window, const std::string& name);

// The same check run inside the process that owns the window, for a window of
// another program: the probe library (velmora_readability_probe.dll) hooks the
// window's thread, checks the window there and reports through the file
// "readability.txt" in the program's folder. A failure to run it is a fault.
// The probe's registered message and its report's file name.
constexpr wchar_t kReadabilityProbeMessage[] = L"Velmora.ReadabilityProbe";
constexpr wchar_t kReadabilityReportFile[] = L"readability.txt";
std::vector<std::string> CheckReadableInItsProcess(HWND window, const std::wstring& probeLibrary,
                                                   const std::wstring& programFolder, DWORD limitMs = 60000);

// A picture of a window of another program (see WindowPicture.h), taken by
// the same probe on the window's thread and saved there as "window.bmp" in
// the program's folder, then moved to `path`. False when none came.
constexpr wchar_t kPictureProbeMessage[] = L"Velmora.PictureProbe";
constexpr wchar_t kPictureProbeFile[] = L"window.bmp";
bool SaveWindowPictureInItsProcess(HWND window, const std::wstring& probeLibrary, const std::wstring& programFolder,
                                   const std::wstring& path, DWORD limitMs = 30000);
