/*
 * Checks MatchWildcard against a table of text and pattern pairs. A match must cover the whole
 * text and case counts. "?" takes exactly one character, and "*" takes any run of characters, the
 * empty run included.
 */
#include <gtest/gtest.h>

#include "shell/folderwatch/WildcardMatch.h"

TEST(WildcardMatchTest, MatchesTheWholeTextCaseIncluded) {
    const struct {
        const wchar_t* text;
        const wchar_t* pattern;
        bool match;
    } cases[] = {
        {L"setup.exe", L"*.exe", true},
        {L"setup.EXE", L"*.exe", false},  // case counts
        {L"setup.exe", L"*.ex", false},   // the whole text
        {L"setup.exe", L"setup*", true},
        {L"setup", L"setup*", true},      // a trailing "*" matches nothing too
        {L"setup", L"setup**", true},
        {L"setup.exe", L"s?tup.exe", true},
        {L"stup.exe", L"s?tup.exe", false},
        {L"a.b.c", L"*.c", true},
        {L"abcabd", L"*abd", true},       // "*" gives back what it took
        {L"abcab", L"*abd", false},
        {L"", L"*", true},
        {L"", L"", true},
        {L"x", L"", false},
        {L"", L"?", false},
        {L"Log\\2024.txt", L"Log\\*.txt", true},
    };
    // Each failure prints the row's text and pattern as wide strings, so the failing row of the
    // table can be found.
    for (const auto& c : cases) {
        EXPECT_EQ(c.match, MatchWildcard(c.text, c.pattern)) << testing::PrintToString(std::wstring(c.text)) << " / "
                                                             << testing::PrintToString(std::wstring(c.pattern));
    }
}
