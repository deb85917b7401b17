#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/core/Exception.h"
#include "base/core/TextFile.h"

using testsupport::CTempDir;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

// UTF-16 little-endian bytes of a text.
std::string Utf16Bytes(const std::wstring& text) {
    std::string bytes;
    for (wchar_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

const std::string kMark("\xFF\xFE", 2);

class TextFileTest : public ::testing::Test {
protected:
    std::wstring Fixture(const std::string& bytes) {
        std::wstring path = m_temp.File(L"file" + std::to_wstring(++m_files) + L".sql");
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return path;
    }
    static std::vector<std::wstring> ReadAll(const std::wstring& path, UINT flags, int codePage,
                                             bool* unicode = nullptr) {
        CTextFile file;
        file.SetCodePage(codePage);
        std::vector<std::wstring> lines;
        EXPECT_TRUE(file.Open(path.c_str(), flags));
        if (unicode) *unicode = file.IsUnicode();
        std::wstring line;
        while (file.ReadString(line)) lines.push_back(line);
        EXPECT_FALSE(file.ReadString(line));  // stays at the end
        return lines;
    }
    CTempDir m_temp{L"textfile"};
    int m_files = 0;
};

using Lines = std::vector<std::wstring>;
const UINT kReadText = CTextFile::modeRead | CTextFile::typeText;
const UINT kReadBinary = CTextFile::modeRead | CTextFile::typeBinary;

}  // namespace

TEST_F(TextFileTest, UnicodeFileByItsMarkIsReadAsUtf16) {
    // U+D50A has a 0x0A byte: a text-mode read would take it for a line feed.
    const std::wstring first = L"SELECT N'\uD55C\uAE00 \uD50A'";
    std::wstring path = Fixture(kMark + Utf16Bytes(first + L"\r\nsecond\r\n\r\nlast"));
    EXPECT_TRUE(CTextFile::IsFileUnicode(path.c_str()));
    bool unicode = false;
    EXPECT_EQ((Lines{first, L"second", L"", L"last"}), ReadAll(path, kReadText, 949, &unicode));
    EXPECT_TRUE(unicode);
    // Text mode is the default type.
    EXPECT_EQ((Lines{first, L"second", L"", L"last"}), ReadAll(path, CTextFile::modeRead, 949));

    // Only the mark decides: UTF-16 without it is 8-bit text, binary mode never looks.
    std::wstring noMark = Fixture(Utf16Bytes(L"ab"));
    EXPECT_FALSE(CTextFile::IsFileUnicode(noMark.c_str()));
    EXPECT_EQ((Lines{std::wstring(L"a\0b\0", 4)}), ReadAll(noMark, kReadText, 1252, &unicode));
    EXPECT_FALSE(unicode);
    ReadAll(path, kReadBinary, 1252, &unicode);
    EXPECT_FALSE(unicode);

    // A file that only holds the mark has no lines.
    EXPECT_EQ(Lines{}, ReadAll(Fixture(kMark), kReadText, 949));
}

TEST_F(TextFileTest, EightBitLinesInTheChosenCodePage) {
    struct Case {
        std::string bytes;
        UINT flags;
        int codePage;
        Lines lines;
    } cases[] = {
        {"abc\r\nlast", kReadBinary, 1252, {L"abc", L"last"}},
        {"abc\r\nlast\r\n", kReadText, 1252, {L"abc", L"last"}},
        {"one\ntwo\rthree\r", kReadBinary, 1252, {L"one", L"two\rthree"}},
        {"\r\n\r\nx", kReadBinary, 1252, {L"", L"", L"x"}},
        {"caf\xE9\r\n", kReadText, 1252, {L"caf\u00E9"}},
        {"\xEA\xB0\x80\xED\x95\x9C\r\n", kReadText, 65001, {L"\uAC00\uD55C"}},
        {"\xB0\xA1\xC7\xD1\xB1\xDB\r\n", kReadText, 949, {L"\uAC00\uD55C\uAE00"}},
        {"", kReadText, 949, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lines, ReadAll(Fixture(c.bytes), c.flags, c.codePage)) << c.bytes;
}

TEST_F(TextFileTest, LongCodePageLineComesBackWholeAndUnsplit) {
    // Two ASCII bytes then Hangul (two bytes each in code page 949): a 4095-byte
    // cut would fall inside a character. Long INSERT lines look like this.
    std::string bytes = "--";
    std::wstring expected = L"--";
    for (int i = 0; i < 6000; ++i) {
        bytes += (i % 2) ? "\xC7\xD1" : "\xB0\xA1";
        expected += (i % 2) ? L'\uD55C' : L'\uAC00';
    }
    for (int i = 0; i < 100; ++i) {
        bytes += "x";
        expected += L'x';
    }
    for (UINT flags : {kReadText, kReadBinary}) {
        EXPECT_EQ((Lines{expected, L"GO", expected}),
                  ReadAll(Fixture(bytes + "\r\nGO\r\n" + bytes), flags, 949))
            << flags;
    }
}

TEST_F(TextFileTest, WritesCodePageTextWithLineEnds) {
    std::wstring path = m_temp.File(L"out.sql");
    {
        CTextFile file;
        file.SetCodePage(949);
        ASSERT_TRUE(file.Open(path.c_str(), CTextFile::modeCreate | CTextFile::modeWrite | CTextFile::typeText));
        EXPECT_FALSE(file.IsUnicode());
        file.WriteString(L"\uAC00\uD55C\n");
        file.WriteString(L"\u0E01|");  // no such character in code page 949
        file.WriteString(L"");
        EXPECT_TRUE(file.Close());
    }
    EXPECT_EQ("\xB0\xA1\xC7\xD1\r\n#|", ReadFileBytes(path));

    // Binary mode writes line feeds as they are; UTF-8 takes every character.
    {
        CTextFile file;
        file.SetCodePage(65001);
        ASSERT_TRUE(file.Open(path.c_str(), CTextFile::modeCreate | CTextFile::modeWrite | CTextFile::typeBinary));
        file.WriteString(L"\uAC00\n\u0E01");
    }
    EXPECT_EQ("\xEA\xB0\x80\n\xE0\xB8\x81", ReadFileBytes(path));

    // Without the create flag an existing file is written at its end.
    {
        CTextFile file;
        file.SetCodePage(1252);
        ASSERT_TRUE(file.Open(path.c_str(), CTextFile::modeWrite | CTextFile::typeBinary));
        file.WriteString(L"+\u00E9");
    }
    EXPECT_EQ("\xEA\xB0\x80\n\xE0\xB8\x81+\xE9", ReadFileBytes(path));
}

TEST_F(TextFileTest, WritesUnicodeWithMarkAndReadsItBack) {
    std::wstring path = m_temp.File(L"unicode.sql");
    const std::wstring text = L"\uD55C\uAE00 \uD50A\u010A";  // code units holding 0x0A bytes
    {
        CTextFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CTextFile::modeCreate | CTextFile::modeWrite |
                                                CTextFile::typeText | CTextFile::modeWriteUnicode));
        file.WriteString(text.c_str());
        file.WriteString(L"\nGO\n");  // the mark is written once, at the start
    }
    EXPECT_EQ(kMark + Utf16Bytes(text + L"\r\nGO\r\n"), ReadFileBytes(path));
    EXPECT_EQ((Lines{text, L"GO"}), ReadAll(path, kReadText, 949));

    // Binary mode keeps bare line feeds.
    {
        CTextFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CTextFile::modeCreate | CTextFile::modeWrite |
                                                CTextFile::typeBinary | CTextFile::modeWriteUnicode));
        file.WriteString(L"a\nb");
    }
    EXPECT_EQ(kMark + Utf16Bytes(L"a\nb"), ReadFileBytes(path));

    // Opening with the create flag never looks for a mark: the file is replaced.
    CTextFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CTextFile::modeCreate | CTextFile::modeWrite | CTextFile::typeText));
    EXPECT_FALSE(file.IsUnicode());
}

TEST_F(TextFileTest, FailuresAreReported) {
    CTextFile file;
    DWORD error = 0;
    EXPECT_FALSE(file.Open(m_temp.File(L"missing.sql").c_str(), kReadText, &error));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), error);
    EXPECT_FALSE(file.Open(m_temp.File(L"missing.sql").c_str(), CTextFile::modeWrite, &error));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(CTextFile::IsFileUnicode(m_temp.File(L"missing.sql").c_str()));
    EXPECT_FALSE(CTextFile::IsFileUnicode(Fixture("\xFF").c_str()));
    EXPECT_FALSE(CTextFile::IsFileUnicode(nullptr));

    std::wstring line;
    EXPECT_THROW(file.ReadString(line), bcl::common::exception::CException);
    EXPECT_THROW(file.WriteString(L"x"), bcl::common::exception::CException);
    // Writing to a file opened for reading fails loudly.
    ASSERT_TRUE(file.Open(Fixture("abc").c_str(), kReadBinary));
    EXPECT_THROW(file.WriteString(L"x"), bcl::common::exception::CException);
}

TEST_F(TextFileTest, LocaleCodePageIsKnown) {
    EXPECT_GT(CTextFile::GetCurrentLocaleCodePage(), 0);
}
