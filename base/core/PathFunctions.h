#pragma once
// Path helpers; "\" and "/" are both separators. Nothing changes on disk
// except in CreateDirectoryPath.
#include <windows.h>

#include <string>

// The text before the last separator; empty when there is none.
std::wstring ExtractFolder(const std::wstring& path);
// The text after the last separator; the whole path when there is none.
std::wstring GetFileNameFromPath(const std::wstring& path);
// The extension of the last component with its dot, as the shell finds it; empty when none or null.
std::wstring GetFileExtension(const wchar_t* path);
inline std::wstring GetFileExtension(const std::wstring& path) { return GetFileExtension(path.c_str()); }
// Folder of the running program without a trailing backslash; throws int -1 when unavailable.
std::wstring GetModuleFolder();
// Appends "\" unless the path already ends with one.
void AppendBackslash(std::wstring& path);
// Creates every folder along the path; the result of creating the last one
// (non-zero when it was created now).
BOOL CreateDirectoryPath(const std::wstring& path);
