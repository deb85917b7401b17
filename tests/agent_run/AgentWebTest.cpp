// Whole update runs in web mode: the customer's update-management service
// double fetches, installs and locks on the server's side; product files come
// from the update server; the history goes to the data-service double.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AgentRunSupport.h"
#include "EngineTestSupport.h"
#include "ManagerTestSupport.h"
#include "TestSupport.h"
#include "agent/run/UpdateAgentFactory.h"
#include "base/core/ComPtr.h"
#include "base/core/Exception.h"
#include "base/core/SafeDelete.h"
#include "base/core/ScopedHandle.h"

using namespace agenttest;
using testsupport::CTempDir;
using Lines = std::vector<std::wstring>;

namespace {

const FILETIME kStamp = enginetest::LocalTime(2008, 3, 14, 9, 5);

std::string Row(const char* type, const char* name, const char* folder) {
    return std::string("<Table><Type>") + type + "</Type><RPath>http://updates.example/" + name +
           "</RPath><LPath>" + folder + "</LPath><Name>" + name + "</Name></Table>";
}

class AgentWebTest : public ::testing::Test {
protected:
    void SetUp() override { Prepare(); }
    // The service reset and configured, the registry set, a new update site.
    void Prepare() {
        const std::wstring service = PeerBaseUrl(L"ws");
        ASSERT_EQ(200, HttpCall(service + L"/_control/reset", "POST", ""));
        SetProductRegistry(m_install.Path(), L"Web", service.substr(7));  // host:port
        ResetDataService();
        ASSERT_TRUE(WriteProgramFolderWsdl());
        m_site = enginetest::NewSite(L"web");
        enginetest::PublishCatalog(m_site, L"A", {enginetest::CatalogRow{L"a.txt", L"0", L""}});
        enginetest::PublishCatalog(m_site, L"B", {});
        enginetest::PublishCatalog(m_site, L"COMMON", {});
        enginetest::PublishCatalog(m_site, L"PRIVATE", {});
        enginetest::PublishProductFile(m_site, L"UserFolder/a.txt", "content of a.txt", kStamp);
        Configure("{\"answers\": {\"IsEnableBackupDatabase\": \"true\", \"CheckUpdate:DB\": \"<NewDataSet>" +
                  Row("DB", "XAT20080301.SQL.zip", "D:\\\\WebUpdate\\\\DB") +
                  Row("DB", "XLT20080302.SQL.zip", "D:\\\\WebUpdate\\\\DB") + "</NewDataSet>\", \"CheckUpdate:Web\": "
                  "\"<NewDataSet>" + Row("WEBBIN", "Main.dll.zip", "D:\\\\Web\\\\bin") +
                  Row("WEBPAGE", "page.aspx.zip", "D:\\\\Web\\\\") + "</NewDataSet>\"}}");
    }
    void TearDown() override {
        SafeDelete(&m_agent);
        enginetest::SetFaults("{}");
    }

    void Configure(const std::string& json) {
        ASSERT_EQ(200, HttpCall(PeerBaseUrl(L"ws") + L"/_control/config", "POST", json));
    }
    // The service's call log without the WSDL fetches, from a mark on.
    std::vector<std::string> Calls(size_t from = 0) {
        std::string log;
        HttpCall(PeerBaseUrl(L"ws") + L"/_control/calls", "GET", "", &log);
        std::vector<std::string> calls;
        size_t start = 0, count = 0;
        while (start < log.size()) {
            size_t end = log.find('\n', start);
            if (end == std::string::npos) end = log.size();
            const std::string line = log.substr(start, end - start);
            if (line != "WSDL" && !line.empty() && count++ >= from) calls.push_back(line);
            start = end + 1;
        }
        return calls;
    }
    std::string Locks() {
        std::string locks;
        HttpCall(PeerBaseUrl(L"ws") + L"/_control/locks", "GET", "", &locks);
        return locks;
    }
    // Another machine takes the database lock at the service.
    void LockedByAnotherMachine() {
        const std::string body =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
            "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><SetUpdateState "
            "xmlns=\"http://www.tarvex.example/TarvexWebUpdater\"><kind>DB</kind><holder>10.9.9.9</holder>"
            "<flag>true</flag></SetUpdateState></soap:Body></soap:Envelope>";
        ASSERT_EQ(200, HttpCall(PeerBaseUrl(L"ws") + L"/TarvexWebUpdater/UpdateManagementService.asmx", "POST",
                                body));
    }
    IUpdateAgent* NewAgent() {
        CUpdateAgentFactory factory;
        IUpdateAgent* agent = factory.CreateUpdateAgent(m_site.url);
        try {
            agent->Initialize();
        } catch (const bcl::common::exception::CException& e) {
            ADD_FAILURE() << testsupport::ToUtf8(e.GetMessage());
        }
        return agent;
    }
    void Searched() {
        m_agent = NewAgent();
        CSearchRecorder search;
        ASSERT_TRUE(m_agent->Search(&search));
        ASSERT_TRUE(search.Wait());
        ASSERT_EQ(Lines{L"complete"}, search.Endings()) << testing::PrintToString(search.Lines());
    }
    static size_t Count(const std::vector<std::string>& calls, const std::string& prefix) {
        size_t n = 0;
        for (const std::string& c : calls) n += c.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }
    std::string Me() { return testsupport::ToUtf8(m_agent->GetLocalIPAddress()); }

    // The update after the search, cancelled from this thread (as the progress
    // window does) once the product file is on its way: the service's part has
    // taken both locks, and the stop comes on the engine's own thread.
    // `meanwhile` runs before the cancel. Gives the mark of the service's calls
    // at the cancel.
    size_t CancelDuringTheProductFile(const std::function<void()>& meanwhile = nullptr) {
        // The archive trickles in, so that the cancel finds it in hand.
        enginetest::SetFaults("{\"/" + testsupport::ToUtf8(m_site.folder) +
                              "/UserFolder/a.txt.zip\": {\"throttle\": {\"chunk\": 4, \"delay\": 0.4}}}");
        CScopedKernelHandle inFlight(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        CUpdateRecorder update;
        update.onProgress = [&inFlight](const std::wstring& kind, DWORD) {
            if (kind == L"Client") ::SetEvent(inFlight.Get());
        };
        EXPECT_TRUE(m_agent->Update(&update));
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(inFlight.Get(), 60000));
        const size_t mark = Calls().size();
        if (meanwhile) meanwhile();
        m_agent->CancelUpdate();
        EXPECT_TRUE(update.Wait());
        EXPECT_EQ(Lines{L"stopped"}, update.Endings()) << testing::PrintToString(update.Lines());
        return mark;
    }

    // The caller of the web-service accessor has COM initialised, as the shell's threads do.
    CComInit m_com;
    CTempDir m_install{L"install"};
    enginetest::ServerSite m_site;
    IUpdateAgent* m_agent = nullptr;
};

}  // namespace

TEST_F(AgentWebTest, SearchUpdateInstallGoThroughTheService) {
    ASSERT_NO_FATAL_FAILURE(Searched());
    EXPECT_FALSE(m_agent->IsClientServerMode());
    std::vector<std::wstring> items;
    for (const UPDATE_ITEM_RECORD& item : m_agent->GetUpdateList())
        items.push_back(std::wstring(item.Type) + L" " + item.Name);
    EXPECT_EQ((Lines{L"DB XAT20080301.SQL.zip", L"DB XLT20080302.SQL.zip", L"WEBBIN Main.dll.zip",
                     L"WEBPAGE page.aspx.zip", L"CLIENT a.txt.zip"}),
              items);
    const std::vector<std::string> search = Calls();
    const std::string me = Me();
    EXPECT_EQ((std::vector<std::string>{"GetKeyLockNumber", "GetUpdateState\tholder=" + me,
                                        "SetUpdateUrl\turl=" + testsupport::ToUtf8(m_site.url),
                                        "CheckUpdate\tkind=DB\tmodules=AL", "CheckUpdate\tkind=Web\tmodules=AB"}),
              search);
    EXPECT_EQ(L"10.1.2.3", m_agent->GetDatabaseServerName());
    EXPECT_EQ((std::vector<std::string>{"GetDatabaseIP"}), Calls(search.size()));

    const size_t mark = HistoryRecords().size();
    CUpdateRecorder update;
    ASSERT_TRUE(m_agent->Update(&update));
    ASSERT_TRUE(update.Wait());
    ASSERT_EQ(Lines{L"complete"}, update.Endings()) << testing::PrintToString(update.Lines());
    const Lines updateLines = update.Lines();
    EXPECT_EQ((Lines{L"event 1000 데이터베이스를 백업합니다", L"event 1001 데이터베이스를 백업완료",
                     L"progress DB XAT20080301.SQL.zip 1/5 100", L"progress DB XLT20080302.SQL.zip 2/5 100",
                     L"progress WEBBIN Main.dll.zip 3/5 100", L"progress WEBPAGE page.aspx.zip 4/5 100"}),
              Lines(updateLines.begin(), updateLines.begin() + std::min<size_t>(6, updateLines.size())));
    const std::vector<std::string> updateCalls = Calls(search.size() + 1);
    EXPECT_EQ((std::vector<std::string>{
                  "GetUpdateState\tholder=" + me, "SetUpdateState\tkind=DB\tholder=" + me + "\tflag=true",
                  "IsEnableBackupDatabase\tinterval=60", "CheckFreeSpaceDatabase", "BackupDatabase",
                  "DownloadFile\ttype=DB\tremotePath=http://updates.example/XAT20080301.SQL.zip\t"
                  "localPath=D:\\WebUpdate\\DB",
                  "DownloadFile\ttype=DB\tremotePath=http://updates.example/XLT20080302.SQL.zip\t"
                  "localPath=D:\\WebUpdate\\DB",
                  "SetUpdateState\tkind=WS\tholder=" + me + "\tflag=true",
                  "DownloadFile\ttype=WEBBIN\tremotePath=http://updates.example/Main.dll.zip\tlocalPath=D:\\Web\\bin",
                  "DownloadFile\ttype=WEBPAGE\tremotePath=http://updates.example/page.aspx.zip\tlocalPath=D:\\Web\\"}),
              updateCalls);

    CInstallRecorder install;
    ASSERT_TRUE(m_agent->Install(&install));
    ASSERT_TRUE(install.Wait());
    ASSERT_EQ(Lines{L"complete"}, install.Endings()) << testing::PrintToString(install.Lines());
    EXPECT_TRUE(install.Has(L"progress WS page.aspx.zip 4/5 100")) << testing::PrintToString(install.Lines());
    EXPECT_EQ((std::vector<std::string>{
                  "InstallFile\ttype=DB\ttargetPath=D:\\WebUpdate\\DB\\XAT20080301.SQL\tmodules=AB",
                  "InstallFile\ttype=DB\ttargetPath=D:\\WebUpdate\\DB\\XLT20080302.SQL\tmodules=AB",
                  "SetUpdateState\tkind=DB\tholder=" + me + "\tflag=false",
                  "InstallFile\ttype=WEBBIN\ttargetPath=D:\\Web\\bin\\Main.dll\tmodules=AB",
                  "SetUpdateState\tkind=WS\tholder=" + me + "\tflag=false"}),
              Calls(search.size() + 1 + updateCalls.size()));
    EXPECT_EQ("content of a.txt", testsupport::ReadFileBytes(m_install.File(L"a.txt")));
    const std::vector<std::string> history = HistoryRecords();
    ASSERT_EQ(mark + 2, history.size()) << testing::PrintToString(history);
    EXPECT_EQ(0u, history[mark].find("SetUpgradeHistory1\tK-700|TARVEX|KR01|KOR|ENG|")) << history[mark];
    EXPECT_EQ(0u, history[mark + 1].find("SetUpgradeHistory2\t")) << history[mark + 1];
    EXPECT_NE(std::string::npos, history[mark + 1].find("|K-700|TARVEX|A|0|1")) << history[mark + 1];

    // The locks went with the installation; deleting the agent has the
    // service clear the database files it fetched for this run.
    const size_t before = Calls().size();
    SafeDelete(&m_agent);
    EXPECT_EQ((std::vector<std::string>{"ClearFile\tkind=DB"}), Calls(before));
}

// A cancel between the service's items: the item in hand ends, the database
// lock is released once, the service's database files are cleared.
TEST_F(AgentWebTest, CancelBetweenItemsReleasesEachLockOnce) {
    ASSERT_NO_FATAL_FAILURE(Searched());
    const size_t mark = Calls().size();
    CUpdateRecorder update;
    update.onProgress = [this](const std::wstring& kind, DWORD index) {
        if (index == 1) m_agent->CancelUpdate();
    };
    ASSERT_TRUE(m_agent->Update(&update));
    ASSERT_TRUE(update.Wait());
    EXPECT_EQ(Lines{L"stopped"}, update.Endings()) << testing::PrintToString(update.Lines());
    const std::string me = Me();
    SafeDelete(&m_agent);
    const std::vector<std::string> calls = Calls(mark);
    EXPECT_EQ(1u, Count(calls, "DownloadFile")) << testing::PrintToString(calls);
    EXPECT_EQ(1u, Count(calls, "SetUpdateState\tkind=DB\tholder=" + me + "\tflag=false"));
    EXPECT_EQ(0u, Count(calls, "SetUpdateState\tkind=WS"));
    EXPECT_EQ(1u, Count(calls, "ClearFile\tkind=DB"));
    EXPECT_EQ(0u, Count(calls, "ClearUpdateState"));
    EXPECT_EQ("DB\t0\t" + me + "\nWS\t0\t\n", Locks());
}

// Another machine's lock: the search and the update stop, and nothing of
// this machine touches that lock or the service's files.
TEST_F(AgentWebTest, AnotherMachinesLockIsLeftAlone) {
    ASSERT_NO_FATAL_FAILURE(Searched());
    ASSERT_NO_FATAL_FAILURE(LockedByAnotherMachine());
    const size_t mark = Calls().size();
    // The lock was taken after this machine's search: the update stops.
    CUpdateRecorder update;
    ASSERT_TRUE(m_agent->Update(&update));
    ASSERT_TRUE(update.Wait());
    EXPECT_EQ(Lines{L"error: 다른 사용자가 데이터베이스를 업데이트중입니다. 잠시후에 다시 시도하여 주시기 바랍니다."},
              update.Endings());
    CSearchRecorder search;
    ASSERT_TRUE(m_agent->Search(&search));
    ASSERT_TRUE(search.Wait());
    EXPECT_EQ(Lines{L"error: 다른 사용자가 업데이트중입니다."}, search.Endings());
    SafeDelete(&m_agent);
    const std::vector<std::string> calls = Calls(mark);
    EXPECT_EQ(0u, Count(calls, "SetUpdateState")) << testing::PrintToString(calls);
    EXPECT_EQ(0u, Count(calls, "ClearFile"));
    EXPECT_EQ(0u, Count(calls, "ClearUpdateState"));
    EXPECT_EQ("DB\t1\t10.9.9.9\nWS\t0\t\n", Locks());
}

// The notify-only check: a search without listener, then the agent goes.
TEST_F(AgentWebTest, AnAgentThatTookNoLockClearsNothing) {
    IUpdateAgent* check = NewAgent();
    EXPECT_TRUE(check->Search(nullptr));
    const size_t mark = Calls().size();
    SafeDelete(&check);
    EXPECT_EQ(std::vector<std::string>{}, Calls(mark));
}

TEST_F(AgentWebTest, InformerAnswersThroughTheService) {
    CUpdateAgentFactory factory;
    IUpdateInformer* informer = factory.CreateUpdateInformer(true);
    ASSERT_NE(nullptr, informer);
    EXPECT_EQ(L"웹 고객", informer->GetCustomerName());
    EXPECT_EQ(L"015", informer->GetProductNumber());
    EXPECT_EQ(L"REG-7", informer->GetRegNumber());
    EXPECT_EQ(L"K-700", informer->GetKeyLockNumber());
    EXPECT_FALSE(informer->IsCHSMultiLang());
    std::wstring drive;
    int size = 0, free = 0;
    EXPECT_TRUE(informer->GetDatabaseSpace(drive, &size, &free));
    EXPECT_EQ(L"E", drive);
    EXPECT_EQ(300, size);
    EXPECT_EQ(9000, free);
    std::wstring address;
    EXPECT_TRUE(informer->GetUpdateServerAddress(address));
    EXPECT_EQ(PeerBaseUrl(L"ostra") + L"/MwUpdate/Tarvex", address);
    SafeDelete(&informer);
    // Without a customer web address there is no informer.
    SetProductRegistry(m_install.Path(), L"Web", L"");
    EXPECT_EQ(nullptr, factory.CreateUpdateInformer(true));
}

// The service fails to install an item: the install reports its fault text
// and the locks this run holds are released.
TEST_F(AgentWebTest, AFailingServiceInstallReleasesTheLocks) {
    ASSERT_NO_FATAL_FAILURE(Searched());
    CUpdateRecorder update;
    ASSERT_TRUE(m_agent->Update(&update));
    ASSERT_TRUE(update.Wait());
    ASSERT_EQ(Lines{L"complete"}, update.Endings()) << testing::PrintToString(update.Lines());
    const std::string me = Me();
    EXPECT_EQ("DB\t1\t" + me + "\nWS\t1\t" + me + "\n", Locks());
    Configure("{\"faults\": {\"InstallFile\": \"disk full\"}}");
    CInstallRecorder install;
    ASSERT_TRUE(m_agent->Install(&install));
    ASSERT_TRUE(install.Wait());
    const Lines endings = install.Endings();
    ASSERT_EQ(1u, endings.size());
    EXPECT_NE(std::wstring::npos, endings[0].find(L"disk full")) << endings[0];
    EXPECT_EQ("DB\t0\t" + me + "\nWS\t0\t" + me + "\n", Locks());
    EXPECT_FALSE(testsupport::FileExists(m_install.File(L"a.txt")));
    // The lock went back, yet this agent took it: deleting it clears the service's files.
    const size_t mark = Calls().size();
    SafeDelete(&m_agent);
    EXPECT_EQ((std::vector<std::string>{"ClearFile\tkind=DB"}), Calls(mark));
}

// A download at the service fails after the lock was taken: the lock goes
// back at once, and deleting the agent clears what the service fetched.
TEST_F(AgentWebTest, AFailedWebDownloadAfterTheLockClearsTheServiceFiles) {
    ASSERT_NO_FATAL_FAILURE(Searched());
    Configure("{\"faults\": {\"DownloadFile\": \"no route\"}}");
    const size_t mark = Calls().size();
    CUpdateRecorder update;
    ASSERT_TRUE(m_agent->Update(&update));
    ASSERT_TRUE(update.Wait());
    const Lines endings = update.Endings();
    ASSERT_EQ(1u, endings.size());
    EXPECT_NE(std::wstring::npos, endings[0].find(L"no route")) << endings[0];
    const std::string me = Me();
    const std::vector<std::string> calls = Calls(mark);
    EXPECT_EQ(1u, Count(calls, "SetUpdateState\tkind=DB\tholder=" + me + "\tflag=true")) << testing::PrintToString(calls);
    EXPECT_EQ("DB\t0\t" + me + "\nWS\t0\t\n", Locks());
    const size_t before = Calls().size();
    SafeDelete(&m_agent);
    EXPECT_EQ((std::vector<std::string>{"ClearFile\tkind=DB"}), Calls(before));
}

// A cancel during the service's database items: the item in hand ends, the
// first web-site item is still handled, the database lock is released once,
// the service's database files cleared once, the web-site lock released, and
// the run ends stopped; deleting the agent then calls nothing more.
TEST_F(AgentWebTest, ACancelledWebInstallReleasesOnceAndClearsTheFiles) {
    ASSERT_NO_FATAL_FAILURE(Searched());
    CUpdateRecorder update;
    ASSERT_TRUE(m_agent->Update(&update));
    ASSERT_TRUE(update.Wait());
    ASSERT_EQ(Lines{L"complete"}, update.Endings()) << testing::PrintToString(update.Lines());
    const size_t mark = Calls().size();
    CInstallRecorder install;
    install.onProgress = [this](const std::wstring& kind, DWORD index) {
        if (kind == L"DB" && index == 1) m_agent->CancelInstall();
    };
    ASSERT_TRUE(m_agent->Install(&install));
    ASSERT_TRUE(install.Wait());
    EXPECT_EQ(Lines{L"stopped"}, install.Endings()) << testing::PrintToString(install.Lines());
    const std::string me = Me();
    SafeDelete(&m_agent);
    const std::vector<std::string> calls = Calls(mark);
    EXPECT_EQ((std::vector<std::string>{
                  "InstallFile\ttype=DB\ttargetPath=D:\\WebUpdate\\DB\\XAT20080301.SQL\tmodules=AB",
                  "InstallFile\ttype=WEBBIN\ttargetPath=D:\\Web\\bin\\Main.dll\tmodules=AB",
                  "SetUpdateState\tkind=DB\tholder=" + me + "\tflag=false", "ClearFile\tkind=DB",
                  "SetUpdateState\tkind=WS\tholder=" + me + "\tflag=false"}),
              calls);
    EXPECT_EQ("DB\t0\t" + me + "\nWS\t0\t" + me + "\n", Locks());
}

// An Install refused while a cancelled one is still running leaves the cancel
// in force: the run still stops after the item in hand.
TEST_F(AgentWebTest, AnInstallRefusedAfterACancelKeepsTheCancel) {
    ASSERT_NO_FATAL_FAILURE(Searched());
    CUpdateRecorder update;
    ASSERT_TRUE(m_agent->Update(&update));
    ASSERT_TRUE(update.Wait());
    ASSERT_EQ(Lines{L"complete"}, update.Endings()) << testing::PrintToString(update.Lines());
    CInstallRecorder second;
    CInstallRecorder install;
    bool refused = false;
    install.onProgress = [&](const std::wstring& kind, DWORD index) {
        if (kind != L"DB" || index != 1) return;
        m_agent->CancelInstall();
        refused = !m_agent->Install(&second);
    };
    ASSERT_TRUE(m_agent->Install(&install));
    ASSERT_TRUE(install.Wait());
    EXPECT_TRUE(refused);
    EXPECT_EQ(Lines{L"stopped"}, install.Endings()) << testing::PrintToString(install.Lines());
    EXPECT_TRUE(second.Lines().empty()) << testing::PrintToString(second.Lines());
    EXPECT_FALSE(testsupport::FileExists(m_install.File(L"a.txt")));
    EXPECT_EQ("DB\t0\t" + Me() + "\nWS\t0\t" + Me() + "\n", Locks());
}

// A cancel while the product file downloads, after the service's part took
// both locks: the service clears its database files and gets both locks back,
// and deleting the agent then owes it nothing.
TEST_F(AgentWebTest, ACancelDuringTheProductFileReleasesTheServiceLocks) {
    ASSERT_NO_FATAL_FAILURE(Searched());
    const size_t mark = CancelDuringTheProductFile();
    const std::string me = Me();
    EXPECT_EQ((std::vector<std::string>{"ClearFile\tkind=DB", "SetUpdateState\tkind=DB\tholder=" + me + "\tflag=false",
                                        "SetUpdateState\tkind=WS\tholder=" + me + "\tflag=false"}),
              Calls(mark));
    EXPECT_EQ("DB\t0\t" + me + "\nWS\t0\t" + me + "\n", Locks());
    EXPECT_FALSE(testsupport::FileExists(m_install.File(L"a.txt.zip")));
    const size_t before = Calls().size();
    SafeDelete(&m_agent);
    EXPECT_EQ(std::vector<std::string>{}, Calls(before));
}

// The service refuses the releases at that cancel: each refusal is written to
// the updater's daily log with the service's reason, and the agent keeps what it
// owes. Deleting it clears the files and the locks; when the service refuses
// clearing the locks then too, that is logged and the locks stay at the service.
TEST_F(AgentWebTest, ReleasesTheServiceRefusesAreLoggedAndDoneAtDeletion) {
    const struct {
        const char* name;
        const char* clearUpdateState;  // the service's fault at the deletion, or null
        bool cleared;
    } cases[] = {{"the service clears", nullptr, true}, {"the service refuses", "state table offline", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SafeDelete(&m_agent);
        ASSERT_NO_FATAL_FAILURE(Prepare());
        ASSERT_NO_FATAL_FAILURE(Searched());
        const size_t logMark = enginetest::LogMark();
        CancelDuringTheProductFile([this] {
            Configure("{\"faults\": {\"SetUpdateState\": \"lock table offline\", \"ClearFile\": \"share offline\"}}");
        });
        const std::string me = Me();
        EXPECT_EQ("DB\t1\t" + me + "\nWS\t1\t" + me + "\n", Locks());
        const std::string log = enginetest::LogSince(logMark);
        for (const char* expected :
             {"[CUpdateAgent][error] failed to clear the DB files of the web service : CUpdateWSAccessor::ClearFile ",
              "[CUpdateAgent][error] failed to release the DB lock : CUpdateWSAccessor::SetUpdateState ",
              "[CUpdateAgent][error] failed to release the WS lock : CUpdateWSAccessor::SetUpdateState "}) {
            const size_t at = log.find(expected);
            ASSERT_NE(std::string::npos, at) << expected << "\n" << log;
            const std::string line = log.substr(at, log.find('\n', at) - at);
            EXPECT_NE(std::string::npos, line.find("offline")) << line;
        }
        Configure(std::string("{\"faults\": {\"SetUpdateState\": null, \"ClearFile\": null, \"ClearUpdateState\": ") +
                  (c.clearUpdateState ? "\"" + std::string(c.clearUpdateState) + "\"" : std::string("null")) + "}}");
        const size_t before = Calls().size();
        const size_t deletionMark = enginetest::LogMark();
        SafeDelete(&m_agent);
        EXPECT_EQ((std::vector<std::string>{"ClearFile\tkind=DB", "ClearUpdateState\tholder=" + me}), Calls(before));
        const std::string held = c.cleared ? "0" : "1";
        EXPECT_EQ("DB\t" + held + "\t" + me + "\nWS\t" + held + "\t" + me + "\n", Locks());
        const std::string deletionLog = enginetest::LogSince(deletionMark);
        const char refusal[] = "[CUpdateAgent][error] failed to clear the update state : CUpdateWSAccessor::ClearUpdateState ";
        const size_t at = deletionLog.find(refusal);
        EXPECT_EQ(!c.cleared, at != std::string::npos) << deletionLog;
        if (at != std::string::npos) {
            const std::string line = deletionLog.substr(at, deletionLog.find('\n', at) - at);
            EXPECT_NE(std::string::npos, line.find(c.clearUpdateState)) << line;
        }
    }
}
