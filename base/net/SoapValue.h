#pragma once
// What CSoapResponseReader takes out of a SOAP 1.1 response.
#include <string>
#include <vector>

// One child element of the response element (a result or an out parameter).
struct SOAP_VALUE_RECORD {
    std::wstring namespaceUri;
    std::wstring name;  // local name
    std::wstring text;  // whole text, entity pieces joined
    bool nil = false;   // xsi:nil="true" or "1"
};

// The SOAP 1.1 fault of a response body. detail holds the text of the detail element.
struct SOAP_FAULT_RECORD {
    std::wstring code;
    std::wstring string;
    std::wstring actor;
    std::wstring detail;
};

using SoapValueList = std::vector<SOAP_VALUE_RECORD>;
