#pragma once
// Conversions between UTF-16 and 8-bit text, and small text helpers.
#include <windows.h>

#include <string>

std::string WideToMultiByte(const std::wstring& text, UINT codePage);
// With conversion flags and a replacement for unmappable characters (null: the code page's own).
std::string WideToMultiByte(const std::wstring& text, UINT codePage, DWORD flags,
                            const char* defaultChar);
std::wstring MultiByteToWide(const std::string& text, UINT codePage);
inline std::string ToUtf8(const std::wstring& text) { return WideToMultiByte(text, CP_UTF8); }
inline std::wstring FromUtf8(const std::string& text) { return MultiByteToWide(text, CP_UTF8); }
inline std::string ToAnsi(const std::wstring& text) { return WideToMultiByte(text, CP_ACP); }
inline std::wstring FromAnsi(const std::string& text) { return MultiByteToWide(text, CP_ACP); }

// Upper case by the system's casing rules (CharUpperBuff).
std::wstring ToUpper(std::wstring text);
// Without leading and trailing white space.
std::wstring Trim(const std::wstring& text);
