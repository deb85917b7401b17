#pragma once
// The outside component "Ostrabridge": a COM-visible .NET class that offers the
// data-service calls. Called early-bound through this interface; its slot order
// after IDispatch is the contract. Every method returns an HRESULT; results come
// back as BSTRs that the caller frees.
#include <windows.h>
#include <oaidl.h>

// {F50EB331-AC12-49EB-803D-670191924A66}
EXTERN_C const CLSID CLSID_Ostrabridge;
// {611AD63C-1126-4CF3-B2DA-64597F4BFBF4}
EXTERN_C const IID IID_IOstrabridge;

struct IOstrabridge : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Reserved1() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved2() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetModuleInfo(BSTR keyLock, BSTR serviceCode, BSTR* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPrivateFileInfo(BSTR keyLock, BSTR serviceCode, BSTR* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPointMessage(LONG productType, BSTR* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUpdateAddress(BSTR keyLock, BSTR serviceCode, BSTR* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPatchAddress(BSTR serviceCode, BSTR* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentTimeOfServer(BSTR* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProductInfo(BSTR keyLock, BSTR serviceCode, BSTR* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetUpgradeHistory1(BSTR envelope, BSTR* answer) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetUpgradeHistory2(BSTR envelope) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetUpgradeHistory3(BSTR envelope) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetProxy(BSTR host, LONG port, BSTR user, BSTR password) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved14() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDefaultProxy() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTimeOut(LONG milliseconds) = 0;
};
