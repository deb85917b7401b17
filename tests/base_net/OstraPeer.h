#pragma once
// Helpers for test programs that run against ostra_service.py (the local stand-in
// of the data web service, started with SERVER in velmora_add_gtest).
#include <string>

#include "TestSupport.h"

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

}  // namespace ostrapeer
