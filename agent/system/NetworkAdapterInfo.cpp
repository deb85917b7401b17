/*
 * Reads the adapter list through a GetAdaptersInfo-style query, the system call by default, into
 * an owned buffer. Read records an outcome text in m_status and, on success, points m_current at
 * the first adapter. Fill formats that one adapter into text fields and then moves m_current to
 * the next adapter, which is null after the last.
 */
#include "agent/system/NetworkAdapterInfo.h"

#include <cwchar>

#include "base/core/StringConvert.h"

namespace {

const ULONG kInitialBytes = 4096;

std::wstring Text(const char* text) { return MultiByteToWide(text, CP_THREAD_ACP); }

}  // namespace

CNetworkAdapterInfo::CNetworkAdapterInfo() { Read(::GetAdaptersInfo); }

// The query is a parameter so a source other than the system call can be supplied.
CNetworkAdapterInfo::CNetworkAdapterInfo(AdaptersInfoQuery query) { Read(query); }

void CNetworkAdapterInfo::Read(AdaptersInfoQuery query) {
    m_buffer.assign(kInitialBytes, 0);
    m_status = L"Success!";
    m_length = 0;
    // m_length is 0 here, so with the system query this call only reports the size it needs or
    // that there are no adapters.
    DWORD result = query(reinterpret_cast<PIP_ADAPTER_INFO>(m_buffer.data()), &m_length);
    if (result == ERROR_BUFFER_OVERFLOW) {
        // The first call asks for the size it needs; the buffer grows to it.
        if (m_length > m_buffer.size()) m_buffer.assign(m_length, 0);
        // The buffer never shrinks: a need below 4096 bytes keeps the 4096-byte buffer, and its
        // full size is passed.
        ULONG length = static_cast<ULONG>(m_buffer.size());
        result = query(reinterpret_cast<PIP_ADAPTER_INFO>(m_buffer.data()), &length);
        m_length = length;
        if (result != ERROR_SUCCESS) {
            m_status = L"Unknow error!";
            return;
        }
    } else if (result == ERROR_NOT_SUPPORTED) {
        m_status = L"The system not support GetAdaptersInfo API function!";
        return;
    } else if (result == ERROR_NO_DATA) {
        m_status = L"No net device information!";
        return;
    } else if (result != ERROR_SUCCESS) {
        m_status = L"Unknow error!";
        return;
    }
    m_current = reinterpret_cast<const IP_ADAPTER_INFO*>(m_buffer.data());
    Fill();
}

void CNetworkAdapterInfo::Fill() {
    const IP_ADAPTER_INFO* adapter = m_current;
    if (!adapter) return;
    wchar_t mac[32] = {};
    std::swprintf(mac, 32, L"%02X:%02X:%02X:%02X:%02X:%02X", adapter->Address[0], adapter->Address[1],
                  adapter->Address[2], adapter->Address[3], adapter->Address[4], adapter->Address[5]);
    m_macAddress = mac;
    m_description = Text(adapter->Description);
    m_type = std::to_wstring(adapter->Type);
    for (const IP_ADDR_STRING* address = &adapter->IpAddressList; address; address = address->Next) {
        if (address != &adapter->IpAddressList) m_ipAddresses += L"\r\n";
        m_ipAddresses += Text(address->IpAddress.String);
    }
    m_subnetMask = Text(adapter->IpAddressList.IpMask.String);
    m_gateway = Text(adapter->GatewayList.IpAddress.String);
    // WINS and DHCP read N/A when the adapter reports none.
    m_wins = adapter->HaveWins ? Text(adapter->PrimaryWinsServer.IpAddress.String) : L"N/A";
    m_dhcp = adapter->DhcpEnabled ? Text(adapter->DhcpServer.IpAddress.String) : L"N/A";
    m_current = adapter->Next;
}
