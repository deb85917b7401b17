#pragma once
// Helpers for the tests of Quorrin.dll.
#include <windows.h>

#include <string>

namespace quorrintest {

// Path of Quorrin.dll beside the test program.
std::wstring DllPath();
// Runs "regsvr32 /s [/u] <dll>" and waits for it (bounded); its exit code, or -1.
int RunRegsvr32(bool unregister);
// Points the data-service client of this process at the test peer (with a mode, see
// ostra_service.py) by setting QUORRIN_DATASERVICE_URL.
void UseEndpoint(const std::wstring& mode = std::wstring());

}  // namespace quorrintest

#include "base/core/ComPtr.h"
#include "comserver/QuorrinIdl.h"

namespace quorrintest {

// Registers Quorrin.dll with regsvr32 once per test program; true when it worked.
bool EnsureRegistered();
// A new OstraAccessor created by its ProgID with CLSCTX_ALL; empty on failure.
CComPtr<IOstraAccessor> CreateAccessor(HRESULT* result = nullptr);

// Owner of a returned BSTR: null before the call, freed only when set.
class COutBStr {
public:
    COutBStr() = default;
    ~COutBStr() { Reset(); }
    COutBStr(const COutBStr&) = delete;
    COutBStr& operator=(const COutBStr&) = delete;
    BSTR* Out() {
        Reset();
        return &m_s;
    }
    BSTR Get() const { return m_s; }
    std::wstring Text() const { return m_s ? std::wstring(m_s, ::SysStringLen(m_s)) : std::wstring(); }
    void Reset() {
        if (m_s) ::SysFreeString(m_s);
        m_s = nullptr;
    }

private:
    BSTR m_s = nullptr;
};

}  // namespace quorrintest
