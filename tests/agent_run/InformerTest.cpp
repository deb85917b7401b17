// The update informer against the SQL Server stand-in and the data-service double.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AgentRunSupport.h"
#include "SqlServerStandIn.h"
#include "TestSupport.h"
#include "agent/accessors/DBConnectionInfoFactory.h"
#include "agent/accessors/IDBConnectionInfo.h"
#include "agent/run/UpdateAgentFactory.h"
#include "base/core/Exception.h"
#include "base/core/RegistryFunctions.h"
#include "base/core/SafeDelete.h"

using namespace agenttest;
using testsupport::CSqlServerStandIn;
using testsupport::CTempDir;

namespace {

// Each test gets a product database in m_standIn, registry entries naming the temporary install
// folder in "CS" mode, a reset data service and a WSDL file in the program folder; the informer a
// test makes goes into m_informer so TearDown deletes it.
class InformerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here stops the test before its body runs, since every later step needs
        // m_standIn.
        ASSERT_TRUE(m_standIn.Available()) << "VELMORA_STANDIN_DIR is not set";
        // CreateProductDatabase's own assertions only return from that helper; wrapping it makes
        // such a failure end SetUp as well.
        ASSERT_NO_FATAL_FAILURE(CreateProductDatabase(m_standIn));
        // An empty path or a mode other than "CS" makes Make return null, so this is the setting
        // under which initialisation succeeds.
        SetProductRegistry(m_install.Path(), L"CS", L"");
        ResetDataService();
        ASSERT_TRUE(WriteProgramFolderWsdl());
    }
    void TearDown() override { SafeDelete(&m_informer); }

    // With initialize false nothing is contacted and TarvexDB.dat is not written; with true a
    // failed initialisation gives null.
    IUpdateInformer* Make(bool initialize = true) {
        CUpdateAgentFactory factory;
        return factory.CreateUpdateInformer(initialize);
    }
    // Builds the data-service answer for GetPointMessage: the key becomes the DATE value, and the
    // title and text are fixed as "T" and "M".
    std::string Notice(const char* key) {
        return std::string("{\"notice\": [[\"DATE\", \"") + key +
               "\"], [\"TITLE\", \"T\"], [\"POINT_MSG\", \"M\"]]}";
    }

    CSqlServerStandIn m_standIn;
    CTempDir m_install{L"install"};
    IUpdateInformer* m_informer = nullptr;
};

}  // namespace

// In client/server mode the initialisation creates the connection-settings
// file and the lock tables when they are missing.
TEST_F(InformerTest, ClientServerInitialisationCreatesWhatIsMissing) {
    // The file must be absent first, so that its presence afterwards comes from the
    // initialisation.
    ASSERT_FALSE(testsupport::FileExists(m_install.File(L"TarvexDB.dat")));
    m_informer = Make();
    ASSERT_NE(nullptr, m_informer);
    EXPECT_EQ(172u, testsupport::ReadFileBytes(m_install.File(L"TarvexDB.dat")).size());
    // Counts the lock tables by name; 3 means none was left out.
    EXPECT_EQ(3u, m_standIn.Query(kDatabase, L"SELECT name FROM sqlite_master WHERE name IN "
                                             L"('SUPD_H', 'SUPD_D', 'TU_SUPD_H')").size());
}

// Server and database names from TarvexDB.dat go into the connection string
// quoted: a ";" in them adds no attribute of its own.
TEST_F(InformerTest, ConnectionSettingsAreQuotedIntoTheConnectionString) {
    // If the name were pasted into the connection string unquoted, the part after ";" would send
    // the connection to OTHER.
    const std::wstring quoted = L"MW;Database=OTHER";
    struct Case {
        const char* who;
        bool agent;
    } cases[] = {{"informer", false}, {"agent", true}};
    // Runs once through the informer and once through the agent, since both read the settings
    // file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        m_standIn.CreateDatabase(L"OTHER");
        m_standIn.CreateDatabase(quoted);
        {
            // The settings object writes the database name into the install folder and is deleted
            // before the informer or agent reads it.
            CDBConnectionInfoFactory factory;
            IDBConnectionInfo* settings = factory.CreateInstance(m_install.Path().c_str());
            ASSERT_NE(nullptr, settings);
            ASSERT_TRUE(settings->SetDatabase(quoted));
            SafeDelete(&settings);
        }
        CUpdateAgentFactory factory;
        if (c.agent) {
            IUpdateAgent* agent = factory.CreateUpdateAgent(L"http://127.0.0.1:9/updates");
            // Only table creation matters here, so an exception from Initialize is reported with
            // its message instead of ending the loop.
            try {
                agent->Initialize();
            } catch (const bcl::common::exception::CException& e) {
                ADD_FAILURE() << testsupport::ToUtf8(e.GetMessage());
            }
            SafeDelete(&agent);
        } else {
            m_informer = Make();
            EXPECT_NE(nullptr, m_informer);
            SafeDelete(&m_informer);
        }
        const std::wstring tables = L"SELECT name FROM sqlite_master WHERE name = 'SUPD_H'";
        EXPECT_EQ(1u, m_standIn.Query(quoted, tables).size());
        EXPECT_EQ(0u, m_standIn.Query(L"OTHER", tables).size());
    }
}

TEST_F(InformerTest, ClientServerAnswers) {
    m_informer = Make();
    ASSERT_NE(nullptr, m_informer);
    EXPECT_EQ(L"Customer", m_informer->GetCustomerName());
    EXPECT_EQ(L"015", m_informer->GetProductNumber());
    EXPECT_EQ(L"REG-77", m_informer->GetRegNumber());
    EXPECT_EQ(L"KL-1001", m_informer->GetKeyLockNumber());
    EXPECT_FALSE(m_informer->IsCHSMultiLang());
    // The same informer answers differently once the table changes, so IsCHSMultiLang reads the
    // database on each call.
    ASSERT_TRUE(m_standIn.Execute(kDatabase, L"UPDATE SDBCFG SET CON_CD = 'chs'"));
    EXPECT_TRUE(m_informer->IsCHSMultiLang());
    std::wstring drive;
    // Both start at -1, so values the call fails to write cannot match.
    int size = -1, free = -1;
    EXPECT_TRUE(m_informer->GetDatabaseSpace(drive, &size, &free));
    EXPECT_EQ(L"D", drive);
    EXPECT_EQ(21, size);
    EXPECT_EQ(51200, free);
    std::wstring address;
    EXPECT_TRUE(m_informer->GetUpdateServerAddress(address));
    EXPECT_EQ(PeerBaseUrl(L"ostra") + L"/MwUpdate/Tarvex", address);
    EXPECT_TRUE(m_informer->GetPatchAddress(address));
    EXPECT_EQ(PeerBaseUrl(L"ostra") + L"/MwUpdate/Tarvex/Patch", address);
    // An empty URL_ADDR in the data-service answer makes the address lookup fail.
    ResetDataService("{\"url\": [[\"URL_ADDR\", \"\"]]}");
    EXPECT_FALSE(m_informer->GetUpdateServerAddress(address));
}

TEST_F(InformerTest, ANoticeIsShownOnceAndOnlyWhenNewer) {
    m_informer = Make();
    ASSERT_NE(nullptr, m_informer);
    SetLastPointMessage(L"");
    const struct {
        const char* key;
        bool shown;
        const wchar_t* stored;
    } steps[] = {
        {"", false, L""},                  // no notice: nothing stored
        {"2008-03-01", false, L"2008-03-01"},  // the first one seen is remembered, not shown
        {"2008-03-01", false, L"2008-03-01"},
        {"2008-03-15", true, L"2008-03-15"},
        {"2008-02-01", false, L"2008-03-15"},
    };
    // Trace: an empty key stores nothing; the first key is only remembered; the same key again
    // stays hidden; a later key is shown and replaces it; an earlier key is hidden and leaves the
    // later one stored.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        ResetDataService(Notice(step.key));
        std::wstring title, text;
        EXPECT_EQ(step.shown, m_informer->GetPointMessage(title, text));
        EXPECT_EQ(step.stored, GetLastPointMessage());
    }
}

TEST_F(InformerTest, InitialisationFailuresGiveNoInformer) {
    SetProductRegistry(L"", L"CS", L"");
    EXPECT_EQ(nullptr, Make());
    SetProductRegistry(m_install.Path(), L"Web", L"");
    EXPECT_EQ(nullptr, Make());
    // Without initialisation nothing is contacted.
    const size_t before = HistoryRecords().size();
    // HistoryRecords is counted first, so any record made by Make(false) would show as a change.
    m_informer = Make(false);
    ASSERT_NE(nullptr, m_informer);
    EXPECT_FALSE(testsupport::FileExists(m_install.File(L"TarvexDB.dat")));
    EXPECT_EQ(before, HistoryRecords().size());
    // An uninitialised informer answers an empty customer name and no patch address.
    EXPECT_EQ(L"", m_informer->GetCustomerName());
    std::wstring address;
    EXPECT_FALSE(m_informer->GetPatchAddress(address));
}
