#pragma once
// The update agent: one update run of the shell. Owns the engine's managers,
// the accessor of the connection mode, the data-service accessor, the three
// workers and the lists the search found.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/run/AgentInfo.h"
#include "agent/run/AgentInstallProcess.h"
#include "agent/run/AgentSearchProcess.h"
#include "agent/run/AgentUpdateProcess.h"
#include "agent/run/IUpdateAgent.h"
#include "base/core/CritSec.h"
#include "base/core/FileAppender.h"
#include "base/core/Log.h"

class IUpdateManager;
class IUpdateScriptManager;
class IUpdateDBAccessor;
class IUpdateWSAccessor;
class IOstraDataAccessor;

// The update locks this agent may take, one flag per kind.
enum AGENT_LOCK { AGENT_LOCK_DB = 0, AGENT_LOCK_WS = 1 };

class CUpdateAgent : public IUpdateAgent {
public:
    explicit CUpdateAgent(const std::wstring& serverUrl);
    CUpdateAgent(const std::wstring& serverUrl, const std::wstring& proxyHost, unsigned short proxyPort,
                 bool useDefaultProxy);
    CUpdateAgent(const std::wstring& serverUrl, const std::wstring& proxyHost, unsigned short proxyPort,
                 const std::wstring& proxyUser, const std::wstring& proxyPassword);
    // Releases the update locks this agent took, then deletes what it made.
    ~CUpdateAgent() override;

    void Initialize() override;
    bool Search(IAgentSearchListener* listener) override;
    bool Update(IAgentUpdateListener* listener) override;
    void CancelUpdate() override;
    bool Install(IAgentInstallListener* listener) override;
    void CancelInstall() override;
    std::vector<UPDATE_ITEM_RECORD>& GetUpdateList() override;
    std::wstring GetExtraText() override;
    bool IsClientServerMode() override;
    std::wstring GetDatabaseServerName() override;
    std::wstring GetCustUrl() override;
    std::wstring GetLocalIPAddress() override { return m_localIP; }
    void SetUpdateManagerFlag(bool newerOnly) override { m_newerOnly = newerOnly; }
    void SetBackupInterval(const CBackupInterval& interval) override { m_backupInterval = interval; }

    // For the workers.
    IUpdateManager* GetUpdateManager() { return m_updateManager; }
    IUpdateScriptManager* GetScriptManager() { return m_scriptManager; }
    IUpdateScriptManager* GetMultiLangScriptManager() { return m_multiLangScriptManager; }
    IUpdateDBAccessor* GetUpdateDBAccessor() { return m_dbAccessor; }
    IUpdateWSAccessor* GetUpdateWSAccessor() { return m_wsAccessor; }
    IOstraDataAccessor* GetOstraDataAccessor() { return m_ostraAccessor; }
    CAgentInfo& GetAgentInfo() { return m_agentInfo; }
    CAgentInstallProcess& GetInstallProcess() { return m_installProcess; }
    // The updater's daily log, under this agent's name; any thread.
    void WriteLog(int level, const std::wstring& message) { m_log.Write(level, message); }
    std::vector<UPDATE_ITEM_RECORD>& GetClientList() { return m_clientList; }
    std::vector<UPDATE_ITEM_RECORD>& GetWebList() { return m_webList; }
    std::vector<UPDATE_ITEM_RECORD>& GetDatabaseList() { return m_databaseList; }
    std::wstring GetUpdateServerUrl() const { return m_serverUrl; }
    std::wstring GetDatabaseName() const { return m_databaseName; }
    CBackupInterval GetBackupInterval() const { return m_backupInterval; }
    std::wstring GetModuleLetters() const { return m_moduleLetters; }
    void SetModuleLetters(const std::wstring& letters) { m_moduleLetters = letters; }
    std::wstring GetProductCode() const { return m_productCode; }
    void SetProductCode(const std::wstring& code) { m_productCode = code; }
    bool CreateMultiLangScriptManager();
    bool HasScripts() const { return m_hasScripts; }
    void SetHasScripts(bool found) { m_hasScripts = found; }
    bool HasMultiLangScripts() const { return m_hasMultiLangScripts; }
    void SetHasMultiLangScripts(bool found) { m_hasMultiLangScripts = found; }
    bool IsMultiLangRunning() const { return m_multiLangRunning; }
    void SetMultiLangRunning(bool running) { m_multiLangRunning = running; }
    void SetExtraText(const std::wstring& text) { m_extraText = text; }

    // The update locks: taken through the accessor of the connection mode
    // with this machine as holder, and released only when this agent took
    // them. TakeLock raises the accessor's exception; ReleaseLock never raises:
    // a release that fails is written to the daily log and the lock stays
    // this agent's, for its deletion to release.
    void TakeLock(AGENT_LOCK lock);
    void ReleaseLock(AGENT_LOCK lock);
    bool HoldsLock(AGENT_LOCK lock);
    // Web mode: has the customer's server clear the database files it fetched
    // for this agent, once after each time this agent took the database lock
    // (held or given back since). Never raises; a clear that fails is logged
    // and stays owed, for the deletion to try again.
    void ClearServiceFiles();

    // The holder value: the first address of the host name that is not a
    // loopback one, else the first such address of the network adapters.
    static std::wstring ChooseHolderAddress(const std::vector<std::wstring>& hostAddresses,
                                            const std::vector<std::wstring>& adapterAddresses);

private:
    void CreateUpdateManager();
    void ReadLocalIPAddress();
    void CreateOstraDataAccessor();

    CAgentSearchProcess m_searchProcess;
    CAgentUpdateProcess m_updateProcess;
    CAgentInstallProcess m_installProcess;
    CAgentInfo m_agentInfo;
    std::wstring m_serverUrl;
    std::wstring m_connectionString;
    std::wstring m_databaseUser;
    std::wstring m_databasePassword;
    std::vector<UPDATE_ITEM_RECORD> m_updateList;
    std::vector<UPDATE_ITEM_RECORD> m_clientList;
    std::vector<UPDATE_ITEM_RECORD> m_webList;
    std::vector<UPDATE_ITEM_RECORD> m_databaseList;
    IUpdateManager* m_updateManager = nullptr;
    IUpdateScriptManager* m_scriptManager = nullptr;
    IUpdateScriptManager* m_multiLangScriptManager = nullptr;
    IUpdateDBAccessor* m_dbAccessor = nullptr;
    IUpdateWSAccessor* m_wsAccessor = nullptr;
    IOstraDataAccessor* m_ostraAccessor = nullptr;
    std::wstring m_extraText;
    std::wstring m_moduleLetters;
    std::wstring m_localIP = L"0.0.0.0";
    std::wstring m_databaseServerName;
    std::wstring m_custUrl;
    std::wstring m_databaseName;
    bool m_newerOnly = false;
    CBackupInterval m_backupInterval;
    bool m_proxy = false;
    std::wstring m_proxyHost;
    unsigned short m_proxyPort = 0;
    bool m_useDefaultProxy = false;
    std::wstring m_proxyUser;
    std::wstring m_proxyPassword;
    std::wstring m_productCode;
    bool m_hasScripts = false;
    bool m_hasMultiLangScripts = false;
    bool m_multiLangRunning = false;
    // Guards the lock flags: the workers, the engine's threads and the
    // destructor take and release locks one after another.
    bcl::CCritSec m_lockGuard;
    bool m_locks[2] = {false, false};
    // The database lock was taken at the web service since its files were last cleared.
    bool m_serviceFilesPending = false;
    // The updater's daily log, for what fails to reach the services.
    std::unique_ptr<bcl::CFileAppender> m_appender;
    bcl::CLog m_log{L"CUpdateAgent"};
};
