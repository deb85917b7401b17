#pragma once
// Class factory of OstraAccessor, handed out by DllGetClassObject. Holds a module
// lock while it lives, so the DLL stays loaded while a client keeps the factory.
#include <windows.h>
#include <objbase.h>

class CQuorrinModule;

class COstraAccessorFactory final : public IClassFactory {
public:
    // Queries a new factory for iid (IUnknown or IClassFactory).
    static HRESULT Create(CQuorrinModule* module, REFIID iid, void** object);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    explicit COstraAccessorFactory(CQuorrinModule* module);
    ~COstraAccessorFactory();

    CQuorrinModule* m_module;
    LONG m_refs = 1;
};
