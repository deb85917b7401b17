#pragma once
// Placing the controls of a skinned dialog on its skin image.
#include <windows.h>

// Moves a control up so that it ends the margin above the skin's bottom edge,
// when the template places it lower; the window takes the skin's size, so a
// control below would be cut off.
void KeepInsideSkin(HWND dialog, HWND control, SIZE skin, int margin = 10);
