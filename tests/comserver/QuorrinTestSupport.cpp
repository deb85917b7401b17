/*
 * Helpers that locate Quorrin.dll beside the test program, register or unregister it through a
 * child regsvr32 process, point the accessor at a peer mode through QUORRIN_DATASERVICE_URL, and
 * create accessors by ProgID. EnsureRegistered keeps the first regsvr32 exit code in a
 * function-local static, so registration runs once per test program.
 */
#include "QuorrinTestSupport.h"

#include <vector>

#include "OstraPeer.h"

namespace quorrintest {

std::wstring DllPath() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // Keeps the trailing backslash of the executable's folder.
    folder.erase(folder.rfind(L'\\') + 1);
    return folder + L"Quorrin.dll";
}

int RunRegsvr32(bool unregister) {
    std::wstring command = std::wstring(L"regsvr32.exe /s ") + (unregister ? L"/u " : L"") + L"\"" + DllPath() + L"\"";
    // CreateProcessW may write to its command line, so it gets a writable null-terminated copy.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    DWORD code = static_cast<DWORD>(-1);
    // If regsvr32 has not ended within 60 s, the returned code stays -1.
    if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

void UseEndpoint(const std::wstring& mode) {
    ::SetEnvironmentVariableW(L"QUORRIN_DATASERVICE_URL", ostrapeer::Endpoint(mode).c_str());
}

}  // namespace quorrintest

namespace quorrintest {

bool EnsureRegistered() {
    static int result = RunRegsvr32(false);
    return result == 0;
}

CComPtr<IOstraAccessor> CreateAccessor(HRESULT* result) {
    CComPtr<IOstraAccessor> accessor;
    CLSID clsid;
    HRESULT hr = ::CLSIDFromProgID(L"Quorrin.OstraAccessor", &clsid);
    if (SUCCEEDED(hr)) {
        hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IOstraAccessor, accessor.ReceiveVoid());
    }
    if (result) *result = hr;
    return accessor;
}

}  // namespace quorrintest
