/*
 * Builds SQL text from outside values by enclosing them and doubling the closing character. LIKE
 * wildcards are made literal in one of two ways: by bracketing them, or by putting a backslash
 * before them under an explicit ESCAPE clause.
 */
#include "base/db/SqlText.h"

// Only the closing character is doubled, so ("a]b", "[", ']') gives "[a]]b]".
std::wstring Enclose(const std::wstring& text, const wchar_t* open, wchar_t close) {
    std::wstring out = open;
    for (wchar_t c : text) {
        out += c;
        if (c == close) out += close;
    }
    return out + close;
}

std::wstring SqlLiteral(const std::wstring& text) { return Enclose(text, L"'", L'\''); }

std::wstring SqlUnicodeLiteral(const std::wstring& text) { return Enclose(text, L"N'", L'\''); }

std::wstring SqlName(const std::wstring& name) { return Enclose(name, L"[", L']'); }

std::wstring SqlLikeEscape(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'[' || c == L'_' || c == L'%') out += std::wstring(L"[") + c + L"]";
        else out += c;
    }
    return out;
}

// For example, ("50%_x", true) gives '50\%\_x%' ESCAPE '\'.
std::wstring SqlLikePrefix(const std::wstring& prefix, bool anyRest) {
    std::wstring pattern;
    for (wchar_t c : prefix) {
        if (c == L'%' || c == L'_' || c == L'[' || c == L'\\') pattern += L'\\';
        pattern += c;
    }
    if (anyRest) pattern += L'%';
    return SqlLiteral(pattern) + L" ESCAPE '\\'";
}
