/*
 * Tests CIniFile, which reads and writes typed values in INI files through the Windows profile
 * functions. The fixture writes each content to its own numbered file in a temporary folder. The
 * tests cover numbers by radix with defaults, booleans, the 64-character limit on number text,
 * strings of any length, the text each write produces, UTF-16 files, key names listed into a
 * vector or a buffer, and files with no path or not on disk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/core/IniFile.h"

using testsupport::CTempDir;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // A fresh file per test: the profile functions may cache what they read.
    std::wstring Fixture(const std::string& content) {
        // The counter gives fixture1.ini, fixture2.ini and so on, so no two calls share a file.
        std::wstring path = m_temp.File(L"fixture" + std::to_wstring(++m_files) + L".ini");
        EXPECT_TRUE(testsupport::WriteFileBytes(path, content));
        return path;
    }
    CTempDir m_temp{L"inifile"};
    int m_files = 0;
};

}  // namespace

TEST_F(IniFileTest, ReadsNumbersAndBooleansWithDefaults) {
    CIniFile ini(Fixture(
                     "[S]\r\nEmpty=\r\nAbc=abc\r\nTen=10\r\nHex=1F\r\nHexPrefix=0x1f\r\n"
                     "Bin=101\r\nOct=17\r\nNeg=-1\r\nBlank=  42\r\n"
                     "Long=1234567890123456789012345678901234567890123456789012345678901234999\r\n"
                     "YES=YES\r\nTrue=True\r\nOne=1\r\nTwo=2\r\nSevenX=7x\r\nZero=0\r\nNo=no\r\n"
                     "False=false\r\n")
                     .c_str());
    // Beyond the commented rows, -1 reads as the largest UINT, the spaces before 42 are skipped,
    // and a "0x" prefix is accepted in radix 16.
    struct UIntCase {
        const wchar_t* key;
        UINT radix;
        UINT expected;
    } numbers[] = {
        {L"Missing", 10, 77},  // default
        {L"Empty", 10, 77},    // default
        {L"Abc", 10, 0},       // no digits: 0, not the default
        {L"Ten", 10, 10},
        {L"Ten", 7, 10},  // unsupported radix reads decimal
        {L"Hex", 16, 31},
        {L"HexPrefix", 16, 31},
        {L"Bin", 2, 5},
        {L"Oct", 8, 15},
        {L"Neg", 10, 4294967295u},
        {L"Blank", 10, 42},
        {L"Long", 10, 4294967295u},  // first 64 digits only: still out of range
    };
    for (const UIntCase& c : numbers)
        EXPECT_EQ(c.expected, ini.GetUInt(L"S", c.key, 77, c.radix)) << c.key << " radix " << c.radix;

    // YES, True and any number other than 0, even 7x, read as true; 0, no, false and Abc read as
    // false.
    struct BoolCase {
        const wchar_t* key;
        BOOL expected;
    } booleans[] = {
        {L"YES", TRUE}, {L"True", TRUE},  {L"One", TRUE},     {L"Two", TRUE},
        {L"SevenX", TRUE}, {L"Zero", FALSE}, {L"No", FALSE}, {L"False", FALSE},
        {L"Abc", FALSE},
    };
    // Each key is read with both defaults, so the answer cannot come from the default.
    for (const BoolCase& c : booleans) {
        EXPECT_EQ(c.expected, ini.GetBool(L"S", c.key, TRUE)) << c.key;
        EXPECT_EQ(c.expected, ini.GetBool(L"S", c.key, FALSE)) << c.key;
    }
    // Only an empty or missing value falls back to the default.
    EXPECT_EQ(TRUE, ini.GetBool(L"S", L"Empty", TRUE));
    EXPECT_EQ(FALSE, ini.GetBool(L"S", L"Empty", FALSE));
    EXPECT_EQ(TRUE, ini.GetBool(L"S", L"Missing", TRUE));
}

TEST_F(IniFileTest, LongNumberTextIsCutToSixtyFourCharacters) {
    // 64 zeros then a 9: the 9 is beyond what is read.
    std::string zeros(64, '0');
    CIniFile ini(Fixture("[S]\r\nN=" + zeros + "9\r\nB=" + zeros + "1\r\n").c_str());
    EXPECT_EQ(0u, ini.GetUInt(L"S", L"N", 5));
    // The bool read is cut the same way: the 1 after 64 zeros is not seen, so the value is 0 and
    // the answer FALSE despite the TRUE default.
    EXPECT_EQ(FALSE, ini.GetBool(L"S", L"B", TRUE));
}

TEST_F(IniFileTest, StringsKeepEmptyValuesAndLongValues) {
    std::string big(2000, 'v');
    // Distinct first and last characters make a value cut or shifted at either end fail the
    // comparison.
    big[0] = 'a';
    big[1999] = 'z';
    CIniFile ini(Fixture("[S]\r\nEmpty=\r\nName=Velmora\r\nBig=" + big + "\r\n").c_str());
    EXPECT_EQ(L"", ini.GetString(L"S", L"Empty", L"default"));
    EXPECT_EQ(L"Velmora", ini.GetString(L"S", L"Name", L"default"));
    EXPECT_EQ(L"default", ini.GetString(L"S", L"Missing", L"default"));
    // A null default gives an empty string, and a null section or key returns the default.
    EXPECT_EQ(L"", ini.GetString(L"S", L"Missing", nullptr));
    EXPECT_EQ(L"default", ini.GetString(nullptr, L"Name", L"default"));
    EXPECT_EQ(L"default", ini.GetString(L"S", nullptr, L"default"));
    EXPECT_EQ(L"", ini.GetString(nullptr, L"Name", nullptr));
    std::wstring read = ini.GetString(L"S", L"Big");
    ASSERT_EQ(2000u, read.size());
    EXPECT_EQ(testsupport::FromUtf8(big), read);
    // Exactly at the first buffer's edge.
    for (size_t n : {510u, 511u, 512u, 513u, 1023u, 1024u}) {
        // Each length, one short of, at and one past 512 and 1024, must be read back whole.
        std::wstring value(n, L'q');
        ASSERT_TRUE(ini.WriteString(L"Edge", L"V", value.c_str()));
        EXPECT_EQ(value, ini.GetString(L"Edge", L"V")) << n;
    }
}

TEST_F(IniFileTest, WritesTypedValuesAsText) {
    std::wstring path = m_temp.File(L"written.ini");
    CIniFile ini(path.c_str());
    // Each case writes through a lambda, then reads the stored text back as a string.
    struct Case {
        const wchar_t* key;
        BOOL (*write)(CIniFile&, const wchar_t*);
        const wchar_t* text;
    } cases[] = {
        {L"B5", [](CIniFile& f, const wchar_t* k) { return f.WriteUInt(L"S", k, 5, 2); }, L"101"},
        {L"B0", [](CIniFile& f, const wchar_t* k) { return f.WriteUInt(L"S", k, 0, 2); }, L"0"},
        {L"BMax", [](CIniFile& f, const wchar_t* k) { return f.WriteUInt(L"S", k, 0xFFFFFFFFu, 2); },
         L"11111111111111111111111111111111"},
        {L"H255", [](CIniFile& f, const wchar_t* k) { return f.WriteUInt(L"S", k, 255, 16); }, L"FF"},
        {L"O8", [](CIniFile& f, const wchar_t* k) { return f.WriteUInt(L"S", k, 8, 8); }, L"10"},
        {L"UMinus", [](CIniFile& f, const wchar_t* k) { return f.WriteUInt(L"S", k, static_cast<UINT>(-1), 10); },
         L"4294967295"},
        {L"IMinus", [](CIniFile& f, const wchar_t* k) { return f.WriteInt(L"S", k, -1, 10); }, L"-1"},
        {L"IMinus7", [](CIniFile& f, const wchar_t* k) { return f.WriteInt(L"S", k, -1, 7); }, L"-1"},
        {L"IMinusHex", [](CIniFile& f, const wchar_t* k) { return f.WriteInt(L"S", k, -1, 16); }, L"FFFFFFFF"},
        {L"True", [](CIniFile& f, const wchar_t* k) { return f.WriteBool(L"S", k, 7); }, L"1"},
        {L"False", [](CIniFile& f, const wchar_t* k) { return f.WriteBool(L"S", k, FALSE); }, L"0"},
        {L"Null", [](CIniFile& f, const wchar_t* k) { return f.WriteString(L"S", k, nullptr); }, L""},
    };
    // Radix 2, 8 and 16 write in that base with uppercase hex digits; WriteInt writes -1 as "-1"
    // in radix 10 and in the unsupported radix 7, but as the 32-bit FFFFFFFF in radix 16;
    // WriteBool writes 7 as 1.
    for (const Case& c : cases) {
        EXPECT_TRUE(c.write(ini, c.key)) << c.key;
        EXPECT_EQ(c.text, ini.GetString(L"S", c.key, L"missing")) << c.key;
    }
    // What another reader of the file sees.
    std::string bytes = testsupport::ReadFileBytes(path);
    EXPECT_NE(std::string::npos, bytes.find("B5=101")) << bytes;
    EXPECT_NE(std::string::npos, bytes.find("Null=\r\n")) << bytes;  // key kept, empty value
    EXPECT_EQ(TRUE, ini.GetBool(L"S", L"True", FALSE));
    EXPECT_EQ(FALSE, ini.GetBool(L"S", L"False", TRUE));
    EXPECT_EQ(5u, ini.GetUInt(L"S", L"B5", 0, 2));

    // A null section or key makes the write fail, and the check below confirms no K= line reached
    // the file.
    EXPECT_FALSE(ini.WriteString(nullptr, L"K", L"v"));
    EXPECT_FALSE(ini.WriteString(L"S", nullptr, L"v"));
    EXPECT_FALSE(ini.WriteUInt(nullptr, L"K", 1));
    EXPECT_EQ(std::string::npos, testsupport::ReadFileBytes(path).find("K=")) << "nothing written";
}

TEST_F(IniFileTest, UnicodeValuesRoundTrip) {
    std::wstring path = m_temp.File(L"unicode.ini");
    // A UTF-16 file (byte-order mark) keeps text outside the ANSI code page.
    ASSERT_TRUE(testsupport::WriteFileBytes(path, std::string("\xFF\xFE", 2)));
    CIniFile ini(path.c_str());
    const std::wstring hangul = L"\uC5C5\uB370\uC774\uD2B8";
    ASSERT_TRUE(ini.WriteString(L"Velmora", L"Name", hangul.c_str()));
    // A second object reads the value back from the file.
    CIniFile reader(path.c_str());
    EXPECT_EQ(hangul, reader.GetString(L"Velmora", L"Name"));
}

TEST_F(IniFileTest, KeyNamesInFileOrder) {
    // Spaces and tabs around names are trimmed; lines with an empty name or no "=", and keys of
    // the next section, are left out.
    CIniFile ini(Fixture("[DATE]\r\nAlpha =1\r\n=x\r\nno equals sign\r\n   =3\r\nBeta=2\r\n"
                         "\tGamma\t= 3\r\n[Other]\r\nZeta=1\r\n")
                     .c_str());
    // The stale entry shows that the vector is replaced, not appended to.
    std::vector<std::wstring> names{L"stale"};
    ini.GetKeyNames(L"DATE", &names);
    EXPECT_EQ((std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma"}), names);
    ini.GetKeyNames(L"Missing", &names);
    EXPECT_TRUE(names.empty());
    // A null vector pointer is accepted.
    ini.GetKeyNames(L"DATE", static_cast<std::vector<std::wstring>*>(nullptr));

    // Buffer form: count, then fill; a short buffer is cut and still closed.
    const DWORD count = ini.GetKeyNames(L"DATE", nullptr, 0);
    // Each name counts with its null: Alpha 6, Beta 5, Gamma 6, giving 17; the list's closing null
    // is not counted.
    EXPECT_EQ(6u + 5u + 6u, count);
    // count + 1 leaves room for the closing null, giving the 18 characters compared below.
    std::vector<wchar_t> buffer(count + 1, L'#');
    EXPECT_EQ(count, ini.GetKeyNames(L"DATE", buffer.data(), count + 1));
    EXPECT_EQ(std::wstring(L"Alpha\0Beta\0Gamma\0\0", 18), std::wstring(buffer.data(), 18));
    std::vector<wchar_t> small(9, L'#');
    // In 9 characters, Alpha and its null take 6, Beta is cut to "B" plus a null, and the last
    // slot holds the closing null; 8 is returned.
    DWORD cut = ini.GetKeyNames(L"DATE", small.data(), 9);
    EXPECT_EQ(8u, cut);  // the closing null stays inside the buffer
    EXPECT_EQ(std::wstring(L"Alpha\0B\0\0", 9), std::wstring(small.data(), 9));
}

TEST_F(IniFileTest, PathHandling) {
    // Without a path, every read returns its default and writes fail.
    CIniFile none;
    EXPECT_EQ(L"", none.GetPathName());
    EXPECT_EQ(L"d", none.GetString(L"S", L"K", L"d"));
    EXPECT_EQ(3u, none.GetUInt(L"S", L"K", 3));
    EXPECT_FALSE(none.WriteString(L"S", L"K", L"v"));

    std::wstring path = Fixture("[S]\r\nK=v\r\n");
    CIniFile ini(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(L"", ini.GetPathName());
    ini.SetPathName(path.c_str());
    EXPECT_EQ(path, ini.GetPathName());
    EXPECT_EQ(L"v", ini.GetString(L"S", L"K"));
    // SetPathName(nullptr) returns the object to the no-path state.
    ini.SetPathName(nullptr);
    EXPECT_EQ(L"", ini.GetPathName());
    EXPECT_EQ(L"d", ini.GetString(L"S", L"K", L"d"));

    // A file that does not exist reads as missing keys.
    CIniFile missing(m_temp.File(L"absent.ini").c_str());
    EXPECT_EQ(9u, missing.GetUInt(L"S", L"K", 9));
    EXPECT_EQ(TRUE, missing.GetBool(L"S", L"K", TRUE));
}
