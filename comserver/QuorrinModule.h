#pragma once
// State of the Quorrin DLL: its module handle, the lock count that DllCanUnloadNow
// looks at (live objects, class factories and LockServer locks), and the
// self-registration of the OstraAccessor class, its AppID and the type library.
#include <windows.h>

#include <string>

class CQuorrinModule {
public:
    static const wchar_t kAppId[];
    static const wchar_t kClsid[];
    static const wchar_t kLibId[];
    static const wchar_t kProgId[];
    static const wchar_t kVersionIndependentProgId[];

    void SetInstance(HINSTANCE instance) { m_instance = instance; }
    HINSTANCE GetInstance() const { return m_instance; }
    // Full path of the DLL.
    std::wstring GetModulePath() const;

    void Lock() { ::InterlockedIncrement(&m_locks); }
    void Unlock() { ::InterlockedDecrement(&m_locks); }
    LONG GetLockCount() const { return m_locks; }

    // Writes the AppID keys, the class keys and registers the type library, in this
    // order; stops at the first failure and returns its HRESULT.
    HRESULT RegisterServer();
    // Removes the class keys and the type library, then the AppID keys.
    HRESULT UnregisterServer();

private:
    HINSTANCE m_instance = nullptr;
    volatile LONG m_locks = 0;
};
