#pragma once
// Helpers of the data-service tests, which run against tests/base_net/ostra_service.py.
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "OstraPeer.h"
#include "TestSupport.h"
#include "base/net/HttpClient.h"
#include "base/core/ScopedHandle.h"
#include "base/core/StringConvert.h"

namespace dstest {

// The pass phrase the peer opens upgrade-history envelopes with (its --history-pass).
inline const wchar_t* HistoryPassPhrase() { return L"lkjhgfdsapoiuytr"; }

// The peer's WSDL address; with a mode, every call through that WSDL gets it.
inline std::wstring WsdlUrl(const std::wstring& mode = std::wstring()) {
    return ostrapeer::Endpoint(mode) + L"?wsdl";
}

// The WSDL text the peer serves, with its endpoint replaced when endpoint is given.
inline std::string FetchWsdl(const std::wstring& endpoint = std::wstring()) {
    CHttpClient http;
    CHttpUrl url;
    CHttpUrl::Parse(WsdlUrl(), &url);
    CHttpRequest request;
    request.headers.push_back({"Host", url.Authority()});
    CHttpResponse response;
    if (FAILED(http.Send(url, request, &response)) || response.status != 200) return std::string();
    std::string text = response.body;
    if (!endpoint.empty()) {
        const std::string from = ToUtf8(ostrapeer::Endpoint());
        const size_t at = text.find("location=\"" + from + "\"");
        if (at != std::string::npos) text.replace(at + 10, from.size(), ToUtf8(endpoint));
    }
    return text;
}

// Number of SOAP requests the peer has received so far.
inline int RequestCount() {
    int count = 0;
    WIN32_FIND_DATAW data;
    CScopedFindHandle find(::FindFirstFileW((testsupport::ServerDir() + L"\\requests\\0*.bin").c_str(), &data));
    if (!find) return 0;
    do {
        ++count;
    } while (::FindNextFileW(find.Get(), &data));
    return count;
}

// The request line of the last SOAP request.
inline std::string LastRequestLine() {
    const std::string raw = ostrapeer::LastRequest();
    return raw.substr(0, raw.find("\r\n"));
}

// Decoded upgrade-history records ("operation<TAB>record" lines) the peer received.
inline std::string DecodedHistory() {
    std::string out;
    const std::string log = ostrapeer::HistoryLog();
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        const size_t first = line.find('\t');
        const size_t second = line.find('\t', first + 1);
        if (first != std::string::npos && second != std::string::npos) {
            out += line.substr(0, first) + "\t" + line.substr(second + 1) + "\n";
        }
        start = end + 1;
    }
    return out;
}

inline VARIANT Text(const wchar_t* text) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = ::SysAllocString(text);
    return v;
}

inline VARIANT Number(int value) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_INT;
    v.intVal = value;
    return v;
}

// Sets or removes a value under the current user's Internet settings.
void SetInternetSetting(const wchar_t* name, const wchar_t* text);
void SetInternetSetting(const wchar_t* name, DWORD value);
void ClearInternetSetting(const wchar_t* name);

}  // namespace dstest
