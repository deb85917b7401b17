#pragma once
// Script files for the tests, written in the encodings the runner reads.
#include <string>

#include "TestSupport.h"

namespace scripttest {

// 8-bit text as it is (ASCII or bytes of a code page).
inline bool WriteAnsiScript(const std::wstring& path, const std::string& text) {
    return testsupport::WriteFileBytes(path, text);
}

// The text as UTF-16 little-endian with the byte-order mark.
inline std::string UnicodeScriptBytes(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
}

inline bool WriteUnicodeScript(const std::wstring& path, const std::wstring& text) {
    return testsupport::WriteFileBytes(path, UnicodeScriptBytes(text));
}

}  // namespace scripttest
