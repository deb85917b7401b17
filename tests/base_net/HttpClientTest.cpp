/*
 * Drives CHttpClient against the test peer, where the mode segment of the URL picks how the peer
 * answers, and checks both the bytes the client sends and how it reads, redirects and refuses
 * responses. Url() parses addresses for every test, and most tests send the time request built by
 * TimeRequest. Results are judged from Send's HRESULT, the CHttpResponse fields, GetFinalUrl and
 * GetLastErrorText. The sent side is judged from ostrapeer::LastRequest, the raw bytes the peer
 * stored.
 */
#include <gtest/gtest.h>

#include "OstraPeer.h"
#include "TestSupport.h"
#include "base/net/HttpClient.h"
#include "base/net/SoapRequestWriter.h"
#include "base/core/StringConvert.h"

namespace {

const char kNs[] = "http://www.tarvex.example/base/ostra";

// EXPECT_TRUE is used because a gtest ASSERT can only stand in a void function. On a failed parse
// the default CHttpUrl is returned and the test carries on with it.
CHttpUrl Url(const std::wstring& text) {
    CHttpUrl url;
    EXPECT_TRUE(CHttpUrl::Parse(text, &url));
    return url;
}

// The body is the writer's finished envelope and the SOAPAction comes from the namespace and the
// operation, so every mode receives the same GetCurrentTimeOfServer call.
CHttpRequest TimeRequest(const CHttpUrl& url) {
    CSoapRequestWriter writer("GetCurrentTimeOfServer", kNs);
    return CSoapRequestWriter::MakeHttpPost(url, CSoapRequestWriter::MakeSoapAction(kNs, "GetCurrentTimeOfServer"),
                                           writer.Finish(), "Microsoft-ATL-Native/7.00");
}

// Tests search the body for this element instead of comparing the whole body, so the framing
// differences between modes do not matter.
const char kTimeResult[] = "<GetCurrentTimeOfServerResult>2008-03-14 09:30:00</GetCurrentTimeOfServerResult>";

}  // namespace

TEST(HttpClientTest, SendsTheRequestBytesUnchanged) {
    const CHttpUrl url = Url(ostrapeer::Endpoint());
    CHttpRequest request;
    request.method = "POST";
    // The body is built by hand so its exact bytes are known and can be compared with what the
    // peer received.
    std::string body = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                       "<GetMwUpKeylock xmlns=\"" + std::string(kNs) + "\"><keylock>";
    body += std::string(9000, 'k');  // more than two send blocks
    body += "</keylock></GetMwUpKeylock></soap:Body></soap:Envelope>";
    // The headers are in no sorted order and their Host does not match the URL. The expected text
    // below shows the client sends them exactly as given, adding none and reordering none.
    request.headers = {{"Content-Length", std::to_string(body.size())}, {"Z-Last", "first"}, {"A-First", "x"},
                       {"Host", "somewhere"}};
    request.body = body;
    CHttpClient client;
    CHttpResponse response;
    ASSERT_EQ(S_OK, client.Send(url, request, &response)) << ToUtf8(client.GetLastErrorText());
    EXPECT_EQ(200, response.status);
    EXPECT_EQ("POST /OstraDataService/OstraDataService.asmx HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nZ-Last: first\r\nA-First: x\r\nHost: somewhere\r\n\r\n" + body,
              ostrapeer::LastRequest());
}

TEST(HttpClientTest, ReadsEveryBodyFramingAndFollowsRedirections) {
    struct Case {
        const wchar_t* mode;
        int redirects;
    } cases[] = {{L"", 0}, {L"chunked", 0}, {L"close", 0}, {L"continue", 0}, {L"redirect", 1}, {L"redirect-3", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.mode));
        const CHttpUrl url = Url(ostrapeer::Endpoint(c.mode));
        CHttpClient client;
        CHttpResponse response;
        ASSERT_EQ(S_OK, client.Send(url, TimeRequest(url), &response)) << ToUtf8(client.GetLastErrorText());
        EXPECT_EQ(200, response.status);
        EXPECT_EQ("OK", response.reason);
        EXPECT_NE(std::string::npos, response.body.find(kTimeResult));
        EXPECT_EQ(response.body.size() - 1, response.body.rfind('>'));  // no chunk framing left over
        if (c.redirects) {
            // The final path carries no mode segment, so every redirect chain ends at the plain
            // endpoint.
            EXPECT_EQ("/OstraDataService/OstraDataService.asmx", client.GetFinalUrl().Path());
            // The redirected request is the same request.
            EXPECT_NE(std::string::npos, ostrapeer::LastRequest().find("<GetCurrentTimeOfServer xmlns="));
        }
    }

    // Away to another host and back: the Host header follows every hop, without the
    // port as the request gave it.
    const CHttpUrl url = Url(ostrapeer::Endpoint(L"bounce"));
    CHttpClient client;
    CHttpResponse response;
    ASSERT_EQ(S_OK, client.Send(url, TimeRequest(url), &response)) << ToUtf8(client.GetLastErrorText());
    EXPECT_EQ(200, response.status);
    EXPECT_EQ("127.0.0.1", client.GetFinalUrl().Host());
    // The CRLFs on both sides make the search fail if a port follows the host.
    EXPECT_NE(std::string::npos, ostrapeer::LastRequest().find("\r\nHost: 127.0.0.1\r\n")) << ostrapeer::LastRequest();
}

TEST(HttpClientTest, RefusesBrokenOversizedAndEndlessAnswers) {
    const HRESULT tooLarge = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    const HRESULT invalid = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    const HRESULT tooManyLinks = HRESULT_FROM_WIN32(ERROR_TOO_MANY_LINKS);
    struct Case {
        const wchar_t* mode;
        HRESULT hr;     // S_FALSE: any failure
        int status;     // status left in the response
    } cases[] = {
        {L"redirectloop", tooManyLinks, 302},
        {L"hugechunk", tooLarge, 200},
        {L"hugelength", tooLarge, 200},
        {L"cutoff", S_FALSE, 200},
        {L"garbage", invalid, 0},
        {L"endlesscontinue", invalid, 0},  // interim answers only: no final head
        {L"notfound", S_OK, 404},
        {L"accepted", S_OK, 202},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.mode));
        const CHttpUrl url = Url(ostrapeer::Endpoint(c.mode));
        CHttpClient client;
        CHttpResponse response;
        const HRESULT hr = client.Send(url, TimeRequest(url), &response);
        // S_FALSE is a success code, so it can never be an expected failure and serves as the
        // marker for any failing HRESULT.
        if (c.hr == S_FALSE) {
            EXPECT_TRUE(FAILED(hr));
        } else {
            EXPECT_EQ(c.hr, hr);
        }
        if (FAILED(hr)) {
            EXPECT_FALSE(client.GetLastErrorText().empty());
        }
        // The status is checked even after a failure. A failure after the status line keeps that
        // status (200 for cutoff), failures before any final head leave 0, and notfound and
        // accepted succeed with their own status.
        EXPECT_EQ(c.status, response.status);
    }

    // A redirection limit below the chain's length.
    const CHttpUrl chain = Url(ostrapeer::Endpoint(L"redirect-3"));
    CHttpClient limited;
    // The chain has three hops, so a limit of two fails the same way an endless loop does.
    limited.SetMaxRedirects(2);
    CHttpResponse response;
    EXPECT_EQ(tooManyLinks, limited.Send(chain, TimeRequest(chain), &response));

    // A body larger than the limit.
    const CHttpUrl normal = Url(ostrapeer::Endpoint());
    CHttpClient small;
    // 100 bytes is less than the time answer's body. The status line was already read, so it stays
    // 200.
    small.SetMaxResponseBytes(100);
    EXPECT_EQ(tooLarge, small.Send(normal, TimeRequest(normal), &response));
    EXPECT_EQ(200, response.status);
}

TEST(HttpClientTest, TimesOutOnAServerThatNeverAnswers) {
    const CHttpUrl url = Url(ostrapeer::Endpoint(L"never"));
    {
        CHttpClient client;
        // The bounds of 600 and 5000 ms allow for tick granularity while showing that the 700 ms
        // timeout, not the default, ended the wait.
        client.SetTimeout(700);
        CHttpResponse response;
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_EQ(HRESULT_FROM_WIN32(WSAETIMEDOUT), client.Send(url, TimeRequest(url), &response));
        const ULONGLONG elapsed = ::GetTickCount64() - start;
        EXPECT_GE(elapsed, 600u);
        EXPECT_LT(elapsed, 5000u);
        EXPECT_EQ(0, response.status);
    }
    CHttpClient client;
    // Values of zero or below are not stored; each falls back to the default.
    client.SetTimeout(-5);
    EXPECT_EQ(CHttpClient::kDefaultTimeoutMs, client.GetTimeout());
    client.SetTimeout(0);
    EXPECT_EQ(CHttpClient::kDefaultTimeoutMs, client.GetTimeout());
}

TEST(HttpClientTest, FailsWithoutSendingOnBadInputOrNoServer) {
    CHttpClient client;
    CHttpResponse response;
    const CHttpUrl url = Url(ostrapeer::Endpoint());
    CHttpRequest request = TimeRequest(url);
    // This value would add a header line of its own, so Send must refuse the request with
    // E_INVALIDARG.
    request.headers.push_back({"X-Injected", "a\r\nEvil: 1"});
    EXPECT_EQ(E_INVALIDARG, client.Send(url, request, &response));

    // Nothing listens on the port of a socket that was just closed.
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 lets the system pick a free loopback port, which getsockname reads back
    // before the socket is closed.
    ASSERT_EQ(0, ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    int length = sizeof(address);
    ASSERT_EQ(0, ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length));
    ::closesocket(s);
    const CHttpUrl closed = Url(L"http://127.0.0.1:" + std::to_wstring(ntohs(address.sin_port)) + L"/x");
    EXPECT_TRUE(FAILED(client.Send(closed, TimeRequest(closed), &response)));
    EXPECT_EQ(0, response.status);
}
