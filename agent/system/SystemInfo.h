#pragma once
// The machine and database description that the upgrade-history start
// record carries: 13 texts in the record's order.
#include <windows.h>

#include <string>

class CNetworkAdapterInfo;
class COSVersionInfo;
class CProcessorInfo;

enum SYSTEM_INFO_FIELD {
    SI_CON_CD = 0,        // the product's CON_CD
    SI_FIRST_LANGUAGE,    // FSTLANG
    SI_SUB_LANGUAGE,      // SUBLANG
    SI_COMPUTER_NAME,
    SI_IP_ADDRESSES,      // the first adapter's addresses, joined by CR LF
    SI_SUBNET_MASK,
    SI_MAC_ADDRESS,
    SI_DATABASE_SERVER,   // "server,port"
    SI_DATABASE_PRODUCT,  // "Microsoft SQL Server"
    SI_WINDOWS,
    SI_DATABASE_VERSION,
    SI_MEMORY_SIZE,
    SI_PROCESSOR,
    SI_FIELD_COUNT
};

class CSystemInfo {
public:
    // Takes the addresses of the system's first network adapter.
    CSystemInfo();
    explicit CSystemInfo(const CNetworkAdapterInfo& adapter);

    const std::wstring& Get(SYSTEM_INFO_FIELD field) const { return m_fields[field]; }
    void Set(SYSTEM_INFO_FIELD field, const std::wstring& text) { m_fields[field] = text; }

    // Each getter computes its text afresh, stores it in its field and returns it.
    const std::wstring& GetComputerName();
    const std::wstring& GetOSName();
    const std::wstring& GetOSName(const COSVersionInfo& os);
    const std::wstring& GetMemorySize();
    const std::wstring& GetProcessorName();
    const std::wstring& GetProcessorName(const CProcessorInfo& processor);

private:
    void TakeAdapter(const CNetworkAdapterInfo& adapter);

    std::wstring m_fields[SI_FIELD_COUNT];
};
