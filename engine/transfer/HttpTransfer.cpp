#include "engine/transfer/HttpTransfer.h"

#include "base/core/StringConvert.h"

#include <wininet.h>
#include <urlmon.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <memory>

#include "base/core/ScopedLock.h"
#include "base/core/Win32Error.h"
#include "base/core/Win32Exception.h"
#include "engine/transfer/TransferThreadPool.h"

using bcl::CScopedLock;
using bcl::common::exception::CWin32Exception;

namespace {

// Reads once the body streams in: each waits until it is full (or the body
// ends), so large reads cost few calls; each is written to the file at once.
const DWORD kStreamReadSize = 256 * 1024;
// Large reads are used only while the body comes fast: once this much came
// within kFastWithinMs with the client's own buffer (which WinINet never
// reports beyond 8 KiB) found full, and until a large read has to wait longer
// than that. Otherwise only what is available is read, which never waits for
// more: every arrival of a slow or pausing body is handed on at once.
const ULONGLONG kFastWindow = 256 * 1024;
const DWORD kFastWithinMs = 100;
const DWORD kFullClientBuffer = 8192;
// The waiter is woken at most this often; what is written meanwhile it takes
// at the next wake or when its own wait runs out.
const DWORD kWakeIntervalMs = 20;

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

CHttpTransfer::CHttpTransfer(const std::wstring& url, HANDLE file, DWORD timeoutMs)
    : m_url(url), m_file(file), m_timeoutMs(timeoutMs), m_changed(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CHttpTransfer::~CHttpTransfer() = default;

std::shared_ptr<CHttpTransfer> CHttpTransfer::Start(const std::wstring& url, HANDLE file, DWORD timeoutMs,
                                                    HRESULT& hr) {
    std::shared_ptr<CHttpTransfer> transfer(new CHttpTransfer(url, file, timeoutMs));
    if (!transfer->m_changed) {
        hr = HResultFromLastError();
        return nullptr;
    }
    // The thread holds its own reference, released when the transfer ends.
    if (!CTransferThreadPool::Instance().Run([transfer] { transfer->Run(); })) {
        hr = HResultFromLastError();
        return nullptr;
    }
    hr = S_OK;
    return transfer;
}

void CHttpTransfer::Run() {
    HRESULT hr = E_FAIL;
    std::wstring errorText;
    {
        Handles handles;
        try {
            hr = Fetch(handles, errorText);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
            errorText = L"out of memory";
        } catch (...) {
            hr = E_FAIL;
            errorText = L"unexpected failure in the transfer";
        }
        // Closed before the end is published (it takes a few microseconds):
        // the connection goes back to WinINet's pool and this thread is idle
        // again by the time the waiter starts its next transfer.
    }
    {
        CScopedLock lock(m_lock);
        m_ended = true;
        m_result = hr;
        m_errorText.swap(errorText);
    }
    ::SetEvent(m_changed.Get());
}

HRESULT CHttpTransfer::Fetch(Handles& handles, std::wstring& errorText) {
    CScopedInternetHandle& session = handles.session;
    session.Reset(::InternetOpenW(L"Velmora", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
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

    CScopedInternetHandle& connection = handles.connection;
    connection.Reset(::InternetConnectW(session.Get(), host.c_str(), parts.nPort, user.empty() ? nullptr : user.c_str(),
                                        password.empty() ? nullptr : password.c_str(), INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return LastWinInetError(errorText);
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                  INTERNET_FLAG_NO_UI | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
    if (secure) flags |= INTERNET_FLAG_SECURE;
    CScopedInternetHandle& request = handles.request;
    request.Reset(::HttpOpenRequestW(connection.Get(), L"GET", object.c_str(), nullptr, nullptr, nullptr, flags, 0));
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
    // Left uncleared: clearing a fresh block this large for every small file
    // cost Wine most of a millisecond.
    std::unique_ptr<char[]> buffer(new char[kStreamReadSize]);
    bool streaming = false;
    DWORD windowFrom = ::GetTickCount();
    ULONGLONG windowDone = 0;
    DWORD wokenAt = windowFrom;
    for (;;) {
        // A cancel does not wait for a large read: the waiter leaves without it.
        DWORD want = kStreamReadSize;
        if (!streaming) {
            DWORD available = 0;
            if (!::InternetQueryDataAvailable(request.Get(), &available, 0, 0)) return LastWinInetError(errorText);
            if (available == 0) break;
            if (available < want) want = available;
            if (done - windowDone >= kFastWindow) {
                const DWORD now = ::GetTickCount();
                streaming = available >= kFullClientBuffer && now - windowFrom <= kFastWithinMs;
                windowFrom = now;
                windowDone = done;
            }
        }
        if (lengthKnown && total > done && total - done < want) want = static_cast<DWORD>(total - done);
        DWORD read = 0;
        const DWORD readFrom = ::GetTickCount();
        if (!::InternetReadFile(request.Get(), buffer.get(), want, &read)) return LastWinInetError(errorText);
        if (read == 0) break;
        HRESULT hr = S_OK;
        if (!Write(buffer.get(), read, hr, errorText)) return hr;
        done += read;
        const DWORD now = ::GetTickCount();
        if (streaming && now - readFrom > kFastWithinMs) {
            streaming = false;
            windowFrom = now;
            windowDone = done;
        }
        const bool wake = now - wokenAt >= kWakeIntervalMs;
        if (wake) wokenAt = now;
        PublishDone(done, wake);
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

bool CHttpTransfer::Write(const char* data, DWORD size, HRESULT& hr, std::wstring& errorText) {
    CScopedLock lock(m_writeLock);
    if (m_abandoned) {
        hr = E_ABORT;
        return false;
    }
    DWORD written = 0;
    if (!::WriteFile(m_file, data, size, &written, nullptr) || written != size) {
        // A short write with no error code still fails.
        hr = LastWinInetError(errorText, L"write failed: ");
        return false;
    }
    return true;
}

void CHttpTransfer::PublishDone(ULONGLONG done, bool wake) {
    {
        CScopedLock lock(m_lock);
        m_done = done;
    }
    if (wake) ::SetEvent(m_changed.Get());
}

CHttpTransfer::Step CHttpTransfer::Next(DWORD waitMs) {
    Step step;
    for (int pass = 0; pass < 2; ++pass) {
        // Before waiting only the headers and, at the end, the rest are
        // taken: while the body comes the waiter waits until it is woken (or
        // its wait runs out) and then takes all that is written.
        if (pass == 1) ::WaitForSingleObject(m_changed.Get(), waitMs);
        CScopedLock lock(m_lock);
        step.httpStatus = m_httpStatus;
        if (m_headersPending) {
            m_headersPending = false;
            step.kind = kHeaders;
            step.total = m_total;
            return step;
        }
        if ((pass == 1 || m_ended) && m_done != m_doneTaken) {
            step.kind = kData;
            step.done = m_doneTaken = m_done;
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
    CScopedLock write(m_writeLock);
    CScopedLock lock(m_lock);
    m_abandoned = true;
}
