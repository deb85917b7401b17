#pragma once
#include <string>

// True when the whole text matches the whole pattern: "*" stands for any run
// of characters (also none, also at the end), "?" for any one character, and
// every other character must be equal, case included.
bool MatchWildcard(const std::wstring& text, const std::wstring& pattern);
