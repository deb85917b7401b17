// The customer web-service accessor against update_management_service.py.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "agent/accessors/IUpdateWSAccessor.h"
#include "base/core/Exception.h"
#include "base/net/HttpClient.h"
#include "base/net/HttpUrl.h"
#include "base/core/SafeDelete.h"
#include "base/core/StringConvert.h"

using bcl::common::exception::CException;

namespace {

// Sends one request to the test server's control endpoint at path and returns the response body,
// whatever the status. An empty body means a GET, except for the reset path, which is always a
// POST.
std::string Control(const std::string& path, const std::string& body = std::string()) {
    CHttpUrl url;
    CHttpUrl::Parse(testsupport::ServerBaseUrl() + FromUtf8(path), &url);
    CHttpClient http;
    CHttpRequest request;
    request.method = body.empty() && path != "/_control/reset" ? "GET" : "POST";
    request.headers.push_back({"Host", url.Authority()});
    // Always sent, so an empty POST carries a length of "0".
    request.headers.push_back({"Content-Length", std::to_string(body.size())});
    request.headers.push_back({"Connection", "close"});
    request.body = body;
    CHttpResponse response;
    http.Send(url, request, &response);
    return response.body;
}

// The lines of the service's call log.
std::vector<std::string> Calls() {
    std::vector<std::string> lines;
    std::string log = Control("/_control/calls");
    size_t at = 0;
    // Splits on '\n'. Text after the last newline is dropped, so "a\nb\n" and "a\nb" give {"a",
    // "b"} and {"a"}.
    for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(log.substr(at, end - at));
    return lines;
}

class UpdateWSAccessorTest : public ::testing::Test {
protected:
    // Each test gets its own apartment-threaded COM initialization and a fresh accessor.
    void SetUp() override {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The first reset clears the configuration left by an earlier test before the accessor is
        // created.
        Control("/_control/reset");
        // Cuts the first seven characters, the scheme prefix, so the accessor gets only host and
        // port.
        std::wstring address = testsupport::ServerBaseUrl().substr(7);  // "127.0.0.1:port"
        m_accessor = CreateUpdateWSAccessor(address);
        ASSERT_NE(nullptr, m_accessor);
        // The second reset empties the call log of whatever creating the accessor sent, so each
        // test's log starts empty.
        Control("/_control/reset");
    }
    void TearDown() override { SafeDelete(&m_accessor); }

    IUpdateWSAccessor* m_accessor = nullptr;
};

}  // namespace

// Runs every operation once with the default answers and checks both the returned values and the
// exact order of requests in the service log.
TEST_F(UpdateWSAccessorTest, EveryOperationSendsItsMethodAfterAFreshWsdl) {
    EXPECT_EQ(L"10.1.2.3", m_accessor->GetClientDatabaseIP());
    m_accessor->SetUpdateUrl(L"http://upd.example/Tarvex");
    EXPECT_FALSE(m_accessor->GetUpdateState(L"10.0.0.5"));
    m_accessor->SetUpdateState(L"WS", L"10.0.0.5", true);
    m_accessor->SetUpdateState(L"WS", L"10.0.0.5", false);
    EXPECT_TRUE(m_accessor->CheckUpdate(L"DB", L"AB").empty());
    m_accessor->DownloadFile(L"WEB", L"http://r/x.zip", L"C:\\site");
    m_accessor->InstallFile(L"WEB", L"C:\\site\\x", L"AB");
    EXPECT_TRUE(m_accessor->ClearUpdateState(L"10.0.0.5"));
    EXPECT_TRUE(m_accessor->ClearFile(L"DB"));
    m_accessor->BackupDatabase();
    EXPECT_FALSE(m_accessor->IsEnableBackupDatabase(120));
    EXPECT_TRUE(m_accessor->CheckFreeSpaceDatabase());
    EXPECT_EQ(L"웹 고객", m_accessor->GetCustomerName());
    EXPECT_EQ(L"015", m_accessor->GetProductNumber());
    EXPECT_EQ(L"REG-7", m_accessor->GetRegNumber());
    EXPECT_EQ(L"K-700", m_accessor->GetKeyLockNumber());
    std::wstring drive;
    int size = 0, free = 0;
    EXPECT_TRUE(m_accessor->GetDatabaseSpace(drive, &size, &free));
    EXPECT_EQ(L"E", drive);
    EXPECT_EQ(300, size);
    EXPECT_EQ(9000, free);
    // IsCHSMultiLang has no entry in the expected list, so this test requires that it sends no
    // request at all.
    EXPECT_FALSE(m_accessor->IsCHSMultiLang());

    // GetClientDatabaseIP is logged as "GetDatabaseIP". Arguments appear as tab-separated
    // name=value pairs, with booleans as true/false.
    std::vector<std::string> expected = {
        "GetDatabaseIP",
        "SetUpdateUrl\turl=http://upd.example/Tarvex",
        "GetUpdateState\tholder=10.0.0.5",
        "SetUpdateState\tkind=WS\tholder=10.0.0.5\tflag=true",
        "SetUpdateState\tkind=WS\tholder=10.0.0.5\tflag=false",
        "CheckUpdate\tkind=DB\tmodules=AB",
        "DownloadFile\ttype=WEB\tremotePath=http://r/x.zip\tlocalPath=C:\\site",
        "InstallFile\ttype=WEB\ttargetPath=C:\\site\\x\tmodules=AB",
        "ClearUpdateState\tholder=10.0.0.5",
        "ClearFile\tkind=DB",
        "BackupDatabase",
        "IsEnableBackupDatabase\tinterval=120",
        "CheckFreeSpaceDatabase",
        "GetCustomerName",
        "GetProductNumber",
        "GetRegNumber",
        "GetKeyLockNumber",
        "GetDatabaseSpace",
    };
    std::vector<std::string> calls = Calls();
    std::vector<std::string> wanted;
    for (const std::string& call : expected) {
        // Builds the wanted log by putting one "WSDL" entry before each of the 18 method entries,
        // 36 lines in all.
        wanted.push_back("WSDL");  // fetched again before every call
        wanted.push_back(call);
    }
    EXPECT_EQ(wanted, calls);
}

// A lock of one kind taken by one holder reads as taken for every other holder and as free for the
// holder itself. Another holder cannot take it, and only the holder can release it.
TEST_F(UpdateWSAccessorTest, TheLockOfTheServiceThroughTheAccessor) {
    m_accessor->SetUpdateState(L"DB", L"10.0.0.5", true);
    EXPECT_TRUE(m_accessor->GetUpdateState(L"10.0.0.7"));
    EXPECT_FALSE(m_accessor->GetUpdateState(L"10.0.0.5"));
    // A second holder trying to take a lock that is already held raises CException.
    EXPECT_THROW(m_accessor->SetUpdateState(L"DB", L"10.0.0.7", true), CException);
    m_accessor->SetUpdateState(L"DB", L"10.0.0.7", false);  // not this holder's: nothing
    EXPECT_TRUE(m_accessor->GetUpdateState(L"10.0.0.7"));
    m_accessor->ClearUpdateState(L"10.0.0.5");
    EXPECT_FALSE(m_accessor->GetUpdateState(L"10.0.0.7"));
    // After the clear, the DB row shows the flag as 0 but still names its last holder, and the WS
    // row, never taken, has an empty holder.
    EXPECT_EQ("DB\t0\t10.0.0.5\nWS\t0\t\n", Control("/_control/locks"));
}

// For each pair of spellings, the service is told which strings it uses for true and false, and
// the accessor must map both correctly.
TEST_F(UpdateWSAccessorTest, BooleanAnswersAreConvertedByTheToolkitRule) {
    struct Case {
        const char* yes;
        const char* no;
    } cases[] = {{"true", "false"}, {"True", "False"}, {"1", "0"}, {"-1", "0"}};
    for (const Case& c : cases) {
        Control("/_control/config", std::string("{\"booleans\": [\"") + c.yes + "\", \"" + c.no + "\"]}");
        Control("/_control/config", std::string("{\"answers\": {\"CheckFreeSpaceDatabase\": \"") + c.yes + "\"}}");
        EXPECT_TRUE(m_accessor->CheckFreeSpaceDatabase()) << c.yes;
        Control("/_control/config", std::string("{\"answers\": {\"CheckFreeSpaceDatabase\": \"") + c.no + "\"}}");
        EXPECT_FALSE(m_accessor->CheckFreeSpaceDatabase()) << c.no;
    }
    // A reply that matches neither spelling raises a generic error that names the method as its
    // source.
    Control("/_control/config", "{\"answers\": {\"IsEnableBackupDatabase\": \"maybe\"}}");
    try {
        m_accessor->IsEnableBackupDatabase(60);
        ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
        EXPECT_EQ(L"CUpdateWSAccessor::IsEnableBackupDatabase", e.GetSource());
        EXPECT_EQ(L"Unknown Error!!", e.GetMessage());
    }
}

// The answer is a dataset of Table rows, each with Type, RPath, LPath and Name. The doubled
// backslashes pass through both the C++ and the JSON escaping as a single one.
TEST_F(UpdateWSAccessorTest, CheckUpdateListsTheRowsAndRefusesAnAnswerThatIsNotXml) {
    Control("/_control/config",
            "{\"answers\": {\"CheckUpdate\": \"<NewDataSet>"
            "<Table><Type>DB</Type><RPath>http://r/1.zip</RPath><LPath>C:\\\\a</LPath><Name>1.zip</Name></Table>"
            "<Table><Type>WEBSITE-LONG</Type><RPath>http://r/2.zip</RPath><LPath>C:\\\\b</LPath><Name>2.zip</Name>"
            "</Table><Table><Type>W</Type><RPath>r3</RPath><LPath>l3</LPath><Name>3.zip</Name></Table>"
            "</NewDataSet>\"}}");
    // The accessor returns the list by reference.
    std::vector<UPDATE_ITEM_RECORD>& list = m_accessor->CheckUpdate(L"Web", L"A");
    ASSERT_EQ(3u, list.size());
    EXPECT_STREQ(L"DB", list[0].Type);
    EXPECT_STREQ(L"http://r/1.zip", list[0].RPath);
    EXPECT_STREQ(L"C:\\a", list[0].LPath);
    EXPECT_STREQ(L"1.zip", list[0].Name);
    // "WEBSITE-LONG" comes back as its first nine characters, so a longer value is cut to fit the
    // record's field.
    EXPECT_STREQ(L"WEBSITE-L", list[1].Type);  // cut to its field
    EXPECT_STREQ(L"3.zip", list[2].Name);

    struct Case {
        const char* answer;
        bool fails;
        size_t rows;
    } cases[] = {
        {"", false, 0},                                                 // no updates
        {"not xml at all", true, 0},                                    // an error, not "no updates"
        {"<NewDataSet><Table><Type>DB</Type></Table></NewDataSet>", true, 0},  // a row without its fields
        {"<NewDataSet></NewDataSet>", false, 0},
    };
    for (const Case& c : cases) {
        Control("/_control/config", std::string("{\"answers\": {\"CheckUpdate\": \"") + c.answer + "\"}}");
        bool failed = false;
        try {
            EXPECT_EQ(c.rows, m_accessor->CheckUpdate(L"DB", L"A").size()) << c.answer;
        } catch (const CException& e) {
            failed = true;
            EXPECT_EQ(L"CUpdateWSAccessor::ParseUpdList", e.GetSource());
            EXPECT_EQ(L"Failed to parse update list", e.GetMessage());
        }
        EXPECT_EQ(c.fails, failed) << c.answer;
    }
}

// The configured faults make the named operations fail on the service side. Each operation then
// reports the failure in its own way: a raise, a false result with a reason, or an empty value.
TEST_F(UpdateWSAccessorTest, FailuresByOperation) {
    Control("/_control/config", "{\"faults\": {\"SetUpdateUrl\": \"no database\", \"ClearFile\": \"share offline\", "
                                "\"ClearUpdateState\": \"x\", \"GetCustomerName\": \"x\", \"GetDatabaseSpace\": \"x\"}}");
    try {
        // SetUpdateUrl raises, and the message includes the service's fault text.
        m_accessor->SetUpdateUrl(L"u");
        ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
        EXPECT_EQ(L"CUpdateWSAccessor::SetUpdateUrl", e.GetSource());
        EXPECT_NE(std::wstring::npos, e.GetMessage().find(L"no database")) << e.GetMessage();
    }
    // Not raised: the failure and its reason come back.
    std::wstring fault;
    // ClearFile does not raise. It returns false and writes a reason into the optional output,
    // starting with the method name and a space.
    EXPECT_FALSE(m_accessor->ClearFile(L"DB", &fault));
    EXPECT_EQ(0u, fault.find(L"CUpdateWSAccessor::ClearFile ")) << fault;
    EXPECT_NE(std::wstring::npos, fault.find(L"share offline")) << fault;
    EXPECT_FALSE(m_accessor->ClearUpdateState(L"h", &fault));
    EXPECT_EQ(0u, fault.find(L"CUpdateWSAccessor::ClearUpdateState ")) << fault;
    // Without the output argument, the failure is still returned as false.
    EXPECT_FALSE(m_accessor->ClearUpdateState(L"h"));
    EXPECT_EQ(L"", m_accessor->GetCustomerName());
    std::wstring drive = L"keep";
    int size = 7, free = 8;
    // GetDatabaseSpace returns false when the service faults.
    EXPECT_FALSE(m_accessor->GetDatabaseSpace(drive, &size, &free));

    // Space answers: no row is a failure, a row without FREESPACE keeps that output.
    Control("/_control/reset");
    // A dataset with no rows counts as a failure.
    Control("/_control/config", "{\"answers\": {\"GetDatabaseSpace\": \"<NewDataSet></NewDataSet>\"}}");
    EXPECT_FALSE(m_accessor->GetDatabaseSpace(drive, &size, &free));
    Control("/_control/config", "{\"answers\": {\"GetDatabaseSpace\": \"<NewDataSet><Table><DRIVE>F</DRIVE>"
                                "<DBSIZE>12</DBSIZE></Table></NewDataSet>\"}}");
    // A row without FREESPACE fills drive and size but leaves free at its earlier value of 8.
    EXPECT_TRUE(m_accessor->GetDatabaseSpace(drive, &size, &free));
    EXPECT_EQ(L"F", drive);
    EXPECT_EQ(12, size);
    EXPECT_EQ(8, free);

    // An unreachable server: no accessor, and the swallowing operations stay quiet.
    EXPECT_EQ(nullptr, CreateUpdateWSAccessor(L"127.0.0.1:1"));
}

// Installing and backing up may take longer than the client's default time-out
// of 30 seconds; other calls give up after it. The three calls wait in parallel.
TEST_F(UpdateWSAccessorTest, InstallAndBackupWaitLongerThanOtherCalls) {
    // Each delay of 31000 ms is just over the 30-second default time-out.
    Control("/_control/config",
            "{\"delays\": {\"InstallFile\": 31000, \"BackupDatabase\": 31000, \"CheckFreeSpaceDatabase\": 31000}}");
    const std::wstring address = testsupport::ServerBaseUrl().substr(7);
    enum { kInstall, kBackup, kCheck };
    bool done[3] = {false, false, false};
    // Each thread sets up COM and creates its own accessor. It records success in its own slot of
    // done; a caught exception leaves that slot false.
    auto run = [&](int which) {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IUpdateWSAccessor* accessor = CreateUpdateWSAccessor(address);
        if (accessor) {
            try {
                if (which == kInstall) accessor->InstallFile(L"WEB", L"C:\\site\\x", L"A");
                if (which == kBackup) accessor->BackupDatabase();
                if (which == kCheck) accessor->CheckFreeSpaceDatabase();
                done[which] = true;
            } catch (const CException&) {
            }
            SafeDelete(&accessor);
        }
        ::CoUninitialize();
    };
    std::thread install(run, kInstall), backup(run, kBackup), check(run, kCheck);
    // All three threads are joined before done is read, so every write is finished by then.
    install.join();
    backup.join();
    check.join();
    EXPECT_TRUE(done[kInstall]);
    EXPECT_TRUE(done[kBackup]);
    // Only the free-space check gives up before its delayed answer arrives.
    EXPECT_FALSE(done[kCheck]);
}
