/*
 * Converts between UTF-16 and 8-bit text with two calls to the Win32 conversion functions: the
 * first measures and the second fills a string of that size. Casing and trimming helpers sit
 * beside them. Empty input or a failed conversion gives an empty string, and after a failure
 * GetLastError still holds the reason for the caller.
 */
#include "base/core/StringConvert.h"

#include <cwctype>

std::string WideToMultiByte(const std::wstring& text, UINT codePage) {
    return WideToMultiByte(text, codePage, 0, nullptr);
}

std::string WideToMultiByte(const std::wstring& text, UINT codePage, DWORD flags,
                            const char* defaultChar) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    int n = ::WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, defaultChar,
                                  nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        ::WideCharToMultiByte(codePage, flags, text.data(), length, &out[0], n, defaultChar,
                              nullptr);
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

std::wstring ToUpper(std::wstring text) {
    if (!text.empty()) ::CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

std::wstring Trim(const std::wstring& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::iswspace(text[begin])) ++begin;
    while (end > begin && std::iswspace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}
