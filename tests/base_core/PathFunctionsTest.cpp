/*
 * Tests the path helpers. Folder and name are split at either separator, and the extension comes
 * only from the last component. AppendBackslash adds at most one backslash, and the module folder
 * has none at its end. CreateDirectoryPath builds every level, including paths past 300
 * characters. SafeDelete deletes once and clears the pointer.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "base/core/PathFunctions.h"
#include "base/core/SafeDelete.h"

TEST(PathFunctionsTest, SplitsOnEitherSeparator) {
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* name;
    } cases[] = {
        {L"C:\\a\\b.txt", L"C:\\a", L"b.txt"},
        {L"C:/a/b.txt", L"C:/a", L"b.txt"},
        {L"C:\\a/b.txt", L"C:\\a", L"b.txt"},
        {L"b.txt", L"", L"b.txt"},
        {L"C:\\a\\", L"C:\\a", L""},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.folder, ExtractFolder(c.path)) << c.path;
        EXPECT_EQ(c.name, GetFileNameFromPath(c.path)) << c.path;
    }
    EXPECT_EQ(L".txt", GetFileExtension(L"C:\\a\\b.txt"));
    // Only the text after the last dot of the final name counts, so ".xml.zip" yields ".zip".
    EXPECT_EQ(L".zip", GetFileExtension(L"C:\\a.b\\c.xml.zip"));
    EXPECT_EQ(L"", GetFileExtension(L"C:\\a.b\\c"));
    // The dot in the folder "a.b" is ignored for either separator when the name has no dot.
    EXPECT_EQ(L"", GetFileExtension(L"C:/a.b/c"));
    EXPECT_EQ(L".dll", GetFileExtension(L"C:\\a.b/c.dll"));
    // A null pointer gives an empty extension.
    EXPECT_EQ(L"", GetFileExtension(static_cast<const wchar_t*>(nullptr)));
}

TEST(PathFunctionsTest, AppendBackslashAndModuleFolder) {
    std::wstring a = L"C:\\x";
    AppendBackslash(a);
    EXPECT_EQ(L"C:\\x\\", a);
    AppendBackslash(a);
    EXPECT_EQ(L"C:\\x\\", a);
    std::wstring folder = GetModuleFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(L'\\', folder.back());
    EXPECT_TRUE(testsupport::FileExists(folder));
}

TEST(PathFunctionsTest, CreateDirectoryPathMakesEveryLevelIncludingLongPaths) {
    testsupport::CTempDir temp;
    std::wstring deep = temp.Path() + L"\\a/b\\c";
    EXPECT_TRUE(CreateDirectoryPath(deep));
    EXPECT_TRUE(testsupport::FileExists(temp.Path() + L"\\a\\b\\c"));
    // The call returns false when the directory already exists, not only when creation fails.
    EXPECT_FALSE(CreateDirectoryPath(deep));  // already there
    EXPECT_FALSE(CreateDirectoryPath(L""));

    std::wstring longPath = temp.Path();
    while (longPath.size() < 300) longPath += L"\\segment_of_a_long_path";
    EXPECT_TRUE(CreateDirectoryPath(longPath));
    DWORD attributes = ::GetFileAttributesW((L"\\\\?\\" + longPath).c_str());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, attributes);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {
// Counts live instances, so the test can see that the object was destroyed exactly once.
struct CCounted {
    static int alive;
    CCounted() { ++alive; }
    virtual ~CCounted() { --alive; }
};
int CCounted::alive = 0;
}  // namespace

TEST(PathFunctionsTest, SafeDeleteDeletesOnceAndClears) {
    CCounted* p = new CCounted;
    SafeDelete(&p);
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(0, CCounted::alive);
    // A second call on the now-null pointer deletes nothing, and the count stays at zero.
    SafeDelete(&p);  // null stays alone
    EXPECT_EQ(0, CCounted::alive);
}
