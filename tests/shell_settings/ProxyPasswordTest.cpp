/*
 * Tests how the proxy password is stored in the ProxyPwd INI key: protected through Windows data
 * protection behind kProtectedProxyPasswordMarker, read back, and returned as is when an older
 * file holds it as plain text. Stored data that cannot be unprotected, whatever the reason, loads
 * as an empty password. The last test checks that CProxySettings::Read maps the stored proxy keys
 * and their defaults.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/core/IniFile.h"
#include "shell/settings/ProxyPassword.h"
#include "shell/settings/ProxySettings.h"

namespace {

const wchar_t* const kSection = L"Velmora";

class ProxyPasswordTest : public ::testing::Test {
protected:
    ProxyPasswordTest() : m_ini(m_dir.File(L"Velmora.ini").c_str()) {}
    // "<absent>" tells a missing key apart from an empty stored value.
    std::wstring Stored() { return m_ini.GetString(kSection, L"ProxyPwd", L"<absent>"); }
    std::string FileText() { return testsupport::ReadFileBytes(m_dir.File(L"Velmora.ini")); }

    testsupport::CTempDir m_dir{L"proxypwd"};
    CIniFile m_ini;
};

TEST_F(ProxyPasswordTest, StoredProtectedAndReadBack) {
    for (const std::wstring& password :
         std::vector<std::wstring>{L"s3cret", L"프록시 암호 = ; \"quoted\"", std::wstring(300, L'x')}) {
        ASSERT_TRUE(StoreProxyPassword(m_ini, password));
        const std::wstring stored = Stored();
        EXPECT_TRUE(IsProtectedProxyPassword(stored));
        EXPECT_EQ(std::wstring::npos, stored.find(password));
        // Searches the raw file bytes, not only the value that was read back.
        EXPECT_EQ(std::string::npos, FileText().find("s3cret"));
        // Comparing inside EXPECT_TRUE keeps both strings out of any failure message.
        EXPECT_TRUE(password == LoadProxyPassword(m_ini));
    }
    // Protection is per call: the same password never gives the same text twice.
    ASSERT_TRUE(StoreProxyPassword(m_ini, L"same"));
    const std::wstring first = Stored();
    ASSERT_TRUE(StoreProxyPassword(m_ini, L"same"));
    EXPECT_NE(first, Stored());
}

TEST_F(ProxyPasswordTest, EmptyPasswordStaysEmpty) {
    ASSERT_TRUE(StoreProxyPassword(m_ini, L""));
    // An empty password is stored as an empty value, not as a marker followed by protected data.
    EXPECT_EQ(L"", Stored());
    EXPECT_EQ(L"", LoadProxyPassword(m_ini));
    // No ProxyPwd at all reads as no password.
    CIniFile none(m_dir.File(L"none.ini").c_str());
    EXPECT_EQ(L"", LoadProxyPassword(none));
}

TEST_F(ProxyPasswordTest, PlainValueOfAnOlderFileIsReadAndProtectedOnItsFirstSave) {
    ASSERT_TRUE(m_ini.WriteString(kSection, L"ProxyPwd", L"oldplain"));
    EXPECT_FALSE(IsProtectedProxyPassword(Stored()));
    EXPECT_EQ(L"oldplain", LoadProxyPassword(m_ini));

    // Loading and storing again is the same path a save takes, and it turns the plain value into a
    // protected one.
    ASSERT_TRUE(StoreProxyPassword(m_ini, LoadProxyPassword(m_ini)));
    EXPECT_TRUE(IsProtectedProxyPassword(Stored()));
    EXPECT_EQ(std::string::npos, FileText().find("oldplain"));
    EXPECT_EQ(L"oldplain", LoadProxyPassword(m_ini));
}

// Bytes protected by the system, but not for this use (no or other entropy).
std::wstring ProtectedElsewhere(const std::wstring& password) {
    // The password's UTF-16 bytes, without the terminating null, are protected with no entropy, so
    // the result is valid protected data that LoadProxyPassword must still refuse.
    DATA_BLOB in = {static_cast<DWORD>(password.size() * sizeof(wchar_t)),
                    reinterpret_cast<BYTE*>(const_cast<wchar_t*>(password.data()))};
    DATA_BLOB out = {};
    if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return L"";
    DWORD chars = 0;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    ::CryptBinaryToStringW(out.pbData, out.cbData, flags, nullptr, &chars);
    std::wstring text(chars, L'\0');
    ::CryptBinaryToStringW(out.pbData, out.cbData, flags, &text[0], &chars);
    ::LocalFree(out.pbData);
    // The length from the sizing call counts the terminating null, so the string is cut at its
    // first null.
    text.resize(wcslen(text.c_str()));
    return text;
}

TEST_F(ProxyPasswordTest, ProtectedValueThatCannotBeUnprotectedIsNoPassword) {
    std::wstring good;
    ASSERT_TRUE(ProtectProxyPassword(L"s3cret", &good));
    std::wstring damaged = good;
    // A character of the encrypted data near the end (before the signature).
    const size_t at = damaged.size() - 40;
    // The character is swapped for another valid Base64 character, so the text still decodes and
    // only the unprotect step fails.
    damaged[at] = damaged[at] == L'A' ? L'B' : L'A';
    const std::wstring marker = kProtectedProxyPasswordMarker;
    const std::wstring other = ProtectedElsewhere(L"s3cret");
    ASSERT_FALSE(other.empty());
    const struct {
        const wchar_t* name;
        std::wstring stored;
    } cases[] = {
        {L"marker only", marker},
        {L"not Base64", marker + L"%%%not base64%%%"},
        {L"Base64 of no protected data", marker + L"c2VjcmV0"},
        {L"damaged", damaged},
        {L"cut short", good.substr(0, good.size() - 12)},
        {L"protected for another use", marker + other},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(m_ini.WriteString(kSection, L"ProxyPwd", c.stored.c_str()));
        const std::wstring loaded = LoadProxyPassword(m_ini);
        EXPECT_EQ(L"", loaded) << c.name;
        // The plain password must not show up inside the returned text either, not only be absent
        // as a whole.
        EXPECT_EQ(std::wstring::npos, loaded.find(L"s3cret")) << c.name;
    }
}

TEST(ProxySettingsTest, ReadsTheStoredValuesWithTheirDefaults) {
    testsupport::CTempDir dir(L"proxyset");
    CIniFile ini(dir.File(L"Velmora.ini").c_str());
    CProxySettings none = CProxySettings::Read(ini);
    EXPECT_FALSE(none.useProxy);
    // With nothing stored, the port is 8080 and the default proxy is used.
    EXPECT_EQ(8080, none.port);
    EXPECT_TRUE(none.useDefaultProxy);
    EXPECT_EQ(L"", none.address);

    ini.WriteBool(kSection, L"UseProxyServer", TRUE);
    ini.WriteString(kSection, L"ProxyAddress", L"proxy.local");
    ini.WriteUInt(kSection, L"ProxyPort", 70000);
    ini.WriteBool(kSection, L"UseDefaultProxy", FALSE);
    ini.WriteString(kSection, L"ProxyID", L"me");
    ASSERT_TRUE(StoreProxyPassword(ini, L"pw"));
    CProxySettings set = CProxySettings::Read(ini);
    EXPECT_TRUE(set.useProxy);
    EXPECT_EQ(L"proxy.local", set.address);
    // 70000 − 65536 = 4464.
    EXPECT_EQ(4464, set.port);  // the low 16 bits of 70000
    EXPECT_FALSE(set.useDefaultProxy);
    EXPECT_EQ(L"me", set.user);
    EXPECT_EQ(L"pw", set.password);
}

}  // namespace
