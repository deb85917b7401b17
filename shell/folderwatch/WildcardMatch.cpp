/*
 * Matches greedily with a single backtrack point. On a mismatch after a "*", that star takes one
 * more text character and the rest of the pattern is tried again.
 */
#include "shell/folderwatch/WildcardMatch.h"

bool MatchWildcard(const std::wstring& text, const std::wstring& pattern) {
    size_t t = 0;
    size_t p = 0;
    size_t starAt = std::wstring::npos;  // pattern position after the last "*"
    size_t starText = 0;                 // text position that "*" has reached
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            starAt = ++p;
            starText = t;
        } else if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (starAt != std::wstring::npos) {
            p = starAt;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    // Trailing stars match an empty rest of text. For example, "a*" matches "a" once the star is
    // skipped.
    return p == pattern.size();
}
