/*
 * Prefers the program's own hand cursor resource and falls back to the system hand.
 */
#include "window/controls/HandCursor.h"

namespace {
constexpr UINT kHandCursorId = 159;
}

HCURSOR LoadProgramHandCursor() {
    if (HCURSOR cursor = ::LoadCursorW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kHandCursorId))) return cursor;
    return ::LoadCursorW(nullptr, IDC_HAND);
}
