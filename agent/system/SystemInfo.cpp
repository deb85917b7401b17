/*
 * Fills the start record's texts. The constructor sets defaults and takes the adapter's addresses;
 * each getter asks its helper class or the system again and stores the result in m_fields. Fields
 * with no getter here stay empty until Set.
 */
#include "agent/system/SystemInfo.h"

#include <shlwapi.h>

#include "agent/system/NetworkAdapterInfo.h"
#include "agent/system/OSVersionInfo.h"
#include "agent/system/ProcessorInfo.h"

// Delegates with a temporary adapter that reads the system; its texts are copied out before it is
// destroyed.
CSystemInfo::CSystemInfo() : CSystemInfo(CNetworkAdapterInfo()) {}

CSystemInfo::CSystemInfo(const CNetworkAdapterInfo& adapter) {
    // TakeAdapter overwrites this address with the adapter's text, even an empty one.
    m_fields[SI_IP_ADDRESSES] = L"127.0.0.1";
    m_fields[SI_DATABASE_SERVER] = L"127.0.0.1";
    m_fields[SI_DATABASE_PRODUCT] = L"Microsoft SQL Server";
    TakeAdapter(adapter);
}

void CSystemInfo::TakeAdapter(const CNetworkAdapterInfo& adapter) {
    m_fields[SI_IP_ADDRESSES] = adapter.GetIPAddress();
    m_fields[SI_SUBNET_MASK] = adapter.GetSubnetMask();
    m_fields[SI_MAC_ADDRESS] = adapter.GetMacAddress();
}

const std::wstring& CSystemInfo::GetComputerName() {
    wchar_t name[260] = {};
    DWORD size = 260;
    // size counts characters; on failure the field becomes empty instead of keeping an older name.
    m_fields[SI_COMPUTER_NAME] = ::GetComputerNameW(name, &size) ? name : L"";
    return m_fields[SI_COMPUTER_NAME];
}

const std::wstring& CSystemInfo::GetOSName() { return GetOSName(COSVersionInfo()); }

const std::wstring& CSystemInfo::GetOSName(const COSVersionInfo& os) {
    // Code 18 with "Service Pack 2 (Build 2600)" gives "Windows XP Professional Service Pack 2
    // (Build 2600)"; a 9x code has an empty service-pack text, so the name ends in a blank.
    m_fields[SI_WINDOWS] = std::wstring(COSVersionInfo::OSNameOfCode(os.GetOSCode())) + L" " + os.ServicePackText();
    return m_fields[SI_WINDOWS];
}

const std::wstring& CSystemInfo::GetMemorySize() {
    MEMORYSTATUS status = {};
    status.dwLength = sizeof(status);
    ::GlobalMemoryStatus(&status);
    wchar_t text[100] = {};
    ::StrFormatByteSizeW(static_cast<LONGLONG>(status.dwTotalPhys), text, 100);
    m_fields[SI_MEMORY_SIZE] = text;
    return m_fields[SI_MEMORY_SIZE];
}

const std::wstring& CSystemInfo::GetProcessorName() { return GetProcessorName(CProcessorInfo()); }

const std::wstring& CSystemInfo::GetProcessorName(const CProcessorInfo& processor) {
    m_fields[SI_PROCESSOR] = processor.DisplayName();
    return m_fields[SI_PROCESSOR];
}
