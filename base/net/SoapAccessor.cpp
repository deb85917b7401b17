/*
 * Implements ISoapAccessor on top of the WSDL description, the HTTP client and the SOAP client.
 * Init loads the WSDL from a file or over http and checks that its endpoint parses, and only then
 * sets m_initialized. SetConnectorProperty and Call refuse to work until that flag is set. Call
 * looks up the operation and converts the VARIANT arguments, by the WSDL parameter types, into a
 * CSoapRequestWriter body. It sends that body through a fresh CSoapClient configured with the
 * stored timeout and proxy, then copies the result element's text back. Every failure goes through
 * Fail, which keeps the text for GetFaultString and returns false.
 */
#include "base/net/SoapAccessor.h"

#include <oleauto.h>
#include <shlwapi.h>

#include <vector>

#include "base/net/WsdlDescription.h"
#include "base/net/HttpClient.h"
#include "base/net/HttpUrl.h"
#include "base/core/ScopedHandle.h"
#include "base/net/SoapClient.h"
#include "base/net/SoapRequestWriter.h"
#include "base/net/SoapResponseReader.h"
#include "base/core/StringConvert.h"

namespace {

// Used until a Timeout property is set, and again whenever Timeout is set to 0 or less.
const int kDefaultTimeoutMs = 30000;
// Matches the ten argument pointers of Call; the pointers are collected into an array of this size
// and counted against it.
const int kMaxArguments = 10;
const char kUserAgent[] = "Velmora-SoapClient/1.0";
// The ProxyServer value that makes ApplyProxy read the user's Internet settings instead of using a
// literal server.
const wchar_t kCurrentUser[] = L"<CURRENT_USER>";

// Case-insensitive prefix test; false whenever the text is shorter than the prefix.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    const size_t n = wcslen(prefix);
    return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

// The user's Internet settings: the proxy for http and its bypass list.
bool ReadUserProxy(std::wstring* server, std::wstring* bypass) {
    CScopedRegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                        KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) {
        return false;
    }
    // A missing ProxyEnable value, one that is not a DWORD, or a zero value all return false, so a
    // configured but disabled proxy means a direct connection.
    DWORD enabled = 0, size = sizeof(enabled), type = 0;
    if (::RegQueryValueExW(key.Get(), L"ProxyEnable", nullptr, &type, reinterpret_cast<BYTE*>(&enabled), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || !enabled) {
        return false;
    }
    // Asks for the size first, then reads into a buffer with one extra zeroed wchar_t so the text
    // is terminated even when the stored value is not; any failure yields an empty string.
    auto text = [&](const wchar_t* name) {
        DWORD bytes = 0;
        if (::RegQueryValueExW(key.Get(), name, nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return std::wstring();
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, 0);
        if (::RegQueryValueExW(key.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &bytes) !=
            ERROR_SUCCESS) {
            return std::wstring();
        }
        return std::wstring(buffer.data());
    };
    std::wstring list = text(L"ProxyServer");
    *bypass = text(L"ProxyOverride");
    // "host:port", or per scheme "http=host:port;https=...".
    if (list.find(L'=') == std::wstring::npos) {
        *server = list;
    } else {
        server->clear();
        size_t start = 0;
        // Walks the ';'-separated entries; e.g. "http=p1:80;https=p2:443" yields "p1:80", while a
        // list without an "http=" entry leaves server empty and the function returns false.
        while (start <= list.size()) {
            size_t end = list.find(L';', start);
            std::wstring entry = list.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
            if (StartsWithNoCase(entry, L"http=")) {
                *server = entry.substr(5);
                break;
            }
            if (end == std::wstring::npos) break;
            start = end + 1;
        }
    }
    // Also false when ProxyServer is missing or empty, even with ProxyEnable set.
    return !server->empty();
}

// True when the host matches any ';'-separated pattern after spaces are trimmed. "<local>" matches
// only hosts without a dot, empty patterns are skipped, and other patterns use PathMatchSpecW
// wildcards, e.g. "*.corp" matches "a.corp".
bool Bypassed(const std::wstring& host, const std::wstring& bypass) {
    size_t start = 0;
    while (start < bypass.size()) {
        size_t end = bypass.find(L';', start);
        std::wstring pattern = bypass.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        while (!pattern.empty() && pattern.front() == L' ') pattern.erase(pattern.begin());
        while (!pattern.empty() && pattern.back() == L' ') pattern.pop_back();
        if (pattern == L"<local>") {
            if (host.find(L'.') == std::wstring::npos) return true;
        } else if (!pattern.empty() && ::PathMatchSpecW(host.c_str(), pattern.c_str())) {
            return true;
        }
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return false;
}

// "host:port" (port 80 when missing) into its parts.
bool SplitServer(const std::wstring& server, std::string* host, unsigned short* port) {
    std::wstring text = server;
    if (StartsWithNoCase(text, L"http://")) text = text.substr(7);
    while (!text.empty() && text.back() == L'/') text.pop_back();
    const size_t colon = text.rfind(L':');
    std::wstring name = text;
    long number = 80;
    if (colon != std::wstring::npos && text.find(L']') == std::wstring::npos) {
        name = text.substr(0, colon);
        number = wcstol(text.c_str() + colon + 1, nullptr, 10);
    }
    // An empty host rejects the server, as does a port that is zero, above 65535 or not numeric
    // (wcstol then gives 0).
    if (name.empty() || number <= 0 || number > 65535) return false;
    *host = ToUtf8(name);
    *port = static_cast<unsigned short>(number);
    return true;
}

// The text of an argument for a string parameter; false for nil.
bool ArgumentText(const VARIANT& value, std::wstring* text) {
    // VT_NULL and null BSTRs count as nil, which Call writes as an xsi:nil element.
    if (value.vt == VT_NULL) return false;
    if (value.vt == VT_BSTR) {
        if (!value.bstrVal) return false;
        // The length comes from SysStringLen rather than from a scan for a terminator.
        text->assign(value.bstrVal, ::SysStringLen(value.bstrVal));
        return true;
    }
    if (value.vt == (VT_BSTR | VT_BYREF)) {
        if (!value.pbstrVal || !*value.pbstrVal) return false;
        text->assign(*value.pbstrVal, ::SysStringLen(*value.pbstrVal));
        return true;
    }
    // Other types (numbers, dates, booleans) are converted with the invariant locale, so a VT_R8
    // 1.5 becomes "1.5" whatever the user's decimal separator; a failed conversion is treated like
    // nil.
    VARIANT copy;
    ::VariantInit(&copy);
    if (FAILED(::VariantChangeTypeEx(&copy, const_cast<VARIANT*>(&value), LOCALE_INVARIANT, 0, VT_BSTR)) || !copy.bstrVal) {
        ::VariantClear(&copy);
        return false;
    }
    text->assign(copy.bstrVal, ::SysStringLen(copy.bstrVal));
    ::VariantClear(&copy);
    return true;
}

// Exact, case-sensitive match on the WSDL type name; Call converts parameters of these types to a
// 64-bit integer.
bool IsIntegerType(const std::wstring& type) {
    static const wchar_t* const kTypes[] = {L"int", L"long", L"short", L"byte", L"integer", L"unsignedInt",
                                            L"unsignedShort", L"unsignedByte", L"unsignedLong"};
    for (const wchar_t* t : kTypes) {
        if (type == t) return true;
    }
    return false;
}

class CSoapAccessor : public ISoapAccessor {
public:
    bool Call(const std::wstring& method, VARIANT* result, VARIANT* arg1, VARIANT* arg2, VARIANT* arg3,
              VARIANT* arg4, VARIANT* arg5, VARIANT* arg6, VARIANT* arg7, VARIANT* arg8, VARIANT* arg9,
              VARIANT* arg10) override;
    std::wstring GetFaultString() override { return m_fault; }
    bool Init(const std::wstring& wsdl) override;
    bool SetConnectorProperty(const std::wstring& name, VARIANT value) override;

private:
    // Stores the text for GetFaultString and returns false, so callers can write return Fail(...).
    bool Fail(const std::wstring& text) {
        m_fault = text;
        return false;
    }
    bool ApplyProxy(const CHttpUrl& endpoint, CHttpClient& http);

    CWsdlDescription m_wsdl;
    bool m_initialized = false;
    // The WSDL download in Init always uses the default, because SetConnectorProperty works only
    // after Init.
    int m_timeoutMs = kDefaultTimeoutMs;
    std::wstring m_proxyServer;  // empty: direct
    std::wstring m_fault;
};

bool CSoapAccessor::Init(const std::wstring& wsdl) {
    // Cleared first, so a failed re-Init leaves the accessor unusable rather than running on the
    // earlier WSDL.
    m_initialized = false;
    m_fault.clear();
    if (wsdl.empty()) return Fail(L"WSDLReader: no WSDL address was given");
    bool loaded = false;
    // An https address passes this test, but CHttpUrl::Parse rejects it, so it ends in the
    // unsupported-address fault.
    if (StartsWithNoCase(wsdl, L"http://") || StartsWithNoCase(wsdl, L"https://")) {
        CHttpUrl url;
        if (!CHttpUrl::Parse(wsdl, &url)) return Fail(L"WSDLReader: unsupported WSDL address " + wsdl);
        CHttpClient http;
        http.SetTimeout(m_timeoutMs);
        CHttpRequest request;
        request.method = "GET";
        // Authority appends ":port" only for ports other than 80.
        request.headers.push_back({"Host", url.Authority()});
        request.headers.push_back({"User-Agent", kUserAgent});
        request.headers.push_back({"Accept", "text/xml"});
        request.headers.push_back({"Connection", "close"});
        CHttpResponse response;
        if (FAILED(http.Send(url, request, &response))) {
            return Fail(L"WSDLReader: the WSDL could not be fetched: " + http.GetLastErrorText());
        }
        // Only 200 is accepted; any other status, redirects included, fails here with its code.
        if (response.status != 200) {
            return Fail(L"WSDLReader: the WSDL could not be fetched: HTTP " + std::to_wstring(response.status));
        }
        loaded = m_wsdl.LoadBytes(response.body);
    } else {
        // Checked first, so a missing file gets its own message instead of the loader's.
        if (::GetFileAttributesW(wsdl.c_str()) == INVALID_FILE_ATTRIBUTES) {
            return Fail(L"WSDLReader: the WSDL file cannot be found: " + wsdl);
        }
        loaded = m_wsdl.LoadFile(wsdl);
    }
    if (!loaded) return Fail(m_wsdl.GetError());
    CHttpUrl endpoint;
    // Parsed here only to validate it; Call parses it again and ignores the result, relying on
    // this check.
    if (!CHttpUrl::Parse(m_wsdl.GetEndpoint(), &endpoint)) {
        return Fail(L"WSDLReader: unsupported endpoint " + m_wsdl.GetEndpoint());
    }
    m_initialized = true;
    return true;
}

bool CSoapAccessor::SetConnectorProperty(const std::wstring& name, VARIANT value) {
    if (!m_initialized) return Fail(L"Connector: the client is not initialised");
    if (name == L"Timeout") {
        VARIANT number;
        ::VariantInit(&number);
        // Any VARIANT that converts to VT_I4 is accepted, e.g. the string "5000"; zero or a
        // negative value restores the default.
        if (FAILED(::VariantChangeType(&number, &value, 0, VT_I4))) return Fail(L"Connector: bad Timeout value");
        m_timeoutMs = number.lVal > 0 ? number.lVal : kDefaultTimeoutMs;
        return true;
    }
    if (name == L"ProxyServer") {
        std::wstring text;
        // Nil values are rejected; an empty string is accepted and means a direct connection.
        if (!ArgumentText(value, &text)) return Fail(L"Connector: bad ProxyServer value");
        m_proxyServer = text;
        return true;
    }
    return Fail(L"Connector: unknown property " + name);
}

bool CSoapAccessor::ApplyProxy(const CHttpUrl& endpoint, CHttpClient& http) {
    std::wstring server = m_proxyServer;
    // With kCurrentUser, a disabled or unreadable user proxy or a bypassed endpoint host keeps the
    // connection direct, which is not a failure.
    if (server == kCurrentUser) {
        std::wstring bypass;
        if (!ReadUserProxy(&server, &bypass) || Bypassed(FromUtf8(endpoint.Host()), bypass)) return true;
    }
    if (server.empty()) return true;
    std::string host;
    unsigned short port = 0;
    // A malformed server fails the call instead of silently going direct.
    if (!SplitServer(server, &host, &port)) return Fail(L"Connector: bad proxy server " + server);
    http.SetProxy(host, port);
    return true;
}

bool CSoapAccessor::Call(const std::wstring& method, VARIANT* result, VARIANT* arg1, VARIANT* arg2, VARIANT* arg3,
                         VARIANT* arg4, VARIANT* arg5, VARIANT* arg6, VARIANT* arg7, VARIANT* arg8, VARIANT* arg9,
                         VARIANT* arg10) {
    // Cleared so that GetFaultString is empty after a successful call.
    m_fault.clear();
    if (!m_initialized) return Fail(L"Client: the client is not initialised");
    const SOAP_OPERATION* operation = m_wsdl.FindOperation(method);
    if (!operation) return Fail(L"Client: the WSDL has no operation " + method);

    VARIANT* given[kMaxArguments] = {arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8, arg9, arg10};
    size_t count = 0;
    // Counts leading arguments up to the first null, VT_EMPTY or VT_ERROR; e.g. arg1 and arg2 set
    // with arg3 null gives 2, and anything after the gap is ignored.
    while (count < kMaxArguments && given[count] && given[count]->vt != VT_EMPTY && given[count]->vt != VT_ERROR) {
        ++count;
    }
    // The count must equal the WSDL parameter count exactly, since arguments pair with parameters
    // by position.
    if (count != operation->parameters.size()) {
        return Fail(L"Client: " + method + L" takes " + std::to_wstring(operation->parameters.size()) +
                    L" arguments, " + std::to_wstring(count) + L" were given");
    }

    CSoapRequestWriter writer(ToUtf8(operation->requestElement), ToUtf8(operation->elementNamespace));
    for (size_t i = 0; i < count; ++i) {
        const SOAP_PARAMETER& parameter = operation->parameters[i];
        const std::string name = ToUtf8(parameter.name);
        // Integer types convert through VT_I8 with the invariant locale, so both the string "42"
        // and a VT_I4 42 write 42.
        if (IsIntegerType(parameter.type)) {
            VARIANT number;
            ::VariantInit(&number);
            if (FAILED(::VariantChangeTypeEx(&number, given[i], LOCALE_INVARIANT, 0, VT_I8))) {
                return Fail(L"Client: argument " + parameter.name + L" is not a number");
            }
            writer.AddInt(name, number.llVal);
        } else if (parameter.type == L"boolean") {
            VARIANT flag;
            ::VariantInit(&flag);
            // Converted through VT_BOOL; any value other than VARIANT_FALSE writes "true".
            if (FAILED(::VariantChangeTypeEx(&flag, given[i], LOCALE_INVARIANT, 0, VT_BOOL))) {
                return Fail(L"Client: argument " + parameter.name + L" is not a boolean");
            }
            writer.AddBool(name, flag.boolVal != VARIANT_FALSE);
        } else {
            std::wstring text;
            // Every other type is sent as escaped text, or as an xsi:nil element when ArgumentText
            // reports nil.
            writer.AddString(name, ArgumentText(*given[i], &text) ? text.c_str() : nullptr);
        }
    }
    const std::string body = writer.Finish();

    CHttpUrl endpoint;
    // The result is ignored because Init already refused endpoints that do not parse.
    CHttpUrl::Parse(m_wsdl.GetEndpoint(), &endpoint);
    CSoapClient client;
    // Each call gets its own CSoapClient, and with it its own SAX reader and HTTP client.
    if (FAILED(client.Initialize())) return Fail(L"Client: " + client.GetErrorText());
    client.SetTimeout(m_timeoutMs);
    // ApplyProxy has already set m_fault when it returns false.
    if (!ApplyProxy(endpoint, client.Http())) return false;
    SoapValueList values;
    // The WSDL's action wrapped in double quotes, e.g. urn:Get becomes "urn:Get"; an empty action
    // gives "".
    const std::string action = "\"" + ToUtf8(operation->soapAction) + "\"";
    if (FAILED(client.Call(endpoint, action, body, kUserAgent, operation->elementNamespace,
                           operation->responseElement, &values))) {
        // The client's own text when it has one, otherwise a generic message.
        return Fail(client.GetErrorText().empty() ? L"Client: the call failed" : client.GetErrorText());
    }

    // A method without a result is called without a result VARIANT.
    if (!result) return true;
    ::VariantClear(result);
    // After VariantClear the result is VT_EMPTY, which is what the caller sees when the operation
    // has no result element or the answer lacks it.
    if (!operation->resultElement.empty()) {
        const SOAP_VALUE_RECORD* value = CSoapResponseReader::FindValue(values, operation->resultElement);
        if (value && value->nil) {
            result->vt = VT_NULL;
        } else if (value) {
            // Copied with its explicit length, so any embedded null characters are kept.
            result->bstrVal = ::SysAllocStringLen(value->text.data(), static_cast<UINT>(value->text.size()));
            if (!result->bstrVal) return Fail(L"Client: out of memory");
            result->vt = VT_BSTR;
        }
    }
    return true;
}

}  // namespace

// Construction can throw, e.g. on allocation failure; the exception is turned into null.
ISoapAccessor* CreateSoapAccessor() {
    try {
        return new CSoapAccessor();
    } catch (...) {
        return nullptr;
    }
}
