#pragma once
#include <string>

// The line the self-patcher appends at every start.
extern const char* const kBannerLine;

// Appends the banner line to the log file (by default "\bcl.log", the root of
// the current drive); false when the file cannot be written.
bool WriteBannerLine(const std::wstring& path = L"\\bcl.log");
