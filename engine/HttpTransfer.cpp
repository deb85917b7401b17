#include "engine/HttpTransfer.h"

#include "base/StringConvert.h"

#include <wininet.h>
#include <urlmon.h>

#include <process.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "base/ScopedLock.h"
#include "base/Win32Error.h"
#include "base/Win32Exception.h"

using bcl::CScopedLock;
using bcl::common::exception::CWin32Exception;

namespace {

// Largest single read: what WinINet has at hand, up to this.
const DWORD kReadSize = 65536;
// Reads gather into blocks of this size; a full block wakes the waiter, who
// otherwise takes what has arrived when it next looks (at the latest after
// its poll interval), so a fast transfer crosses threads once a block.
const size_t kBlockSize = 256 * 1024;
// Large reads start after this much body, once the client's own buffer (which
// WinINet never reports beyond 8 KiB) is found full.
const ULONGLONG kStreamingAfter = 256 * 1024;
const DWORD kFullClientBuffer = 8192;
// Body bytes the thread may read ahead of the waiter.
const size_t kMaxQueuedBytes = 2 * 1024 * 1024;

// Percent-encodes (as UTF-8) the characters that may not travel in a request
// line: blanks, controls and anything beyond ASCII. Existing escapes stay.
std::wstring EscapePath(const std::wstring& object) {
    std::wstring escaped;
    for (unsigned char c : ToUtf8(object)) {
        if (c <= 0x20 || c >= 0x7F || strchr("\"<>\\^`{|}", c)) {
            wchar_t code[4];
            swprintf(code, 4, L"%%%02X", c);
            escaped += code;
        } else {
            escaped += static_cast<wchar_t>(c);
        }
    }
    return escaped;
}

void SetTimeouts(HINTERNET handle, DWORD ms) {
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT,
                         INTERNET_OPTION_DATA_RECEIVE_TIMEOUT}) {
        ::InternetSetOptionW(handle, option, &ms, sizeof(ms));
    }
}

bool QueryNumber(HINTERNET request, DWORD info, ULONGLONG& value) {
    wchar_t buffer[32] = {};
    DWORD size = sizeof(buffer);
    DWORD index = 0;
    if (!::HttpQueryInfoW(request, info, buffer, &size, &index)) return false;
    wchar_t* end = nullptr;
    value = wcstoull(buffer, &end, 10);
    return end != buffer;
}

HRESULT LastWinInetError(std::wstring& errorText, const std::wstring& prefix = std::wstring()) {
    const DWORD code = ::GetLastError();
    const HRESULT hr = HResultFromLastError();
    errorText = prefix + CHttpTransfer::ErrorText(code);
    return hr;
}

}  // namespace

std::wstring CHttpTransfer::ErrorText(DWORD code) {
    if (code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST) {
        wchar_t* buffer = nullptr;
        DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   ::GetModuleHandleW(L"wininet.dll"), code, 0,
                                   reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
        if (buffer) ::LocalFree(buffer);
        if (!text.empty()) return text;
    }
    return CWin32Exception::SystemErrorText(code);
}

CHttpTransfer::CHttpTransfer(const std::wstring& url, DWORD timeoutMs)
    : m_url(url),
      m_timeoutMs(timeoutMs),
      m_changed(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_room(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CHttpTransfer::~CHttpTransfer() = default;

std::shared_ptr<CHttpTransfer> CHttpTransfer::Start(const std::wstring& url, DWORD timeoutMs, HRESULT& hr) {
    std::shared_ptr<CHttpTransfer> transfer(new CHttpTransfer(url, timeoutMs));
    if (!transfer->m_changed || !transfer->m_room) {
        hr = HResultFromLastError();
        return nullptr;
    }
    // The thread holds its own reference, released when it ends.
    auto* reference = new std::shared_ptr<CHttpTransfer>(transfer);
    uintptr_t thread = _beginthreadex(nullptr, 0, &CHttpTransfer::ThreadProc, reference, 0, nullptr);
    if (!thread) {
        hr = HResultFromLastError();
        delete reference;
        return nullptr;
    }
    ::CloseHandle(reinterpret_cast<HANDLE>(thread));
    hr = S_OK;
    return transfer;
}

unsigned __stdcall CHttpTransfer::ThreadProc(void* argument) {
    std::unique_ptr<std::shared_ptr<CHttpTransfer>> reference(static_cast<std::shared_ptr<CHttpTransfer>*>(argument));
    (*reference)->Run();
    return 0;
}

void CHttpTransfer::Run() {
    HRESULT hr = E_FAIL;
    std::wstring errorText;
    try {
        hr = Fetch(errorText);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
        errorText = L"out of memory";
    } catch (...) {
        hr = E_FAIL;
        errorText = L"unexpected failure in the transfer";
    }
    {
        CScopedLock lock(m_lock);
        m_ended = true;
        m_result = hr;
        m_errorText.swap(errorText);
    }
    ::SetEvent(m_changed.Get());
}

HRESULT CHttpTransfer::Fetch(std::wstring& errorText) {
    CScopedInternetHandle session(::InternetOpenW(L"Velmora", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) return LastWinInetError(errorText, L"InternetOpen: ");
    SetTimeouts(session.Get(), m_timeoutMs);
    // Separate connect, open and send steps, so that the time-outs are on the
    // request before its connection is made.
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
    parts.dwUserNameLength = parts.dwPasswordLength = 1;
    if (!::InternetCrackUrlW(m_url.c_str(), static_cast<DWORD>(m_url.size()), 0, &parts) ||
        parts.dwHostNameLength == 0) {
        errorText = L"not a valid address: " + m_url;
        return E_INVALIDARG;
    }
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring user(parts.lpszUserName ? parts.lpszUserName : L"", parts.dwUserNameLength);
    const std::wstring password(parts.lpszPassword ? parts.lpszPassword : L"", parts.dwPasswordLength);
    std::wstring object(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty()) object = L"/";
    object = EscapePath(object);

    CScopedInternetHandle connection(::InternetConnectW(session.Get(), host.c_str(), parts.nPort,
                                                        user.empty() ? nullptr : user.c_str(),
                                                        password.empty() ? nullptr : password.c_str(),
                                                        INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return LastWinInetError(errorText);
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                  INTERNET_FLAG_NO_UI | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
    if (secure) flags |= INTERNET_FLAG_SECURE;
    CScopedInternetHandle request(
        ::HttpOpenRequestW(connection.Get(), L"GET", object.c_str(), nullptr, nullptr, nullptr, flags, 0));
    if (!request) return LastWinInetError(errorText);
    SetTimeouts(request.Get(), m_timeoutMs);
    if (!::HttpSendRequestW(request.Get(), nullptr, 0, nullptr, 0)) return LastWinInetError(errorText);

    ULONGLONG status = 0;
    if (!QueryNumber(request.Get(), HTTP_QUERY_STATUS_CODE, status)) {
        return LastWinInetError(errorText, L"no HTTP status: ");
    }
    SetHttpStatus(static_cast<DWORD>(status));
    if (status < 200 || status > 299) {
        errorText = L"HTTP status " + std::to_wstring(status);
        return (status == 404 || status == 410) ? INET_E_RESOURCE_NOT_FOUND : INET_E_DOWNLOAD_FAILURE;
    }
    ULONGLONG total = 0;
    const bool lengthKnown = QueryNumber(request.Get(), HTTP_QUERY_CONTENT_LENGTH, total);
    if (!lengthKnown) total = 0;
    if (!PublishHeaders(total)) return E_ABORT;

    ULONGLONG done = 0;
    std::vector<char> buffer(kReadSize);
    bool streaming = false;
    for (;;) {
        // At first only what is available is read, which never waits for a
        // full buffer: every arrival is handed on even when the server pauses
        // after it. Once the data keeps the client's buffer full, large reads
        // go straight to the socket (a read waits until it is full or the body
        // ends; a cancel does not wait for it).
        DWORD want = kReadSize;
        if (!streaming) {
            DWORD available = 0;
            if (!::InternetQueryDataAvailable(request.Get(), &available, 0, 0)) return LastWinInetError(errorText);
            if (available == 0) break;
            if (available < want) want = available;
            streaming = done >= kStreamingAfter && available >= kFullClientBuffer;
        }
        if (lengthKnown && total > done && total - done < want) want = static_cast<DWORD>(total - done);
        DWORD read = 0;
        if (!::InternetReadFile(request.Get(), buffer.data(), want, &read)) return LastWinInetError(errorText);
        if (read == 0) break;
        done += read;
        if (!Publish(buffer.data(), read)) return E_ABORT;
    }
    if (lengthKnown && done != total) {
        errorText = L"transfer cut after " + std::to_wstring(done) + L" of " + std::to_wstring(total) + L" bytes";
        return INET_E_DOWNLOAD_FAILURE;
    }
    return S_OK;
}

void CHttpTransfer::SetHttpStatus(DWORD status) {
    CScopedLock lock(m_lock);
    m_httpStatus = status;
}

bool CHttpTransfer::PublishHeaders(ULONGLONG total) {
    {
        CScopedLock lock(m_lock);
        if (m_abandoned) return false;
        m_headersPending = true;
        m_total = total;
    }
    ::SetEvent(m_changed.Get());
    return true;
}

bool CHttpTransfer::Publish(const char* data, DWORD size) {
    bool full = false;
    for (;;) {
        {
            CScopedLock lock(m_lock);
            if (m_abandoned) return false;
            if (m_queuedBytes < kMaxQueuedBytes) {
                if (m_blocks.empty() || m_blocks.back().size() >= kBlockSize) {
                    m_blocks.emplace_back();
                    m_blocks.back().reserve(kBlockSize);
                }
                std::vector<char>& block = m_blocks.back();
                block.insert(block.end(), data, data + size);
                m_queuedBytes += size;
                full = block.size() >= kBlockSize;
                break;
            }
        }
        // The waiter is behind: wait until it takes a block or leaves.
        ::WaitForSingleObject(m_room.Get(), 1000);
    }
    if (full) ::SetEvent(m_changed.Get());
    return true;
}

bool CHttpTransfer::IsAbandoned() {
    CScopedLock lock(m_lock);
    return m_abandoned;
}

CHttpTransfer::Step CHttpTransfer::Next(DWORD waitMs) {
    Step step;
    for (int pass = 0; pass < 2; ++pass) {
        // After the wait, also when it timed out: the blocks that are not full
        // yet are taken too.
        if (pass == 1) ::WaitForSingleObject(m_changed.Get(), waitMs);
        CScopedLock lock(m_lock);
        step.httpStatus = m_httpStatus;
        if (m_headersPending) {
            m_headersPending = false;
            step.kind = kHeaders;
            step.total = m_total;
            return step;
        }
        // Before waiting only a full block is taken (or what is left at the
        // end), so that a fast transfer crosses threads once a block.
        const bool whole = m_blocks.size() > 1 || m_ended || (!m_blocks.empty() && m_blocks.front().size() >= kBlockSize);
        if (!m_blocks.empty() && (pass == 1 || whole)) {
            step.kind = kBlock;
            step.block.swap(m_blocks.front());
            m_blocks.pop_front();
            m_queuedBytes -= step.block.size();
            ::SetEvent(m_room.Get());
            return step;
        }
        if (m_ended) {
            step.kind = kEnd;
            step.result = m_result;
            step.errorText = m_errorText;
            return step;
        }
    }
    return step;
}

void CHttpTransfer::Abandon() {
    {
        CScopedLock lock(m_lock);
        m_abandoned = true;
        m_blocks.clear();
        m_queuedBytes = 0;
    }
    ::SetEvent(m_room.Get());
}
