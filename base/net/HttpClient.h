#pragma once
// HTTP/1.1 client over WinSock that sends the caller's request bytes unchanged.
//
// One connection per request (and per redirection hop); the caller's thread blocks
// for the whole exchange. Interim 1xx answers are skipped, redirections with a
// "Location" (301, 302, 303, 307, 308) are followed by sending the same request to
// the new address, up to a limit. Bodies framed by Content-Length, by chunked
// coding or by the server closing the connection are read, within a size limit.
// Plain http only, directly or through an HTTP proxy. Not thread-safe: one client per thread at a time.
#include <winsock2.h>

#include <string>

#include "base/net/HttpRequest.h"
#include "base/net/HttpResponse.h"
#include "base/net/HttpUrl.h"

class CHttpClient {
public:
    static constexpr int kDefaultTimeoutMs = 10000;
    static constexpr int kDefaultConnectTimeoutMs = 10000;
    static constexpr int kDefaultMaxRedirects = 5;
    static constexpr size_t kDefaultMaxResponseBytes = 32 * 1024 * 1024;

    CHttpClient();
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // Limit of each send and each receive; 0 or less means kDefaultTimeoutMs.
    void SetTimeout(int milliseconds);
    int GetTimeout() const { return m_timeoutMs; }
    // Limit of each connection attempt; 0 or less means kDefaultConnectTimeoutMs.
    void SetConnectTimeout(int milliseconds);
    // Sends every request through this HTTP proxy (absolute URI in the request line);
    // an empty host means a direct connection. No proxy authentication.
    void SetProxy(const std::string& host, unsigned short port);
    // Redirections followed before giving up (0: none followed, the 3xx is returned).
    void SetMaxRedirects(int count);
    // Largest accepted body (and chunk) in bytes.
    void SetMaxResponseBytes(size_t bytes);

    // Sends the request to the URL and reads the final response.
    // S_OK: a whole response was read, whatever its status (look at response->status).
    // Failure: response->status is 0 when no response head arrived (name resolution,
    // connection, sending or waiting failed), otherwise the head arrived and the body
    // could not be read or was refused (malformed, too large, cut off, time-out).
    // Too many redirections: HRESULT_FROM_WIN32(ERROR_TOO_MANY_LINKS) with the last
    // 3xx response in *response.
    HRESULT Send(const CHttpUrl& url, const CHttpRequest& request, CHttpResponse* response);

    // A short description of the last failure, for logs and fault texts.
    const std::wstring& GetLastErrorText() const { return m_lastError; }
    // Where the last request went (differs from the given URL after redirections).
    const CHttpUrl& GetFinalUrl() const { return m_finalUrl; }

private:
    HRESULT SendOnce(const CHttpUrl& url, const CHttpRequest& request, CHttpResponse* response);
    HRESULT Fail(HRESULT hr, const std::wstring& text);

    bool m_wsaStarted = false;
    int m_timeoutMs = kDefaultTimeoutMs;
    int m_connectTimeoutMs = kDefaultConnectTimeoutMs;
    int m_maxRedirects = kDefaultMaxRedirects;
    size_t m_maxResponseBytes = kDefaultMaxResponseBytes;
    std::string ProxyAuthority() const;

    std::wstring m_lastError;
    CHttpUrl m_finalUrl;
    std::string m_proxyHost;
    unsigned short m_proxyPort = 80;
};
