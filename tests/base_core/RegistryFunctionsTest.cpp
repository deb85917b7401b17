#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/core/RegistryFunctions.h"
#include "base/core/ScopedHandle.h"

namespace {

// Points this process's HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE at two scratch
// keys, so the product values are tested without touching the real ones (or
// those of other test programs sharing the Wine prefix).
class RegistryFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = L"Software\\VelmoraTests\\Registry" + std::to_wstring(::GetCurrentProcessId());
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, (m_root + L"\\User").c_str(), 0,
                                                   nullptr, 0, KEY_ALL_ACCESS, nullptr, m_user.Receive(), nullptr));
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, (m_root + L"\\Machine").c_str(), 0,
                                                   nullptr, 0, KEY_ALL_ACCESS, nullptr, m_machine.Receive(), nullptr));
        ASSERT_EQ(ERROR_SUCCESS, ::RegOverridePredefKey(HKEY_CURRENT_USER, m_user.Get()));
        ASSERT_EQ(ERROR_SUCCESS, ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_machine.Get()));
        m_overridden = true;
    }
    void TearDown() override {
        if (m_overridden) {
            ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
            ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        }
        m_user.Reset();
        m_machine.Reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_root.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VelmoraTests");  // only when now empty
    }
    // Raw access to a scratch hive, bypassing the functions under test.
    static void Put(HKEY hive, const wchar_t* subKey, const wchar_t* name, const std::wstring& text) {
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetKeyValueW(hive, subKey, name, REG_SZ, text.c_str(),
                                                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
    }
    static std::wstring Peek(HKEY hive, const wchar_t* subKey, const wchar_t* name) {
        DWORD size = 0;
        if (::RegGetValueW(hive, subKey, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
            return L"<absent>";
        std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        if (::RegGetValueW(hive, subKey, name, RRF_RT_REG_SZ, nullptr, &buffer[0], &size) != ERROR_SUCCESS)
            return L"<absent>";
        buffer.resize(wcslen(buffer.c_str()));
        return buffer;
    }
    static bool KeyExists(HKEY hive, const wchar_t* subKey) {
        CScopedRegKey key;
        return ::RegOpenKeyExW(hive, subKey, 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
    }

    std::wstring m_root;
    CScopedRegKey m_user;
    CScopedRegKey m_machine;
    bool m_overridden = false;
};

const wchar_t* const kUpdate = L"Software\\MerrowPell\\TARVEX\\Update";

}  // namespace

TEST_F(RegistryFunctionsTest, ReadsAndWritesStringsOfAnyLength) {
    const wchar_t* scratch = L"Software\\Scratch";
    for (size_t n : {0u, 1u, 139u, 140u, 279u, 280u, 281u, 5000u}) {
        std::wstring text(n, L'\uAC00');
        if (n) text[n - 1] = L'z';
        ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, scratch, L"Value", text.c_str())) << n;
        EXPECT_TRUE(text == Peek(HKEY_CURRENT_USER, scratch, L"Value")) << n;
        std::wstring read = L"stale";
        EXPECT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, scratch, L"Value", read)) << n;
        EXPECT_EQ(text.size(), read.size());
        EXPECT_TRUE(text == read) << n;
    }
    // Buffer form: up to its real capacity, always terminated; longer counts as absent.
    wchar_t buffer[280];
    std::wstring fits(279, L'a');
    Put(HKEY_CURRENT_USER, scratch, L"Fits", fits);
    EXPECT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, scratch, L"Fits", buffer, 280));
    EXPECT_EQ(fits, buffer);
    Put(HKEY_CURRENT_USER, scratch, L"TooLong", std::wstring(280, L'b'));
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, scratch, L"TooLong", buffer, 280));
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, scratch, L"Missing", buffer, 280));

    std::wstring value;
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, scratch, L"Missing", value));
    EXPECT_FALSE(WriteRegistryString(HKEY_CURRENT_USER, nullptr, L"Value", L"x"));
    // A read creates a missing key (empty).
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Created\\ByRead"));
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, L"Software\\Created\\ByRead", L"V", value));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\Created\\ByRead"));
}

TEST_F(RegistryFunctionsTest, GettersPreferTheCurrentUserThenTheMachine) {
    EXPECT_EQ(L"CS", GetLastConType());
    EXPECT_EQ(L"", GetCustUrl());
    EXPECT_EQ(L"", GetExecuteDir());
    EXPECT_EQ(L"", GetLastPointMessage());
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kUpdate));  // created by the reads

    Put(HKEY_LOCAL_MACHINE, kUpdate, L"LastConType", L"Web");
    EXPECT_EQ(L"Web", GetLastConType());
    Put(HKEY_CURRENT_USER, kUpdate, L"LastConType", L"web");  // case matters
    EXPECT_EQ(L"CS", GetLastConType());
    Put(HKEY_CURRENT_USER, kUpdate, L"LastConType", L"Web");
    EXPECT_EQ(L"Web", GetLastConType());

    Put(HKEY_CURRENT_USER, kUpdate, L"CustUrl", L"http://user.example/");
    Put(HKEY_LOCAL_MACHINE, kUpdate, L"CustUrl", L"http://machine.example/");
    EXPECT_EQ(L"http://user.example/", GetCustUrl());
    Put(HKEY_CURRENT_USER, kUpdate, L"CustUrl", L"");  // present but empty: the machine is not asked
    EXPECT_EQ(L"", GetCustUrl());

    // Long values (once lost past 139 characters) are read whole in either hive.
    std::wstring folder = L"C:\\Program Files\\MerrowPell\\" + std::wstring(200, L'd');
    Put(HKEY_LOCAL_MACHINE, L"Software\\MerrowPell\\TARVEX", L"ExecuteDir", folder);
    EXPECT_EQ(folder, GetExecuteDir());
    std::wstring notice(400, L'n');
    Put(HKEY_CURRENT_USER, kUpdate, L"LastPointMessage", notice);
    EXPECT_EQ(notice, GetLastPointMessage());
}

TEST_F(RegistryFunctionsTest, SettersWriteTheHiveThatHoldsTheValue) {
    // Only the machine holds it: the machine's value changes.
    Put(HKEY_LOCAL_MACHINE, kUpdate, L"CustUrl", L"http://old/");
    SetCustUrl(L"http://new/");
    EXPECT_EQ(L"http://new/", Peek(HKEY_LOCAL_MACHINE, kUpdate, L"CustUrl"));
    EXPECT_EQ(L"<absent>", Peek(HKEY_CURRENT_USER, kUpdate, L"CustUrl"));
    EXPECT_EQ(L"http://new/", GetCustUrl());

    // Neither holds it: the current user's hive.
    SetLastConType(L"Web");
    EXPECT_EQ(L"Web", Peek(HKEY_CURRENT_USER, kUpdate, L"LastConType"));
    EXPECT_EQ(L"<absent>", Peek(HKEY_LOCAL_MACHINE, kUpdate, L"LastConType"));
    EXPECT_EQ(L"Web", GetLastConType());

    // Both hold it: the current user's.
    Put(HKEY_CURRENT_USER, L"Software\\MerrowPell\\TARVEX", L"ExecuteDir", L"C:\\User");
    Put(HKEY_LOCAL_MACHINE, L"Software\\MerrowPell\\TARVEX", L"ExecuteDir", L"C:\\Machine");
    SetExecuteDir(L"C:\\Changed");
    EXPECT_EQ(L"C:\\Changed", Peek(HKEY_CURRENT_USER, L"Software\\MerrowPell\\TARVEX", L"ExecuteDir"));
    EXPECT_EQ(L"C:\\Machine", Peek(HKEY_LOCAL_MACHINE, L"Software\\MerrowPell\\TARVEX", L"ExecuteDir"));

    // A long value held only by the machine is found, so the machine's copy changes.
    std::wstring longUrl = L"http://" + std::wstring(180, L'u') + L"/";
    Put(HKEY_LOCAL_MACHINE, kUpdate, L"CustUrl", longUrl);
    SetCustUrl(longUrl + L"x");
    EXPECT_EQ(longUrl + L"x", Peek(HKEY_LOCAL_MACHINE, kUpdate, L"CustUrl"));
    EXPECT_EQ(L"<absent>", Peek(HKEY_CURRENT_USER, kUpdate, L"CustUrl"));

    // The last notice always goes to the current user.
    Put(HKEY_LOCAL_MACHINE, kUpdate, L"LastPointMessage", L"machine");
    SetLastPointMessage(L"20240105-1");
    EXPECT_EQ(L"20240105-1", Peek(HKEY_CURRENT_USER, kUpdate, L"LastPointMessage"));
    EXPECT_EQ(L"machine", Peek(HKEY_LOCAL_MACHINE, kUpdate, L"LastPointMessage"));
    EXPECT_EQ(L"20240105-1", GetLastPointMessage());
}

namespace {

// A 32-bit installer keeps the machine's values in the 32-bit view of
// HKEY_LOCAL_MACHINE. The current user's hive is a scratch key as above; the
// machine's is the prefix's own, since only it has the two views. Values are
// written there for the moment of the test and removed after it.
class RegistryMachineViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = L"Software\\VelmoraTests\\RegistryView" + std::to_wstring(::GetCurrentProcessId());
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, m_root.c_str(), 0, nullptr, 0,
                                                   KEY_ALL_ACCESS, nullptr, m_user.Receive(), nullptr));
        ASSERT_EQ(ERROR_SUCCESS, ::RegOverridePredefKey(HKEY_CURRENT_USER, m_user.Get()));
        m_overridden = true;
    }
    void TearDown() override {
        for (const auto& value : m_written) {
            for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
                CScopedRegKey key;
                if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, value.first, 0, KEY_SET_VALUE | view,
                                    key.Receive()) == ERROR_SUCCESS)
                    ::RegDeleteValueW(key.Get(), value.second);
            }
        }
        if (m_overridden) ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        m_user.Reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_root.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VelmoraTests");  // only when now empty
    }
    void PutMachine(REGSAM view, const wchar_t* subKey, const wchar_t* name, const std::wstring& text) {
        m_written.emplace_back(subKey, name);
        CScopedRegKey key;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0,
                                                   KEY_SET_VALUE | view, nullptr, key.Receive(), nullptr));
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.Get(), name, 0, REG_SZ,
                                                  reinterpret_cast<const BYTE*>(text.c_str()),
                                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
    }
    static std::wstring PeekMachine(REGSAM view, const wchar_t* subKey, const wchar_t* name) {
        CScopedRegKey key;
        wchar_t buffer[512] = {};
        DWORD size = sizeof(buffer) - sizeof(wchar_t);
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ | view, key.Receive()) != ERROR_SUCCESS ||
            ::RegQueryValueExW(key.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
                ERROR_SUCCESS)
            return L"<absent>";
        return buffer;
    }

    std::wstring m_root;
    CScopedRegKey m_user;
    bool m_overridden = false;
    std::vector<std::pair<const wchar_t*, const wchar_t*>> m_written;
};

}  // namespace

TEST_F(RegistryMachineViewTest, MachineValuesMissingInTheOwnViewComeFromThe32BitView) {
    const wchar_t* product = L"Software\\MerrowPell\\TARVEX";
    // Only the 32-bit view holds them: found there, and the setter changes them there.
    PutMachine(KEY_WOW64_32KEY, kUpdate, L"LastPointMessage", L"notice-32");
    PutMachine(KEY_WOW64_32KEY, product, L"ExecuteDir", L"C:\\Program Files (x86)\\Tarvex");
    ASSERT_EQ(L"<absent>", PeekMachine(KEY_WOW64_64KEY, kUpdate, L"LastPointMessage"));  // two views
    EXPECT_EQ(L"notice-32", GetLastPointMessage());
    EXPECT_EQ(L"C:\\Program Files (x86)\\Tarvex", GetExecuteDir());

    SetExecuteDir(L"C:\\Tarvex32");
    EXPECT_EQ(L"C:\\Tarvex32", PeekMachine(KEY_WOW64_32KEY, product, L"ExecuteDir"));
    EXPECT_EQ(L"<absent>", PeekMachine(KEY_WOW64_64KEY, product, L"ExecuteDir"));
    EXPECT_EQ(L"C:\\Tarvex32", GetExecuteDir());

    // The machine's own view comes first, and the current user's before both.
    PutMachine(KEY_WOW64_64KEY, kUpdate, L"LastPointMessage", L"notice-64");
    EXPECT_EQ(L"notice-64", GetLastPointMessage());
    SetLastPointMessage(L"notice-user");
    EXPECT_EQ(L"notice-user", GetLastPointMessage());
    EXPECT_EQ(L"notice-64", PeekMachine(KEY_WOW64_64KEY, kUpdate, L"LastPointMessage"));
    EXPECT_EQ(L"notice-32", PeekMachine(KEY_WOW64_32KEY, kUpdate, L"LastPointMessage"));
}
