/*
 * Implements the update agent. Initialize builds the engine's update manager and then the
 * accessors for the connection mode: a database accessor and "X" script manager from the stored
 * connection settings, or the customer web service accessor. It then reads this machine's address
 * and connects to the data service. Search, Update and Install go to three process objects, which
 * share the agent's lists, accessors and locks. The two locks are flags kept under m_lockGuard and
 * mirrored, with this machine's address, in the database or web service update state. The
 * destructor waits for the workers and releases whatever is still held.
 */
#include "agent/run/UpdateAgent.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include "agent/accessors/DBConnectionInfoFactory.h"
#include "agent/accessors/IUpdateDBAccessor.h"
#include "agent/accessors/IUpdateWSAccessor.h"
#include "agent/dataservice/OstraDataAccessor.h"
#include "agent/accessors/UpdateDBAccessorFactory.h"
#include "base/core/Exception.h"
#include "base/db/ADOException.h"
#include "base/core/PathFunctions.h"
#include "base/core/RegistryFunctions.h"
#include "base/core/SafeDelete.h"
#include "base/core/StringConvert.h"
#include "base/db/ConnectionString.h"
#include "base/core/ScopedLock.h"
#include "engine/files/IUpdateManager.h"
#include "engine/scripts/IUpdateScriptManager.h"
#include "engine/files/UpdateManagerFactory.h"

using bcl::common::exception::CException;
using bcl::database::access::ado::CADOException;
using bcl::database::access::ado::ProviderConnectionString;

namespace {

const wchar_t kInitializeSource[] = L"CUpdateAgent::Initialize";

#ifndef VELMORA_DATASERVICE_WSDL_URL
// The data-service description address used after the local file, unless the build defines a
// different one.
#define VELMORA_DATASERVICE_WSDL_URL L"http://ostra.tarvex.example/OstraDataService/OstraDataService.asmx?wsdl"
#endif

// Any value other than AGENT_LOCK_DB maps to "WS".
const wchar_t* LockKind(AGENT_LOCK lock) { return lock == AGENT_LOCK_DB ? L"DB" : L"WS"; }

std::wstring DottedAddress(const BYTE* b) {
    // Writes the four bytes of an IPv4 address in dotted form, in the order they are stored.
    return std::to_wstring(b[0]) + L"." + std::to_wstring(b[1]) + L"." + std::to_wstring(b[2]) + L"." +
           std::to_wstring(b[3]);
}

// The IP addresses of every network adapter, in list order.
std::vector<std::wstring> AdapterAddresses() {
    std::vector<std::wstring> addresses;
    ULONG length = 0;
    // The first call, with no buffer, only asks for the size. Any other answer, such as no
    // adapters, gives an empty list.
    if (::GetAdaptersInfo(nullptr, &length) != ERROR_BUFFER_OVERFLOW || length == 0) return addresses;
    std::vector<BYTE> buffer(length);
    auto* list = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (::GetAdaptersInfo(list, &length) != ERROR_SUCCESS) return addresses;
    // Adapters and each adapter's addresses are linked lists walked through Next. Strings are
    // converted from the ANSI code page.
    for (const IP_ADAPTER_INFO* adapter = list; adapter; adapter = adapter->Next) {
        for (const IP_ADDR_STRING* a = &adapter->IpAddressList; a; a = a->Next)
            addresses.push_back(MultiByteToWide(a->IpAddress.String, CP_ACP));
    }
    return addresses;
}

bool IsLoopback(const std::wstring& address) {
    return address.empty() || address.compare(0, 4, L"127.") == 0 || address == L"0.0.0.0";
}

}  // namespace

CUpdateAgent::CUpdateAgent(const std::wstring& serverUrl)
    : m_searchProcess(this), m_updateProcess(this), m_installProcess(this), m_serverUrl(serverUrl) {
    // m_log gets the appender only when it could be opened.
    m_appender = bcl::CFileAppender::OpenProgramDailyLog(300);
    if (m_appender) m_log.AddAppender(m_appender.get());
}

// Proxy without credentials. useDefaultProxy is passed on to the data-service accessor.
CUpdateAgent::CUpdateAgent(const std::wstring& serverUrl, const std::wstring& proxyHost,
                           unsigned short proxyPort, bool useDefaultProxy)
    : CUpdateAgent(serverUrl) {
    m_proxy = true;
    m_proxyHost = proxyHost;
    m_proxyPort = proxyPort;
    m_useDefaultProxy = useDefaultProxy;
}

CUpdateAgent::CUpdateAgent(const std::wstring& serverUrl, const std::wstring& proxyHost,
                           unsigned short proxyPort, const std::wstring& proxyUser,
                           const std::wstring& proxyPassword)
    : CUpdateAgent(serverUrl) {
    m_proxy = true;
    m_proxyHost = proxyHost;
    m_proxyPort = proxyPort;
    // With an empty user name, CreateOstraDataAccessor uses the host and port overload, with the
    // default proxy turned off.
    m_useDefaultProxy = false;
    m_proxyUser = proxyUser;
    m_proxyPassword = proxyPassword;
}

CUpdateAgent::~CUpdateAgent() {
    // All three workers are waited for, each up to its limit, before accessors they use are
    // released or deleted.
    m_searchProcess.WaitForEnd();
    m_updateProcess.WaitForEnd();
    m_installProcess.WaitForEnd();
    try {
        // Only the locks this agent still holds are released. The web server's
        // database files are cleared when this agent took the database lock
        // (it had the server fetch them), even when the lock went back since.
        if (m_dbAccessor && HoldsLock(AGENT_LOCK_DB)) m_dbAccessor->ClearUpdateState(L"DB", m_localIP);
        if (m_wsAccessor) {
            const bool held = HoldsLock(AGENT_LOCK_DB) || HoldsLock(AGENT_LOCK_WS);
            // Does nothing unless this agent's database lock left service files pending.
            ClearServiceFiles();
            std::wstring fault;
            // The web update state is cleared only when a lock was still held; a failure is only
            // logged.
            if (held && !m_wsAccessor->ClearUpdateState(m_localIP, &fault))
                m_log.Write(bcl::LOG_ERROR, L"failed to clear the update state : " + fault);
        }
        // The flags are cleared and then everything is deleted. The catch below keeps any failure
        // from leaving the destructor.
        m_locks[AGENT_LOCK_DB] = m_locks[AGENT_LOCK_WS] = false;
        SafeDelete(&m_wsAccessor);
        SafeDelete(&m_ostraAccessor);
        SafeDelete(&m_scriptManager);
        SafeDelete(&m_multiLangScriptManager);
        SafeDelete(&m_dbAccessor);
        CUpdateManagerFactory factory;
        factory.DestroyInstance(&m_updateManager);
    } catch (...) {
    }
}

void CUpdateAgent::CreateUpdateManager() {
    const std::wstring folder = GetExecuteDir();
    CUpdateManagerFactory factory;
    // An empty program folder leaves the manager null, which raises the error below.
    if (!folder.empty()) m_updateManager = factory.CreateInstance(m_serverUrl, folder);
    if (!m_updateManager) throw CException(kInitializeSource, L"프로그램이 설치 되어 있지 않습니다.");
    // The newer-only flag is copied at creation, which is why SetUpdateManagerFlag must come
    // before Initialize.
    m_updateManager->SetNewerOnly(m_newerOnly);
    m_updateManager->SetPrivateCatalogName(L"PRIVATE");
}

void CUpdateAgent::Initialize() {
    CreateUpdateManager();
    // Any failure below raises and leaves the members built so far for the destructor to delete.
    if (GetLastConType() == L"CS") {
        CDBConnectionInfoFactory settingsFactory;
        IDBConnectionInfo* settings = settingsFactory.CreateInstance(nullptr);
        if (!settings) throw CException(kInitializeSource, L"데이터베이스 설정 정보를 얻을 수 없습니다.");
        const std::wstring server = settings->GetServer();
        const unsigned short port = settings->GetPort();
        m_databaseName = settings->GetDatabase();
        // The connection string is built from server, port and database name. The server is also
        // recorded in the system info as "server,port".
        m_connectionString = ProviderConnectionString(server, port, m_databaseName);
        m_databaseUser = settings->GetUserID();
        m_databasePassword = settings->GetPassword();
        m_agentInfo.GetSystemInfo().Set(SI_DATABASE_SERVER, server + L"," + std::to_wstring(port));
        SafeDelete(&settings);
        m_dbAccessor = CUpdateDBAccessorFactory::CreateInstance(m_connectionString, m_databaseUser,
                                                                m_databasePassword);
        if (!m_dbAccessor) throw CException(kInitializeSource, L"데이터베이스에 연결할 수 없습니다.");
        // The "X" script manager uses the same connection and credentials as the database
        // accessor. The multi-lang "S" manager is made later by CreateMultiLangScriptManager.
        m_scriptManager = CreateUpdateScriptManager(m_serverUrl.c_str(), L"X", m_connectionString.c_str(),
                                                    m_databaseUser.c_str(), m_databasePassword.c_str());
        if (!m_scriptManager) throw CException(kInitializeSource, L"데이터베이스에 연결할 수 없습니다.");
        m_agentInfo.GetSystemInfo().Set(SI_DATABASE_VERSION, m_dbAccessor->GetDBVersion());
    } else {
        const std::wstring custUrl = ::GetCustUrl();
        // Web mode needs the customer's web server address from the stored settings.
        if (custUrl.empty()) throw CException(kInitializeSource, L"웹서버 주소가 셋팅되지 않았습니다.");
        m_wsAccessor = CreateUpdateWSAccessor(custUrl);
        if (!m_wsAccessor) throw CException(kInitializeSource, L"고객 웹서버 접속 실패");
    }
    // Read before any lock is taken, because the address is the holder passed with every
    // update-state call.
    ReadLocalIPAddress();
    CreateOstraDataAccessor();
}

std::wstring CUpdateAgent::ChooseHolderAddress(const std::vector<std::wstring>& hostAddresses,
                                               const std::vector<std::wstring>& adapterAddresses) {
    // Takes the first usable host-name address, then the first usable adapter address, and
    // otherwise returns empty.
    for (const std::wstring& address : hostAddresses) {
        if (!IsLoopback(address)) return address;
    }
    for (const std::wstring& address : adapterAddresses) {
        if (!IsLoopback(address)) return address;
    }
    return std::wstring();
}

void CUpdateAgent::ReadLocalIPAddress() {
    std::vector<std::wstring> hostAddresses;
    WSADATA data;
    // Winsock is started only for the host-name lookup and cleaned up right after it.
    if (::WSAStartup(MAKEWORD(1, 1), &data) == 0) {
        char name[64] = {};
        // The size given is one less than the zeroed buffer, so the name stays terminated even
        // when cut short.
        if (::gethostname(name, sizeof(name) - 1) == 0) {
            const hostent* host = ::gethostbyname(name);
            // Only IPv4 results are taken.
            for (int i = 0; host && host->h_addrtype == AF_INET && host->h_addr_list[i]; ++i)
                hostAddresses.push_back(DottedAddress(reinterpret_cast<const BYTE*>(host->h_addr_list[i])));
        }
        ::WSACleanup();
    }
    // A host name that resolves to loopback alone: the adapters' addresses.
    const std::wstring chosen = ChooseHolderAddress(hostAddresses, AdapterAddresses());
    // When no usable address is found, m_localIP keeps the value it had before.
    if (!chosen.empty()) m_localIP = chosen;
}

void CUpdateAgent::CreateOstraDataAccessor() {
    std::wstring local = GetModuleFolder();
    AppendBackslash(local);
    local += L"OstraDataService.wsdl";
    // The description file beside the module is tried first, then the built-in address. The first
    // accessor created is kept.
    for (const std::wstring& wsdl : {local, std::wstring(VELMORA_DATASERVICE_WSDL_URL)}) {
        if (!m_proxy) {
            m_ostraAccessor = COstraDataAccessorFactory::CreateInstance(wsdl.c_str());
        } else if (!m_proxyUser.empty()) {
            m_ostraAccessor = COstraDataAccessorFactory::CreateInstance(
                wsdl.c_str(), m_proxyHost.c_str(), m_proxyPort, m_proxyUser.c_str(), m_proxyPassword.c_str());
        } else {
            m_ostraAccessor = COstraDataAccessorFactory::CreateInstance(wsdl.c_str(), m_proxyHost.c_str(),
                                                                        m_proxyPort, m_useDefaultProxy);
        }
        if (m_ostraAccessor) return;
    }
    // Raised only when neither description gave an accessor.
    throw CException(kInitializeSource, L"Ostra 접속 실패");
}

bool CUpdateAgent::Search(IAgentSearchListener* listener) {
    // All lists are emptied so the new search's results do not mix with an earlier search.
    m_clientList.clear();
    m_webList.clear();
    m_databaseList.clear();
    m_updateList.clear();
    return m_searchProcess.Start(listener);
}

bool CUpdateAgent::Update(IAgentUpdateListener* listener) { return m_updateProcess.Start(listener); }

void CUpdateAgent::CancelUpdate() { m_updateProcess.Cancel(); }

bool CUpdateAgent::Install(IAgentInstallListener* listener) { return m_installProcess.Start(listener); }

void CUpdateAgent::CancelInstall() { m_installProcess.Cancel(); }

std::vector<UPDATE_ITEM_RECORD>& CUpdateAgent::GetUpdateList() {
    // The returned reference is to a member rebuilt at each call, so it holds only until the next
    // call. For example, 3 database, 2 web and 5 client items give database items 1 to 3, web
    // items 4 to 5 and client items 6 to 10.
    m_updateList.clear();
    m_updateList.insert(m_updateList.end(), m_databaseList.begin(), m_databaseList.end());
    m_updateList.insert(m_updateList.end(), m_webList.begin(), m_webList.end());
    m_updateList.insert(m_updateList.end(), m_clientList.begin(), m_clientList.end());
    return m_updateList;
}

std::wstring CUpdateAgent::GetExtraText() { return m_extraText; }

bool CUpdateAgent::IsClientServerMode() { return GetLastConType() == L"CS"; }

std::wstring CUpdateAgent::GetDatabaseServerName() {
    // The settings are read fresh in client/server mode and the service is asked in web mode. Any
    // exception is swallowed and the last name found is returned.
    try {
        if (IsClientServerMode()) {
            CDBConnectionInfoFactory factory;
            IDBConnectionInfo* settings = factory.CreateInstance(nullptr);
            // When no settings can be made, the result is empty and the cached name is left as it
            // was.
            if (!settings) return std::wstring();
            m_databaseServerName = settings->GetServer();
            SafeDelete(&settings);
        } else if (m_wsAccessor) {
            m_databaseServerName = m_wsAccessor->GetClientDatabaseIP();
        }
    } catch (...) {
    }
    return m_databaseServerName;
}

std::wstring CUpdateAgent::GetCustUrl() {
    m_custUrl = ::GetCustUrl();
    return m_custUrl;
}

bool CUpdateAgent::CreateMultiLangScriptManager() {
    // Deletes any previous "S" manager first. When creation fails the member stays null and the
    // result is false.
    SafeDelete(&m_multiLangScriptManager);
    m_multiLangScriptManager = CreateUpdateScriptManager(m_serverUrl.c_str(), L"S", m_connectionString.c_str(),
                                                         m_databaseUser.c_str(), m_databasePassword.c_str());
    return m_multiLangScriptManager != nullptr;
}

void CUpdateAgent::TakeLock(AGENT_LOCK lock) {
    bcl::CScopedLock guard(m_lockGuard);
    // With no accessor for the current mode, the flag is not set, so a later ReleaseLock does
    // nothing.
    if (IsClientServerMode()) {
        if (!m_dbAccessor) return;
        m_dbAccessor->SetUpdateState(LockKind(lock), m_localIP, true);
    } else {
        if (!m_wsAccessor) return;
        m_wsAccessor->SetUpdateState(LockKind(lock), m_localIP, true);
        // A web-mode database lock means the service will fetch database files, so they are marked
        // for ClearServiceFiles.
        if (lock == AGENT_LOCK_DB) m_serviceFilesPending = true;
    }
    // Set only after SetUpdateState returns. If it raises, the flag stays false and the exception
    // goes to the caller.
    m_locks[lock] = true;
}

void CUpdateAgent::ClearServiceFiles() {
    bcl::CScopedLock guard(m_lockGuard);
    if (!m_serviceFilesPending || !m_wsAccessor) return;
    std::wstring fault;
    if (m_wsAccessor->ClearFile(L"DB", &fault)) {
        // Pending stays set on failure, so the agent's deletion tries again.
        m_serviceFilesPending = false;
    } else {
        m_log.Write(bcl::LOG_ERROR, L"failed to clear the DB files of the web service : " + fault);
    }
}

void CUpdateAgent::ReleaseLock(AGENT_LOCK lock) {
    bcl::CScopedLock guard(m_lockGuard);
    // Releasing a lock that is not held does nothing, so end paths may release freely.
    if (!m_locks[lock]) return;
    std::wstring fault;
    try {
        if (m_dbAccessor && IsClientServerMode()) {
            m_dbAccessor->SetUpdateState(LockKind(lock), m_localIP, false);
        } else if (m_wsAccessor && !IsClientServerMode()) {
            m_wsAccessor->SetUpdateState(LockKind(lock), m_localIP, false);
        }
        // Cleared once no call raised, including when no accessor matched the current mode.
        m_locks[lock] = false;
        return;
    } catch (const CADOException& e) {
        fault = e.GetSource() + L" " + e.GetDescription();
    } catch (const CException& e) {
        fault = e.GetSource() + L" " + e.GetMessage();
    } catch (...) {
        fault = L"Unknown Error!!";
    }
    // Still held: the deletion of this agent releases it.
    m_log.Write(bcl::LOG_ERROR, std::wstring(L"failed to release the ") + LockKind(lock) + L" lock : " + fault);
}

bool CUpdateAgent::HoldsLock(AGENT_LOCK lock) {
    bcl::CScopedLock guard(m_lockGuard);
    // Read under the same guard that TakeLock and ReleaseLock hold, because the update and engine
    // threads query it.
    return m_locks[lock];
}
