/*
 * Test helpers for the settings code: a redirected registry, a host double and in-memory
 * connection files. CScratchHives builds a per-process root under the user key and points the
 * process's user key (and, unless kRealMachine, its machine key) at the root's two subkeys. Its
 * destructor lifts those overrides and deletes the root. Put and Peek go through whatever those
 * keys point at. Views opened from CMemoryConnectionFiles read and write the owner's map and log
 * each setter call.
 */
#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

namespace settingstest {

CScratchHives::CScratchHives(Machine machine) {
    // The process id keeps parallel test processes out of each other's roots; a tree left by an
    // earlier process with the same id is removed first.
    m_root = L"Software\\VelmoraTests\\Settings" + std::to_wstring(::GetCurrentProcessId());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, m_root.c_str());
    // Every early return leaves m_ready false, so Ready() reports the failure and the destructor
    // lifts no override.
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, (m_root + L"\\User").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, m_user.Receive(), nullptr) != ERROR_SUCCESS) {
        return;
    }
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, (m_root + L"\\Machine").c_str(), 0, nullptr, 0,
                          KEY_ALL_ACCESS, nullptr, m_machine.Receive(), nullptr) != ERROR_SUCCESS) {
        return;
    }
    // Built through m_machine before any override, so the volatile key lands inside the scratch
    // machine key and not the real one.
    if (machine == kLocked) {
        // A volatile parent refuses every lasting subkey, as a hive without rights refuses writes.
        CScopedRegKey parent;
        if (::RegCreateKeyExW(m_machine.Get(), L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, parent.Receive(),
                              nullptr) != ERROR_SUCCESS) {
            return;
        }
    }
    if (::RegOverridePredefKey(HKEY_CURRENT_USER, m_user.Get()) != ERROR_SUCCESS) return;
    if (machine != kRealMachine) {
        // A failed machine override also lifts the user override, so this path does not leave the
        // process half redirected.
        if (::RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_machine.Get()) != ERROR_SUCCESS) {
            ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
            return;
        }
        m_machineOverridden = true;
    }
    m_ready = true;
}

CScratchHives::~CScratchHives() {
    // Only the overrides that were set are lifted; the handles are then closed before the root
    // tree is deleted.
    if (m_ready) ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (m_machineOverridden) ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    m_user.Reset();
    m_machine.Reset();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, m_root.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VelmoraTests");  // only when now empty
}

void CScratchHives::Put(HKEY hive, const wchar_t* subKey, const wchar_t* name, const std::wstring& text) {
    // The byte count includes the terminator: L"CS" gives (2 + 1) * 2 = 6. ASSERT_EQ returns only
    // from this function, so the caller carries on.
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetKeyValueW(hive, subKey, name, REG_SZ, text.c_str(),
                                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
}

std::wstring CScratchHives::Peek(HKEY hive, const wchar_t* subKey, const wchar_t* name) {
    DWORD size = 0;
    // This call only asks for the size in bytes, terminator included; RRF_RT_REG_SZ makes a value
    // of any other type read as absent.
    if (::RegGetValueW(hive, subKey, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return L"<absent>";
    // One spare character is added, so a 6-byte value gets a 4-character buffer; the resize below
    // cuts at the first null.
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (::RegGetValueW(hive, subKey, name, RRF_RT_REG_SZ, nullptr, &buffer[0], &size) != ERROR_SUCCESS)
        return L"<absent>";
    buffer.resize(wcslen(buffer.c_str()));
    return buffer;
}

std::wstring CTestHost::GetCustomerNumber() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_customer;
}

void CTestHost::SetCustomerNumber(const std::wstring& number) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_customer = number;
}

void CTestHost::LoadInstallInfo(bool showWarnings) {
    // Remembers the flag, takes on loadedNumber under the lock, then counts the call.
    lastShowWarnings = showWarnings;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_customer = loadedNumber;
    }
    ++loads;
}

namespace {

// The owner must outlive this view. Getters read the map on each call, so a write through one view
// shows in every view of that folder.
class CMemoryConnectionFile : public IDBConnectionInfo {
public:
    CMemoryConnectionFile(CMemoryConnectionFiles& owner, const std::wstring& folder)
        : m_owner(owner), m_folder(folder) {}
    std::wstring GetFolder() override { return m_folder; }
    std::wstring GetServer() override { return Record().server; }
    unsigned short GetPort() override { return Record().port; }
    std::wstring GetConnectionString() override { return L""; }
    std::wstring GetDatabase() override { return L"MWTARVEX"; }
    std::wstring GetUserID() override { return Record().userId; }
    std::wstring GetPassword() override { return Record().password; }
    bool SetServer(const std::wstring& server) override { return Write(L"SetServer", [&] { Record().server = server; }); }
    bool SetDatabase(const std::wstring&) override { return Write(L"SetDatabase", [] {}); }
    bool SetPort(unsigned short port) override { return Write(L"SetPort", [&] { Record().port = port; }); }
    bool SetUserID(const std::wstring& userId) override { return Write(L"SetUserID", [&] { Record().userId = userId; }); }
    bool SetPassword(const std::wstring& password) override {
        return Write(L"SetPassword", [&] { Record().password = password; });
    }

private:
    // operator[] recreates a default record if the entry was erased after opening.
    CConnectionRecord& Record() { return m_owner.files[m_folder]; }
    template <typename F>
    bool Write(const wchar_t* what, F change) {
        change();
        m_owner.writes.push_back(std::wstring(what) + L" " + m_folder);
        return true;
    }
    CMemoryConnectionFiles& m_owner;
    std::wstring m_folder;
};

}  // namespace

std::unique_ptr<IDBConnectionInfo> CMemoryConnectionFiles::Open(const std::wstring& folder) {
    opened.push_back(folder);
    // The request is logged even when refused; a folder opens only after the test has put a record
    // for it in files.
    if (files.find(folder) == files.end()) return nullptr;
    return std::make_unique<CMemoryConnectionFile>(*this, folder);
}

}  // namespace settingstest
