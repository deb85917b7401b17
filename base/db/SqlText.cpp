#include "engine/SqlText.h"

std::wstring SqlLiteral(const std::wstring& text) {
    std::wstring literal = L"'";
    for (wchar_t c : text) {
        literal += c;
        if (c == L'\'') literal += L'\'';
    }
    return literal + L"'";
}

std::wstring SqlLikePrefix(const std::wstring& prefix, bool anyRest) {
    std::wstring pattern;
    for (wchar_t c : prefix) {
        if (c == L'%' || c == L'_' || c == L'[' || c == L'\\') pattern += L'\\';
        pattern += c;
    }
    if (anyRest) pattern += L'%';
    return SqlLiteral(pattern) + L" ESCAPE '\\'";
}
