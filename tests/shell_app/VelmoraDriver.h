#pragma once
// Drives a running Velmora.exe from the test process as a user would: finds
// its windows by a control they hold, reads its controls, its daily log and
// its tray animation, and keeps screenshots of the display.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace velmoratest {

// Runs this thread's messages until the condition holds, at most limitMs.
bool PumpUntil(const std::function<bool()>& done, DWORD limitMs);

// A visible top-level window of the process holding a control with the id and
// none with the id `without` (0: no such condition); null when none.
HWND FindDialogWith(DWORD pid, int controlId, int without = 0);

// A visible top-level window of the process with the title; null when none.
HWND FindTitled(DWORD pid, const std::wstring& title);
// What a click of the dialog's button tells the dialog.
void ClickButton(HWND dialog, int id);

// The process's top-level windows, one "title (visible|hidden)" line each:
// what a failed wait shows.
std::string WindowsOf(DWORD pid);

std::wstring ItemText(HWND dialog, int id);
bool ItemEnabled(HWND dialog, int id);
// The rows of a list view of another process: the first column's text, a
// tab, the second column's text.
std::vector<std::wstring> ListViewRows(HWND list);

// Today's daily log of the program folder.
std::string DailyLog(const std::wstring& programFolder);
// True while an update run animates the tray icon 1 (its stop event exists).
bool TrayAnimationRuns();

// Takes a screenshot of the display into <folder>/<name>.png; with a window,
// of that window's rectangle only, as far as it lies on the display.
bool Screenshot(const std::string& folder, const std::string& name, HWND window = nullptr);

}  // namespace velmoratest
