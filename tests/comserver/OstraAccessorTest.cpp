// OstraAccessor called early-bound, against the local data-service peer.
#include <gtest/gtest.h>

#include <functional>

#include "OstraPeer.h"
#include "QuorrinTestSupport.h"
#include "TestSupport.h"

using quorrintest::COutBStr;
using testsupport::ToUtf8;

namespace {

// ExpectedRequest compares the request byte for byte, so any change in the client's namespace
// declarations, their order or their spacing fails the request check.
const char kEnvelopeStart[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"><soap:Body>";
// Both the operation element's default namespace and the SOAPAction value are built from this
// string.
const char kNs[] = "http://www.tarvex.example/base/ostra";

// The exact request the client must send for an operation with these children.
std::string ExpectedRequest(const std::string& operation, const std::string& children) {
    // The body is built first because Content-Length is its byte count. For GetCurrentTimeOfServer
    // the children are empty and the operation element has no content.
    const std::string body = kEnvelopeStart + ("<" + operation + " xmlns=\"" + kNs + "\">") + children + "</" +
                             operation + "></soap:Body></soap:Envelope>";
    // Header names, values and order are all compared exactly; the Host is the loopback address.
    return "POST /OstraDataService/OstraDataService.asmx HTTP/1.1\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n"
           "Content-Type: text/xml; charset=utf-8\r\n"
           "SOAPAction: \"" + kNs + "/" + operation + "\"\r\n"
           "Accept: text/xml\r\n"
           "Host: 127.0.0.1\r\n"
           "User-Agent: Microsoft-ATL-Native/7.00\r\n"
           "\r\n" + body;
}

// The body part of the last request the peer received.
std::string LastBody() {
    const std::string request = ostrapeer::LastRequest();
    // The body starts after the first blank line; without one an empty string is returned, so a
    // later find on it fails.
    const size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

// Each test starts with a new accessor on the default endpoint and a 120000 ms time-out; tests
// that expect failures lower it.
class OstraAccessorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(quorrintest::EnsureRegistered()); }
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        quorrintest::UseEndpoint();
        HRESULT hr = E_FAIL;
        m_accessor = quorrintest::CreateAccessor(&hr);
        // The creation HRESULT is printed in hex when no object came back.
        ASSERT_TRUE(m_accessor) << std::hex << hr;
        ASSERT_EQ(S_OK, m_accessor->SetTimeOut(120000));
    }

    CComInit m_com;
    CComPtr<IOstraAccessor> m_accessor;
};

}  // namespace

TEST_F(OstraAccessorTest, EveryMethodSendsItsRequestAndReturnsTheResult) {
    CBStr keylock(L"K-001"), product(L"015"), payload(L"QUJDREVG");
    const std::wstring base = testsupport::ServerBaseUrl();
    // call adapts each method to one signature; methods without an [out] result ignore the BSTR
    // pointer, so the result stays empty.
    struct Case {
        const char* operation;
        std::string children;
        std::function<HRESULT(IOstraAccessor*, BSTR*)> call;
        std::wstring expected;  // the whole result, or a part of it when partial
        bool partial;
    } cases[] = {
        {"Get_MW_UP_MODULE", "<keylock>K-001</keylock><product>015</product>",
         [&](IOstraAccessor* a, BSTR* r) { return a->Get_MW_UP_MODULE(keylock.Get(), product.Get(), r); },
         L"<Table><PRD_CD>015</PRD_CD><MODULE_CD>A</MODULE_CD><MOD_CNT>3</MOD_CNT></Table>", true},
        {"GetMwUpKeylock", "<keylock>K-001</keylock><product>015</product>",
         [&](IOstraAccessor* a, BSTR* r) { return a->GetMwUpKeylock(keylock.Get(), product.Get(), r); },
         L"<PJT_CD>TARVEX</PJT_CD><PRD_CD>015</PRD_CD>", true},
        {"GetCurrentTimeOfServer", "",
         [&](IOstraAccessor* a, BSTR* r) { return a->GetCurrentTimeOfServer(r); }, L"2008-03-14 09:30:00", false},
        {"GetUpdatePatchAddress", "<product>015</product>",
         [&](IOstraAccessor* a, BSTR* r) { return a->GetUpdatePatchAddress(product.Get(), r); },
         base + L"/MwUpdate/Tarvex/Patch", false},
        {"GetPointMessage", "<nProductType>6</nProductType>",
         [&](IOstraAccessor* a, BSTR* r) { return a->GetPointMessage(6, r); },
         L"<TITLE>\uAE34\uAE09 \uACF5\uC9C0</TITLE>", true},
        {"Get_MW_UP_URL_ADDR", "<keylock>K-001</keylock><product>015</product>",
         [&](IOstraAccessor* a, BSTR* r) { return a->Get_MW_UP_URL_ADDR(keylock.Get(), product.Get(), r); },
         L"<URL_ADDR>" + base + L"/MwUpdate/Tarvex</URL_ADDR>", true},
        {"Get_MW_UP_MENU", "<keylock>K-001</keylock><product>015</product>",
         [&](IOstraAccessor* a, BSTR* r) { return a->Get_MW_UP_MENU(keylock.Get(), product.Get(), r); },
         L"<EXE_NM>Private1.exe</EXE_NM>", true},
        {"SetUpgradeHistory1", "<encdata>QUJDREVG</encdata>",
         [&](IOstraAccessor* a, BSTR* r) { return a->SetUpgradeHistory1(payload.Get(), r); }, L"H0", true},
        {"SetUpgradeHistory2", "<encdata>QUJDREVG</encdata>",
         [&](IOstraAccessor* a, BSTR*) { return a->SetUpgradeHistory2(payload.Get()); }, L"", false},
        {"SetUpgradeHistory3", "<encdata>QUJDREVG</encdata>",
         [&](IOstraAccessor* a, BSTR*) { return a->SetUpgradeHistory3(payload.Get()); }, L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        COutBStr result;
        // A new COutBStr per case, so each call starts from a null BSTR.
        ASSERT_EQ(S_OK, c.call(m_accessor.Get(), result.Out()));
        // The whole request, headers included, must match; LastRequest gives only the most recent
        // request, so each one is checked right after its call.
        EXPECT_EQ(ExpectedRequest(c.operation, c.children), ostrapeer::LastRequest());
        // Partial results are XML from the peer and are checked for a fragment; the others must
        // match whole, where an empty expectation means the call returned no text.
        if (c.partial) {
            EXPECT_NE(std::wstring::npos, result.Text().find(c.expected)) << ToUtf8(result.Text());
        } else {
            EXPECT_EQ(c.expected, result.Text());
        }
    }
    // The peer logs each history call as its name, a tab and the payload.
    const std::string history = ostrapeer::HistoryLog();
    EXPECT_NE(std::string::npos, history.find("SetUpgradeHistory1\tQUJDREVG"));
    EXPECT_NE(std::string::npos, history.find("SetUpgradeHistory2\tQUJDREVG"));
    EXPECT_NE(std::string::npos, history.find("SetUpgradeHistory3\tQUJDREVG"));
}

TEST_F(OstraAccessorTest, EscapesTextAndSendsNilEmptyAndNegativeNumbers) {
    quorrintest::UseEndpoint(L"echo");
    const std::wstring special = L"a&b<c>d\"e'f";
    // U+1F600 lies outside the BMP and is a surrogate pair in the wide string; the expected
    // request writes it as one reference, &#x01F600;, so the pair is combined.
    const std::wstring hangul = L"\uD55C\uAE00 \U0001F600";
    struct Case {
        BSTR keylock;
        BSTR product;
        std::string children;
        std::wstring echoed;
    };
    CBStr specialText(special.c_str()), hangulText(hangul.c_str()), emptyText(L"");
    // The explicit length keeps the embedded null; the BSTR's length, not its terminator, bounds
    // the value.
    CBStr withNull(L"x\0y", 3);
    // A null BSTR goes out as an xsi:nil element and an empty one as an empty element; the echo
    // peer writes "!nil" for the nil argument.
    const Case cases[] = {
        {specialText.Get(), hangulText.Get(),
         "<keylock>a&amp;b&lt;c&gt;d\"e'f</keylock><product>&#xD55C;&#xAE00; &#x01F600;</product>",
         L"keylock=" + special + L"|product=" + hangul},
        {nullptr, emptyText.Get(), "<keylock xsi:nil=\"1\"/><product></product>", L"keylock!nil|product="},
        {withNull.Get(), emptyText.Get(), "<keylock>x&#x0000;y</keylock><product></product>", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.echoed));
        COutBStr result;
        const HRESULT hr = m_accessor->GetMwUpKeylock(c.keylock, c.product, result.Out());
        // The request body is checked whatever the call returned.
        EXPECT_NE(std::string::npos, LastBody().find(c.children)) << LastBody();
        // An empty echo means only the request is asserted, as for the string with the embedded
        // null character.
        if (!c.echoed.empty()) {
            ASSERT_EQ(S_OK, hr);
            EXPECT_EQ(c.echoed, result.Text());
        }
    }
    COutBStr result;
    ASSERT_EQ(S_OK, m_accessor->GetPointMessage(-1, result.Out()));
    EXPECT_EQ(L"nProductType=-1", result.Text());
    EXPECT_NE(std::string::npos, LastBody().find("<nProductType>-1</nProductType>"));
    // -32768, the smallest SHORT, must come through unchanged; Out() frees the previous result
    // before the call.
    ASSERT_EQ(S_OK, m_accessor->GetPointMessage(-32768, result.Out()));
    EXPECT_EQ(L"nProductType=-32768", result.Text());
}

// A nil result comes back as a null BSTR, and an empty one as a non-null zero-length BSTR.
TEST_F(OstraAccessorTest, NilAndEmptyResults) {
    COutBStr result;
    quorrintest::UseEndpoint(L"nil");
    ASSERT_EQ(S_OK, m_accessor->GetCurrentTimeOfServer(result.Out()));
    EXPECT_EQ(nullptr, result.Get());
    quorrintest::UseEndpoint(L"empty");
    ASSERT_EQ(S_OK, m_accessor->GetCurrentTimeOfServer(result.Out()));
    ASSERT_NE(nullptr, result.Get());
    EXPECT_EQ(0u, ::SysStringLen(result.Get()));
    quorrintest::UseEndpoint(L"nil");
    // A null input is sent as a nil element, and a nil answer gives a null result.
    ASSERT_EQ(S_OK, m_accessor->SetUpgradeHistory1(nullptr, result.Out()));
    EXPECT_EQ(nullptr, result.Get());
    EXPECT_NE(std::string::npos, LastBody().find("<encdata xsi:nil=\"1\"/>"));
}

// A result element in another namespace than the service's is no answer,
// even inside the right response element.
TEST_F(OstraAccessorTest, AResultInAnotherNamespaceIsRefused) {
    // The time-out is lowered before pointing at a failing peer mode.
    ASSERT_EQ(S_OK, m_accessor->SetTimeOut(800));
    quorrintest::UseEndpoint(L"wrongresultns");
    // The sentinel's pointer identity shows whether the out parameter was written; a failed call
    // must leave it as it was.
    BSTR sentinel = ::SysAllocString(L"untouched");
    BSTR result = sentinel;
    EXPECT_EQ(E_FAIL, m_accessor->GetCurrentTimeOfServer(&result));
    EXPECT_EQ(sentinel, result);
    ::SysFreeString(sentinel);
    // The refused answer leaves the object usable: the same accessor succeeds against the default
    // endpoint.
    quorrintest::UseEndpoint();
    COutBStr time;
    EXPECT_EQ(S_OK, m_accessor->GetCurrentTimeOfServer(time.Out()));
}

TEST_F(OstraAccessorTest, FailuresGiveTheirHResultLeaveTheResultAndKeepTheObjectUsable) {
    ASSERT_EQ(S_OK, m_accessor->SetTimeOut(800));
    struct Case {
        const wchar_t* mode;
        HRESULT hr;  // S_FALSE: any failure (the parser's own HRESULT)
    } cases[] = {
        {L"fault", E_FAIL},     {L"fault200", E_FAIL}, {L"badfault", E_FAIL}, {L"notfound", E_FAIL},
        {L"redirectloop", E_FAIL}, {L"cutoff", E_FAIL}, {L"hugechunk", E_FAIL}, {L"hugelength", E_FAIL},
        {L"garbage", E_FAIL},   {L"accepted", S_FALSE}, {L"malformed", S_FALSE}, {L"dtd", S_FALSE},
        {L"wrongns", S_FALSE},
    };
    // One sentinel serves every case; each out parameter is compared by pointer and never freed in
    // the loop.
    BSTR sentinel = ::SysAllocString(L"untouched");
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.mode));
        quorrintest::UseEndpoint(c.mode);
        BSTR result = sentinel;
        const HRESULT hr = m_accessor->GetCurrentTimeOfServer(&result);
        // For the S_FALSE cases the test accepts any failing HRESULT instead of one code.
        if (c.hr == S_FALSE) {
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        } else {
            EXPECT_EQ(c.hr, hr);
        }
        EXPECT_EQ(sentinel, result);
        // SetUpgradeHistory1 and SetUpgradeHistory2 with a null payload must fail under the same
        // mode, and the out slot must stay unwritten.
        BSTR history = sentinel;
        EXPECT_TRUE(FAILED(m_accessor->SetUpgradeHistory1(nullptr, &history)));
        EXPECT_EQ(sentinel, history);
        EXPECT_TRUE(FAILED(m_accessor->SetUpgradeHistory2(nullptr)));
    }
    ::SysFreeString(sentinel);

    // Redirections that end at the service are followed.
    COutBStr result;
    // The redirections in this mode end at the service, so the call succeeds with the normal
    // answer.
    quorrintest::UseEndpoint(L"redirect-2");
    EXPECT_EQ(S_OK, m_accessor->GetCurrentTimeOfServer(result.Out()));
    EXPECT_EQ(L"2008-03-14 09:30:00", result.Text());
    // These modes frame the response differently; each must still yield the whole answer for a
    // null keylock and product.
    for (const wchar_t* mode : {L"chunked", L"close", L"continue"}) {
        quorrintest::UseEndpoint(mode);
        EXPECT_EQ(S_OK, m_accessor->GetMwUpKeylock(nullptr, nullptr, result.Out())) << ToUtf8(mode);
        // The fragment keeps &amp;, so the result is the raw XML of the answer with its escapes
        // intact.
        EXPECT_NE(std::wstring::npos, result.Text().find(L"<CUST_NM>\uD14C\uC2A4\uD2B8 \uACE0\uAC1D &amp; Co.</CUST_NM>"));
    }

    // No server at the endpoint at all.
    ::SetEnvironmentVariableW(L"QUORRIN_DATASERVICE_URL", L"http://127.0.0.1:1/OstraDataService/OstraDataService.asmx");
    // A failed connection maps to E_FAIL.
    EXPECT_EQ(E_FAIL, m_accessor->GetCurrentTimeOfServer(result.Out()));
    ::SetEnvironmentVariableW(L"QUORRIN_DATASERVICE_URL", L"not a url");
    // An address that does not parse also gives E_FAIL.
    EXPECT_EQ(E_FAIL, m_accessor->GetCurrentTimeOfServer(result.Out()));
}

// A null result pointer is refused with E_POINTER before any request; the marker text and 12345
// would appear in LastRequest had one been sent.
TEST_F(OstraAccessorTest, NullResultPointerSendsNothing) {
    CBStr marker(L"never-sent-marker");
    CBStr product(L"015");
    EXPECT_EQ(E_POINTER, m_accessor->GetMwUpKeylock(marker.Get(), product.Get(), nullptr));
    EXPECT_EQ(E_POINTER, m_accessor->Get_MW_UP_MODULE(marker.Get(), product.Get(), nullptr));
    EXPECT_EQ(E_POINTER, m_accessor->Get_MW_UP_MENU(marker.Get(), product.Get(), nullptr));
    EXPECT_EQ(E_POINTER, m_accessor->Get_MW_UP_URL_ADDR(marker.Get(), product.Get(), nullptr));
    EXPECT_EQ(E_POINTER, m_accessor->GetUpdatePatchAddress(marker.Get(), nullptr));
    EXPECT_EQ(E_POINTER, m_accessor->SetUpgradeHistory1(marker.Get(), nullptr));
    EXPECT_EQ(E_POINTER, m_accessor->GetCurrentTimeOfServer(nullptr));
    EXPECT_EQ(E_POINTER, m_accessor->GetPointMessage(12345, nullptr));
    EXPECT_EQ(std::string::npos, ostrapeer::LastRequest().find("never-sent-marker"));
    EXPECT_EQ(std::string::npos, ostrapeer::LastRequest().find("12345"));
}

TEST_F(OstraAccessorTest, TimeOutEndsACallToAServerThatNeverAnswers) {
    quorrintest::UseEndpoint(L"never");
    ASSERT_EQ(S_OK, m_accessor->SetTimeOut(700));
    COutBStr result;
    const ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(E_FAIL, m_accessor->GetCurrentTimeOfServer(result.Out()));
    const ULONGLONG elapsed = ::GetTickCount64() - start;
    // At least 600 ms allows for timer granularity below the 700 ms time-out; under 5000 ms shows
    // the call did not wait for the 10 s fallback.
    EXPECT_GE(elapsed, 600u);
    EXPECT_LT(elapsed, 5000u);

    // Zero and negative time-outs are stored and mean the 10 s fallback: a server
    // that answers after 300 ms is waited for.
    quorrintest::UseEndpoint(L"slow-300");
    // Both 0 and -5 are accepted with S_OK, and an answer that takes 300 ms is still received.
    for (LONG value : {0L, -5L}) {
        ASSERT_EQ(S_OK, m_accessor->SetTimeOut(value));
        EXPECT_EQ(S_OK, m_accessor->GetCurrentTimeOfServer(result.Out())) << value;
        EXPECT_EQ(L"2008-03-14 09:30:00", result.Text());
    }
}
