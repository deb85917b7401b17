#pragma once
// Fixtures of the settings tests: scratch registry hives, a temporary
// Velmora.ini, an application stand-in and a connection-settings file kept in
// memory with a log of its writes.
#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/core/IniFile.h"
#include "base/core/ScopedHandle.h"
#include "shell/settings/IConnectionFileOpener.h"
#include "shell/settings/IOptionHost.h"

namespace settingstest {

// Points this process's HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE at scratch
// keys for the life of the object. kLocked makes the machine's Run key
// impossible to create, so the log-on start cannot be written there;
// kRealMachine leaves the machine's hive alone (the crypto provider keeps its
// machine key set there).
class CScratchHives {
public:
    enum Machine { kScratch, kLocked, kRealMachine };
    explicit CScratchHives(Machine machine = kScratch);
    ~CScratchHives();
    CScratchHives(const CScratchHives&) = delete;
    CScratchHives& operator=(const CScratchHives&) = delete;
    bool Ready() const { return m_ready; }

    // Raw access that bypasses the code under test.
    static void Put(HKEY hive, const wchar_t* subKey, const wchar_t* name, const std::wstring& text);
    // "<absent>" when the value cannot be read.
    static std::wstring Peek(HKEY hive, const wchar_t* subKey, const wchar_t* name);

private:
    std::wstring m_root;
    CScopedRegKey m_user;
    CScopedRegKey m_machine;
    bool m_ready = false;
    bool m_machineOverridden = false;
};

class CTestHost : public IOptionHost {
public:
    explicit CTestHost(const std::wstring& iniPath) : m_ini(iniPath.c_str()) {}

    CIniFile& GetIniFile() override { return m_ini; }
    std::wstring GetBuiltInServer() override { return L"http://update.example/MwUpdate/Tarvex"; }
    std::wstring GetCustomerNumber() override;
    void LoadInstallInfo(bool showWarnings) override;
    bool IsUpdateBusy() override { return busy; }

    void SetCustomerNumber(const std::wstring& number);

    std::atomic<bool> busy{false};
    std::atomic<int> loads{0};
    std::atomic<bool> lastShowWarnings{false};
    // The customer number the load routine takes on.
    std::wstring loadedNumber;

private:
    CIniFile m_ini;
    std::mutex m_lock;
    std::wstring m_customer;
};

struct CConnectionRecord {
    std::wstring server = L"127.0.0.1";
    WORD port = 3433;
    std::wstring userId = L"mwtarvex";
    std::wstring password = L"default";
};

// Files by folder; a folder without one cannot be opened.
class CMemoryConnectionFiles : public IConnectionFileOpener {
public:
    std::unique_ptr<IDBConnectionInfo> Open(const std::wstring& folder) override;

    std::map<std::wstring, CConnectionRecord> files;
    std::vector<std::wstring> opened;  // folders asked for
    std::vector<std::wstring> writes;  // "SetServer <folder>", ...
};

}  // namespace settingstest
