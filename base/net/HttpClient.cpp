/*
 * Sends one HTTP/1.1 request over plain TCP and reads the response, following redirections. Send
 * validates the request and loops over hops, calling SendOnce for each. SendOnce opens a fresh
 * CConnection, writes the request line, headers and body, and reads heads while skipping 1xx
 * answers. It then reads the body by chunked coding, by Content-Length or until the connection
 * closes. CConnection keeps a byte buffer and a read position: ReadLine, ReadExact and ReadToClose
 * consume it, and Fill extends it. Connect must succeed before any of these. Failures go through
 * Fail, which stores the text in m_lastError.
 */
#include "base/net/HttpClient.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cstdlib>

#include "base/net/ScopedSocket.h"
#include "base/core/StringConvert.h"

namespace {

const size_t kSendBlock = 4096;
// Longest accepted line, CR LF excluded; a longer line fails as a bad response.
const size_t kMaxLine = 16 * 1024;
// Bound on the summed length of the status and header lines of every head in one response, interim
// heads included.
const size_t kMaxHeadBytes = 64 * 1024;
// Most header fields in one head, and most trailer lines after a chunked body.
const size_t kMaxHeaders = 256;

const HRESULT kTimedOut = HRESULT_FROM_WIN32(WSAETIMEDOUT);
const HRESULT kBadResponse = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
const HRESULT kTooLarge = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
const HRESULT kClosed = HRESULT_FROM_WIN32(WSAECONNRESET);
const HRESULT kTooManyRedirects = HRESULT_FROM_WIN32(ERROR_TOO_MANY_LINKS);

HRESULT LastSocketError() {
    const int code = ::WSAGetLastError();
    // HRESULT_FROM_WIN32(0) would be S_OK, so a last error of 0 becomes E_FAIL and a failure never
    // reads as success.
    return code != 0 ? HRESULT_FROM_WIN32(code) : E_FAIL;
}

// Strips only spaces and tabs at both ends; blanks alone give an empty string.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Folds only ASCII A to Z; other bytes are kept as they are.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// One TCP connection with a read buffer; every wait is bounded.
class CConnection {
public:
    CConnection(int timeoutMs, int connectTimeoutMs)
        : m_timeoutMs(timeoutMs), m_connectTimeoutMs(connectTimeoutMs) {}

    // Resolves the host for TCP on any address family and tries each address in turn until one
    // connects. On failure, *error gets a text naming the host or the authority.
    HRESULT Connect(const CHttpUrl& url, std::wstring* error) {
        addrinfo hints = {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* list = nullptr;
        const std::string port = std::to_string(url.Port());
        const int rc = ::getaddrinfo(url.Host().c_str(), port.c_str(), &hints, &list);
        if (rc != 0 || !list) {
            *error = L"cannot resolve host " + FromUtf8(url.Host());
            // getaddrinfo returns a WinSock error code, which becomes the HRESULT.
            return rc != 0 ? HRESULT_FROM_WIN32(rc) : E_FAIL;
        }
        // One deadline covers all addresses. With 10000 ms, if the first attempt takes 7000 ms,
        // the second gets the remaining 3000, and no attempt starts after the deadline.
        const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(m_connectTimeoutMs);
        HRESULT hr = E_FAIL;
        for (addrinfo* a = list; a; a = a->ai_next) {
            const ULONGLONG now = ::GetTickCount64();
            if (now >= deadline) {
                hr = kTimedOut;
                break;
            }
            hr = ConnectOne(a, static_cast<int>(deadline - now));
            if (SUCCEEDED(hr)) break;
        }
        ::freeaddrinfo(list);
        if (FAILED(hr)) {
            *error = (hr == kTimedOut ? L"connection timed out: " : L"cannot connect to ") +
                     FromUtf8(url.Authority());
        }
        return hr;
    }

    // Waits for writability before each send of at most kSendBlock bytes. send may take fewer
    // bytes, so offset advances by the count actually sent. Empty data sends nothing.
    HRESULT SendAll(const std::string& data) {
        size_t offset = 0;
        while (offset < data.size()) {
            HRESULT hr = Wait(false);
            if (FAILED(hr)) return hr;
            const int block = static_cast<int>(std::min(kSendBlock, data.size() - offset));
            const int sent = ::send(m_socket.Get(), data.data() + offset, block, 0);
            if (sent == SOCKET_ERROR) return LastSocketError();
            offset += static_cast<size_t>(sent);
        }
        return S_OK;
    }

    // A line without its CR LF (a bare LF ends it too).
    HRESULT ReadLine(std::string* line) {
        for (;;) {
            // Searches from m_pos, the first unread byte.
            const size_t lf = m_buffer.find('\n', m_pos);
            if (lf != std::string::npos) {
                size_t end = lf;
                // A CR is dropped only when it sits directly before the LF and belongs to this
                // line.
                if (end > m_pos && m_buffer[end - 1] == '\r') --end;
                if (end - m_pos > kMaxLine) return kBadResponse;
                line->assign(m_buffer, m_pos, end - m_pos);
                m_pos = lf + 1;
                return S_OK;
            }
            // No LF yet: once more than kMaxLine unread bytes wait, the line cannot fit, so
            // reading stops instead of growing the buffer.
            if (m_buffer.size() - m_pos > kMaxLine) return kBadResponse;
            bool closed = false;
            HRESULT hr = Fill(&closed);
            if (FAILED(hr)) return hr;
            // If the peer closes before a line end, a partial line is reported as kClosed and not
            // returned.
            if (closed) return kClosed;
        }
    }

    // Appends exactly count bytes to *out without replacing its contents, reading until enough are
    // buffered. A count of 0 returns at once.
    HRESULT ReadExact(size_t count, std::string* out) {
        while (m_buffer.size() - m_pos < count) {
            bool closed = false;
            HRESULT hr = Fill(&closed);
            if (FAILED(hr)) return hr;
            if (closed) return kClosed;
        }
        out->append(m_buffer, m_pos, count);
        m_pos += count;
        return S_OK;
    }

    // Moves every buffered byte into *out and reads until the peer closes. The limit is checked
    // after each append, so the data may pass it by one received block before kTooLarge is
    // returned.
    HRESULT ReadToClose(size_t limit, std::string* out) {
        for (;;) {
            out->append(m_buffer, m_pos, std::string::npos);
            m_buffer.clear();
            m_pos = 0;
            if (out->size() > limit) return kTooLarge;
            bool closed = false;
            HRESULT hr = Fill(&closed);
            if (FAILED(hr)) return hr;
            if (closed) return S_OK;
        }
    }

private:
    // Connects without blocking so select can bound the wait. A pending connect shows success as
    // writable and failure in the except set. SO_ERROR gives the reason, with WSAECONNREFUSED when
    // the except set is marked and no error is given. The socket goes back to blocking mode and
    // becomes m_socket only on success.
    HRESULT ConnectOne(const addrinfo* address, int timeoutMs) {
        CScopedSocket s(::socket(address->ai_family, address->ai_socktype, address->ai_protocol));
        if (!s) return LastSocketError();
        u_long nonBlocking = 1;
        if (::ioctlsocket(s.Get(), FIONBIO, &nonBlocking) != 0) return LastSocketError();
        if (::connect(s.Get(), address->ai_addr, static_cast<int>(address->ai_addrlen)) != 0) {
            if (::WSAGetLastError() != WSAEWOULDBLOCK) return LastSocketError();
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s.Get(), &writable);
            FD_SET(s.Get(), &failed);
            // Milliseconds split into seconds and microseconds: 2500 gives {2, 500000}.
            timeval tv = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
            const int n = ::select(0, nullptr, &writable, &failed, &tv);
            if (n == 0) return kTimedOut;
            if (n == SOCKET_ERROR) return LastSocketError();
            int error = 0;
            int length = sizeof(error);
            if (::getsockopt(s.Get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
                return LastSocketError();
            if (error != 0 || FD_ISSET(s.Get(), &failed)) return HRESULT_FROM_WIN32(error ? error : WSAECONNREFUSED);
        }
        u_long blocking = 0;
        if (::ioctlsocket(s.Get(), FIONBIO, &blocking) != 0) return LastSocketError();
        m_socket = std::move(s);
        return S_OK;
    }

    // Each call waits up to the full m_timeoutMs, so the limit applies per send or receive, not to
    // the whole exchange.
    HRESULT Wait(bool forReading) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(m_socket.Get(), &set);
        timeval tv = {m_timeoutMs / 1000, (m_timeoutMs % 1000) * 1000};
        const int n = forReading ? ::select(0, &set, nullptr, nullptr, &tv) : ::select(0, nullptr, &set, nullptr, &tv);
        if (n == 0) return kTimedOut;
        if (n == SOCKET_ERROR) return LastSocketError();
        return S_OK;
    }

    HRESULT Fill(bool* closed) {
        // Resets the buffer only once every byte has been consumed, so unread bytes stay where
        // m_pos points.
        if (m_pos > 0 && m_pos == m_buffer.size()) {
            m_buffer.clear();
            m_pos = 0;
        }
        HRESULT hr = Wait(true);
        if (FAILED(hr)) return hr;
        char block[8192];
        const int received = ::recv(m_socket.Get(), block, sizeof(block), 0);
        if (received == SOCKET_ERROR) return LastSocketError();
        *closed = received == 0;
        m_buffer.append(block, static_cast<size_t>(received));
        return S_OK;
    }

    int m_timeoutMs;
    int m_connectTimeoutMs;
    CScopedSocket m_socket;
    std::string m_buffer;
    // Index of the first unread byte in m_buffer.
    size_t m_pos = 0;
};

// Accepts a one-digit major and minor version and exactly three status digits. "HTTP/1.1 404 Not
// Found" gives 404 and "Not Found"; "HTTP/1.1 200" gives an empty reason. Codes below 100 are
// refused.
bool ParseStatusLine(const std::string& line, CHttpResponse* response) {
    // "HTTP/d.d SP ddd [SP reason]"
    if (line.size() < 12 || line.compare(0, 5, "HTTP/") != 0) return false;
    if (!isdigit(static_cast<unsigned char>(line[5])) || line[6] != '.' ||
        !isdigit(static_cast<unsigned char>(line[7])) || line[8] != ' ')
        return false;
    int status = 0;
    for (int i = 9; i < 12; ++i) {
        if (!isdigit(static_cast<unsigned char>(line[i]))) return false;
        status = status * 10 + (line[i] - '0');
    }
    if (status < 100 || (line.size() > 12 && line[12] != ' ')) return false;
    response->status = status;
    response->reason = line.size() > 13 ? line.substr(13) : std::string();
    return true;
}

// Decimal Content-Length; false when it is no number or several values differ.
bool ParseContentLength(const CHttpResponse& response, unsigned long long* length) {
    bool found = false;
    for (const CHttpResponse::Header& header : response.headers) {
        if (Lower(header.first) != "content-length") continue;
        const std::string value = Trim(header.second);
        // At most 18 digits keeps n below 10^18, so the accumulation cannot overflow 64 bits.
        if (value.empty() || value.size() > 18) return false;
        unsigned long long n = 0;
        for (char c : value) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + static_cast<unsigned long long>(c - '0');
        }
        // Repeated fields with the same value are accepted. "10, 10" in one field fails the digit
        // check.
        if (found && n != *length) return false;
        *length = n;
        found = true;
    }
    return found;
}

}  // namespace

CHttpClient::CHttpClient() {
    WSADATA data;
    // The destructor calls WSACleanup only when this startup succeeded; Send refuses to run
    // otherwise.
    m_wsaStarted = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

CHttpClient::~CHttpClient() {
    if (m_wsaStarted) ::WSACleanup();
}

void CHttpClient::SetTimeout(int milliseconds) { m_timeoutMs = milliseconds > 0 ? milliseconds : kDefaultTimeoutMs; }

void CHttpClient::SetConnectTimeout(int milliseconds) {
    m_connectTimeoutMs = milliseconds > 0 ? milliseconds : kDefaultConnectTimeoutMs;
}

void CHttpClient::SetProxy(const std::string& host, unsigned short port) {
    m_proxyHost = host;
    // Port 0 means 80.
    m_proxyPort = port ? port : 80;
}

std::string CHttpClient::ProxyAuthority() const {
    const bool ipv6 = m_proxyHost.find(':') != std::string::npos;
    // A host with a colon is an IPv6 literal and gets brackets: "::1" with 8080 gives
    // "[::1]:8080".
    return (ipv6 ? "[" + m_proxyHost + "]" : m_proxyHost) + ":" + std::to_string(m_proxyPort);
}

void CHttpClient::SetMaxRedirects(int count) { m_maxRedirects = std::max(count, 0); }

void CHttpClient::SetMaxResponseBytes(size_t bytes) { m_maxResponseBytes = bytes; }

HRESULT CHttpClient::Fail(HRESULT hr, const std::wstring& text) {
    m_lastError = text;
    return hr;
}

HRESULT CHttpClient::Send(const CHttpUrl& url, const CHttpRequest& request, CHttpResponse* response) {
    if (!response) return E_POINTER;
    response->Clear();
    m_lastError.clear();
    if (!m_wsaStarted) return Fail(E_FAIL, L"WinSock is not available");
    // Names with a colon, CR or LF, and values with CR or LF, are refused, so no header can add
    // lines of its own to the request.
    for (const CHttpRequest::Header& header : request.headers) {
        if (header.first.empty() || header.first.find_first_of(":\r\n") != std::string::npos ||
            (header.second.find_first_of("\r\n") != std::string::npos))
            return Fail(E_INVALIDARG, L"invalid request header");
    }
    // A space, CR or LF in the method would break the request line.
    if (request.method.empty() || request.method.find_first_of(" \r\n") != std::string::npos)
        return Fail(E_INVALIDARG, L"invalid request method");

    CHttpUrl target = url;
    // hop is a copy, so Host rewrites never touch the caller's request. The method and body go
    // unchanged on every hop.
    CHttpRequest hop = request;
    for (int redirects = 0;; ++redirects) {
        // Set before sending, so GetFinalUrl names the last address tried even when that hop
        // fails.
        m_finalUrl = target;
        HRESULT hr = SendOnce(target, hop, response);
        if (FAILED(hr)) return hr;
        const int status = response->status;
        const bool redirection = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        const std::string location = Trim(response->GetHeader("Location"));
        if (!redirection || location.empty()) return S_OK;
        CHttpUrl next;
        // A Location that is not http, or that does not parse, ends the loop with the 3xx as a
        // successful answer.
        if (!target.Resolve(location, &next)) return S_OK;  // not http: the 3xx is the answer
        // With a limit of 5, the 3xx answers seen at redirects 0 to 4 are followed, and a sixth
        // fails here with that 3xx left in *response.
        if (redirects >= m_maxRedirects)
            return Fail(kTooManyRedirects, L"too many redirections (last to " + FromUtf8(next.ToString()) + L")");
        if (next.Authority() != target.Authority()) {
            // The Host header follows the hop, in the form the caller chose: with the
            // port, or the host alone.
            for (CHttpRequest::Header& header : hop.headers) {
                if (Lower(header.first) != "host") continue;
                // A Host of "h:8080" that matched the target's authority takes next's authority; a
                // Host of "h" alone takes next's host name without a port.
                header.second = header.second == target.Authority() ? next.Authority() : next.HostName();
            }
        }
        target = next;
    }
}

HRESULT CHttpClient::SendOnce(const CHttpUrl& url, const CHttpRequest& request, CHttpResponse* response) {
    response->Clear();
    // A new connection per hop, living only for this call.
    CConnection connection(m_timeoutMs, m_connectTimeoutMs);
    // Through a proxy the connection goes to the proxy and the request line names the whole URL.
    CHttpUrl proxy;
    // The proxy address is parsed again on each call; if it does not parse, the request goes
    // directly to url.
    const bool viaProxy = !m_proxyHost.empty() && CHttpUrl::Parse("http://" + ProxyAuthority() + "/", &proxy);
    HRESULT hr = connection.Connect(viaProxy ? proxy : url, &m_lastError);
    if (FAILED(hr)) return hr;

    // Through a proxy the request line names the absolute URL; directly, only the path and query.
    std::string bytes = request.method + " " + (viaProxy ? url.ToString() : url.Path()) + " HTTP/1.1\r\n";
    for (const CHttpRequest::Header& header : request.headers) bytes += header.first + ": " + header.second + "\r\n";
    bytes += "\r\n";
    bytes += request.body;
    hr = connection.SendAll(bytes);
    if (FAILED(hr)) return Fail(hr, hr == kTimedOut ? L"sending timed out" : L"sending failed");

    // Head, skipping interim answers.
    size_t headBytes = 0;
    for (;;) {
        std::string line;
        // Up to four empty lines before a status line are skipped. A fifth ends the wait and fails
        // as a malformed status line.
        int emptyLines = 0;
        for (;;) {
            hr = connection.ReadLine(&line);
            if (FAILED(hr)) {
                // Status 0 tells the caller that no head arrived.
                response->status = 0;
                return Fail(hr, hr == kTimedOut ? L"no answer within the time-out" : L"no valid answer");
            }
            if (!line.empty() || ++emptyLines > 4) break;
        }
        if (!ParseStatusLine(line, response)) {
            response->status = 0;
            return Fail(kBadResponse, L"malformed status line");
        }
        // Fields of an interim answer are dropped, so only the final head's fields remain.
        response->headers.clear();
        // Lengths without CR LF add up across interim heads, so an endless series of 1xx answers
        // still stops.
        headBytes += line.size();
        if (headBytes > kMaxHeadBytes) {  // interim answers without end
            response->status = 0;
            return Fail(kBadResponse, L"response head too large");
        }
        for (;;) {
            hr = connection.ReadLine(&line);
            if (FAILED(hr)) {
                response->status = 0;
                return Fail(hr, L"response head cut off");
            }
            if (line.empty()) break;
            headBytes += line.size();
            if (headBytes > kMaxHeadBytes || response->headers.size() >= kMaxHeaders)
                return Fail(kBadResponse, L"response head too large");  // status kept: the head did arrive
            // A line starting with a blank continues the previous field, joined with one space.
            if ((line[0] == ' ' || line[0] == '\t') && !response->headers.empty()) {
                response->headers.back().second += " " + Trim(line);
                continue;
            }
            const size_t colon = line.find(':');
            if (colon == std::string::npos || colon == 0) return Fail(kBadResponse, L"malformed response header");
            response->headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        }
        // Other 1xx answers loop to read the next head. 101 is refused because the connection
        // would change protocol.
        if (response->status >= 200) break;
        if (response->status == 101) return Fail(kBadResponse, L"unexpected protocol switch");
    }

    // Body.
    const int status = response->status;
    // HEAD, 204 and 304 responses carry no body, whatever their headers say.
    if (Lower(request.method) == "head" || status == 204 || status == 304) return S_OK;
    const std::string transfer = Lower(response->GetHeader("Transfer-Encoding"));
    if (!transfer.empty()) {
        const size_t comma = transfer.rfind(',');
        // Chunked framing applies only when chunked is the last coding listed. Any other
        // Transfer-Encoding skips Content-Length and reads until close.
        if (Trim(comma == std::string::npos ? transfer : transfer.substr(comma + 1)) == "chunked") {
            for (;;) {
                std::string line;
                hr = connection.ReadLine(&line);
                if (FAILED(hr)) return Fail(hr, L"chunked body cut off");
                // Extensions after ';' are ignored. The size is hexadecimal, so "1a" is 26.
                const std::string size = Trim(line.substr(0, line.find(';')));
                if (size.empty() || size.size() > 16) return Fail(kBadResponse, L"malformed chunk size");
                unsigned long long n = 0;
                for (char c : size) {
                    int digit;
                    if (c >= '0' && c <= '9') digit = c - '0';
                    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
                    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
                    else return Fail(kBadResponse, L"malformed chunk size");
                    n = n * 16 + static_cast<unsigned long long>(digit);
                    // Checked after each digit, so an oversized chunk fails before any of its data
                    // is read.
                    if (n > m_maxResponseBytes) return Fail(kTooLarge, L"chunk too large");
                }
                // A zero-size chunk ends the data; trailer lines follow.
                if (n == 0) break;
                // This limit covers the whole decoded body, not just each chunk.
                if (response->body.size() + n > m_maxResponseBytes) return Fail(kTooLarge, L"response too large");
                hr = connection.ReadExact(static_cast<size_t>(n), &response->body);
                if (FAILED(hr)) return Fail(hr, L"chunked body cut off");
                // Each chunk's data must be followed by an empty line.
                hr = connection.ReadLine(&line);
                if (FAILED(hr) || !line.empty()) return Fail(FAILED(hr) ? hr : kBadResponse, L"malformed chunk end");
            }
            for (size_t trailers = 0;; ++trailers) {  // trailer fields are read and dropped
                std::string line;
                hr = connection.ReadLine(&line);
                if (FAILED(hr)) return Fail(hr, L"chunked body cut off");
                if (line.empty()) return S_OK;
                if (trailers >= kMaxHeaders) return Fail(kBadResponse, L"too many trailer fields");
            }
        }
    } else if (response->HasHeader("Content-Length")) {
        unsigned long long length = 0;
        if (!ParseContentLength(*response, &length)) return Fail(kBadResponse, L"malformed Content-Length");
        // Refused before reading, so an oversized length buffers nothing.
        if (length > m_maxResponseBytes) return Fail(kTooLarge, L"response too large");
        hr = connection.ReadExact(static_cast<size_t>(length), &response->body);
        if (FAILED(hr)) return Fail(hr, hr == kTimedOut ? L"body timed out" : L"body cut off");
        return S_OK;
    }
    // With no framing, the body is everything until the server closes, up to m_maxResponseBytes.
    hr = connection.ReadToClose(m_maxResponseBytes, &response->body);
    if (FAILED(hr)) return Fail(hr, hr == kTooLarge ? L"response too large" : L"body cut off");
    return S_OK;
}
