// A component for the registration tests: DllRegisterServer leaves a marker
// file beside the DLL ("<dll path>.registered"); DllUnregisterServer removes it.
#include <windows.h>

#include <string>

namespace {
HINSTANCE g_instance = nullptr;

std::wstring MarkerPath() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(g_instance, path, MAX_PATH);
    return std::wstring(path) + L".registered";
}
}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_instance = instance;
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    HANDLE file = ::CreateFileW(MarkerPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return E_FAIL;
    DWORD written = 0;
    ::WriteFile(file, "registered", 10, &written, nullptr);
    ::CloseHandle(file);
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    ::DeleteFileW(MarkerPath().c_str());
    return S_OK;
}
