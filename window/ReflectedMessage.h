#pragma once
#include <windows.h>

// A dialog hands the owner-draw, colour and notification messages of a child
// control back to the control itself, as kReflectedMessageBase plus the
// original message, before handling them. A control that handles one returns
// non-zero: TRUE for draw, measure and notification messages, the brush for
// colour messages. A control that ignores it returns 0 and the dialog goes on.
constexpr UINT kReflectedMessageBase = WM_USER + 0x1C00;
