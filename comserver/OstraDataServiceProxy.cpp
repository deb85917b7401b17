/*
 * Client for the Ostra data service. Each public method packs its arguments into a Parameter array
 * and hands it to Call. Call writes a SOAP request, posts it to the endpoint through m_client and
 * reads back the operation's result string. The endpoint comes from the QUORRIN_DATASERVICE_URL
 * environment variable when that is usable, and otherwise from the compiled-in host and service
 * path; the request namespace is built from a second compiled-in host. On failure m_error records
 * the stage that failed, and the HRESULT is returned.
 */
#include "comserver/OstraDataServiceProxy.h"

#include <new>

#include "base/core/ComPtr.h"
#include "base/net/SoapRequestWriter.h"
#include "base/net/SoapResponseReader.h"
#include "base/core/StringConvert.h"

#ifndef QUORRIN_DATASERVICE_HOST
#define QUORRIN_DATASERVICE_HOST "ostra.tarvex.example"
#endif
#ifndef QUORRIN_NAMESPACE_HOST
#define QUORRIN_NAMESPACE_HOST "www.tarvex.example"
#endif

namespace {

const char kServicePath[] = "/OstraDataService/OstraDataService.asmx";
const char kUserAgent[] = "Microsoft-ATL-Native/7.00";
const wchar_t kEndpointVariable[] = L"QUORRIN_DATASERVICE_URL";

}  // namespace

std::wstring COstraDataServiceProxy::DefaultEndpoint() {
    wchar_t value[2048];
    const DWORD length = ::GetEnvironmentVariableW(kEndpointVariable, value, ARRAYSIZE(value));
    // GetEnvironmentVariableW returns 0 when the variable is missing or empty, and returns the
    // needed size (terminator included) when the buffer is too small. Only a value of 1 to 2047
    // characters is used, and anything else falls back to the default.
    if (length > 0 && length < ARRAYSIZE(value)) return std::wstring(value, length);
    return FromUtf8(std::string("http://") + QUORRIN_DATASERVICE_HOST + kServicePath);
}

std::string COstraDataServiceProxy::TargetNamespace() {
    return std::string("http://") + QUORRIN_NAMESPACE_HOST + "/base/ostra";
}

COstraDataServiceProxy::COstraDataServiceProxy() : m_endpoint(DefaultEndpoint()) {}

COstraDataServiceProxy::COstraDataServiceProxy(const std::wstring& endpoint) : m_endpoint(endpoint) {}

void COstraDataServiceProxy::SetTimeout(int milliseconds) { m_client.SetTimeout(milliseconds); }

HRESULT COstraDataServiceProxy::Fail(int error, HRESULT hr) {
    m_error = error;
    return hr;
}

HRESULT COstraDataServiceProxy::Call(const char* operation, const Parameter* parameters, size_t count,
                                     bool hasResult, BSTR* result) {
    // A missing result pointer is refused before anything is sent; operations without a result
    // pass false and nullptr.
    if (hasResult && !result) return E_POINTER;
    // Reset first, so a successful call leaves no earlier error behind.
    m_error = SOAP_ERROR_NONE;
    HRESULT hr = m_client.Initialize();
    if (FAILED(hr)) return Fail(SOAP_ERROR_INITIALIZE, hr);

    const std::string ns = TargetNamespace();
    std::string body;
    try {
        CSoapRequestWriter writer(operation, ns);
        for (size_t i = 0; i < count; ++i) {
            const Parameter& p = parameters[i];
            if (p.isInteger) {
                writer.AddInt(p.name, p.integer);
            } else if (!p.text) {
                writer.AddString(p.name, static_cast<const wchar_t*>(nullptr));
            } else {
                writer.AddString(p.name, std::wstring(p.text, ::SysStringLen(p.text)));
            }
        }
        body = writer.Finish();
    } catch (const std::bad_alloc&) {
        return Fail(SOAP_ERROR_GENERATE, E_OUTOFMEMORY);
    }

    CHttpUrl url;
    // An endpoint that CHttpUrl::Parse rejects is recorded as a send failure.
    if (!CHttpUrl::Parse(m_endpoint, &url)) return Fail(SOAP_ERROR_SEND, E_FAIL);
    // The names are built from the operation name. "GetPointMessage" expects a
    // "GetPointMessageResponse" element and, below it, a "GetPointMessageResult" element.
    const std::wstring responseName = FromUtf8(std::string(operation) + "Response");
    const std::wstring serviceNamespace = FromUtf8(ns);
    SoapValueList values;
    hr = m_client.Call(url, CSoapRequestWriter::MakeSoapAction(ns, operation), body, kUserAgent, serviceNamespace,
                       responseName, &values);
    // On a client failure, the error code is taken from the client itself.
    if (FAILED(hr)) return Fail(m_client.GetClientError(), hr);
    // Operations without a result succeed as soon as the exchange does, and nothing in values is
    // examined.
    if (!hasResult) return S_OK;

    // The result element counts only in the service's namespace.
    const SOAP_VALUE_RECORD* value = CSoapResponseReader::FindValue(
        values, FromUtf8(std::string(operation) + "Result"), serviceNamespace);
    if (!value) return Fail(SOAP_ERROR_PARSE, E_FAIL);
    // A nil result gives S_OK with *result set to null, while a non-nil empty element gives an
    // allocated empty string.
    if (value->nil) {
        *result = nullptr;
        return S_OK;
    }
    BSTR text = ::SysAllocStringLen(value->text.data(), static_cast<UINT>(value->text.size()));
    if (!text) return Fail(SOAP_ERROR_OUTOFMEMORY, E_OUTOFMEMORY);
    *result = text;
    return S_OK;
}

HRESULT COstraDataServiceProxy::Get_MW_UP_MODULE(BSTR keylock, BSTR product, BSTR* result) {
    const Parameter p[] = {{"keylock", keylock, false, 0}, {"product", product, false, 0}};
    return Call("Get_MW_UP_MODULE", p, 2, true, result);
}

HRESULT COstraDataServiceProxy::GetMwUpKeylock(BSTR keylock, BSTR product, BSTR* result) {
    const Parameter p[] = {{"keylock", keylock, false, 0}, {"product", product, false, 0}};
    return Call("GetMwUpKeylock", p, 2, true, result);
}

HRESULT COstraDataServiceProxy::GetCurrentTimeOfServer(BSTR* result) {
    return Call("GetCurrentTimeOfServer", nullptr, 0, true, result);
}

HRESULT COstraDataServiceProxy::GetUpdatePatchAddress(BSTR product, BSTR* result) {
    const Parameter p[] = {{"product", product, false, 0}};
    return Call("GetUpdatePatchAddress", p, 1, true, result);
}

HRESULT COstraDataServiceProxy::GetPointMessage(int productType, BSTR* result) {
    // This is the only integer parameter, and its text field is unused.
    const Parameter p[] = {{"nProductType", nullptr, true, productType}};
    return Call("GetPointMessage", p, 1, true, result);
}

HRESULT COstraDataServiceProxy::SetUpgradeHistory1(BSTR encdata, BSTR* result) {
    const Parameter p[] = {{"encdata", encdata, false, 0}};
    return Call("SetUpgradeHistory1", p, 1, true, result);
}

HRESULT COstraDataServiceProxy::SetUpgradeHistory2(BSTR encdata) {
    const Parameter p[] = {{"encdata", encdata, false, 0}};
    // No result element is read for this operation.
    return Call("SetUpgradeHistory2", p, 1, false, nullptr);
}

HRESULT COstraDataServiceProxy::SetUpgradeHistory3(BSTR encdata) {
    const Parameter p[] = {{"encdata", encdata, false, 0}};
    return Call("SetUpgradeHistory3", p, 1, false, nullptr);
}

HRESULT COstraDataServiceProxy::Get_MW_UP_URL_ADDR(BSTR keylock, BSTR product, BSTR* result) {
    const Parameter p[] = {{"keylock", keylock, false, 0}, {"product", product, false, 0}};
    return Call("Get_MW_UP_URL_ADDR", p, 2, true, result);
}

HRESULT COstraDataServiceProxy::Get_MW_UP_MENU(BSTR keylock, BSTR product, BSTR* result) {
    const Parameter p[] = {{"keylock", keylock, false, 0}, {"product", product, false, 0}};
    return Call("Get_MW_UP_MENU", p, 2, true, result);
}
