// Keeps one hidden window alive in the test prefix for the whole run, so that
// programs with windows or COM do not wait for Wine's desktop at exit.
// With a file path as its argument it creates that file once its window is
// up, so that the test program starts after it.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = L"VelmoraTestKeepAlive";
    RegisterClassW(&wc);
    CreateWindowW(wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
    if (commandLine && *commandLine) {
        // Wine quotes an argument with spaces.
        if (*commandLine == L'"') {
            ++commandLine;
            for (wchar_t* c = commandLine; *c; ++c) {
                if (*c == L'"') *c = 0;
            }
        }
        HANDLE ready = CreateFileW(commandLine, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageW(&msg);
    }
    return 0;
}
