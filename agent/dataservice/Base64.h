#pragma once
#include <windows.h>

#include <string>

// Standard Base64 (A-Z a-z 0-9 + /, "=" padding, no line breaks) of length bytes.
std::string Base64Encode(const BYTE* bytes, size_t length);
