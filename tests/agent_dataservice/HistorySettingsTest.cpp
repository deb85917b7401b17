/*
 * Checks how CHistorySettings looks up the history pass phrase and key container under
 * kRegistryKey, first in the current user's hive and then in the local machine's. The fixture
 * writes values directly with the registry API and deletes both values from both hives after every
 * case. A pass phrase may be plain REG_SZ text or a REG_BINARY blob protected with
 * CryptProtectData.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "agent/dataservice/HistorySettings.h"
#include "base/core/CryptHelper.h"
#include "base/core/ScopedHandle.h"

// The settings live in the test prefix's registry; each case restores what it changed.
class HistorySettingsTest : public ::testing::Test {
protected:
    // Removes both values from both hives, and a hive whose key does not open is skipped.
    void TearDown() override {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            CScopedRegKey key;
            if (::RegOpenKeyExW(root, CHistorySettings::kRegistryKey, 0, KEY_SET_VALUE, key.Receive()) ==
                ERROR_SUCCESS) {
                ::RegDeleteValueW(key.Get(), CHistorySettings::kPassPhraseValue);
                ::RegDeleteValueW(key.Get(), CHistorySettings::kKeyContainerValue);
            }
        }
    }
    // A failing ASSERT here returns only from this helper, and the calling test goes on.
    static void Set(HKEY root, const wchar_t* name, DWORD type, const void* data, DWORD size) {
        CScopedRegKey key;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(root, CHistorySettings::kRegistryKey, 0, nullptr, 0,
                                                   KEY_SET_VALUE, nullptr, key.Receive(), nullptr));
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.Get(), name, 0, type, static_cast<const BYTE*>(data), size));
    }
    static void SetText(HKEY root, const wchar_t* name, const std::wstring& text) {
        // The size is in bytes and includes the terminating null: "abc" is (3 + 1) * 2 = 8.
        Set(root, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
};

TEST_F(HistorySettingsTest, ReadsTheUserHiveFirstThenTheMachine) {
    // Clears anything an earlier run left before the first check.
    TearDown();
    std::wstring pass;
    // With no value in either hive, LoadPassPhrase returns false.
    EXPECT_FALSE(CHistorySettings::LoadPassPhrase(&pass));
    // Without the setting the container is the build's one, as for every other user of CCryptHelper.
    EXPECT_EQ(std::wstring(kCryptKeyContainer), CHistorySettings::LoadKeyContainer());

    SetText(HKEY_LOCAL_MACHINE, CHistorySettings::kPassPhraseValue, L"machinephrase");
    SetText(HKEY_LOCAL_MACHINE, CHistorySettings::kKeyContainerValue, L"{MACHINE}");
    ASSERT_TRUE(CHistorySettings::LoadPassPhrase(&pass));
    EXPECT_EQ(L"machinephrase", pass);
    EXPECT_EQ(L"{MACHINE}", CHistorySettings::LoadKeyContainer());

    // A user value wins over the machine one.
    SetText(HKEY_CURRENT_USER, CHistorySettings::kPassPhraseValue, L"userphrase");
    ASSERT_TRUE(CHistorySettings::LoadPassPhrase(&pass));
    EXPECT_EQ(L"userphrase", pass);

    // An empty pass phrase counts as none. An empty key container is a real value and does not
    // fall back to the machine's "{MACHINE}".
    SetText(HKEY_CURRENT_USER, CHistorySettings::kPassPhraseValue, L"");  // empty: no pass phrase
    EXPECT_FALSE(CHistorySettings::LoadPassPhrase(&pass));
    SetText(HKEY_CURRENT_USER, CHistorySettings::kKeyContainerValue, L"");  // empty: the provider's default
    EXPECT_EQ(L"", CHistorySettings::LoadKeyContainer());
}

TEST_F(HistorySettingsTest, ReadsAProtectedPassPhrase) {
    const std::wstring secret = L"protectedphrase";
    // The blob holds the characters without a terminating null: 15 wide characters, 30 bytes.
    DATA_BLOB in = {static_cast<DWORD>(secret.size() * sizeof(wchar_t)),
                    reinterpret_cast<BYTE*>(const_cast<wchar_t*>(secret.data()))};
    DATA_BLOB out = {};
    // Protected for the local machine, with no entropy and no prompt.
    ASSERT_TRUE(::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out));
    Set(HKEY_CURRENT_USER, CHistorySettings::kPassPhraseValue, REG_BINARY, out.pbData, out.cbData);
    ::LocalFree(out.pbData);
    std::wstring pass;
    ASSERT_TRUE(CHistorySettings::LoadPassPhrase(&pass));
    EXPECT_EQ(secret, pass);

    // Bytes that CryptUnprotectData cannot open make LoadPassPhrase return false.
    const BYTE garbage[] = {1, 2, 3, 4};
    Set(HKEY_CURRENT_USER, CHistorySettings::kPassPhraseValue, REG_BINARY, garbage, sizeof(garbage));
    EXPECT_FALSE(CHistorySettings::LoadPassPhrase(&pass));
}
