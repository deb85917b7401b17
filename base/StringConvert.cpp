/*
 * Converts between UTF-16 and a code page in two passes: first asking for the needed length, then
 * converting into a string of exactly that size.
 */
#include "base/StringConvert.h"

std::string WideToMultiByte(const std::wstring& text, UINT codePage) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    int n = ::WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    // A conversion the API rejects yields an empty string; the explicit length means no terminator
    // is counted.
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) ::WideCharToMultiByte(codePage, 0, text.data(), length, &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring MultiByteToWide(const std::string& text, UINT codePage) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    int n = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0) ::MultiByteToWideChar(codePage, 0, text.data(), length, &out[0], n);
    return out;
}
