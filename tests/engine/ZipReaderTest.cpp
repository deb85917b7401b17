/*
 * Checks CZipReader against archives that the test server builds from JSON descriptions.
 * FetchArchive publishes a description as zip/<name>.json and downloads zip/<name> into a
 * temporary folder, where each test opens the archive and extracts entries one by one into other
 * temporary folders. The tests cover stored and deflated data, folder entries, replacing existing
 * files, names that would escape the target, damaged CRC or data, failed opens, the static path
 * rule, any extraction order and several buffer sizes. A check that recurs: no '<name>.unzip' file
 * is left beside a target, and a file already at the target keeps its bytes when extraction
 * throws.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "TestSupport.h"
#include "engine/transfer/HttpDownloader.h"
#include "engine/transfer/ZipException.h"
#include "engine/transfer/ZipReader.h"

using namespace enginetest;
using testsupport::CTempDir;
using testsupport::FileExists;
using testsupport::ReadFileBytes;

namespace {

// Publishes an archive description, lets the server build it and fetches it into dir.
std::wstring FetchArchive(const CTempDir& dir, const std::wstring& name, const std::string& description) {
    Publish(L"zip/" + name + L".json", description);
    std::wstring path = dir.File(name);
    CHttpDownloader downloader;
    // ASSERT_* cannot be used in a function that returns a value, so a failed download is only
    // recorded and the caller still gets the path, whose Open will then throw.
    EXPECT_EQ(S_OK, downloader.Download(testsupport::ServerBaseUrl() + L"/zip/" + name, path, nullptr));
    return path;
}

}  // namespace

// Each case builds a two-entry archive whose first entry takes its 200000 bytes from zip/big.bin.
// Extracting index 0 alone must create sub\dir, restore the bytes and the 2008-03-14 09:05 time,
// and leave second.txt unwritten.
TEST(ZipReaderTest, ExtractsTheFirstEntryWithItsStoredPathAndTime) {
    CTempDir dir(L"zip");
    const std::string big = NoiseBytes(200000, 11);
    Publish(L"zip/big.bin", big);
    struct Case {
        const char* method;
        std::wstring archive;
    } cases[] = {{"deflate", L"deflated.zip"}, {"store", L"stored.zip"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // The method name is spliced into the JSON, so the same description yields a deflated and
        // a stored archive.
        std::string description = std::string(R"({"entries": [
            {"name": "sub/dir/big.bin", "source": "zip/big.bin", "method": ")") + c.method +
                                  R"(", "date": "2008-03-14 09:05"},
            {"name": "second.txt", "text": "not extracted"}]})";
        std::wstring archive = FetchArchive(dir, c.archive, description);
        CTempDir out(L"zipout");
        CZipReader reader;
        reader.Open(archive);
        // The count includes second.txt even though only index 0 is extracted.
        ASSERT_EQ(2u, reader.GetCount());
        EXPECT_EQ(L"sub/dir/big.bin", reader.GetEntryName(0));
        EXPECT_TRUE(reader.ExtractFile(0, out.Path()));
        reader.Close();
        // The forward-slash stored name becomes nested backslash folders below out.
        const std::wstring extracted = out.Path() + L"\\sub\\dir\\big.bin";
        EXPECT_EQ(big, ReadFileBytes(extracted));
        EXPECT_TRUE(SameTime(LocalTime(2008, 3, 14, 9, 5), GetLastWriteTime(extracted)));
        EXPECT_FALSE(FileExists(out.File(L"second.txt")));
        EXPECT_FALSE(FileExists(extracted + L".unzip"));
    }
}

// The trailing slash makes 'made/here/' a folder entry; extracting it must create both levels and
// return true. The same reader is then opened on a second archive without Close, and a.txt must
// replace the 'old contents' written beforehand.
TEST(ZipReaderTest, ADirectoryEntryMakesItsFolderAndAFileReplacesAnOldOne) {
    CTempDir dir(L"zip");
    std::wstring folderArchive = FetchArchive(dir, L"folder.zip", R"({"entries": [{"name": "made/here/"}]})");
    std::wstring fileArchive = FetchArchive(dir, L"file.zip", R"({"entries": [{"name": "a.txt", "text": "new"}]})");
    CTempDir out(L"zipout");
    testsupport::WriteFileBytes(out.File(L"a.txt"), "old contents");
    CZipReader reader;
    reader.Open(folderArchive);
    EXPECT_TRUE(reader.ExtractFile(0, out.Path()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((out.Path() + L"\\made\\here").c_str()));
    reader.Open(fileArchive);
    EXPECT_TRUE(reader.ExtractFile(0, out.Path()));
    EXPECT_EQ("new", ReadFileBytes(out.File(L"a.txt")));
}

TEST(ZipReaderTest, RefusesEntriesThatWouldLandOutsideTheFolder) {
    CTempDir dir(L"zip");
    // Parent steps, rooted names with a slash or backslash, drive prefixes with and without a
    // slash, a name that reduces to the folder itself, and the empty name. Each doubled backslash
    // in the JSON text is one backslash in the name.
    const char* names[] = {"../evil.txt", "ok/../../evil.txt", "/evil.txt", "\\\\evil.txt", "C:/evil.txt",
                           "C:evil.txt", "..\\\\evil.txt", "sub/..", ""};
    int index = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::wstring archiveName = L"unsafe" + std::to_wstring(index++) + L".zip";
        std::string description = std::string(R"({"entries": [{"name": ")") + name + R"(", "text": "x"}]})";
        std::wstring archive = FetchArchive(dir, archiveName, description);
        CTempDir parent(L"zipparent");
        std::wstring inner = parent.File(L"inner");
        ::CreateDirectoryW(inner.c_str(), nullptr);
        CZipReader reader;
        reader.Open(archive);
        // A refused name is reported by an exception, not by a false return.
        EXPECT_THROW(reader.ExtractFile(0, inner), CZipException);
        EXPECT_FALSE(FileExists(parent.File(L"evil.txt")));
        EXPECT_FALSE(FileExists(L"C:\\evil.txt"));
    }
}

// The server spoils either the stored CRC or the data of the single entry. Extraction must throw,
// the 'old' bytes already at p.bin must survive, and no p.bin.unzip may remain.
TEST(ZipReaderTest, DamagedEntriesFailAndKeepTheOldFile) {
    CTempDir dir(L"zip");
    Publish(L"zip/payload.bin", NoiseBytes(30000, 2));
    const char* damages[] = {"crc", "data"};
    for (const char* damage : damages) {
        SCOPED_TRACE(damage);
        std::string description =
            std::string(R"({"entries": [{"name": "p.bin", "source": "zip/payload.bin"}], "damage": ")") + damage +
            R"("})";
        // The first letter picks the archive name, 'c' for crc and otherwise data, so the two
        // cases fetch different archives.
        std::wstring archive = FetchArchive(dir, std::wstring(L"damaged_") + (damage[0] == 'c' ? L"crc" : L"data") +
                                                     L".zip",
                                            description);
        CTempDir out(L"zipout");
        testsupport::WriteFileBytes(out.File(L"p.bin"), "old");
        CZipReader reader;
        reader.Open(archive);
        EXPECT_THROW(reader.ExtractFile(0, out.Path()), CZipException);
        EXPECT_EQ("old", ReadFileBytes(out.File(L"p.bin")));
        EXPECT_FALSE(FileExists(out.File(L"p.bin.unzip")));
    }
}

// A missing file and a file with no archive structure both throw, and afterwards the reader
// reports not open with no entries.
TEST(ZipReaderTest, OpenRefusesMissingFilesAndNonArchives) {
    CTempDir dir(L"zip");
    testsupport::WriteFileBytes(dir.File(L"text.zip"), "<html>404</html> this is no archive at all");
    CZipReader reader;
    EXPECT_THROW(reader.Open(dir.File(L"none.zip")), CZipException);
    EXPECT_THROW(reader.Open(dir.File(L"text.zip")), CZipException);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(0u, reader.GetCount());
    // The archive is released on Close: it can be deleted afterwards.
    std::wstring archive = FetchArchive(dir, L"release.zip", R"({"entries": [{"name": "r.txt", "text": "r"}]})");
    reader.Open(archive);
    reader.Close();
    EXPECT_TRUE(::DeleteFileW(archive.c_str()));
}

// MakeSafeRelativePath fills relative with a backslash path only when it returns true. From the
// table: '.' segments and the empty segment from '//' are dropped, so './a//b.txt' gives
// 'a\b.txt'; dots inside names stay. A '..' segment, a leading slash or backslash, any colon, an
// empty name and a name that reduces to nothing are refused.
TEST(ZipReaderTest, SafePathRuleTable) {
    struct Case {
        const wchar_t* stored;
        bool safe;
        const wchar_t* relative;
    } cases[] = {
        {L"a.txt", true, L"a.txt"},         {L"a/b/c.txt", true, L"a\\b\\c.txt"},
        {L"./a//b.txt", true, L"a\\b.txt"}, {L"a..b/c..txt", true, L"a..b\\c..txt"},
        {L"../a.txt", false, L""},          {L"a/../b.txt", false, L""},
        {L"/a.txt", false, L""},            {L"\\a.txt", false, L""},
        {L"d:a.txt", false, L""},           {L"a/b:c", false, L""},
        {L"", false, L""},                  {L"./", false, L""},
    };
    for (const Case& c : cases) {
        std::wstring relative;
        EXPECT_EQ(c.safe, CZipReader::MakeSafeRelativePath(c.stored, relative)) << c.stored;
        // For refused names the content of relative is not part of the rule.
        if (c.safe) {
            EXPECT_EQ(c.relative, relative) << c.stored;
        }
    }
}

// Six entries with stored and deflated data, folders two deep, an empty file and a repetitive text
// are extracted forwards and backwards with each buffer size. Each pass uses a fresh folder and
// must reproduce every file's bytes and time.
TEST(ZipReaderTest, ExtractsEveryEntryInAnyOrderWithAnyBufferSize) {
    CTempDir dir(L"zip");
    const std::string large = NoiseBytes(600000, 5);  // larger than what one read brings in
    Publish(L"zip/large.bin", large);
    std::string repeated;
    // 5000 copies of 'abc ' give 20000 bytes of repeating text.
    for (int i = 0; i < 5000; ++i) repeated += "abc ";
    struct Entry {
        const wchar_t* path;
        std::string bytes;
        FILETIME time;
    } entries[] = {
        {L"a\\one.txt", "first", LocalTime(2001, 2, 3, 4, 5)},
        {L"b\\c\\two.bin", large, LocalTime(2001, 2, 3, 4, 5)},
        {L"a\\three.txt", "third", LocalTime(2010, 6, 7, 8, 9)},
        {L"b\\four.bin", large, LocalTime(2001, 2, 3, 4, 5)},
        {L"b\\c\\five.txt", "", LocalTime(2019, 12, 31, 23, 58)},
        {L"six.txt", repeated, LocalTime(2010, 6, 7, 8, 9)},
    };
    // The JSON lists the same six entries in the same order, with forward slashes where entries
    // has backslashes, and splices repeated into six.txt.
    std::wstring archive = FetchArchive(dir, L"many.zip", R"({"entries": [
        {"name": "a/one.txt", "text": "first", "date": "2001-02-03 04:05"},
        {"name": "b/c/two.bin", "source": "zip/large.bin", "method": "store", "date": "2001-02-03 04:05"},
        {"name": "a/three.txt", "text": "third", "method": "store", "date": "2010-06-07 08:09"},
        {"name": "b/four.bin", "source": "zip/large.bin", "date": "2001-02-03 04:05"},
        {"name": "b/c/five.txt", "text": "", "date": "2019-12-31 23:58"},
        {"name": "six.txt", "text": ")" + repeated + R"(", "date": "2010-06-07 08:09"}]})");
    // 1024 bytes, one byte short of 64 KiB, and 1 << 20 = 1048576 bytes.
    const DWORD bufferSizes[] = {1024, 65535, 1 << 20};
    for (DWORD bufferSize : bufferSizes) {
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << "buffer " << bufferSize << (reverse ? " backwards" : " forwards"));
            CTempDir out(L"zipout");
            // The target folder does not exist yet, so ExtractFile must create new\deep itself.
            const std::wstring target = out.Path() + L"\\new\\deep";  // made on the way
            CZipReader reader;
            reader.Open(archive);
            ASSERT_EQ(6u, reader.GetCount());
            for (size_t i = 0; i < 6; ++i) {
                // With reverse set, the indices run 5, 4, ... 0, so each entry is read after the
                // entries stored behind it.
                EXPECT_TRUE(reader.ExtractFile(reverse ? 5 - i : i, target, bufferSize));
            }
            reader.Close();
            for (const Entry& entry : entries) {
                const std::wstring path = target + L"\\" + entry.path;
                EXPECT_EQ(entry.bytes, ReadFileBytes(path)) << path;
                EXPECT_TRUE(SameTime(entry.time, GetLastWriteTime(path))) << path;
                EXPECT_FALSE(FileExists(path + L".unzip")) << path;
            }
        }
    }
}

// Three failures in one open archive: damaged data in a new file (index 0), a folder needed where
// the file blocker.txt stands (index 1), and a file where the folder folder.txt stands (index 2).
// Because good.txt at index 3 must extract, the archive-wide damage is expected to spoil only
// damaged.bin.
TEST(ZipReaderTest, AnEntryThatCannotBeWrittenFailsAndLeavesNothingBehind) {
    CTempDir dir(L"zip");
    Publish(L"zip/noise.bin", NoiseBytes(30000, 3));
    std::wstring archive = FetchArchive(dir, L"blocked.zip", R"({"entries": [
        {"name": "damaged.bin", "source": "zip/noise.bin"},
        {"name": "blocker.txt/inner.txt", "text": "inner"},
        {"name": "folder.txt", "text": "not a folder"},
        {"name": "good.txt", "text": "good"}], "damage": "data"})");
    CTempDir out(L"zipout");
    testsupport::WriteFileBytes(out.File(L"blocker.txt"), "keep");
    ::CreateDirectoryW(out.File(L"folder.txt").c_str(), nullptr);
    CZipReader reader;
    reader.Open(archive);
    // Damaged data in a new file, a folder where a file stands, a file where a folder stands.
    for (size_t index : {0, 1, 2}) {
        SCOPED_TRACE(index);
        EXPECT_THROW(reader.ExtractFile(index, out.Path()), CZipException);
    }
    EXPECT_FALSE(FileExists(out.File(L"damaged.bin")));
    EXPECT_FALSE(FileExists(out.File(L"damaged.bin.unzip")));
    // The file that blocked the folder keeps its bytes.
    EXPECT_EQ("keep", ReadFileBytes(out.File(L"blocker.txt")));
    EXPECT_FALSE(FileExists(out.File(L"blocker.txt.unzip")));
    const DWORD attributes = ::GetFileAttributesW(out.File(L"folder.txt").c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(FileExists(out.File(L"folder.txt.unzip")));
    // The reader goes on after the failures.
    EXPECT_TRUE(reader.ExtractFile(3, out.Path()));
    EXPECT_EQ("good", ReadFileBytes(out.File(L"good.txt")));
}
