#pragma once
// The COM object OstraAccessor: IOstraAccessor (dual, IDispatch answered from the
// type library), ISupportErrorInfo, and aggregation. Each data method runs one SOAP
// exchange of COstraDataServiceProxy on the calling thread and returns its HRESULT.
//
// Apartment-threaded: it is called on the thread that created it; a call that
// arrives on any other thread (a pointer passed without marshalling) gets
// RPC_E_WRONG_THREAD and sends nothing.
#include <windows.h>

#include "base/core/ComPtr.h"
#include "comserver/QuorrinIdl.h"

class CQuorrinModule;

class COstraAccessor final : public IOstraAccessor, public ISupportErrorInfo {
public:
    static constexpr LONG kInitialTimeoutMs = 60000;

    // Creates an object (inside outer when given: then only IUnknown may be asked
    // for) and queries it for iid. Holds one module lock while it lives.
    static HRESULT Create(CQuorrinModule* module, IUnknown* outer, REFIID iid, void** object);

    // IUnknown (delegating to the outer object when aggregated)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override;
    // IOstraAccessor
    HRESULT STDMETHODCALLTYPE Get_MW_UP_MODULE(BSTR keylock, BSTR product, BSTR* bstrResult) override;
    HRESULT STDMETHODCALLTYPE GetMwUpKeylock(BSTR keylock, BSTR product, BSTR* bstrResult) override;
    HRESULT STDMETHODCALLTYPE GetCurrentTimeOfServer(BSTR* bstrResult) override;
    HRESULT STDMETHODCALLTYPE GetUpdatePatchAddress(BSTR product, BSTR* bstrResult) override;
    HRESULT STDMETHODCALLTYPE GetPointMessage(short sProductType, BSTR* bstrResult) override;
    HRESULT STDMETHODCALLTYPE Get_MW_UP_URL_ADDR(BSTR keylock, BSTR product, BSTR* bstrResult) override;
    HRESULT STDMETHODCALLTYPE Get_MW_UP_MENU(BSTR keylock, BSTR product, BSTR* bstrResult) override;
    HRESULT STDMETHODCALLTYPE SetTimeOut(LONG value) override;
    HRESULT STDMETHODCALLTYPE SetUpgradeHistory1(BSTR bstrEncData, BSTR* bstrDate) override;
    HRESULT STDMETHODCALLTYPE SetUpgradeHistory2(BSTR bstrEncData) override;
    HRESULT STDMETHODCALLTYPE SetUpgradeHistory3(BSTR bstrEncData) override;
    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

private:
    // The object's own IUnknown: the one an aggregating outer object holds.
    class CInnerUnknown : public IUnknown {
    public:
        explicit CInnerUnknown(COstraAccessor* owner) : m_owner(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;

    private:
        COstraAccessor* m_owner;
    };

    COstraAccessor(CQuorrinModule* module, IUnknown* outer);
    ~COstraAccessor();
    HRESULT LoadTypeInfo();
    bool OnOwnThread() const { return ::GetCurrentThreadId() == m_thread; }
    template <typename Operation>
    HRESULT Exchange(Operation operation);

    CQuorrinModule* m_module;
    CInnerUnknown m_inner;
    IUnknown* m_outer;  // the outer object, or m_inner when not aggregated; not owned
    LONG m_refs = 1;
    LONG m_timeout = kInitialTimeoutMs;
    DWORD m_thread;
    CComPtr<ITypeInfo> m_dispatchInfo;   // the dispinterface, for GetTypeInfo
    CComPtr<ITypeInfo> m_interfaceInfo;  // the vtable interface, for Invoke
};
