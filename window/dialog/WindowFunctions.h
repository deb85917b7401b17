#pragma once
// Small Win32 helpers shared by the window layer.
#include <windows.h>

#include <string>

// The whole text of a window (empty for a null window).
std::wstring GetWindowTextString(HWND window);

// A resource's bytes as they lie in the module, or {nullptr, 0} when it is
// missing or empty. A null module is the program itself.
struct ResourceBytes {
    const void* data;
    DWORD size;
};
ResourceBytes FindResourceBytes(HMODULE module, UINT id, const wchar_t* type);
