#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "DataServiceTestSupport.h"
#include "agent/dataservice/DispatchDriver.h"
#include "agent/dataservice/HistorySettings.h"
#include "agent/dataservice/OstraDataAccessor.h"
#include "base/core/ComPtr.h"
#include "base/core/CryptHelper.h"
#include "base/core/Exception.h"
#include "base/core/SafeDelete.h"
#include "base/core/Win32Error.h"

using bcl::common::exception::CException;

namespace {

// Calls DllRegisterServer or DllUnregisterServer of a COM DLL of the build.
HRESULT SelfRegister(const char* unixPath, bool install) {
    // The DLL stays loaded only for this call, and CScopedLibrary frees it afterwards.
    CScopedLibrary dll(::LoadLibraryW(testsupport::WindowsPath(unixPath).c_str()));
    // A load failure returns the thread's last error as an HRESULT.
    if (!dll) return HResultFromLastError();
    using Entry = HRESULT(STDAPICALLTYPE*)();
    auto entry = reinterpret_cast<Entry>(
        ::GetProcAddress(dll.Get(), install ? "DllRegisterServer" : "DllUnregisterServer"));
    // A DLL without the requested entry point gives E_NOTIMPL.
    return entry ? entry() : E_NOTIMPL;
}

// An empty value deletes the variable rather than setting it empty, so the components see it as
// unset.
void SetEnv(const wchar_t* name, const std::wstring& value) {
    ::SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

// Non-null writes the phrase to the user hive, which is read first. Null deletes it from both
// hives, so no fallback remains.
void SetPassPhrase(const wchar_t* value) {
    CScopedRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, CHistorySettings::kRegistryKey, 0, nullptr, 0,
                                               KEY_SET_VALUE, nullptr, key.Receive(), nullptr));
    if (value) {
        ::RegSetValueExW(key.Get(), CHistorySettings::kPassPhraseValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                         static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    } else {
        ::RegDeleteValueW(key.Get(), CHistorySettings::kPassPhraseValue);
        CScopedRegKey machine;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, CHistorySettings::kRegistryKey, 0, KEY_SET_VALUE, machine.Receive()) ==
            ERROR_SUCCESS) {
            ::RegDeleteValueW(machine.Get(), CHistorySettings::kPassPhraseValue);
        }
    }
}

// Posts a control command to the peer ("mode fault 1": the next call fails).
void Control(const std::string& path, const std::string& body) {
    // Builds the POST by hand with Host and Content-Length. The response is not checked, so a
    // command that fails shows up only as a later mismatch.
    CHttpUrl url;
    CHttpUrl::Parse(testsupport::ServerBaseUrl() + L"/_control/" + FromUtf8(path), &url);
    CHttpRequest request;
    request.method = "POST";
    request.headers = {{"Host", url.Authority()}, {"Content-Length", std::to_string(body.size())}};
    request.body = body;
    CHttpClient http;
    CHttpResponse response;
    http.Send(url, request, &response);
}

const wchar_t* BindingName(OSTRA_BINDING binding) {
    return binding == OSTRA_BINDING_SOAP ? L"SOAP" : binding == OSTRA_BINDING_QUORRIN ? L"Quorrin" : L"Ostrabridge";
}

class OstraDataAccessorTest : public ::testing::Test {
protected:
    // Registers both COM servers once for the whole suite, and TearDownTestSuite unregisters them
    // without checking the result.
    static void SetUpTestSuite() {
        ASSERT_EQ(S_OK, SelfRegister(QUORRIN_DLL_PATH, true));
        ASSERT_EQ(S_OK, SelfRegister(OSTRABRIDGE_STANDIN_PATH, true));
    }
    static void TearDownTestSuite() {
        SelfRegister(QUORRIN_DLL_PATH, false);
        SelfRegister(OSTRABRIDGE_STANDIN_PATH, false);
    }
    // Every case starts with the pass phrase in place, both components aimed at the peer, a fresh
    // bridge log path, no forced throw, and the peer reset.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        SetPassPhrase(dstest::HistoryPassPhrase());
        SetEnv(L"QUORRIN_DATASERVICE_URL", ostrapeer::Endpoint());
        SetEnv(L"OSTRABRIDGE_ENDPOINT", ostrapeer::Endpoint());
        SetEnv(L"OSTRABRIDGE_LOG", m_temp.File(L"bridge.log"));
        SetEnv(L"OSTRABRIDGE_THROW", L"");
        Control("reset", "");
    }
    void TearDown() override {
        // Deletes the accessor the case left in m_accessor before the members go.
        SafeDelete(&m_accessor);
        SetEnv(L"OSTRABRIDGE_THROW", L"");
    }

    std::wstring MissingWsdl() const { return m_temp.File(L"missing.wsdl"); }
    std::string BridgeLog() const { return testsupport::ReadFileBytes(m_temp.File(L"bridge.log")); }

    // An accessor bound the given way: the WSDL missing moves past the SOAP
    // client, a failing endpoint of Quorrin past OstraAccessor.
    COstraDataAccessor* Make(OSTRA_BINDING binding) {
        // Each Make replaces the accessor made by the one before.
        SafeDelete(&m_accessor);
        // Ostrabridge is reached only when Quorrin's probe fails. The fault endpoint stays set
        // until the next SetUp.
        if (binding == OSTRA_BINDING_OSTRABRIDGE) SetEnv(L"QUORRIN_DATASERVICE_URL", ostrapeer::Endpoint(L"fault"));
        // Only the SOAP binding gets the real WSDL. The others get a path with no file, so the
        // SOAP probe fails first.
        const std::wstring wsdl = binding == OSTRA_BINDING_SOAP ? dstest::WsdlUrl() : MissingWsdl();
        m_accessor = COstraDataAccessorFactory::CreateInstance(wsdl.c_str());
        // Null if the factory gave nothing or another implementation, in which case the failure
        // names the binding.
        auto* accessor = dynamic_cast<COstraDataAccessor*>(m_accessor);
        EXPECT_NE(nullptr, accessor) << testsupport::ToUtf8(BindingName(binding));
        if (accessor) {
            EXPECT_EQ(binding, accessor->GetBinding());
        }
        return accessor;
    }

    // Declared first, so COM is initialised before the temporary directory exists.
    CComInit m_com;
    testsupport::CTempDir m_temp;
    IOstraDataAccessor* m_accessor = nullptr;
};

// Ostrabridge comes last because Make for it leaves Quorrin's endpoint faulting, which would push
// a later Quorrin case on to Ostrabridge.
const OSTRA_BINDING kBindings[] = {OSTRA_BINDING_SOAP, OSTRA_BINDING_QUORRIN, OSTRA_BINDING_OSTRABRIDGE};

}  // namespace

// When the SOAP probe answers, no COM binding is created and no further probes are made.
TEST_F(OstraDataAccessorTest, TakesTheFirstBindingWhoseProbeAnswers) {
    // SOAP client answers: neither COM object is made.
    int before = dstest::RequestCount();
    COstraDataAccessor* accessor = Make(OSTRA_BINDING_SOAP);
    ASSERT_NE(nullptr, accessor);
    // Exactly one request reached the peer: the SOAP probe.
    EXPECT_EQ(before + 1, dstest::RequestCount());
    EXPECT_NE(std::string::npos, ostrapeer::LastRequest().find("GetCurrentTimeOfServer"));
    // Quorrin's user agent is absent, so Quorrin made no request, and the empty bridge log shows
    // Ostrabridge did nothing.
    EXPECT_EQ(std::string::npos, ostrapeer::LastRequest().find("Microsoft-ATL-Native"));
    EXPECT_EQ("", BridgeLog());

    // A SOAP probe that fails moves on to OstraAccessor, which is given its time-out.
    SafeDelete(&m_accessor);
    // A WSDL whose calls fault makes the SOAP probe fail, and Quorrin's probe follows.
    m_accessor = COstraDataAccessorFactory::CreateInstance(dstest::WsdlUrl(L"fault").c_str());
    ASSERT_NE(nullptr, m_accessor);
    EXPECT_EQ(OSTRA_BINDING_QUORRIN, dynamic_cast<COstraDataAccessor*>(m_accessor)->GetBinding());
    // Quorrin's user agent on the last request shows its probe came after the failed SOAP probe.
    EXPECT_NE(std::string::npos, ostrapeer::LastRequest().find("User-Agent: Microsoft-ATL-Native/7.00"));
    EXPECT_EQ("", BridgeLog());

    // OstraAccessor's probe fails: Ostrabridge, with its time-out and no proxy settings.
    ASSERT_NE(nullptr, Make(OSTRA_BINDING_OSTRABRIDGE));
    EXPECT_EQ("SetTimeOut 120000\ncall GetCurrentTimeOfServer\n", BridgeLog());
}

// A null WSDL gives null from every overload, although the COM bindings aimed at the peer would
// answer.
TEST_F(OstraDataAccessorTest, NoBindingMeansNoAccessor) {
    EXPECT_EQ(nullptr, COstraDataAccessorFactory::CreateInstance(nullptr));
    EXPECT_EQ(nullptr, COstraDataAccessorFactory::CreateInstance(nullptr, L"proxy", 8080, true));
    EXPECT_EQ(nullptr, COstraDataAccessorFactory::CreateInstance(nullptr, L"proxy", 8080, L"user", L"pw"));

    // Every probe fails.
    SetEnv(L"QUORRIN_DATASERVICE_URL", ostrapeer::Endpoint(L"notfound"));
    SetEnv(L"OSTRABRIDGE_ENDPOINT", ostrapeer::Endpoint(L"fault"));
    EXPECT_EQ(nullptr, COstraDataAccessorFactory::CreateInstance(MissingWsdl().c_str()));
    EXPECT_NE(std::string::npos, BridgeLog().find("call GetCurrentTimeOfServer"));

    // OstraAccessor not creatable: the accessor fails without trying Ostrabridge.
    ASSERT_EQ(S_OK, SelfRegister(QUORRIN_DLL_PATH, false));
    ::DeleteFileW(m_temp.File(L"bridge.log").c_str());
    SetEnv(L"OSTRABRIDGE_ENDPOINT", ostrapeer::Endpoint());
    EXPECT_EQ(nullptr, COstraDataAccessorFactory::CreateInstance(MissingWsdl().c_str()));
    EXPECT_EQ("", BridgeLog());
    // Registered again for the cases that follow.
    ASSERT_EQ(S_OK, SelfRegister(QUORRIN_DLL_PATH, true));
}

TEST_F(OstraDataAccessorTest, OstrabridgeGetsTheProxySettings) {
    // Quorrin faults, so every case lands on Ostrabridge.
    SetEnv(L"QUORRIN_DATASERVICE_URL", ostrapeer::Endpoint(L"fault"));
    struct Case {
        // Picks the overload: 1 without proxy, 2 host, port and flag, 3 host, port, user and
        // password, 4 an empty host with the flag off.
        int form;
        const char* log;
    } cases[] = {
        {1, "SetTimeOut 120000\ncall GetCurrentTimeOfServer\n"},
        {2, "SetTimeOut 120000\nSetProxy proxy.example 8080  \ncall GetCurrentTimeOfServer\n"},  // no user
        {3, "SetTimeOut 120000\nSetProxy proxy.example 8080 alice s3cret\ncall GetCurrentTimeOfServer\n"},
        {4, "SetTimeOut 120000\nSetDefaultProxy\ncall GetCurrentTimeOfServer\n"},  // proxy on, empty host
    };
    const std::wstring wsdl = MissingWsdl();
    for (const Case& c : cases) {
        ::DeleteFileW(m_temp.File(L"bridge.log").c_str());
        // The log was just deleted, so it holds only this case's lines.
        IOstraDataAccessor* accessor =
            c.form == 1   ? COstraDataAccessorFactory::CreateInstance(wsdl.c_str())
            : c.form == 2 ? COstraDataAccessorFactory::CreateInstance(wsdl.c_str(), L"proxy.example", 8080, false)
            : c.form == 3 ? COstraDataAccessorFactory::CreateInstance(wsdl.c_str(), L"proxy.example", 8080, L"alice",
                                                                      L"s3cret")
                          : COstraDataAccessorFactory::CreateInstance(wsdl.c_str(), L"", 8080, false);
        EXPECT_NE(nullptr, accessor) << c.form;
        SafeDelete(&accessor);
        EXPECT_EQ(c.log, BridgeLog()) << c.form;
    }
}

namespace {

// The user's Internet settings name a proxy for as long as the object lives.
class CUserProxy {
public:
    // Writes ProxyEnable = 1 and ProxyServer into the user's Internet settings. The destructor
    // deletes both, so they end up unset even when a case fails.
    explicit CUserProxy(const std::wstring& server) {
        dstest::SetInternetSetting(L"ProxyEnable", DWORD(1));
        dstest::SetInternetSetting(L"ProxyServer", server.c_str());
    }
    ~CUserProxy() {
        dstest::ClearInternetSetting(L"ProxyEnable");
        dstest::ClearInternetSetting(L"ProxyServer");
    }
    // Not copyable, so only one object clears the settings.
    CUserProxy(const CUserProxy&) = delete;
    CUserProxy& operator=(const CUserProxy&) = delete;
};

}  // namespace

TEST_F(OstraDataAccessorTest, SoapBindingGoesThroughTheProxyOnTheProbeAndOnEveryCall) {
    // The service's address in this WSDL has no listener: only a request through
    // a proxy (the peer, which answers a request for any address) gets an answer.
    const std::wstring endpoint = L"http://localhost:1/OstraDataService/OstraDataService.asmx";
    const std::wstring wsdl = m_temp.File(L"proxied.wsdl");
    // The WSDL is fetched from the peer with the unreachable endpoint in it and saved to a local
    // file.
    ASSERT_TRUE(testsupport::WriteFileBytes(wsdl, dstest::FetchWsdl(endpoint)));
    const unsigned short peer = static_cast<unsigned short>(testsupport::ServerPort());
    const std::wstring peerProxy = L"127.0.0.1:" + std::to_wstring(peer), nowhere = L"127.0.0.1:1";
    // Through a proxy the request line carries the full URL rather than only the path, which shows
    // each request went through the peer as proxy.
    const std::string requestLine = "POST " + testsupport::ToUtf8(endpoint) + " HTTP/1.1";
    struct Case {
        const char* name;
        int form;
        // The flag set makes the user's Internet settings be used instead of host and port. The
        // third case gives port 1 to show the explicit proxy is then ignored.
        bool useDefault;
        unsigned short port;  // 1: nothing listens there
        bool userProxyPeer;   // the user's Internet settings name the peer, else nowhere
    } cases[] = {
        {"host:port", 2, false, peer, false},
        {"host:port, user and password stay out", 3, false, peer, false},
        {"<CURRENT_USER>", 2, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset at the end of each iteration when user goes out of scope.
        CUserProxy user(c.userProxyPeer ? peerProxy : nowhere);
        SafeDelete(&m_accessor);
        m_accessor = c.form == 3 ? COstraDataAccessorFactory::CreateInstance(wsdl.c_str(), L"127.0.0.1", c.port,
                                                                             L"alice", L"s3cret")
                                 : COstraDataAccessorFactory::CreateInstance(wsdl.c_str(), L"127.0.0.1", c.port,
                                                                             c.useDefault);
        auto* accessor = dynamic_cast<COstraDataAccessor*>(m_accessor);
        ASSERT_NE(nullptr, accessor);
        EXPECT_EQ(OSTRA_BINDING_SOAP, accessor->GetBinding());
        // The probe itself already went through the proxy.
        EXPECT_EQ(requestLine, dstest::LastRequestLine());
        EXPECT_NE(std::string::npos, ostrapeer::LastRequest().find("<GetCurrentTimeOfServer"));

        std::wstring patch;
        try {
            patch = accessor->GetPatchAddress(L"015");
        } catch (const CException& e) {
            patch = L"failed: " + e.GetMessage();
        }
        // A failure turns into its message, so the comparison shows it rather than the exception
        // leaving the loop.
        EXPECT_EQ(testsupport::ServerBaseUrl() + L"/MwUpdate/Tarvex/Patch", patch);
        const std::string request = ostrapeer::LastRequest();
        EXPECT_EQ(requestLine, dstest::LastRequestLine());
        EXPECT_NE(std::string::npos, request.find("<GetUpdatePatchAddress"));
        // The user name and password of form 3 are not sent to the proxy, nor written anywhere in
        // the request.
        EXPECT_EQ(std::string::npos, request.find("Proxy-Authorization"));
        EXPECT_EQ(std::string::npos, request.find("alice"));
    }

    // Proxy on with an empty host and the flag off: the SOAP client is given ":port",
    // a proxy without a host, not the user's proxy and not a direct line. Its probe
    // cannot go out even to a service it could reach, so OstraAccessor is taken.
    CUserProxy user(peerProxy);
    // The peer is the user's proxy here, so a request sent through the user's settings would have
    // been answered.
    const int before = dstest::RequestCount();
    SafeDelete(&m_accessor);
    // The real WSDL on the peer is directly reachable, yet the host-less proxy keeps the probe
    // from going out.
    m_accessor = COstraDataAccessorFactory::CreateInstance(dstest::WsdlUrl().c_str(), L"", peer, false);
    ASSERT_NE(nullptr, m_accessor);
    EXPECT_EQ(OSTRA_BINDING_QUORRIN, dynamic_cast<COstraDataAccessor*>(m_accessor)->GetBinding());
    // The count grew by one, so the only request that arrived was Quorrin's probe.
    EXPECT_EQ(before + 1, dstest::RequestCount());  // OstraAccessor's probe only
    EXPECT_NE(std::string::npos, ostrapeer::LastRequest().find("User-Agent: Microsoft-ATL-Native"));
}

// Each call on the SOAP binding waits up to 120 s for the service, the probe only
// the SOAP client's default of 30 s. A reply 32 s late shows both; the two run at
// the same time so that the test waits once.
TEST_F(OstraDataAccessorTest, SoapCallsWaitTwoMinutesAndTheProbeTheClientsDefault) {
    // The accessor's probe ran at normal speed, so the SOAP binding was chosen.
    COstraDataAccessor* accessor = Make(OSTRA_BINDING_SOAP);
    ASSERT_NE(nullptr, accessor);
    std::wstring modules, error;
    std::thread call([&] {
        try {
            // The key lock "mode:slow-32000" makes the peer answer this call 32 s late, which
            // stays within the 120 s limit.
            modules = accessor->GetModuleInfo(L"mode:slow-32000", L"015");  // this call only is late
        } catch (const CException& e) {
            error = e.GetMessage();
        }
    });
    IOstraDataAccessor* probed = nullptr;
    // Runs alongside the call, and the WSDL path slow-32000 delays the probe past the client's 30
    // s default.
    std::thread probe([&] { probed = COstraDataAccessorFactory::CreateInstance(dstest::WsdlUrl(L"slow-32000").c_str()); });
    // Both threads are joined before the checks read what they captured by reference.
    call.join();
    probe.join();
    EXPECT_EQ(L"", error);
    EXPECT_NE(nullptr, wcsstr(modules.c_str(), L"<MODULE_CD>A</MODULE_CD>"));
    // The late probe failed the SOAP binding: the next one was taken.
    ASSERT_NE(nullptr, probed);
    EXPECT_EQ(OSTRA_BINDING_QUORRIN, dynamic_cast<COstraDataAccessor*>(probed)->GetBinding());
    // probed is not held in m_accessor, so it is deleted here.
    SafeDelete(&probed);
}

// Every binding must turn the peer's fixed answers into the same values.
TEST_F(OstraDataAccessorTest, EveryOperationParsesTheServicesAnswerOnEveryBinding) {
    const std::wstring base = testsupport::ServerBaseUrl();
    for (OSTRA_BINDING binding : kBindings) {
        SCOPED_TRACE(testsupport::ToUtf8(BindingName(binding)));
        COstraDataAccessor* accessor = Make(binding);
        ASSERT_NE(nullptr, accessor);

        std::wstring out[9];
        accessor->GetProductInfo(L"K-001", L"015", out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7],
                                 out[8]);
        const wchar_t* product[9] = {L"TARVEX", L"015", L"KR01", L"KOR", L"ENG", L"", L"1",
                                     L"\uD14C\uC2A4\uD2B8 \uACE0\uAC1D & Co.", L"123-45-67890"};
        for (int i = 0; i < 9; ++i) EXPECT_EQ(product[i], out[i]) << i;

        const wchar_t* modules = accessor->GetModuleInfo(L"K-001", L"015");
        // wcsstr returns the string's own start only when the dataset begins at offset 0.
        EXPECT_EQ(modules, wcsstr(modules, L"<NewDataSet><Table><PRD_CD>015</PRD_CD><MODULE_CD>A</MODULE_CD>"));
        // The private-file answer only has to contain the expected EXE_NM somewhere.
        EXPECT_NE(nullptr, wcsstr(accessor->GetPrivateFileInfo(L"K-001", L"015"), L"<EXE_NM>Private2.dll</EXE_NM>"));
        // The arguments go in the service's order.
        EXPECT_STREQ(L"keylock=mode:echo|product=015", accessor->GetModuleInfo(L"mode:echo", L"015"));

        std::wstring date, title, message;
        accessor->GetPointMessage(6, date, title, message);
        EXPECT_EQ(L"20080314093000", date);
        EXPECT_EQ(L"\uAE34\uAE09 \uACF5\uC9C0", title);
        EXPECT_EQ(L"\uC11C\uBC84 \uC810\uAC80 <\uC548\uB0B4> & \uACF5\uC9C0", message);

        // Both addresses are built on the peer's base URL.
        EXPECT_EQ(base + L"/MwUpdate/Tarvex", accessor->GetUpdateAddress(L"K-001", L"015"));
        EXPECT_EQ(base + L"/MwUpdate/Tarvex/Patch", accessor->GetPatchAddress(L"015"));
    }
}

// The peer decodes each encrypted record with the pass phrase. DecodedHistory keeps the operation
// and the record and drops the field between them.
TEST_F(OstraDataAccessorTest, HistoryRecordsGoEncryptedAndTheFirstAnswerHeadsTheOthers) {
    for (OSTRA_BINDING binding : kBindings) {
        SCOPED_TRACE(testsupport::ToUtf8(BindingName(binding)));
        COstraDataAccessor* accessor = Make(binding);
        ASSERT_NE(nullptr, accessor);
        // Records from earlier bindings stay in the peer's log, so only the text after them is
        // compared.
        const std::string before = dstest::DecodedHistory();

        // Before record 1 the key is empty.
        accessor->SetUpgradeHistory2(L"K-001", L"TARVEX", L"A", 0, 3);
        // The answer to record 1 becomes the history key and heads every later record of this
        // accessor.
        accessor->SetUpgradeHistory1(L"K-001", L"TARVEX", L"KR01", L"KOR", L"ENG", L"PC-7", L"10.0.0.7\r\n10.0.0.8",
                                     L"255.255.255.0", L"00-11-22-33-44-55", L"dbhost,1433", L"Microsoft SQL Server",
                                     L"Windows 7 SP1 (7601)", L"10.50.1600", L"4096MB", L"Intel(R) Core(TM)");
        const std::string key = testsupport::ToUtf8(accessor->GetHistoryKey());
        // find returns 0 only when "H" is the first character.
        EXPECT_EQ(0u, key.find("H")) << key;
        accessor->SetUpgradeHistory3(L"K-001", L"TARVEX", L"A", L"XA20080314");
        accessor->SetUpgradeHistory2(L"K-001", L"TARVEX", L"A", 2, 5);
        accessor->SetUpgradeHistory2(L"K-001", L"TARVEX", L"COMMON", 0, 1);

        // The CR LF inside the address field arrives escaped as the four characters \r\n.
        const std::string expected =
            "SetUpgradeHistory2\t|K-001|TARVEX|A|0|3\n"
            "SetUpgradeHistory1\tK-001|TARVEX|KR01|KOR|ENG|PC-7|10.0.0.7\\r\\n10.0.0.8|255.255.255.0|"
            "00-11-22-33-44-55|dbhost,1433|Microsoft SQL Server|Windows 7 SP1 (7601)|10.50.1600|4096MB|"
            "Intel(R) Core(TM)\n"
            "SetUpgradeHistory3\t" + key + "|K-001|TARVEX|A|XA20080314\n"
            "SetUpgradeHistory2\t" + key + "|K-001|TARVEX|A|2|5\n"
            "SetUpgradeHistory2\t" + key + "|K-001|TARVEX|COMMON|0|1\n";
        EXPECT_EQ(expected, dstest::DecodedHistory().substr(before.size()));
    }
}

// Without a pass phrase a record cannot be encrypted, so the call raises and nothing is sent.
TEST_F(OstraDataAccessorTest, AHistoryRecordWithoutItsPassPhraseIsAnErrorOfTheCall) {
    COstraDataAccessor* accessor = Make(OSTRA_BINDING_SOAP);
    ASSERT_NE(nullptr, accessor);
    // Removed after Make, so the probe ran with the phrase present. The calls below still fail, so
    // the settings are read when each call is made.
    SetPassPhrase(nullptr);
    const int before = dstest::RequestCount();
    try {
        accessor->SetUpgradeHistory1(L"K", L"P", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"");
        ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
        EXPECT_EQ(L"COstraDataAccessor::SetUpgradeHistory1", e.GetSource());
        EXPECT_EQ(L"SetUpgradeHistory1 failed!", e.GetMessage());
    }
    EXPECT_THROW(accessor->SetUpgradeHistory3(L"K", L"P", L"A", L"XA1"), CException);
    EXPECT_EQ(before, dstest::RequestCount());  // nothing was sent
    // No record 1 went through, so the key stays empty.
    EXPECT_EQ(L"", accessor->GetHistoryKey());
}

namespace {

// Points the CryptoAPI provider of the payloads at a library that does not
// exist, as on a machine whose provider is broken; restores it when it goes.
class CBrokenCryptoProvider {
public:
    // Opens the provider's defaults key under HKEY_LOCAL_MACHINE. Any failure leaves m_broken
    // false, which Broken reports and the destructor respects.
    CBrokenCryptoProvider() {
        const std::wstring key =
            std::wstring(L"Software\\Microsoft\\Cryptography\\Defaults\\Provider\\") + kCryptProviderName;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, m_key.Receive()) !=
            ERROR_SUCCESS) {
            return;
        }
        wchar_t path[MAX_PATH] = {};
        // One character is held back so the buffer stays null-terminated even if the stored value
        // lacks a terminator.
        DWORD size = sizeof(path) - sizeof(wchar_t);
        DWORD type = 0;
        if (::RegQueryValueExW(m_key.Get(), L"Image Path", nullptr, &type, reinterpret_cast<BYTE*>(path), &size) !=
            ERROR_SUCCESS) {
            return;
        }
        // The original type and path are kept for the destructor.
        m_type = type;
        m_path = path;
        const wchar_t missing[] = L"velmora_no_such_provider.dll";
        // sizeof(missing) includes the terminating null.
        m_broken = ::RegSetValueExW(m_key.Get(), L"Image Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(missing),
                                    sizeof(missing)) == ERROR_SUCCESS;
    }
    ~CBrokenCryptoProvider() {
        // Restores only what was changed.
        if (!m_broken) return;
        ::RegSetValueExW(m_key.Get(), L"Image Path", 0, m_type, reinterpret_cast<const BYTE*>(m_path.c_str()),
                         static_cast<DWORD>((m_path.size() + 1) * sizeof(wchar_t)));
    }
    bool Broken() const { return m_broken; }

private:
    CScopedRegKey m_key;
    std::wstring m_path;
    DWORD m_type = REG_SZ;
    bool m_broken = false;
};

}  // namespace

// The pass phrase is there but the encryption itself fails: the call fails,
// rather than sending a record without its payload.
TEST_F(OstraDataAccessorTest, AHistoryRecordWhoseEncryptionFailsIsAnErrorOfTheCall) {
    // Record 1 and record 3 both raise while the provider is broken. The provider is restored at
    // the end of the block, before the checks.
    COstraDataAccessor* accessor = Make(OSTRA_BINDING_SOAP);
    ASSERT_NE(nullptr, accessor);
    const int before = dstest::RequestCount();
    {
        CBrokenCryptoProvider broken;
        // Writing HKEY_LOCAL_MACHINE needs the rights for it, and without them the case stops
        // here.
        ASSERT_TRUE(broken.Broken());
        try {
            accessor->SetUpgradeHistory1(L"K", L"P", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"",
                                         L"");
            ADD_FAILURE() << "no exception";
        } catch (const CException& e) {
            EXPECT_EQ(L"COstraDataAccessor::SetUpgradeHistory1", e.GetSource());
            EXPECT_EQ(L"SetUpgradeHistory1 failed!", e.GetMessage());
        }
        EXPECT_THROW(accessor->SetUpgradeHistory3(L"K", L"P", L"A", L"XA1"), CException);
    }
    // No request went out while the provider was broken.
    EXPECT_EQ(before, dstest::RequestCount());  // nothing was sent
    EXPECT_EQ(L"", accessor->GetHistoryKey());
}

// Every operation on every binding raises CException with source "COstraDataAccessor::" plus the
// operation's name whenever the peer faults.
TEST_F(OstraDataAccessorTest, FailedCallsRaiseTheOperationsTexts) {
    struct Operation {
        const wchar_t* name;
        void (*call)(IOstraDataAccessor*);
    } operations[] = {
        {L"GetProductInfo",
         [](IOstraDataAccessor* a) {
             std::wstring o[9];
             a->GetProductInfo(L"K", L"015", o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]);
         }},
        {L"GetModuleInfo", [](IOstraDataAccessor* a) { a->GetModuleInfo(L"K", L"015"); }},
        {L"GetPrivateFileInfo", [](IOstraDataAccessor* a) { a->GetPrivateFileInfo(L"K", L"015"); }},
        {L"GetPointMessage",
         [](IOstraDataAccessor* a) {
             std::wstring d, t, m;
             a->GetPointMessage(6, d, t, m);
         }},
        {L"GetUpdateAddress", [](IOstraDataAccessor* a) { a->GetUpdateAddress(L"K", L"015"); }},
        {L"GetPatchAddress", [](IOstraDataAccessor* a) { a->GetPatchAddress(L"015"); }},
        {L"SetUpgradeHistory1",
         [](IOstraDataAccessor* a) {
             a->SetUpgradeHistory1(L"K", L"P", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"");
         }},
        {L"SetUpgradeHistory2", [](IOstraDataAccessor* a) { a->SetUpgradeHistory2(L"K", L"P", L"A", 1, 2); }},
        {L"SetUpgradeHistory3", [](IOstraDataAccessor* a) { a->SetUpgradeHistory3(L"K", L"P", L"A", L"XA1"); }},
    };
    // Returns the message and writes the source, while a call that raises nothing gives a text no
    // expectation matches.
    auto raised = [](IOstraDataAccessor* accessor, const Operation& op, std::wstring* source) {
        try {
            op.call(accessor);
        } catch (const CException& e) {
            *source = e.GetSource();
            return e.GetMessage();
        }
        return std::wstring(L"<no exception>");
    };
    for (OSTRA_BINDING binding : kBindings) {
        SCOPED_TRACE(testsupport::ToUtf8(BindingName(binding)));
        COstraDataAccessor* accessor = Make(binding);
        ASSERT_NE(nullptr, accessor);
        for (const Operation& op : operations) {
            SCOPED_TRACE(testsupport::ToUtf8(op.name));
            // The fault covers one call, so it is armed again before every operation.
            Control("mode", "fault 1");  // the service answers the next call with a SOAP fault
            std::wstring source;
            std::wstring message = raised(accessor, op, &source);
            EXPECT_EQ(L"COstraDataAccessor::" + std::wstring(op.name), source);
            // The SOAP client gives the service's fault text; the COM bindings only know it failed.
            EXPECT_EQ(binding == OSTRA_BINDING_SOAP ? L"Ostra test fault" : std::wstring(op.name) + L" failed!",
                      message);
        }
        // Record 1 faulted, so no key was kept.
        EXPECT_EQ(L"", accessor->GetHistoryKey());
    }

    // A component that lets anything else escape gives the operation's unknown-error text.
    COstraDataAccessor* bridge = Make(OSTRA_BINDING_OSTRABRIDGE);
    ASSERT_NE(nullptr, bridge);
    // Set after Make, so the probe succeeded and only the operations meet the thrown error.
    SetEnv(L"OSTRABRIDGE_THROW", L"1");
    for (const Operation& op : operations) {
        std::wstring source;
        EXPECT_EQ(std::wstring(op.name) + L" : Unknown Error!", raised(bridge, op, &source));
        EXPECT_EQ(L"COstraDataAccessor::" + std::wstring(op.name), source);
    }
}

// A COM binding must serve calls from worker threads in a single-threaded apartment, in the
// multithreaded one, and with no COM at all.
TEST_F(OstraDataAccessorTest, ComObjectsAreMadeOnTheThreadThatCallsThem) {
    for (OSTRA_BINDING binding : {OSTRA_BINDING_QUORRIN, OSTRA_BINDING_OSTRABRIDGE}) {
        SCOPED_TRACE(testsupport::ToUtf8(BindingName(binding)));
        COstraDataAccessor* accessor = Make(binding);
        ASSERT_NE(nullptr, accessor);
        ::DeleteFileW(m_temp.File(L"bridge.log").c_str());
        // error stays empty across iterations unless a call raises.
        std::wstring patch, error;
        // Workers in a single-threaded apartment, in the multithreaded one, and without COM.
        for (int model : {int(COINIT_APARTMENTTHREADED), int(COINIT_MULTITHREADED), -1}) {
            // -1 marks the worker that never initialises COM.
            const bool initialise = model >= 0;
            std::thread worker([&] {
                if (initialise) ::CoInitializeEx(nullptr, static_cast<DWORD>(model));
                try {
                    patch = accessor->GetPatchAddress(L"015");
                } catch (const CException& e) {
                    error = e.GetMessage();
                }
                if (initialise) ::CoUninitialize();
            });
            // Joined before the checks read patch and error.
            worker.join();
            EXPECT_EQ(L"", error);
            EXPECT_EQ(testsupport::ServerBaseUrl() + L"/MwUpdate/Tarvex/Patch", patch);
        }
        if (binding == OSTRA_BINDING_OSTRABRIDGE) {
            // Three pairs, one for each worker's call: the time-out is set again before every
            // call.
            EXPECT_EQ("SetTimeOut 120000\ncall GetUpdatePatchAddress\nSetTimeOut 120000\ncall GetUpdatePatchAddress\n"
                      "SetTimeOut 120000\ncall GetUpdatePatchAddress\n",
                      BridgeLog());  // no "other-thread", no "dirty-out"
        }
    }
}

// The late-binding driver on the type library of Quorrin.
class QuorrinDispatchTest : public OstraDataAccessorTest {};

// Reads Quorrin's members from its type library and invokes them against the peer with the
// driver's conversions.
TEST_F(QuorrinDispatchTest, ReadsTheTypeLibraryAndInvokesByDeclaredTypes) {
    CDispatchDriver driver;
    ASSERT_TRUE(driver.CreateObject(L"Quorrin.OstraAccessor")) << std::hex << driver.GetLastHResult();
    struct Member {
        const wchar_t* name;
        DISPID dispid;
        // The declared parameter types in order, with out parameters as BSTR BYREF.
        std::vector<VARTYPE> types;
    } members[] = {
        {L"Get_MW_UP_MODULE", 1, {VT_BSTR, VT_BSTR, VT_BSTR | VT_BYREF}},
        {L"GetCurrentTimeOfServer", 3, {VT_BSTR | VT_BYREF}},
        {L"GetPointMessage", 6, {VT_I2, VT_BSTR | VT_BYREF}},
        {L"SetTimeOut", 10, {VT_I4}},
        {L"SetUpgradeHistory1", 11, {VT_BSTR}},  // the retval is the invoke's result
    };
    for (const Member& m : members) {
        int index = driver.FindMember(m.name, INVOKE_FUNC);
        ASSERT_GE(index, 0) << testsupport::ToUtf8(m.name);
        const DISP_MEMBER_RECORD* record = driver.GetMember(index);
        EXPECT_EQ(m.dispid, record->dispid);
        ASSERT_EQ(static_cast<int>(m.types.size()), record->parameterCount) << testsupport::ToUtf8(m.name);
        for (size_t i = 0; i < m.types.size(); ++i) EXPECT_EQ(m.types[i], record->parameterTypes[i]);
        // The slot after the last declared type holds 0.
        EXPECT_EQ(0, record->parameterTypes[m.types.size()]);
    }
    // The lookup compares names exactly, so the lower-case initial finds nothing.
    EXPECT_EQ(-1, driver.FindMember(L"getCurrentTimeOfServer", INVOKE_FUNC));

    // 5000 is converted to the declared VT_I4.
    ASSERT_NE(nullptr, driver.InvokeMethod(L"SetTimeOut", 5000));
    BSTR text = nullptr;
    // &text matches the declared BSTR BYREF: the method writes the time into text, and the caller
    // frees it.
    ASSERT_NE(nullptr, driver.InvokeMethod(L"GetCurrentTimeOfServer", &text));
    EXPECT_STREQ(L"2008-03-14 09:30:00", text);
    ::SysFreeString(text);

    // Even an argument that is not an envelope gets a key beginning with H back as the invoke's
    // result.
    VARIANT* key = driver.InvokeMethod(L"SetUpgradeHistory1", L"not an envelope");
    ASSERT_NE(nullptr, key);
    ASSERT_EQ(VT_BSTR, key->vt);
    EXPECT_EQ(L'H', key->bstrVal[0]);

    // The existing object picks up the new endpoint on its next call.
    SetEnv(L"QUORRIN_DATASERVICE_URL", ostrapeer::Endpoint(L"echo"));
    text = nullptr;
    ASSERT_NE(nullptr, driver.InvokeMethod(L"GetPointMessage", -1, &text));  // VT_I2 from an int
    EXPECT_STREQ(L"nProductType=-1", text);
    ::SysFreeString(text);
    text = nullptr;
    // "a&b" comes back as sent, and the arguments arrive in declared order.
    ASSERT_NE(nullptr, driver.InvokeMethod(L"Get_MW_UP_MODULE", L"a&b", L"015", &text));
    EXPECT_STREQ(L"keylock=a&b|product=015", text);
    ::SysFreeString(text);

    // A failing exchange: no result; the method's HRESULT comes back in the exception record.
    SetEnv(L"QUORRIN_DATASERVICE_URL", ostrapeer::Endpoint(L"fault"));
    text = nullptr;
    EXPECT_EQ(nullptr, driver.InvokeMethod(L"GetCurrentTimeOfServer", &text));
    EXPECT_EQ(DISP_E_EXCEPTION, driver.GetLastHResult());
    ASSERT_NE(nullptr, driver.GetExceptionInfo());
    // The exception record carries the method's own HRESULT, E_FAIL.
    EXPECT_EQ(E_FAIL, driver.GetExceptionInfo()->scode);
    EXPECT_EQ(nullptr, text);
    ASSERT_NE(nullptr, driver.InvokeMethod(L"SetTimeOut", 1000));
    EXPECT_EQ(nullptr, driver.GetExceptionInfo());  // a successful invoke drops the record
}

// The versioned ProgID creates the object as well. InvokeByName passes a BSTR BYREF, so the method
// writes through &text.
TEST_F(QuorrinDispatchTest, InvokesByNameThroughIDispatch) {
    CDispatchDriver driver;
    ASSERT_TRUE(driver.CreateObject(L"Quorrin.OstraAccessor.1"));
    BSTR text = nullptr;
    VARIANT args[1];
    ::VariantInit(&args[0]);
    args[0].vt = VT_BSTR | VT_BYREF;
    args[0].pbstrVal = &text;
    VARIANT result;
    ASSERT_TRUE(CDispatchDriver::InvokeByName(driver.GetDispatch(), L"GetCurrentTimeOfServer", &result, 1, args));
    EXPECT_STREQ(L"2008-03-14 09:30:00", text);
    ::SysFreeString(text);
    // An unknown name fails even with no arguments.
    EXPECT_FALSE(CDispatchDriver::InvokeByName(driver.GetDispatch(), L"NoSuchMethod", &result, 0, nullptr));
}
