/*
 * Downloads one http or https address into a file with WinINet. Download checks the scheme, has
 * Transfer write the body into "<path>.part", and only on success moves that file over the target;
 * on any failure the side file is deleted. Transfer splits the address, connects, sends a GET with
 * time-outs on session and request, checks status and length, and copies the body in blocks while
 * reporting progress that may cancel. Each failure stores a text through Fail and returns an
 * HRESULT; m_httpStatus keeps the status received.
 */
#include "engine/HttpDownloader.h"

#include <wininet.h>
#include <urlmon.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/ScopedHandle.h"
#include "base/Win32Exception.h"

using bcl::common::exception::CWin32Exception;

namespace {

// Largest amount read per call.
const DWORD kBlockSize = 16384;

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    size_t n = wcslen(prefix);
    return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

// The text of a WinINet error (from wininet.dll's table) or of a system error.
std::wstring ErrorText(DWORD code) {
    // WinINet codes are not in the system message table, so their text comes from wininet.dll's
    // resources; other codes, or a missing entry, fall back to the system text.
    if (code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST) {
        wchar_t* buffer = nullptr;
        DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   ::GetModuleHandleW(L"wininet.dll"), code, 0,
                                   reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
        // A buffer allocated by FormatMessageW has to be freed with LocalFree.
        if (buffer) ::LocalFree(buffer);
        if (!text.empty()) return text;
    }
    return CWin32Exception::SystemErrorText(code);
}

// Percent-encodes (as UTF-8) the characters that may not travel in a request
// line: blanks, controls and anything beyond ASCII. Existing escapes stay.
std::wstring EscapePath(const std::wstring& object) {
    std::string bytes;
    // The first call measures the UTF-8 length, the second fills the string.
    int n = ::WideCharToMultiByte(CP_UTF8, 0, object.c_str(), static_cast<int>(object.size()), nullptr, 0, nullptr,
                                  nullptr);
    bytes.resize(n);
    ::WideCharToMultiByte(CP_UTF8, 0, object.c_str(), static_cast<int>(object.size()), &bytes[0], n, nullptr,
                          nullptr);
    std::wstring escaped;
    for (unsigned char c : bytes) {
        // '%' is not in the list, so existing escapes pass unchanged: "/a b/é" becomes
        // "/a%20b/%C3%A9".
        if (c <= 0x20 || c >= 0x7F || strchr("\"<>\\^`{|}", c)) {
            wchar_t code[4];
            // Four characters hold "%", two hex digits and the null.
            swprintf(code, 4, L"%%%02X", c);
            escaped += code;
        } else {
            escaped += static_cast<wchar_t>(c);
        }
    }
    return escaped;
}

void SetTimeouts(HINTERNET handle, DWORD ms) {
    // The same limit applies to connecting, sending and receiving; failures to set an option are
    // not checked.
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT,
                         INTERNET_OPTION_DATA_RECEIVE_TIMEOUT}) {
        ::InternetSetOptionW(handle, option, &ms, sizeof(ms));
    }
}

bool QueryNumber(HINTERNET request, DWORD info, ULONGLONG& value) {
    // HttpQueryInfoW takes the size in bytes, here 64.
    wchar_t buffer[32] = {};
    DWORD size = sizeof(buffer);
    DWORD index = 0;
    if (!::HttpQueryInfoW(request, info, buffer, &size, &index)) return false;
    wchar_t* end = nullptr;
    value = wcstoull(buffer, &end, 10);
    // False when no digit could be parsed.
    return end != buffer;
}

}  // namespace

HRESULT CHttpDownloader::Fail(HRESULT hr, const std::wstring& text) {
    // Passes the HRESULT through so that callers can return Fail(...) directly.
    m_errorText = text;
    return hr;
}

HRESULT CHttpDownloader::Download(const std::wstring& url, const std::wstring& path,
                                  IHttpDownloadProgress* progress) {
    // Cleared first so that values from an earlier download do not remain.
    m_httpStatus = 0;
    m_errorText.clear();
    if (!StartsWithNoCase(url, L"http://") && !StartsWithNoCase(url, L"https://")) {
        return Fail(E_INVALIDARG, L"not an http or https address");
    }
    // The body goes into a side file first: a failed transfer leaves the target as it was.
    const std::wstring partial = path + L".part";
    // CREATE_ALWAYS truncates a side file left by an earlier attempt.
    CScopedFileHandle file(::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        DWORD code = ::GetLastError();
        return Fail(HRESULT_FROM_WIN32(code), L"cannot create " + partial + L": " + ErrorText(code));
    }
    HRESULT hr = Transfer(url, file.Get(), progress);
    // Closed before the move, because the file was opened without sharing.
    file.Reset();
    if (SUCCEEDED(hr) && !::MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DWORD code = ::GetLastError();
        hr = Fail(HRESULT_FROM_WIN32(code), L"cannot replace " + path + L": " + ErrorText(code));
    }
    // Also covers a cancel and a failed move.
    if (FAILED(hr)) ::DeleteFileW(partial.c_str());
    return hr;
}

HRESULT CHttpDownloader::Transfer(const std::wstring& url, HANDLE file, IHttpDownloadProgress* progress) {
    CScopedInternetHandle session(
        ::InternetOpenW(L"Velmora", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) {
        DWORD code = ::GetLastError();
        return Fail(HRESULT_FROM_WIN32(code), L"InternetOpen: " + ErrorText(code));
    }
    SetTimeouts(session.Get(), m_timeoutMs);
    // Separate connect, open and send steps, so that the time-outs are on the
    // request before its connection is made.
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    // Nonzero lengths with null pointers make InternetCrackUrlW return pointers into url and set
    // the lengths, instead of copying.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
    parts.dwUserNameLength = parts.dwPasswordLength = 1;
    if (!::InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) || parts.dwHostNameLength == 0) {
        return Fail(E_INVALIDARG, L"not a valid address: " + url);
    }
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring user(parts.lpszUserName ? parts.lpszUserName : L"", parts.dwUserNameLength);
    const std::wstring password(parts.lpszPassword ? parts.lpszPassword : L"", parts.dwPasswordLength);
    std::wstring object(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
    // The extra information, such as the query, belongs to the requested object.
    if (parts.lpszExtraInfo) object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty()) object = L"/";
    object = EscapePath(object);

    CScopedInternetHandle connection(::InternetConnectW(session.Get(), host.c_str(), parts.nPort,
                                                        user.empty() ? nullptr : user.c_str(),
                                                        password.empty() ? nullptr : password.c_str(),
                                                        INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) {
        DWORD code = ::GetLastError();
        return Fail(HRESULT_FROM_WIN32(code), ErrorText(code));
    }
    // Always fetched from the server, never stored in the cache, with no dialogs; a redirect from
    // http to https is followed.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                  INTERNET_FLAG_NO_UI | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
    if (secure) flags |= INTERNET_FLAG_SECURE;
    CScopedInternetHandle request(
        ::HttpOpenRequestW(connection.Get(), L"GET", object.c_str(), nullptr, nullptr, nullptr, flags, 0));
    if (!request) {
        DWORD code = ::GetLastError();
        return Fail(HRESULT_FROM_WIN32(code), ErrorText(code));
    }
    // The limits are set on the request as well as the session.
    SetTimeouts(request.Get(), m_timeoutMs);
    if (!::HttpSendRequestW(request.Get(), nullptr, 0, nullptr, 0)) {
        DWORD code = ::GetLastError();
        return Fail(HRESULT_FROM_WIN32(code), ErrorText(code));
    }

    ULONGLONG status = 0;
    if (!QueryNumber(request.Get(), HTTP_QUERY_STATUS_CODE, status)) {
        DWORD code = ::GetLastError();
        return Fail(HRESULT_FROM_WIN32(code), L"no HTTP status: " + ErrorText(code));
    }
    m_httpStatus = static_cast<DWORD>(status);
    // 404 and 410 become INET_E_RESOURCE_NOT_FOUND so a missing file can be told from other
    // failures; 500 gives INET_E_DOWNLOAD_FAILURE.
    if (status < 200 || status > 299) {
        HRESULT hr = (status == 404 || status == 410) ? INET_E_RESOURCE_NOT_FOUND : INET_E_DOWNLOAD_FAILURE;
        return Fail(hr, L"HTTP status " + std::to_wstring(status));
    }
    ULONGLONG total = 0;
    // Without a Content-Length, as in a chunked reply, the total is reported as 0 and the final
    // length check is skipped.
    const bool lengthKnown = QueryNumber(request.Get(), HTTP_QUERY_CONTENT_LENGTH, total);
    if (!lengthKnown) total = 0;

    ULONGLONG done = 0;
    // A report before the first byte allows cancelling before any body arrives.
    if (progress && !progress->OnHttpProgress(done, total)) return Fail(E_ABORT, L"cancelled");
    std::vector<char> block(kBlockSize);
    for (;;) {
        // Asking what is available first makes every arrival a progress report,
        // so a slow transfer can still be cancelled between arrivals.
        DWORD available = 0;
        if (!::InternetQueryDataAvailable(request.Get(), &available, 0, 0)) {
            DWORD code = ::GetLastError();
            return Fail(HRESULT_FROM_WIN32(code), ErrorText(code));
        }
        // Zero available means the body has ended.
        if (available == 0) break;
        DWORD read = 0;
        // Reads at most one block: 40000 available bytes are read as 16384 first.
        if (!::InternetReadFile(request.Get(), block.data(), available < kBlockSize ? available : kBlockSize,
                                &read)) {
            DWORD code = ::GetLastError();
            return Fail(HRESULT_FROM_WIN32(code), ErrorText(code));
        }
        if (read == 0) break;
        DWORD written = 0;
        // A short write counts as a failure.
        if (!::WriteFile(file, block.data(), read, &written, nullptr) || written != read) {
            DWORD code = ::GetLastError();
            return Fail(HRESULT_FROM_WIN32(code), L"write failed: " + ErrorText(code));
        }
        done += read;
        if (progress && !progress->OnHttpProgress(done, total)) return Fail(E_ABORT, L"cancelled");
    }
    // A declared 1000 bytes with only 600 received fails with INET_E_DOWNLOAD_FAILURE, and
    // Download then deletes the side file.
    if (lengthKnown && done != total) {
        return Fail(INET_E_DOWNLOAD_FAILURE,
                    L"transfer cut after " + std::to_wstring(done) + L" of " + std::to_wstring(total) + L" bytes");
    }
    return S_OK;
}

// Removes the address's copy from the WinINet cache; the result is not checked.
void CHttpDownloader::RemoveCacheEntry(const std::wstring& url) { ::DeleteUrlCacheEntryW(url.c_str()); }
