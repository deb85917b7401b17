#pragma once
// An update agent of the tests: plays the listener calls a script asks for
// from threads of its own, the way the real agent reports, and records what
// the windows did with it in a record that outlives the agent.
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/run/IUpdateAgent.h"
#include "base/core/Log.h"

struct TestAgentScript {
    std::wstring initError;  // Initialize raises it
    std::wstring searchError;
    bool webMode = false;
    std::vector<UPDATE_ITEM_RECORD> items;
    bool backup = false;         // events 1000 and 1001 around the downloads
    bool askSkipBackup = false;  // asks OnAskSkipBackup before the backup
    bool waitForCancel = false;  // the download waits until CancelUpdate
    HANDLE holdStop = nullptr;   // a stop report waits for this event
    HANDLE holdSearch = nullptr;  // the search's end waits for this event
    std::function<void()> afterSearch;  // called on the worker once the search's end is reported
    HANDLE holdDownload = nullptr;  // the downloads wait for it after the first report
    bool refuseInstall = false;
    std::wstring extraText;
    std::wstring fileWithPercent;  // reported as the first download's file
    DWORD total = 0xFFFFFFFF;      // the total reported; default: the item count
    bcl::CLog* log = nullptr;      // the engine's lines: the backup and each installed file
    std::function<void()> duringBackup;  // called on the worker between the backup events
    bool waitForCancelInstall = false;   // the install waits after its first item until CancelInstall
    HANDLE holdInstallEnd = nullptr;     // the install's end waits for it after the last item
};

struct TestAgentRecord {
    std::mutex lock;
    std::vector<std::wstring> calls;
    std::atomic<int> agents{0};
    std::atomic<bool> deletedWhileReporting{false};
    std::atomic<bool> deleted{false};
    std::atomic<bool> askAnswer{false};
    DWORD backupMinutes = 0;
    bool newerOnly = false;
    void Add(const std::wstring& call) {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
    }
    bool Has(const std::wstring& call) {
        std::lock_guard<std::mutex> guard(lock);
        for (const std::wstring& c : calls)
            if (c == call) return true;
        return false;
    }
};

class CTestAgent : public IUpdateAgent {
public:
    CTestAgent(const TestAgentScript& script, TestAgentRecord& record);
    ~CTestAgent() override;

    void Initialize() override;
    bool Search(IAgentSearchListener* listener) override;
    bool Update(IAgentUpdateListener* listener) override;
    void CancelUpdate() override;
    bool Install(IAgentInstallListener* listener) override;
    void CancelInstall() override;
    std::vector<UPDATE_ITEM_RECORD>& GetUpdateList() override { return m_list; }
    std::wstring GetExtraText() override { return m_script.extraText; }
    bool IsClientServerMode() override { return !m_script.webMode; }
    std::wstring GetDatabaseServerName() override { return L"127.0.0.1,1433"; }
    std::wstring GetCustUrl() override { return L"http://127.0.0.1/cust"; }
    std::wstring GetLocalIPAddress() override { return L"192.0.2.7"; }
    void SetUpdateManagerFlag(bool newerOnly) override { m_record.newerOnly = newerOnly; }
    void SetBackupInterval(const CBackupInterval& interval) override { m_record.backupMinutes = interval.Get(); }

private:
    void Join();
    void Stop(std::function<void()> report);

    TestAgentScript m_script;
    TestAgentRecord& m_record;
    std::vector<UPDATE_ITEM_RECORD> m_list;
    std::thread m_worker;
    std::atomic<bool> m_reporting{false};
    HANDLE m_cancel;
};
