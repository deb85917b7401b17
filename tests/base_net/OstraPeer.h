#pragma once
// Helpers for test programs that run against ostra_service.py (the local stand-in
// of the data web service, started with SERVER in velmora_add_gtest).
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "TestSupport.h"
#include "base/core/ScopedHandle.h"
#include "base/net/HttpClient.h"

namespace ostrapeer {

inline const wchar_t* ServicePath() { return L"/OstraDataService/OstraDataService.asmx"; }
// The service's namespace as the peer uses it by default.
inline const wchar_t* Namespace() { return L"http://www.tarvex.example/base/ostra"; }

// The endpoint of the peer; with a mode, every call there gets that behaviour
// (see ostra_service.py: "fault", "notfound", "never", "chunked", ...).
inline std::wstring Endpoint(const std::wstring& mode = std::wstring()) {
    return testsupport::ServerBaseUrl() + (mode.empty() ? L"" : L"/_mode/" + mode) + ServicePath();
}

// Raw bytes (head and body) of the last SOAP request the peer received.
inline std::string LastRequest() {
    return testsupport::ReadFileBytes(testsupport::ServerDir() + L"\\requests\\last.bin");
}

// Lines "operation<TAB>encdata<TAB>decoded" of the upgrade-history calls received.
inline std::string HistoryLog() { return testsupport::ReadFileBytes(testsupport::ServerDir() + L"\\history.log"); }

// The peer's WSDL address; with a mode, every call through that WSDL gets it.
inline std::wstring WsdlUrl(const std::wstring& mode = std::wstring()) { return Endpoint(mode) + L"?wsdl"; }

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
        const std::string from = testsupport::ToUtf8(Endpoint());
        const size_t at = text.find("location=\"" + from + "\"");
        if (at != std::string::npos) text.replace(at + 10, from.size(), testsupport::ToUtf8(endpoint));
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
    const std::string raw = LastRequest();
    return raw.substr(0, raw.find("\r\n"));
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
inline const wchar_t* InternetSettingsKey() { return L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"; }

inline void SetInternetSetting(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    CScopedRegKey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, InternetSettingsKey(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          key.Receive(), nullptr) == ERROR_SUCCESS) {
        ::RegSetValueExW(key.Get(), name, 0, type, static_cast<const BYTE*>(data), size);
    }
}

inline void SetInternetSetting(const wchar_t* name, const wchar_t* text) {
    SetInternetSetting(name, REG_SZ, text, static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
}

inline void SetInternetSetting(const wchar_t* name, DWORD value) {
    SetInternetSetting(name, REG_DWORD, &value, sizeof(value));
}

inline void ClearInternetSetting(const wchar_t* name) {
    CScopedRegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, InternetSettingsKey(), 0, KEY_SET_VALUE, key.Receive()) == ERROR_SUCCESS) {
        ::RegDeleteValueW(key.Get(), name);
    }
}

}  // namespace ostrapeer
