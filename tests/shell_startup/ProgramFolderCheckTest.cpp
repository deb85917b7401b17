/*
 * Checks IsSingleByteFolder, which accepts a folder only when every character maps to one byte of
 * the given code page with no replacement or best-fit substitution. Also checks that
 * ProgramFolderRefusal puts the folder into its text.
 */
#include <gtest/gtest.h>

#include "shell/startup/ProgramFolderCheck.h"

TEST(ProgramFolderCheckTest, OnlyFoldersThatStaySingleByteInTheCodePagePass) {
    struct Case {
        const wchar_t* folder;
        UINT codePage;
        bool accepted;
    } cases[] = {
        {L"C:\\Tarvex\\Velmora", 949, true},
        {L"C:\\Program Files (x86)\\Tarvex", 949, true},
        {L"C:\\타르벡스\\Velmora", 949, false},       // two bytes each in code page 949
        {L"C:\\Tarvex\\Velmora", 1252, true},
        {L"C:\\Café\\Velmora", 1252, true},            // one byte in 1252
        {L"C:\\타르벡스\\Velmora", 1252, false},       // replaced by "?" in 1252
        {L"C:\\Ā\\Velmora", 1252, false},              // fitted to "A" without the check
        {L"", 949, true},
    };
    for (const Case& c : cases) {
        // An empty folder passes, so this check alone never rejects a missing path.
        EXPECT_EQ(c.accepted, IsSingleByteFolder(c.folder, c.codePage)) << c.folder << " in " << c.codePage;
    }
}

TEST(ProgramFolderCheckTest, TheRefusalNamesTheFolder) {
    EXPECT_EQ(L"실행한 경로는 C:\\타르벡스입니다. 영문 경로에서만 실행하실 수 있습니다.",
              ProgramFolderRefusal(L"C:\\타르벡스"));
}
