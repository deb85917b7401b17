#pragma once
// The agent's information record behind the upgrade-history reports: who the
// customer is, which product, which machine, and per module how many scripts
// were applied and how many new files came.
#include <map>
#include <string>

#include "agent/system/SystemInfo.h"

struct MODULE_COUNTERS {
    int scripts = 0;  // SQL scripts applied for the module
    int files = 0;    // new files of the module
};

class CAgentInfo {
public:
    CAgentInfo() = default;
    explicit CAgentInfo(const CSystemInfo& system) : m_system(system) {}

    CSystemInfo& GetSystemInfo() { return m_system; }
    // Ordered by plain code-point comparison of the module codes.
    const std::map<std::wstring, MODULE_COUNTERS>& GetModuleCounters() const { return m_modules; }

    void SetCustomerNumber(const std::wstring& number) { m_customerNumber = number; }
    const std::wstring& GetCustomerNumber() const { return m_customerNumber; }
    void SetProductCode(const std::wstring& code) { m_productCode = code; }
    const std::wstring& GetProductCode() const { return m_productCode; }

    // Inserts the module with no scripts, or replaces its file count.
    void SetModuleFileCount(const std::wstring& module, int count) { m_modules[module].files = count; }
    // Inserts the module with one script, or counts one more.
    void AddModuleScript(const std::wstring& module) { ++m_modules[module].scripts; }

private:
    std::wstring m_customerNumber;
    std::wstring m_productCode;
    CSystemInfo m_system;
    std::map<std::wstring, MODULE_COUNTERS> m_modules;
};
