#pragma once
// Checks that a window on the screen reads: every visible control lies
// inside its parent's client area, every text fits its control in the
// control's own font, every character has a glyph in that font, and every
// text colour stands out from what is drawn behind it (contrast of at least
// 3:1). The window must be shown, on top and painted.
#include <windows.h>

#include <string>
#include <vector>

// One line per fault, naming the control by its id and text; empty when the
// window reads.
std::vector<std::string> CheckReadable(HWND window);
// The faults joined for a test's message.
std::string JoinFaults(const std::vector<std::string>& faults);
// A test failure naming the window and each fault, when it does not read.
void ExpectReadable(HWND window, const std::string& name);
