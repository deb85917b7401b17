/*
 * Answers questions about the customer's installation by asking the accessor that matches the
 * connection mode, and fetches notices and server addresses from the data service. These questions
 * cover the customer name, product and registration numbers, key lock number, database disk space
 * and language. Initialize must run first. It builds the data-service accessor from a WSDL file in
 * the module folder, then a database accessor in client-server mode or a web-service accessor for
 * the customer's URL. Each getter reads the mode again, and answers empty or false when the
 * accessor it needs was not made.
 */
#include "agent/run/UpdateInformer.h"

#include <windows.h>

#include "agent/accessors/DBConnectionInfoFactory.h"
#include "agent/accessors/IUpdateDBAccessor.h"
#include "agent/accessors/IUpdateWSAccessor.h"
#include "agent/dataservice/OstraDataAccessor.h"
#include "agent/accessors/UpdateDBAccessorFactory.h"
#include "base/core/Exception.h"
#include "base/core/PathFunctions.h"
#include "base/core/RegistryFunctions.h"
#include "base/core/SafeDelete.h"
#include "base/db/ConnectionString.h"

using bcl::common::exception::CException;
using bcl::database::access::ado::ProviderConnectionString;

namespace {

const wchar_t kServiceCode[] = L"015";
const int kNoticeKind = 6;

void Trace(const wchar_t* text) { ::OutputDebugStringW(text); }

}  // namespace

CUpdateInformer::CUpdateInformer() = default;

CUpdateInformer::CUpdateInformer(const std::wstring& proxyHost, unsigned short proxyPort, bool useDefaultProxy)
    : m_proxy(true), m_proxyHost(proxyHost), m_proxyPort(proxyPort), m_useDefaultProxy(useDefaultProxy) {}

CUpdateInformer::CUpdateInformer(const std::wstring& proxyHost, unsigned short proxyPort,
                                 const std::wstring& proxyUser, const std::wstring& proxyPassword)
    : m_proxy(true), m_proxyHost(proxyHost), m_proxyPort(proxyPort), m_proxyUser(proxyUser),
      m_proxyPassword(proxyPassword) {}

// Any exception from deleting the accessors is swallowed, so destruction never throws.
CUpdateInformer::~CUpdateInformer() {
    try {
        SafeDelete(&m_wsAccessor);
        SafeDelete(&m_dbAccessor);
        SafeDelete(&m_ostraAccessor);
    } catch (...) {
    }
}

// The mode is read from the stored settings on every call rather than cached. "CS" means
// client-server, and any other value takes the web-service path.
bool CUpdateInformer::IsClientServer() const { return GetLastConType() == L"CS"; }

bool CUpdateInformer::Initialize() {
    // Fails before making anything when the execution directory is not found.
    if (GetExecuteDir().empty()) return false;
    std::wstring wsdl = GetModuleFolder();
    AppendBackslash(wsdl);
    wsdl += L"OstraDataService.wsdl";
    // No proxy is used unless a proxy constructor ran. A non-empty user name picks the credential
    // form, and otherwise the host, port and default-proxy flag are used.
    if (!m_proxy) {
        m_ostraAccessor = COstraDataAccessorFactory::CreateInstance(wsdl.c_str());
    } else if (!m_proxyUser.empty()) {
        m_ostraAccessor = COstraDataAccessorFactory::CreateInstance(wsdl.c_str(), m_proxyHost.c_str(), m_proxyPort,
                                                                    m_proxyUser.c_str(), m_proxyPassword.c_str());
    } else {
        m_ostraAccessor = COstraDataAccessorFactory::CreateInstance(wsdl.c_str(), m_proxyHost.c_str(), m_proxyPort,
                                                                    m_useDefaultProxy);
    }
    if (!m_ostraAccessor) return false;
    // The database settings give server, port and database for the connection string. User and
    // password are copied into locals so the settings object can be deleted before the accessor is
    // made.
    if (IsClientServer()) {
        CDBConnectionInfoFactory factory;
        IDBConnectionInfo* settings = factory.CreateInstance(nullptr);
        if (!settings) return false;
        const std::wstring connection =
            ProviderConnectionString(settings->GetServer(), settings->GetPort(), settings->GetDatabase());
        const std::wstring user = settings->GetUserID();
        const std::wstring password = settings->GetPassword();
        SafeDelete(&settings);
        m_dbAccessor = CUpdateDBAccessorFactory::CreateInstance(connection, user, password);
        return m_dbAccessor != nullptr;
    }
    // Web mode needs the customer's URL, and an empty one fails without making a web-service
    // accessor.
    const std::wstring custUrl = GetCustUrl();
    if (custUrl.empty()) return false;
    m_wsAccessor = CreateUpdateWSAccessor(custUrl);
    return m_wsAccessor != nullptr;
}

std::wstring CUpdateInformer::GetCustomerName() {
    if (IsClientServer()) return m_dbAccessor ? std::wstring(m_dbAccessor->GetCustomerName()) : std::wstring();
    return m_wsAccessor ? std::wstring(m_wsAccessor->GetCustomerName()) : std::wstring();
}

std::wstring CUpdateInformer::GetProductNumber() {
    if (IsClientServer()) return m_dbAccessor ? std::wstring(m_dbAccessor->GetProductNumber()) : std::wstring();
    return m_wsAccessor ? std::wstring(m_wsAccessor->GetProductNumber()) : std::wstring();
}

std::wstring CUpdateInformer::GetRegNumber() {
    if (IsClientServer()) return m_dbAccessor ? std::wstring(m_dbAccessor->GetRegNumber()) : std::wstring();
    return m_wsAccessor ? std::wstring(m_wsAccessor->GetRegNumber()) : std::wstring();
}

std::wstring CUpdateInformer::GetKeyLockNumber() {
    if (IsClientServer()) {
        if (!m_dbAccessor) {
            Trace(L"CUpdateInformer::GetKeyLockNumber()....m_pUpdateDBAccessor is NULL");
            return std::wstring();
        }
        return m_dbAccessor->GetKeyLockNumber();
    }
    return m_wsAccessor ? std::wstring(m_wsAccessor->GetKeyLockNumber()) : std::wstring();
}

bool CUpdateInformer::GetDatabaseSpace(std::wstring& drive, int* databaseSize, int* freeSpace) {
    if (IsClientServer()) {
        if (!m_dbAccessor) return false;
        drive = m_dbAccessor->GetDatabaseSpace(databaseSize, freeSpace);
        return !drive.empty();
    }
    return m_wsAccessor ? m_wsAccessor->GetDatabaseSpace(drive, databaseSize, freeSpace) : false;
}

// True only when the fetched key is greater, by string comparison, than the one stored. The first
// key ever seen is only stored, so nothing is reported on the first run. For example, stored
// L"0005" and fetched L"0007" gives true and stores the new key, while an equal or smaller key
// gives false. An empty key, a missing accessor or any exception gives false.
bool CUpdateInformer::GetPointMessage(std::wstring& title, std::wstring& text) {
    try {
        if (!m_ostraAccessor) return false;
        std::wstring key;
        const std::wstring stored = GetLastPointMessage();
        m_ostraAccessor->GetPointMessage(kNoticeKind, key, title, text);
        if (key.empty()) return false;
        if (stored.empty()) {
            SetLastPointMessage(key);
            return false;
        }
        if (stored < key) {
            SetLastPointMessage(key);
            return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

// The key lock number comes from the accessor of the current mode and is sent with the service
// code. An empty address, a missing data-service accessor or any exception gives false.
bool CUpdateInformer::GetUpdateServerAddress(std::wstring& address) {
    if (!m_ostraAccessor) {
        Trace(L"CUpdateInformer::GetUpdateServerAddress...m_pOstraDataAccessor is Null");
        Trace(L"GetUpdateServerAddress..Exception(");
        return false;
    }
    try {
        const std::wstring number = GetKeyLockNumber();
        address = m_ostraAccessor->GetUpdateAddress(number, kServiceCode);
        return !address.empty();
    } catch (const CException&) {
        Trace(L"GetUpdateServerAddress..Exception");
    } catch (...) {
        Trace(L"GetUpdateServerAddress..Exception(");
    }
    return false;
}

// Uses the same service code as the update address but needs no key lock number.
bool CUpdateInformer::GetPatchAddress(std::wstring& address) {
    try {
        if (!m_ostraAccessor) return false;
        address = m_ostraAccessor->GetPatchAddress(kServiceCode);
        return !address.empty();
    } catch (...) {
        return false;
    }
}

bool CUpdateInformer::IsCHSMultiLang() {
    if (IsClientServer()) return m_dbAccessor ? m_dbAccessor->IsCHSMultiLang() : false;
    return m_wsAccessor ? m_wsAccessor->IsCHSMultiLang() : false;
}
