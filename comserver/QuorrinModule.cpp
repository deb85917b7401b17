/*
 * Registers and unregisters the in-process OstraAccessor class under HKEY_CLASSES_ROOT.
 * RegisterServer writes the value lists built by AppIdEntries and ClassEntries through WriteEntry,
 * then loads the type library from the DLL's own file and registers it, stopping at the first
 * failing HRESULT with earlier keys left in place. UnregisterServer removes key trees through
 * DeleteTree, keeps only the first failure, and leaves the AppID keys in place when an earlier
 * removal failed. GetModulePath relies on the instance handle stored by SetInstance.
 */
#include "comserver/QuorrinModule.h"

#include <oleauto.h>

#include <vector>

#include "base/core/ComPtr.h"
#include "base/core/ScopedHandle.h"

const wchar_t CQuorrinModule::kAppId[] = L"{74F4FE73-2CFC-48B0-B07C-EFD91A8488BE}";
const wchar_t CQuorrinModule::kClsid[] = L"{E2AEC356-D49E-47C1-BBE7-23F9EC00A71B}";
const wchar_t CQuorrinModule::kLibId[] = L"{66423807-7C45-4108-A60F-BE9B2190058F}";
const wchar_t CQuorrinModule::kProgId[] = L"Quorrin.OstraAccessor.1";
const wchar_t CQuorrinModule::kVersionIndependentProgId[] = L"Quorrin.OstraAccessor";

namespace {

const wchar_t kClassName[] = L"OstraAccessor Class";
// The binary form of kLibId, needed by UnRegisterTypeLib, which takes a GUID rather than text.
const GUID kLibGuid = {0x66423807, 0x7C45, 0x4108, {0xA6, 0x0F, 0xBE, 0x9B, 0x21, 0x90, 0x05, 0x8F}};

// One value to write: key under HKEY_CLASSES_ROOT, value name (null: the default value), data.
struct RegistryEntry {
    std::wstring key;
    // Null selects the key's default value.
    const wchar_t* name;
    std::wstring data;
};

HRESULT WriteEntry(const RegistryEntry& entry) {
    CScopedRegKey key;
    // Creates any missing parent keys or opens an existing key; KEY_SET_VALUE suffices because
    // only values are written.
    LONG rc = ::RegCreateKeyExW(HKEY_CLASSES_ROOT, entry.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                key.Receive(), nullptr);
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    // An empty default value creates just the key, as for the Programmable entry; a named value
    // with empty data is still written.
    if (entry.data.empty() && !entry.name) return S_OK;  // a key without value
    // The byte count includes the terminating null: "Quorrin" is (7 + 1) * 2 = 16 bytes.
    rc = ::RegSetValueExW(key.Get(), entry.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(entry.data.c_str()),
                          static_cast<DWORD>((entry.data.size() + 1) * sizeof(wchar_t)));
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

HRESULT WriteEntries(const std::vector<RegistryEntry>& entries) {
    for (const RegistryEntry& entry : entries) {
        HRESULT hr = WriteEntry(entry);
        // Stops at the first failure; entries written before it stay in the registry.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Removes a key with everything under it; a missing key is no failure.
HRESULT DeleteTree(const std::wstring& path) {
    const LONG rc = ::RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
    // A missing key counts as success, so unregistering twice does not fail; the result of the
    // extra RegDeleteKeyW is not checked.
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) {
        ::RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
        return S_OK;
    }
    return HRESULT_FROM_WIN32(rc);
}

std::vector<RegistryEntry> AppIdEntries() {
    // The GUID key names the application, and the Quorrin.DLL key points back at it through its
    // AppID value.
    const std::wstring appId = CQuorrinModule::kAppId;
    return {
        {L"AppID\\" + appId, nullptr, L"Quorrin"},
        {L"AppID\\Quorrin.DLL", L"AppID", appId},
    };
}

std::vector<RegistryEntry> ClassEntries(const std::wstring& modulePath) {
    const std::wstring progId = CQuorrinModule::kProgId;
    const std::wstring indep = CQuorrinModule::kVersionIndependentProgId;
    const std::wstring clsid = CQuorrinModule::kClsid;
    const std::wstring clsidKey = L"CLSID\\" + clsid;
    // The CLSID key appears twice, once for its default value and once for its AppID value;
    // WriteEntry simply reopens the existing key.
    return {
        {progId, nullptr, kClassName},
        {progId + L"\\CLSID", nullptr, clsid},
        {indep, nullptr, kClassName},
        {indep + L"\\CLSID", nullptr, clsid},
        {indep + L"\\CurVer", nullptr, progId},
        {clsidKey, nullptr, kClassName},
        {clsidKey, L"AppID", CQuorrinModule::kAppId},
        {clsidKey + L"\\ProgID", nullptr, progId},
        {clsidKey + L"\\VersionIndependentProgID", nullptr, indep},
        {clsidKey + L"\\Programmable", nullptr, L""},
        {clsidKey + L"\\InprocServer32", nullptr, modulePath},
        {clsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {clsidKey + L"\\TypeLib", nullptr, CQuorrinModule::kLibId},
    };
}

}  // namespace

std::wstring CQuorrinModule::GetModulePath() const {
    // Starts at MAX_PATH and doubles: 260, 520, ... 33280, after which a still-truncated path
    // gives up.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(m_instance, buffer.data(), static_cast<DWORD>(buffer.size()));
        // Zero means failure; RegisterServer turns the empty result into E_FAIL.
        if (n == 0) return {};
        // GetModuleFileNameW returns the full buffer size when it truncates, so only a count below
        // the size is a complete path.
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

HRESULT CQuorrinModule::RegisterServer() {
    HRESULT hr = WriteEntries(AppIdEntries());
    if (FAILED(hr)) return hr;
    const std::wstring path = GetModulePath();
    if (path.empty()) return E_FAIL;
    hr = WriteEntries(ClassEntries(path));
    if (FAILED(hr)) return hr;
    CComPtr<ITypeLib> library;
    // REGKIND_NONE only loads the library, so registration happens explicitly below with the DLL's
    // path.
    hr = ::LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Receive());
    if (FAILED(hr)) return hr;
    // RegisterTypeLib takes a writable string, hence a copy rather than the const path.
    std::wstring pathCopy = path;
    hr = ::RegisterTypeLib(library.Get(), &pathCopy[0], nullptr);
    if (FAILED(hr)) return hr;
    // The library is also entered as language-neutral: the universal marshaler, which
    // carries IOstraAccessor between apartments, looks the library up without a locale.
    return WriteEntry({std::wstring(L"TypeLib\\") + kLibId + L"\\1.0\\0\\win64", nullptr, path});
}

HRESULT CQuorrinModule::UnregisterServer() {
    HRESULT result = S_OK;
    // Records the first failing HRESULT only; later steps still run.
    const auto keep = [&result](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    };
    keep(DeleteTree(kProgId));
    keep(DeleteTree(kVersionIndependentProgId));
    keep(DeleteTree(std::wstring(L"CLSID\\") + kClsid));
    // The type library and its interface; what is not registered is no failure.
    const std::wstring libraryKey = std::wstring(L"TypeLib\\") + kLibId;
    CScopedRegKey registered;
    // The open only tests whether the library is registered; the handle is closed again before
    // anything is deleted.
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, libraryKey.c_str(), 0, KEY_READ, registered.Receive()) == ERROR_SUCCESS) {
        registered.Reset();
        ::UnRegisterTypeLib(kLibGuid, 1, 0, 0x409, SYS_WIN64);
        keep(DeleteTree(libraryKey + L"\\1.0"));
        ::RegDeleteKeyW(HKEY_CLASSES_ROOT, libraryKey.c_str());  // only when no other version is left
    }
    keep(DeleteTree(L"Interface\\{E83085DB-D66C-4444-A7B3-8DA964538013}"));
    // After any failure so far the AppID keys stay and that first failure is returned.
    if (FAILED(result)) return result;
    keep(DeleteTree(std::wstring(L"AppID\\") + kAppId));
    keep(DeleteTree(L"AppID\\Quorrin.DLL"));
    return result;
}
