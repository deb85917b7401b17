// Stands in for a program the controls start: writes its arguments, one a
// line (UTF-8), to the file named by VELMORA_RECORDER_OUT.
#include <windows.h>
#include <shellapi.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t out[MAX_PATH] = L"";
    if (!::GetEnvironmentVariableW(L"VELMORA_RECORDER_OUT", out, MAX_PATH)) return 1;
    int count = 0;
    LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::wstring text;
    for (int i = 1; i < count; ++i) text += std::wstring(args[i]) + L"\n";
    ::LocalFree(args);
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    const std::wstring temporary = std::wstring(out) + L".part";
    HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    return ::MoveFileExW(temporary.c_str(), out, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
