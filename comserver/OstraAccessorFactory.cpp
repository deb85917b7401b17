/*
 * Implements the class factory of OstraAccessor. Create makes a factory holding one reference,
 * queries it for the caller's interface and drops that reference, so the caller ends up as the
 * only holder, or the factory is deleted if the query fails. While it lives the factory holds one
 * module lock. CreateInstance passes the module on to COstraAccessor::Create, and LockServer adds
 * or drops module locks directly.
 */
#include "comserver/OstraAccessorFactory.h"

#include <new>

#include "comserver/OstraAccessor.h"
#include "comserver/QuorrinModule.h"

HRESULT COstraAccessorFactory::Create(CQuorrinModule* module, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    COstraAccessorFactory* factory = new (std::nothrow) COstraAccessorFactory(module);
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

// The module is dereferenced without a check, so it must not be null here.
COstraAccessorFactory::COstraAccessorFactory(CQuorrinModule* module) : m_module(module) { m_module->Lock(); }

COstraAccessorFactory::~COstraAccessorFactory() { m_module->Unlock(); }

HRESULT COstraAccessorFactory::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG COstraAccessorFactory::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&m_refs)); }

ULONG COstraAccessorFactory::Release() {
    const LONG refs = ::InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    return static_cast<ULONG>(refs);
}

HRESULT COstraAccessorFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    return COstraAccessor::Create(m_module, outer, iid, object);
}

HRESULT COstraAccessorFactory::LockServer(BOOL lock) {
    if (lock) {
        m_module->Lock();
    } else {
        m_module->Unlock();
    }
    return S_OK;
}
