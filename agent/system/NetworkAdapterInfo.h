#pragma once
// The first network adapter's addresses for the upgrade history.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <string>
#include <vector>

// GetAdaptersInfo's shape; the tests hand in their own lists.
typedef DWORD(WINAPI* AdaptersInfoQuery)(PIP_ADAPTER_INFO, PULONG);

class CNetworkAdapterInfo {
public:
    // Reads the system's adapter list and fills the texts from its first adapter.
    CNetworkAdapterInfo();
    explicit CNetworkAdapterInfo(AdaptersInfoQuery query);
    virtual ~CNetworkAdapterInfo() {}

    std::wstring GetIPAddress() const { return m_ipAddresses; }
    std::wstring GetSubnetMask() const { return m_subnetMask; }
    std::wstring GetMacAddress() const { return m_macAddress; }
    // "Success!" or why the list could not be read.
    const std::wstring& GetStatus() const { return m_status; }
    const std::wstring& GetDescription() const { return m_description; }
    const std::wstring& GetAdapterType() const { return m_type; }
    const std::wstring& GetGateway() const { return m_gateway; }
    const std::wstring& GetPrimaryWins() const { return m_wins; }
    const std::wstring& GetDhcpServer() const { return m_dhcp; }

private:
    void Read(AdaptersInfoQuery query);
    void Fill();

    // Sized as the query asks, 4096 bytes at first.
    std::vector<BYTE> m_buffer;
    std::wstring m_status;
    std::wstring m_macAddress;
    std::wstring m_description;
    std::wstring m_type;
    std::wstring m_subnetMask;
    std::wstring m_ipAddresses;
    std::wstring m_gateway;
    std::wstring m_wins;
    std::wstring m_dhcp;
    ULONG m_length = 0;
    const IP_ADAPTER_INFO* m_current = nullptr;
};
