/*
 * Runs one SOAP exchange. Call resets the previous outcome, makes sure the SAX reader exists,
 * posts the request through m_http and classifies the answer by transport result and HTTP status.
 * Each failure path goes through Fail or FailWithFault, which record the SoapClientError and a
 * one-line text for the getters and return the HRESULT to the caller.
 */
#include "base/net/SoapClient.h"

#include "base/net/SoapRequestWriter.h"
#include "base/core/StringConvert.h"

// Repeat calls are cheap: m_initialized is set only after the reader is created, so a failed
// attempt is retried on the next call.
HRESULT CSoapClient::Initialize() {
    if (m_initialized) return S_OK;
    HRESULT hr = m_reader.Initialize();
    if (FAILED(hr)) return Fail(SOAP_ERROR_INITIALIZE, hr, m_reader.GetLastErrorText());
    m_initialized = true;
    return S_OK;
}

HRESULT CSoapClient::Fail(SoapClientError error, HRESULT hr, const std::wstring& text) {
    m_error = error;
    m_errorText = text;
    return hr;
}

HRESULT CSoapClient::FailWithFault(const SOAP_FAULT_RECORD& fault) {
    m_fault = fault;
    return Fail(SOAP_ERROR_SOAPFAULT, E_FAIL, fault.string.empty() ? L"SOAP fault " + fault.code : fault.string);
}

HRESULT CSoapClient::Call(const CHttpUrl& endpoint, const std::string& soapAction, const std::string& body,
                          const std::string& userAgent, const std::wstring& targetNamespace,
                          const std::wstring& responseName, SoapValueList* values) {
    if (!values) return E_POINTER;
    values->clear();
    // Resets the status, fault and text of any earlier call, so the getters describe only this
    // exchange.
    m_error = SOAP_ERROR_NONE;
    m_status = 0;
    m_fault = SOAP_FAULT_RECORD();
    m_errorText.clear();
    HRESULT hr = Initialize();
    if (FAILED(hr)) return hr;

    CHttpResponse response;
    hr = m_http.Send(endpoint, CSoapRequestWriter::MakeHttpPost(endpoint, soapAction, body, userAgent), &response);
    m_status = response.status;
    // A failed send with status 0 means no answer arrived. The ERROR_TOO_MANY_LINKS code counts as
    // a server error, and any other failure counts as a read error; each returns E_FAIL.
    if (FAILED(hr)) {
        if (response.status == 0) return Fail(SOAP_ERROR_SEND, E_FAIL, m_http.GetLastErrorText());
        if (hr == HRESULT_FROM_WIN32(ERROR_TOO_MANY_LINKS))
            return Fail(SOAP_ERROR_SERVER, E_FAIL, m_http.GetLastErrorText());
        return Fail(SOAP_ERROR_READ, E_FAIL, m_http.GetLastErrorText());
    }
    if (response.status == 500) {
        SOAP_FAULT_RECORD fault;
        // A 500 is expected to carry a fault; a body without a readable one becomes
        // SOAP_ERROR_PARSE_FAULT.
        if (FAILED(m_reader.ParseFault(response.body, &fault)))
            return Fail(SOAP_ERROR_PARSE_FAULT, E_FAIL, L"HTTP 500 without a readable SOAP fault");
        return FailWithFault(fault);
    }
    // A 202 passes this check and reaches parsing, which fails on a body without the response
    // element.
    if (response.status != 200 && response.status != 202) {
        return Fail(SOAP_ERROR_SERVER, E_FAIL,
                    L"HTTP " + std::to_wstring(response.status) + L" " + FromUtf8(response.reason));
    }
    SoapValueList parsed;
    hr = m_reader.ParseResponse(response.body, targetNamespace, responseName, &parsed);
    if (FAILED(hr)) {
        // A fault inside a 200 body is reported as a SOAP fault rather than as a parse error.
        if (m_reader.IsFault()) return FailWithFault(m_reader.GetFault());
        return Fail(SOAP_ERROR_PARSE, hr, m_reader.GetLastErrorText());
    }
    *values = std::move(parsed);
    return S_OK;
}
