/*
 * Implements the OstraAccessor COM object. Create builds it holding one reference in its inner
 * IUnknown, queries it for the caller's interface and then drops that reference, so a failed query
 * deletes the object again. The public IUnknown methods forward to m_outer, which is the inner
 * IUnknown unless the object is aggregated. The shared count m_refs lives on the object, and the
 * inner Release deletes it at zero. IDispatch is served from type information that is loaded on
 * first use and then cached. Each data method goes through Exchange, which turns away calls from
 * other threads and runs one fresh COstraDataServiceProxy with the current timeout.
 */
#include "comserver/OstraAccessor.h"

#include <new>
#include <utility>

#include "comserver/OstraDataServiceProxy.h"
#include "comserver/QuorrinModule.h"

HRESULT COstraAccessor::Create(CQuorrinModule* module, IUnknown* outer, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Under COM aggregation an outer object may ask only for IUnknown, because it must receive the
    // inner, non-delegating one.
    if (outer && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    COstraAccessor* accessor = new (std::nothrow) COstraAccessor(module, outer);
    if (!accessor) return E_OUTOFMEMORY;
    // The inner IUnknown holds the creation reference; the query adds the caller's.
    const HRESULT hr = accessor->m_inner.QueryInterface(iid, object);
    // m_refs starts at 1. A successful query raises it to 2, and this Release brings it back to 1,
    // owned by the caller. A failed query goes from 1 to 0 here and deletes the object.
    accessor->m_inner.Release();
    return hr;
}

// m_outer falls back to m_inner so that, when not aggregated, the delegating IUnknown methods
// reach the object's own count. The creating thread is recorded for OnOwnThread, and the module
// lock taken here is dropped in the destructor.
COstraAccessor::COstraAccessor(CQuorrinModule* module, IUnknown* outer)
    : m_module(module), m_inner(this), m_outer(outer ? outer : &m_inner), m_thread(::GetCurrentThreadId()) {
    if (m_module) m_module->Lock();
}

COstraAccessor::~COstraAccessor() {
    // The cached type information is released while the module lock is still held.
    m_interfaceInfo.Release();
    m_dispatchInfo.Release();
    if (m_module) m_module->Unlock();
}

HRESULT COstraAccessor::CInnerUnknown::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // IUnknown is answered with the inner object itself even when aggregated, so the outer object
    // keeps a non-delegating pointer. IDispatch shares IOstraAccessor's vtable because the
    // interface is dual.
    if (IsEqualIID(iid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(this);
    } else if (IsEqualIID(iid, IID_IOstraAccessor) || IsEqualIID(iid, IID_IDispatch)) {
        *object = static_cast<IOstraAccessor*>(m_owner);
    } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
        *object = static_cast<ISupportErrorInfo*>(m_owner);
    } else {
        return E_NOINTERFACE;
    }
    // The AddRef goes through the returned pointer. The inner IUnknown counts m_refs directly,
    // while the object's own interfaces go through m_outer, so an aggregating outer object is the
    // one counted.
    static_cast<IUnknown*>(*object)->AddRef();
    return S_OK;
}

ULONG COstraAccessor::CInnerUnknown::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&m_owner->m_refs)); }

ULONG COstraAccessor::CInnerUnknown::Release() {
    const LONG refs = ::InterlockedDecrement(&m_owner->m_refs);
    // Deleting the owner also destroys this inner member, so only the local refs is used after the
    // delete.
    if (refs == 0) delete m_owner;
    return static_cast<ULONG>(refs);
}

HRESULT COstraAccessor::QueryInterface(REFIID iid, void** object) { return m_outer->QueryInterface(iid, object); }
ULONG COstraAccessor::AddRef() { return m_outer->AddRef(); }
ULONG COstraAccessor::Release() { return m_outer->Release(); }

HRESULT COstraAccessor::LoadTypeInfo() {
    // m_interfaceInfo is set, together with m_dispatchInfo, only after every step succeeds. A
    // failure anywhere leaves both empty, and the next call tries again.
    if (m_interfaceInfo) return S_OK;
    CComPtr<ITypeLib> library;
    // The registered library, version 1.0, is asked for first.
    HRESULT hr = ::LoadRegTypeLib(LIBID_QuorrinLib, 1, 0, 0x409, library.Receive());
    if (FAILED(hr) && m_module) {
        // Not registered (yet): the library is the DLL's own resource.
        hr = ::LoadTypeLibEx(m_module->GetModulePath().c_str(), REGKIND_NONE, library.Receive());
    }
    if (FAILED(hr)) return hr;
    CComPtr<ITypeInfo> dispatchInfo;
    hr = library->GetTypeInfoOfGuid(IID_IOstraAccessor, dispatchInfo.Receive());
    if (FAILED(hr)) return hr;
    // A dual interface's type information describes the dispinterface; invoking goes
    // through the vtable interface that it refers to (index -1).
    CComPtr<ITypeInfo> interfaceInfo;
    HREFTYPE reference = 0;
    hr = dispatchInfo->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference);
    if (SUCCEEDED(hr)) hr = dispatchInfo->GetRefTypeInfo(reference, interfaceInfo.Receive());
    // When no vtable interface can be reached, the dispinterface's information is used for Invoke
    // as well.
    if (FAILED(hr)) interfaceInfo = dispatchInfo;
    m_dispatchInfo = std::move(dispatchInfo);
    m_interfaceInfo = std::move(interfaceInfo);
    return S_OK;
}

HRESULT COstraAccessor::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT COstraAccessor::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    // Only index 0 exists, matching the count of 1 reported by GetTypeInfoCount.
    if (index != 0) return DISP_E_BADINDEX;
    const HRESULT hr = LoadTypeInfo();
    if (FAILED(hr)) return hr;
    // The caller gets its own reference, and the cached pointer keeps the object's.
    m_dispatchInfo->AddRef();
    *info = m_dispatchInfo.Get();
    return S_OK;
}

HRESULT COstraAccessor::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    // IDispatch requires IID_NULL here, and any other value is rejected before type information is
    // loaded.
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    const HRESULT hr = LoadTypeInfo();
    if (FAILED(hr)) return hr;
    return ::DispGetIDsOfNames(m_interfaceInfo.Get(), names, count, ids);
}

HRESULT COstraAccessor::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* exception, UINT* argError) {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    const HRESULT hr = LoadTypeInfo();
    if (FAILED(hr)) return hr;
    // ITypeInfo::Invoke calls the vtable method for id on this object. A call by name therefore
    // ends in the same member function, and in Exchange, as a direct vtable call.
    return m_interfaceInfo->Invoke(static_cast<IOstraAccessor*>(this), id, flags, params, result, exception,
                                   argError);
}

template <typename Operation>
HRESULT COstraAccessor::Exchange(Operation operation) {
    // A call from any thread but the creator's sends nothing. A new proxy per call means no SOAP
    // state is shared between calls. Exceptions are turned into HRESULTs so none leaves a COM
    // method: bad_alloc becomes E_OUTOFMEMORY and anything else E_UNEXPECTED.
    if (!OnOwnThread()) return RPC_E_WRONG_THREAD;
    try {
        COstraDataServiceProxy proxy;
        proxy.SetTimeout(m_timeout);
        return operation(proxy);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT COstraAccessor::Get_MW_UP_MODULE(BSTR keylock, BSTR product, BSTR* bstrResult) {
    // The lambda captures the arguments by reference, which holds because Exchange runs it before
    // this method returns.
    return Exchange([&](COstraDataServiceProxy& p) { return p.Get_MW_UP_MODULE(keylock, product, bstrResult); });
}

HRESULT COstraAccessor::GetMwUpKeylock(BSTR keylock, BSTR product, BSTR* bstrResult) {
    return Exchange([&](COstraDataServiceProxy& p) { return p.GetMwUpKeylock(keylock, product, bstrResult); });
}

HRESULT COstraAccessor::GetCurrentTimeOfServer(BSTR* bstrResult) {
    return Exchange([&](COstraDataServiceProxy& p) { return p.GetCurrentTimeOfServer(bstrResult); });
}

HRESULT COstraAccessor::GetUpdatePatchAddress(BSTR product, BSTR* bstrResult) {
    return Exchange([&](COstraDataServiceProxy& p) { return p.GetUpdatePatchAddress(product, bstrResult); });
}

HRESULT COstraAccessor::GetPointMessage(short sProductType, BSTR* bstrResult) {
    // The short product type is widened to the proxy's int parameter.
    return Exchange([&](COstraDataServiceProxy& p) { return p.GetPointMessage(sProductType, bstrResult); });
}

HRESULT COstraAccessor::Get_MW_UP_URL_ADDR(BSTR keylock, BSTR product, BSTR* bstrResult) {
    return Exchange([&](COstraDataServiceProxy& p) { return p.Get_MW_UP_URL_ADDR(keylock, product, bstrResult); });
}

HRESULT COstraAccessor::Get_MW_UP_MENU(BSTR keylock, BSTR product, BSTR* bstrResult) {
    return Exchange([&](COstraDataServiceProxy& p) { return p.Get_MW_UP_MENU(keylock, product, bstrResult); });
}

HRESULT COstraAccessor::SetTimeOut(LONG value) {
    if (!OnOwnThread()) return RPC_E_WRONG_THREAD;
    m_timeout = value;  // 0 or less: the exchange uses its fallback of 10000 ms
    return S_OK;
}

HRESULT COstraAccessor::SetUpgradeHistory1(BSTR bstrEncData, BSTR* bstrDate) {
    return Exchange([&](COstraDataServiceProxy& p) { return p.SetUpgradeHistory1(bstrEncData, bstrDate); });
}

HRESULT COstraAccessor::SetUpgradeHistory2(BSTR bstrEncData) {
    return Exchange([&](COstraDataServiceProxy& p) { return p.SetUpgradeHistory2(bstrEncData); });
}

HRESULT COstraAccessor::SetUpgradeHistory3(BSTR bstrEncData) {
    return Exchange([&](COstraDataServiceProxy& p) { return p.SetUpgradeHistory3(bstrEncData); });
}

HRESULT COstraAccessor::InterfaceSupportsErrorInfo(REFIID iid) {
    // Only IOstraAccessor is reported as able to set error information, and every other interface
    // gets S_FALSE.
    return IsEqualIID(iid, IID_IOstraAccessor) ? S_OK : S_FALSE;
}
