// Runs in a private Wine prefix (run-test.sh): registers and unregisters.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "QuorrinTestSupport.h"
#include "TestSupport.h"
#include "base/core/ComPtr.h"
#include "base/core/ScopedHandle.h"

namespace {

// Keys are compared as text, so these braced GUID strings must be spelled exactly as registration
// writes them.
const std::wstring kClsid = L"{E2AEC356-D49E-47C1-BBE7-23F9EC00A71B}";
const std::wstring kAppId = L"{74F4FE73-2CFC-48B0-B07C-EFD91A8488BE}";
const std::wstring kLibId = L"{66423807-7C45-4108-A60F-BE9B2190058F}";
const std::wstring kIid = L"{E83085DB-D66C-4444-A7B3-8DA964538013}";

bool KeyExists(const std::wstring& path) {
    CScopedRegKey key;
    return ::RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
}

// Every key and value under HKCR\path as "sub\key" and "sub\key|name=data" lines.
void Collect(HKEY parent, const std::wstring& path, const std::wstring& shown, std::set<std::wstring>* out) {
    CScopedRegKey key;
    // An absent key adds no line, so once every root is unregistered Keys() yields an empty set.
    if (::RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return;
    out->insert(shown);
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        BYTE data[2048];
        DWORD dataLength = sizeof(data);
        DWORD type = 0;
        if (::RegEnumValueW(key.Get(), i, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
        // Only REG_SZ data is shown as text; other value types appear as their type number, so
        // their bytes are never compared.
        std::wstring text = type == REG_SZ ? std::wstring(reinterpret_cast<wchar_t*>(data)) : L"(type " + std::to_wstring(type) + L")";
        // The default value, whose name is empty, is shown as "@".
        out->insert(shown + L"|" + (nameLength ? std::wstring(name, nameLength) : L"@") + L"=" + text);
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        if (::RegEnumKeyExW(key.Get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // Recurses with the open key as parent and the subkey's relative name, extending the shown
        // path.
        Collect(key.Get(), name, shown + L"\\" + name, out);
    }
}

// Collects the five roots that registration writes under HKCR; the TypeLib and Interface keys are
// checked separately.
std::set<std::wstring> Keys() {
    std::set<std::wstring> out;
    for (const std::wstring& path : {L"CLSID\\" + kClsid, std::wstring(L"Quorrin.OstraAccessor.1"),
                                     std::wstring(L"Quorrin.OstraAccessor"), L"AppID\\" + kAppId,
                                     std::wstring(L"AppID\\Quorrin.DLL")}) {
        Collect(HKEY_CLASSES_ROOT, path, path, &out);
    }
    return out;
}

// Exactly these lines must exist: std::set sorts them, so any extra value or key shows up in the
// joined comparison.
std::set<std::wstring> Expected() {
    const std::wstring c = L"CLSID\\" + kClsid;
    return {
        c, c + L"|@=OstraAccessor Class", c + L"|AppID=" + kAppId,
        c + L"\\ProgID", c + L"\\ProgID|@=Quorrin.OstraAccessor.1",
        c + L"\\VersionIndependentProgID", c + L"\\VersionIndependentProgID|@=Quorrin.OstraAccessor",
        c + L"\\Programmable",
        c + L"\\InprocServer32", c + L"\\InprocServer32|@=" + quorrintest::DllPath(),
        c + L"\\InprocServer32|ThreadingModel=Apartment",
        c + L"\\TypeLib", c + L"\\TypeLib|@=" + kLibId,
        L"Quorrin.OstraAccessor.1", L"Quorrin.OstraAccessor.1|@=OstraAccessor Class",
        L"Quorrin.OstraAccessor.1\\CLSID", L"Quorrin.OstraAccessor.1\\CLSID|@=" + kClsid,
        L"Quorrin.OstraAccessor", L"Quorrin.OstraAccessor|@=OstraAccessor Class",
        L"Quorrin.OstraAccessor\\CLSID", L"Quorrin.OstraAccessor\\CLSID|@=" + kClsid,
        L"Quorrin.OstraAccessor\\CurVer", L"Quorrin.OstraAccessor\\CurVer|@=Quorrin.OstraAccessor.1",
        L"AppID\\" + kAppId, L"AppID\\" + kAppId + L"|@=Quorrin",
        L"AppID\\Quorrin.DLL", L"AppID\\Quorrin.DLL|AppID=" + kAppId,
    };
}

// One line per entry in sorted order, so a mismatch prints as a readable list.
std::wstring Join(const std::set<std::wstring>& lines) {
    std::wstring out;
    for (const std::wstring& line : lines) out += line + L"\n";
    return out;
}

}  // namespace

TEST(RegistrationTest, Regsvr32WritesExactlyTheKeysAndRemovesThem) {
    // From whatever the prefix holds: unregistered first.
    ASSERT_EQ(0, quorrintest::RunRegsvr32(true));
    // The class key must be gone before registering, or the comparison below could pass on stale
    // keys.
    ASSERT_FALSE(KeyExists(L"CLSID\\" + kClsid));
    ASSERT_EQ(0, quorrintest::RunRegsvr32(false));
    EXPECT_EQ(testsupport::ToUtf8(Join(Expected())), testsupport::ToUtf8(Join(Keys())));

    // The type library is registered for 64-bit callers, with the proxy of the dual interface.
    CComPtr<ITypeLib> library;
    const GUID libId = {0x66423807, 0x7C45, 0x4108, {0xA6, 0x0F, 0xBE, 0x9B, 0x21, 0x90, 0x05, 0x8F}};
    // Version 1.0 and locale 0x409, matching the win64 key checked next.
    EXPECT_EQ(S_OK, ::LoadRegTypeLib(libId, 1, 0, 0x409, library.Receive()));
    EXPECT_TRUE(KeyExists(L"TypeLib\\" + kLibId + L"\\1.0\\409\\win64"));
    // A ProxyStubClsid32 under the interface key means a proxy is registered for marshaling the
    // interface.
    EXPECT_TRUE(KeyExists(L"Interface\\" + kIid + L"\\ProxyStubClsid32"));

    // Registering again leaves the same single set of keys.
    ASSERT_EQ(0, quorrintest::RunRegsvr32(false));
    EXPECT_EQ(testsupport::ToUtf8(Join(Expected())), testsupport::ToUtf8(Join(Keys())));

    ASSERT_EQ(0, quorrintest::RunRegsvr32(true));
    // After unregistering, none of the five roots remains, and neither do the type library and
    // interface keys.
    EXPECT_EQ("", testsupport::ToUtf8(Join(Keys())));
    EXPECT_FALSE(KeyExists(L"TypeLib\\" + kLibId));
    EXPECT_FALSE(KeyExists(L"Interface\\" + kIid));
    // The shared AppID and CLSID parents stay.
    EXPECT_TRUE(KeyExists(L"AppID"));
    EXPECT_TRUE(KeyExists(L"CLSID"));

    // Unregistering what is not registered is no failure.
    EXPECT_EQ(0, quorrintest::RunRegsvr32(true));
}
