/*
 * Text and resource helpers over plain Win32 calls, returning empty values instead of failing.
 */
#include "window/dialog/WindowFunctions.h"

std::wstring GetWindowTextString(HWND window) {
    if (!window) return std::wstring();
    // One extra character for the terminating null that GetWindowTextW writes; the resize keeps
    // only what was actually copied.
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    const int length = ::GetWindowTextW(window, &text[0], static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

ResourceBytes FindResourceBytes(HMODULE module, UINT id, const wchar_t* type) {
    if (!module) module = ::GetModuleHandleW(nullptr);
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!resource) return {nullptr, 0};
    const DWORD size = ::SizeofResource(module, resource);
    HGLOBAL loaded = ::LoadResource(module, resource);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data || size == 0) return {nullptr, 0};
    // The pointer refers to the loaded module's image and stays valid while the module is loaded.
    return {data, size};
}
