/*
 * Tests the ISoapAccessor made by CreateSoapAccessor. Init loads a WSDL from a URL or a file, Call
 * sends an operation with VARIANT arguments and returns a VARIANT, and SetConnectorProperty sets
 * Timeout or ProxyServer. The fixture keeps COM initialized and makes and deletes one accessor per
 * test. CallText flattens each outcome into one string, so a single expectation covers results,
 * nulls, empties and fault text. The sent requests are checked on the peer's side through
 * LastRequest, LastRequestLine and RequestCount.
 */
#include <gtest/gtest.h>

#include "OstraPeer.h"
#include "base/net/SoapAccessor.h"
#include "base/core/ComPtr.h"
#include "base/core/SafeDelete.h"

using ostrapeer::Number;
using ostrapeer::Text;

namespace {

// One client per test, made and deleted on the test's thread.
class SoapAccessorTest : public ::testing::Test {
protected:
    // m_com is a member, so it is already constructed when SetUp runs; a failed result stops the
    // test before any accessor exists.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        m_soap = CreateSoapAccessor();
        ASSERT_NE(nullptr, m_soap);
    }
    void TearDown() override { SafeDelete(&m_soap); }

    // Calls and returns the result as text ("<empty>", "<null>"), or "FAIL: fault".
    std::wstring CallText(const wchar_t* method, VARIANT* a = nullptr, VARIANT* b = nullptr) {
        // Starting as VT_EMPTY, a call that sets nothing reads as "<empty>".
        VARIANT result;
        ::VariantInit(&result);
        // Tests tell a failure from a result by checking that "FAIL: " is found at position 0.
        if (!m_soap->Call(method, &result, a, b)) return L"FAIL: " + m_soap->GetFaultString();
        // The BSTR is copied with its stored length, so embedded nulls are kept.
        std::wstring text = result.vt == VT_EMPTY  ? L"<empty>"
                            : result.vt == VT_NULL ? L"<null>"
                            : result.vt == VT_BSTR ? std::wstring(result.bstrVal, ::SysStringLen(result.bstrVal))
                                                   : L"<other>";
        ::VariantClear(&result);
        return text;
    }
    bool SetTimeout(int milliseconds) { return m_soap->SetConnectorProperty(L"Timeout", Number(milliseconds)); }
    bool SetProxy(const std::wstring& server) {
        // The BSTR that Text allocates is freed here once the property call returns.
        VARIANT v = Text(server.c_str());
        bool ok = m_soap->SetConnectorProperty(L"ProxyServer", v);
        ::VariantClear(&v);
        return ok;
    }

    CComInit m_com;
    ISoapAccessor* m_soap = nullptr;
};

}  // namespace

// The same WSDL is read once from the peer's URL and once from a file copy, with Init called twice
// on one accessor. Both must reach the same endpoint, as the request line, the SOAPAction header
// and the body namespace show.
TEST_F(SoapAccessorTest, ReadsTheWsdlFromAnAddressOrAFileAndCallsItsEndpoint) {
    testsupport::CTempDir temp;
    const std::wstring file = temp.File(L"OstraDataService.wsdl");
    ASSERT_TRUE(testsupport::WriteFileBytes(file, ostrapeer::FetchWsdl()));
    for (const std::wstring& wsdl : {ostrapeer::WsdlUrl(), file}) {
        ASSERT_TRUE(m_soap->Init(wsdl)) << testsupport::ToUtf8(m_soap->GetFaultString());
        EXPECT_EQ(L"2008-03-14 09:30:00", CallText(L"GetCurrentTimeOfServer"));
        const std::string request = ostrapeer::LastRequest();
        EXPECT_EQ("POST /OstraDataService/OstraDataService.asmx HTTP/1.1", ostrapeer::LastRequestLine());
        EXPECT_NE(std::string::npos,
                  request.find("\r\nSOAPAction: \"http://www.tarvex.example/base/ostra/GetCurrentTimeOfServer\"\r\n"));
        EXPECT_NE(std::string::npos, request.find("<GetCurrentTimeOfServer xmlns=\"http://www.tarvex.example/base/ostra\""));
    }
}

// The sources fail in different ways: a missing file, broken XML, XML that is not a WSDL, an HTTP
// 404, a refused connection and an empty name. Each must give a fault that starts with
// "WSDLReader:".
TEST_F(SoapAccessorTest, InitFailsWithTheReadersFaultText) {
    testsupport::CTempDir temp;
    testsupport::WriteFileBytes(temp.File(L"broken.wsdl"), "<definitions><oops></definitions>");
    testsupport::WriteFileBytes(temp.File(L"other.xml"), "<?xml version=\"1.0\"?><catalog/>");
    const std::wstring cases[] = {
        temp.File(L"missing.wsdl"),
        temp.File(L"broken.wsdl"),
        temp.File(L"other.xml"),
        testsupport::ServerBaseUrl() + L"/nothing/here",  // 404
        L"http://127.0.0.1:1/OstraDataService/OstraDataService.asmx?wsdl",  // nobody listens
        L"",
    };
    for (const std::wstring& wsdl : cases) {
        EXPECT_FALSE(m_soap->Init(wsdl)) << testsupport::ToUtf8(wsdl);
        EXPECT_EQ(0u, m_soap->GetFaultString().find(L"WSDLReader:")) << testsupport::ToUtf8(m_soap->GetFaultString());
        // Without a description nothing can be called or configured.
        EXPECT_EQ(0u, CallText(L"GetCurrentTimeOfServer").find(L"FAIL: "));
        EXPECT_FALSE(SetTimeout(1000));
    }
}

TEST_F(SoapAccessorTest, PassesArgumentsAsTheWsdlDeclaresThem) {
    // The echo mode answers with the arguments it received as name=value pairs joined by "|", or
    // name!nil for a null.
    ASSERT_TRUE(m_soap->Init(ostrapeer::WsdlUrl(L"echo")));
    VARIANT keylock = Text(L"a&b<c>\"'\uD55C"), product = Text(L"015"), none, nil, missing, type = Number(-1);
    ::VariantInit(&none);
    ::VariantInit(&nil);
    nil.vt = VT_NULL;
    ::VariantInit(&missing);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;

    EXPECT_EQ(L"keylock=a&b<c>\"'\uD55C|product=015", CallText(L"Get_MW_UP_MODULE", &keylock, &product));
    const std::string request = ostrapeer::LastRequest();
    // On the wire &, < and > are escaped, the quotes are left as they are, and the non-ASCII
    // character becomes a numeric reference.
    EXPECT_NE(std::string::npos, request.find("<keylock>a&amp;b&lt;c&gt;\"'&#xD55C;</keylock><product>015</product>"));
    // A VT_NULL argument is sent as nil, not as empty text.
    EXPECT_EQ(L"keylock!nil|product=015", CallText(L"Get_MW_UP_MODULE", &nil, &product));
    EXPECT_EQ(L"nProductType=-1", CallText(L"GetPointMessage", &type));
    // VT_EMPTY and VT_ERROR mark arguments that are not given.
    EXPECT_EQ(L"", CallText(L"GetCurrentTimeOfServer", &none));
    EXPECT_EQ(L"", CallText(L"GetCurrentTimeOfServer", &missing, &keylock));

    // Leaving out one of the two parameters fails before anything is sent, so only the complete
    // call that follows adds to the count.
    const int before = ostrapeer::RequestCount();
    EXPECT_EQ(0u, CallText(L"Get_MW_UP_MODULE", &keylock, &missing).find(L"FAIL: "));  // one of two
    EXPECT_EQ(0u, CallText(L"Get_MW_UP_MODULE", &keylock, &product).find(L"keylock="));
    EXPECT_EQ(before + 1, ostrapeer::RequestCount());
    ::VariantClear(&keylock);
    ::VariantClear(&product);
}

// SetUpgradeHistory1 answers text starting with "H", and SetUpgradeHistory2's answer has no result
// element, which gives VT_EMPTY. The nil and empty modes show that a nil result becomes VT_NULL
// and an empty one an empty BSTR.
TEST_F(SoapAccessorTest, ResultIsTextNullOrEmpty) {
    ASSERT_TRUE(m_soap->Init(ostrapeer::WsdlUrl()));
    VARIANT envelope = Text(L"not an envelope");
    EXPECT_EQ(0u, CallText(L"SetUpgradeHistory1", &envelope).find(L"H"));
    EXPECT_EQ(L"<empty>", CallText(L"SetUpgradeHistory2", &envelope));  // no result element
    ::VariantClear(&envelope);
    ASSERT_TRUE(m_soap->Init(ostrapeer::WsdlUrl(L"nil")));
    EXPECT_EQ(L"<null>", CallText(L"GetCurrentTimeOfServer"));
    ASSERT_TRUE(m_soap->Init(ostrapeer::WsdlUrl(L"empty")));
    EXPECT_EQ(L"", CallText(L"GetCurrentTimeOfServer"));
}

// Names match exactly, case included. The unchanged request count shows no call was sent.
TEST_F(SoapAccessorTest, UnknownMethodFailsWithoutSending) {
    ASSERT_TRUE(m_soap->Init(ostrapeer::WsdlUrl()));
    const int before = ostrapeer::RequestCount();
    for (const wchar_t* name : {L"getCurrentTimeOfServer", L"GetCurrentTime", L""}) {
        std::wstring text = CallText(name);
        EXPECT_EQ(0u, text.find(L"FAIL: Client:")) << testsupport::ToUtf8(text);
    }
    EXPECT_EQ(before, ostrapeer::RequestCount());
}

// fault gives the service's fault string and notfound the HTTP status. For the other modes the
// empty pattern matches any text, so only a non-empty fault is required.
TEST_F(SoapAccessorTest, FailedCallsReportTheServiceOrTransportText) {
    struct Case {
        const wchar_t* mode;
        const wchar_t* fault;
    } cases[] = {
        {L"fault", L"Ostra test fault"},
        {L"notfound", L"HTTP 404"},
        {L"accepted", L""},
        {L"malformed", L""},
        {L"badfault", L""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_soap->Init(ostrapeer::WsdlUrl(c.mode)));
        std::wstring text = CallText(L"GetCurrentTimeOfServer");
        EXPECT_EQ(0u, text.find(L"FAIL: ")) << testsupport::ToUtf8(c.mode);
        // "FAIL: " has six characters, so a longer text means the fault itself is not empty.
        EXPECT_GT(text.size(), 6u) << "a fault text is given";
        EXPECT_NE(std::wstring::npos, text.find(c.fault)) << testsupport::ToUtf8(text);
    }
}

TEST_F(SoapAccessorTest, TimeoutBoundsEachWaitAndZeroMeansTheDefault) {
    // With a 200 ms timeout the slow answer must fail within 650 ms. Then 0 and -5 each restore
    // the default, and the same slow answer succeeds.
    ASSERT_TRUE(m_soap->Init(ostrapeer::WsdlUrl(L"slow-700")));
    ASSERT_TRUE(SetTimeout(200));
    ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(0u, CallText(L"GetCurrentTimeOfServer").find(L"FAIL: "));
    EXPECT_LT(::GetTickCount64() - start, 650u);
    for (int fallback : {0, -5}) {
        ASSERT_TRUE(SetTimeout(fallback));
        EXPECT_EQ(L"2008-03-14 09:30:00", CallText(L"GetCurrentTimeOfServer"));
    }
    EXPECT_FALSE(m_soap->SetConnectorProperty(L"timeout", Number(1)));  // names are exact
    EXPECT_FALSE(m_soap->SetConnectorProperty(L"Unknown", Number(1)));
}

TEST_F(SoapAccessorTest, ProxyServerCarriesTheRequestWithTheWholeAddress) {
    // The endpoint has no listener: only a request through the proxy (the peer) can succeed.
    testsupport::CTempDir temp;
    const std::wstring endpoint = L"http://localhost:1/OstraDataService/OstraDataService.asmx";
    const std::wstring file = temp.File(L"proxied.wsdl");
    // FetchWsdl rewrites the service location to the endpoint on port 1, so the file sends every
    // call there.
    ASSERT_TRUE(testsupport::WriteFileBytes(file, ostrapeer::FetchWsdl(endpoint)));
    const std::wstring proxy = L"127.0.0.1:" + std::to_wstring(testsupport::ServerPort());

    ASSERT_TRUE(m_soap->Init(file));
    EXPECT_EQ(0u, CallText(L"GetCurrentTimeOfServer").find(L"FAIL: "));  // direct: refused
    ASSERT_TRUE(SetProxy(proxy));
    EXPECT_EQ(L"2008-03-14 09:30:00", CallText(L"GetCurrentTimeOfServer"));
    // Through a proxy the request line carries the whole absolute URL instead of only the path.
    EXPECT_EQ("POST " + testsupport::ToUtf8(endpoint) + " HTTP/1.1", ostrapeer::LastRequestLine());

    // "<CURRENT_USER>": the user's Internet settings, with their bypass list.
    ostrapeer::SetInternetSetting(L"ProxyEnable", DWORD(1));
    // Only the http entry names the peer; the ftp and https entries point at port 1, so success
    // shows the http entry was chosen.
    ostrapeer::SetInternetSetting(L"ProxyServer", (L"ftp=127.0.0.1:1;http=" + proxy + L";https=127.0.0.1:1").c_str());
    // Neither pattern matches localhost, so the proxy is still used.
    ostrapeer::SetInternetSetting(L"ProxyOverride", L"*.example; 10.*");
    ASSERT_TRUE(m_soap->Init(file));
    ASSERT_TRUE(SetProxy(L"<CURRENT_USER>"));
    EXPECT_EQ(L"2008-03-14 09:30:00", CallText(L"GetCurrentTimeOfServer"));
    EXPECT_EQ("POST " + testsupport::ToUtf8(endpoint) + " HTTP/1.1", ostrapeer::LastRequestLine());

    ostrapeer::SetInternetSetting(L"ProxyOverride", L"*.example;<local>");  // names without a dot bypass it
    EXPECT_EQ(0u, CallText(L"GetCurrentTimeOfServer").find(L"FAIL: "));
    ostrapeer::SetInternetSetting(L"ProxyOverride", L"");
    ostrapeer::SetInternetSetting(L"ProxyEnable", DWORD(0));  // proxy switched off: direct
    EXPECT_EQ(0u, CallText(L"GetCurrentTimeOfServer").find(L"FAIL: "));
    // Removes the values written above from the current user's settings so later tests do not see
    // them.
    ostrapeer::ClearInternetSetting(L"ProxyEnable");
    ostrapeer::ClearInternetSetting(L"ProxyServer");
    ostrapeer::ClearInternetSetting(L"ProxyOverride");
}
