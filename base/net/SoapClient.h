#pragma once
// One SOAP 1.1 exchange over CHttpClient, read with CSoapResponseReader.
//
// Usage: Initialize (creates the SAX reader), write the body with CSoapRequestWriter,
// then Call. Status handling: 200 -> the response element is parsed; 500 -> the body
// is read as a SOAP fault; 202 -> no body, so the parse fails; any other status ->
// server error. Transport failures end the call. Nothing is retried.
// Belongs to the thread that made it (COM must be initialised there).
#include <string>

#include "base/net/HttpClient.h"
#include "base/net/SoapResponseReader.h"

// Why the last call failed (SOAP_ERROR_NONE after a success).
enum SoapClientError {
    SOAP_ERROR_NONE = 0,
    SOAP_ERROR_INITIALIZE = 1,  // no SAX reader
    SOAP_ERROR_OUTOFMEMORY = 2,
    SOAP_ERROR_GENERATE = 3,    // the request could not be written
    SOAP_ERROR_SEND = 5,        // no answer: resolution, connection, sending, waiting
    SOAP_ERROR_SERVER = 6,      // an HTTP status other than 200, 202 and 500
    SOAP_ERROR_SOAPFAULT = 7,   // the service answered with a fault
    SOAP_ERROR_PARSE_FAULT = 8, // a 500 answer without a readable fault
    SOAP_ERROR_READ = 9,        // the response body could not be read
    SOAP_ERROR_PARSE = 10,      // the response could not be parsed
};

class CSoapClient {
public:
    CSoapClient() = default;
    CSoapClient(const CSoapClient&) = delete;
    CSoapClient& operator=(const CSoapClient&) = delete;

    // Creates the SAX reader; its HRESULT (SOAP_ERROR_INITIALIZE on failure).
    HRESULT Initialize();
    // Send and receive limit in milliseconds; 0 or less means CHttpClient's default.
    void SetTimeout(int milliseconds) { m_http.SetTimeout(milliseconds); }
    // For further transport settings (connect time-out, redirections, size limit).
    CHttpClient& Http() { return m_http; }

    // Posts the body (headers of CSoapRequestWriter::MakeHttpPost) and reads the
    // children of {targetNamespace}responseName into *values.
    // S_OK; E_FAIL for transport, status and fault failures; the reader's HRESULT
    // when the response cannot be parsed (*values then empty).
    HRESULT Call(const CHttpUrl& endpoint, const std::string& soapAction, const std::string& body,
                 const std::string& userAgent, const std::wstring& targetNamespace,
                 const std::wstring& responseName, SoapValueList* values);

    SoapClientError GetClientError() const { return m_error; }
    // HTTP status of the last answer; 0 when none arrived.
    int GetHttpStatus() const { return m_status; }
    // The fault of the last call (empty unless SOAP_ERROR_SOAPFAULT).
    const SOAP_FAULT_RECORD& GetFault() const { return m_fault; }
    // A one-line description of the last failure: the fault string, the HTTP status
    // or the transport's text.
    const std::wstring& GetErrorText() const { return m_errorText; }

private:
    HRESULT Fail(SoapClientError error, HRESULT hr, const std::wstring& text);
    // Keeps the service's fault; its string (or code) is the error text.
    HRESULT FailWithFault(const SOAP_FAULT_RECORD& fault);

    CHttpClient m_http;
    CSoapResponseReader m_reader;
    bool m_initialized = false;
    SoapClientError m_error = SOAP_ERROR_NONE;
    int m_status = 0;
    SOAP_FAULT_RECORD m_fault;
    std::wstring m_errorText;
};
