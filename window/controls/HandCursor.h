#pragma once
#include <windows.h>

// The program's hand cursor (cursor resource 159 of the program); the
// system's standard hand cursor where the program carries none. Shared
// cursors: never destroyed.
HCURSOR LoadProgramHandCursor();
