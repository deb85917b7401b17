// Entry points of the in-process server Quorrin.dll.
#include <windows.h>

#include "comserver/OstraAccessorFactory.h"
#include "comserver/QuorrinIdl.h"
#include "comserver/QuorrinModule.h"

namespace {
// The one module object for the whole DLL; every entry point and each accessor factory created
// through it share its instance handle and lock count.
CQuorrinModule g_module;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // The handle must be stored before any registration call, because GetModulePath reads it
        // to find the DLL's path.
        g_module.SetInstance(instance);
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Only CLSID_OstraAccessor is served; for any other class the out pointer stays null.
    if (!IsEqualCLSID(clsid, CLSID_OstraAccessor)) return CLASS_E_CLASSNOTAVAILABLE;
    return COstraAccessorFactory::Create(&g_module, iid, object);
}

// Unloading is allowed only while no lock is counted.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_module.GetLockCount() == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() { return g_module.RegisterServer(); }

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return g_module.UnregisterServer(); }
