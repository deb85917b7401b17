/*
 * Exercises CleanOldLogs and CFileList against real temporary folders. CleanOldLogs gets a base
 * folder and a log subfolder name, and should keep the six highest-named .log files and leave
 * other files and directories alone. It should accept the base with or without a trailing
 * backslash and skip a folder that does not exist. The CFileList cases check Scan's sort modes,
 * recursion and optional folder entries. They also check that its return value matches the counter
 * it increments, and that a set cancel flag stops it early.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "shell/startup/FileList.h"
#include "shell/startup/LogCleanup.h"
#include "TestSupport.h"

using testsupport::FileExists;
using testsupport::WriteFileBytes;

TEST(LogCleanupTest, KeepsTheSixNewestLogsInBothFolders) {
    testsupport::CTempDir dir(L"logs");
    // Eight logs are written out of order, so the outcome cannot follow write order. The names
    // sort by date, so keeping six must remove exactly the two lowest names.
    const std::vector<std::wstring> days = {L"2024-01-09", L"2024-01-02", L"2024-01-05", L"2024-01-01",
                                            L"2024-01-08", L"2024-01-04", L"2024-01-07", L"2024-01-03"};
    for (const wchar_t* name : {L"dev_log", L"dev_log2"}) {
        ::CreateDirectoryW(dir.File(name).c_str(), nullptr);
        for (const std::wstring& day : days) ASSERT_TRUE(WriteFileBytes(dir.File(name) + L"\\" + day + L".log", "x"));
        // A non-.log file and a directory named like a log, both lower than every log name. If
        // either counted as a log it would be the oldest and be removed in place of a real one.
        WriteFileBytes(dir.File(name) + L"\\2023-12-31.txt", "keep");
        ::CreateDirectoryW((dir.File(name) + L"\\2023-12-30.log").c_str(), nullptr);
    }
    CleanOldLogs(dir.Path(), L"dev_log");
    // The second folder is cleaned through a base with a trailing backslash, and both folders must
    // end the same.
    CleanOldLogs(dir.Path() + L"\\", L"dev_log2");
    for (const wchar_t* name : {L"dev_log", L"dev_log2"}) {
        const std::wstring folder = dir.File(name) + L"\\";
        for (const wchar_t* gone : {L"2024-01-01.log", L"2024-01-02.log"}) {
            EXPECT_FALSE(FileExists(folder + gone)) << name << " " << gone;
        }
        for (const wchar_t* kept : {L"2024-01-03.log", L"2024-01-04.log", L"2024-01-05.log", L"2024-01-09.log", L"2023-12-31.txt"}) {
            EXPECT_TRUE(FileExists(folder + kept)) << name << " " << kept;
        }
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((folder + L"2023-12-30.log").c_str()));
    }
}

TEST(LogCleanupTest, SixOrFewerAndAMissingFolderAreLeftAlone) {
    testsupport::CTempDir dir(L"logs");
    ::CreateDirectoryW(dir.File(L"dev_log").c_str(), nullptr);
    for (int i = 1; i <= 6; ++i) WriteFileBytes(dir.File(L"dev_log") + L"\\2024-02-0" + std::to_wstring(i) + L".log", "x");
    CleanOldLogs(dir.Path(), L"dev_log");
    // The second folder was never created; the call must return without touching anything.
    CleanOldLogs(dir.Path(), L"dev_log2");
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(FileExists(dir.File(L"dev_log") + L"\\2024-02-0" + std::to_wstring(i) + L".log"));
}

TEST(LogCleanupTest, FileListSortModesAndRecursion) {
    testsupport::CTempDir dir(L"list");
    WriteFileBytes(dir.File(L"b.log"), "123");
    WriteFileBytes(dir.File(L"a.log"), "12345");
    WriteFileBytes(dir.File(L"C.log"), "1");
    ::CreateDirectoryW(dir.File(L"sub").c_str(), nullptr);
    WriteFileBytes(dir.File(L"sub\\d.log"), "12");
    // Sizes are C 1, d 2, b 3 and a 5 bytes. Path order puts C before a, so names compare
    // case-sensitively. With folders on, sub is listed though it does not match *.log, and as the
    // only size-0 entry it sorts last.
    struct Case {
        int mode;
        bool recurse, folders;
        std::vector<std::wstring> names;
    } cases[] = {
        {CFileList::kPathAscending, false, false, {L"C.log", L"a.log", L"b.log"}},
        {CFileList::kPathDescending, false, false, {L"b.log", L"a.log", L"C.log"}},
        {CFileList::kSizeAscending, true, false, {L"C.log", L"d.log", L"b.log", L"a.log"}},
        {CFileList::kSizeDescending, true, true, {L"a.log", L"b.log", L"d.log", L"C.log", L"sub"}},
    };
    for (const Case& c : cases) {
        CFileList list;
        volatile LONG counter = 0;
        const int added = list.Scan(dir.Path() + L"\\", L"*.log", c.recurse, c.mode, c.folders, nullptr, &counter);
        std::vector<std::wstring> names;
        for (const FILE_LIST_ITEM& item : list.Items()) names.push_back(item.path.substr(item.path.rfind(L'\\') + 1));
        if (c.mode == CFileList::kSizeDescending) {
            // The folder's size is 0, like nothing else here: it sorts last.
            EXPECT_EQ(L"sub", names.back());
        }
        EXPECT_EQ(c.names, names) << "mode " << c.mode;
        EXPECT_EQ(static_cast<int>(c.names.size()), added);
        EXPECT_EQ(added, counter);
    }
}

TEST(LogCleanupTest, ACancelledScanStops) {
    testsupport::CTempDir dir(L"list");
    for (int i = 0; i < 5; ++i) WriteFileBytes(dir.File(L"f" + std::to_wstring(i) + L".log"), "x");
    volatile bool cancel = true;
    CFileList list;
    // The flag is already set when Scan starts, so at most one entry may be added before it
    // notices.
    EXPECT_LE(list.Scan(dir.Path() + L"\\", L"*.log", false, 0, false, &cancel), 1);
}
