#pragma once
// SOAP 1.1 client of the data web service OstraDataService: one object per
// operation, used once on the calling thread (COM initialised there) and destroyed.
//
// Every operation returns an HRESULT: E_POINTER for a null result pointer (nothing
// sent), the SAX reader's HRESULT when it cannot be created or the response cannot
// be parsed, E_FAIL for every transport, status and fault failure. On success the
// result receives a new BSTR that the caller frees (null when the service sent nil);
// on failure it is left as the caller passed it. A null input BSTR is sent as nil.
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "base/net/SoapClient.h"

class COstraDataServiceProxy {
public:
    // The service endpoint: the environment variable QUORRIN_DATASERVICE_URL when it
    // is set (for test and staging installations), otherwise the built-in address.
    static std::wstring DefaultEndpoint();
    // The service's target namespace.
    static std::string TargetNamespace();

    COstraDataServiceProxy();
    explicit COstraDataServiceProxy(const std::wstring& endpoint);
    COstraDataServiceProxy(const COstraDataServiceProxy&) = delete;
    COstraDataServiceProxy& operator=(const COstraDataServiceProxy&) = delete;

    // Send and receive limit in milliseconds; 0 or less means 10000. Connecting
    // waits at most 10000 ms.
    void SetTimeout(int milliseconds);

    HRESULT Get_MW_UP_MODULE(BSTR keylock, BSTR product, BSTR* result);
    HRESULT GetMwUpKeylock(BSTR keylock, BSTR product, BSTR* result);
    HRESULT GetCurrentTimeOfServer(BSTR* result);
    HRESULT GetUpdatePatchAddress(BSTR product, BSTR* result);
    HRESULT GetPointMessage(int productType, BSTR* result);
    HRESULT SetUpgradeHistory1(BSTR encdata, BSTR* result);
    HRESULT SetUpgradeHistory2(BSTR encdata);
    HRESULT SetUpgradeHistory3(BSTR encdata);
    HRESULT Get_MW_UP_URL_ADDR(BSTR keylock, BSTR product, BSTR* result);
    HRESULT Get_MW_UP_MENU(BSTR keylock, BSTR product, BSTR* result);

    // The last failure: SoapClientError code, the fault the service sent (if any).
    int GetClientError() const { return m_error; }
    const SOAP_FAULT_RECORD& GetFault() const { return m_client.GetFault(); }

private:
    struct Parameter {
        const char* name;
        BSTR text;        // for strings
        bool isInteger;
        int integer;
    };

    HRESULT Call(const char* operation, const Parameter* parameters, size_t count, bool hasResult, BSTR* result);
    HRESULT Fail(int error, HRESULT hr);

    std::wstring m_endpoint;
    CSoapClient m_client;
    int m_error = SOAP_ERROR_NONE;
};
